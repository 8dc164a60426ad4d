// Child processes on Linux: fork and execve, all prepared before the fork; the child resets its
// signals, takes its own group when asked (a session on a pseudo-terminal), reports a failed step
// through a pipe. A child stays unreaped while its handle lives, so kill never hits a reused
// id. Jobs are process groups and sessions; pipe writes never raise SIGPIPE.

#include "qv-os/process.h"
#include "env_names.h"
#include "fd.h"
#include "pty_state.h"
#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/pty.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

extern char** environ;

namespace qv::os {

using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::Fd;

namespace {

#ifndef CLOSE_RANGE_CLOEXEC
constexpr unsigned CLOSE_RANGE_CLOEXEC = 1u << 2;
#endif

// The nice value of a below-normal child, as far from normal as Windows' class is.
constexpr int below_normal_nice = 10;

// Reaps a child whose handle went, without keeping the caller waiting.
void reap_in_background(pid_t pid) {
    int status = 0;
    pid_t r;
    do {
        r = ::waitpid(pid, &status, WNOHANG);
    } while (r < 0 && errno == EINTR);
    if (r != 0) return;  // reaped now, or not ours to reap
    try {
        std::thread([pid] {
            int s = 0;
            while (::waitpid(pid, &s, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    } catch (...) {
        // No thread: the zombie stays until this process ends.
    }
}

// The session and state of a process from /proc/<pid>/stat; none when it is gone.
struct ProcStat {
    char state = '?';
    pid_t session = -1;
};

std::optional<ProcStat> read_proc_stat(pid_t pid) {
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::nullopt;
    char buf[512];
    ssize_t n;
    do {
        n = ::read(fd.get(), buf, sizeof buf - 1);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return std::nullopt;
    buf[n] = '\0';
    // The name in parentheses may hold anything, parentheses too: the fields follow the
    // last one. "<state> <ppid> <pgrp> <session>".
    const char* close = std::strrchr(buf, ')');
    if (close == nullptr) return std::nullopt;
    ProcStat stat;
    int ppid = 0, pgrp = 0, session = 0;
    if (std::sscanf(close + 1, " %c %d %d %d", &stat.state, &ppid, &pgrp, &session) != 4) return std::nullopt;
    stat.session = session;
    return stat;
}

// The live processes of a session; zombies have ended already.
std::vector<pid_t> session_members(pid_t session) {
    std::vector<pid_t> out;
    DIR* dir = ::opendir("/proc");
    if (dir == nullptr) return out;
    while (dirent* entry = ::readdir(dir)) {
        char* end = nullptr;
        long pid = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
        auto stat = read_proc_stat(static_cast<pid_t>(pid));
        if (stat && stat->session == session && stat->state != 'Z' && stat->state != 'X')
            out.push_back(static_cast<pid_t>(pid));
    }
    ::closedir(dir);
    return out;
}

// Sends SIGKILL to a process that still belongs to the session: through a pidfd where the
// kernel has them, so that a number taken over by another process meanwhile is not hit.
void kill_member(pid_t pid, pid_t session) {
#if defined(SYS_pidfd_open) && defined(SYS_pidfd_send_signal)
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        Fd pidfd(fd);
        auto stat = read_proc_stat(pid);
        if (stat && stat->session == session)
            ::syscall(SYS_pidfd_send_signal, pidfd.get(), SIGKILL, nullptr, 0);
        return;
    }
    if (errno != ENOSYS) return;  // gone
#endif
    ::kill(pid, SIGKILL);
}

// Ends every process of a session. A process can start another before its SIGKILL lands
// (never after), so the session is read again until it holds none that was not sent one.
void kill_session(pid_t session) {
    std::set<pid_t> signalled;
    for (int pass = 0; pass < 1000; ++pass) {
        bool fresh = false;
        for (pid_t pid : session_members(session)) {
            if (!signalled.insert(pid).second) continue;
            fresh = true;
            kill_member(pid, session);
        }
        if (!fresh) return;
    }
}

ExitStatus from_siginfo(const siginfo_t& info) {
    ExitStatus status;
    if (info.si_code == CLD_EXITED) {
        status.code = info.si_status;
    } else {
        status.signal = info.si_status;
    }
    return status;
}

}  // namespace

// ---- pipes ----------------------------------------------------------------------------

void PipeReader::close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Result<std::size_t> PipeReader::read(std::span<char> buffer) {
    if (handle_ == -1) return fail("cannot read from the pipe: it is closed");
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer.data(), buffer.size());
        if (n >= 0) return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return fail(format("cannot read from the pipe: {}", os_error_text(last_os_error_code())));
    }
}

void PipeWriter::close() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

Status PipeWriter::write_all(std::string_view bytes) {
    if (handle_ == -1) return fail("cannot write to the pipe: it is closed");
    // A reader that went away raises SIGPIPE, which would end the whole program: block it
    // on this thread, and take back the one our write raised.
    sigset_t pipe_set, old_mask, pending;
    sigemptyset(&pipe_set);
    sigaddset(&pipe_set, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe_set, &old_mask);
    sigpending(&pending);
    const bool was_pending = sigismember(&pending, SIGPIPE) == 1;
    Status result;
    while (!bytes.empty()) {
        ssize_t n = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            if (err == EPIPE && !was_pending) {
                timespec zero{};
                while (sigtimedwait(&pipe_set, nullptr, &zero) < 0 && errno == EINTR) {
                }
            }
            result = fail(format("cannot write to the pipe: {}", os_error_text(err)));
            break;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    return result;
}

// ---- jobs -----------------------------------------------------------------------------

// The process groups and sessions of a job. A child whose handle went while its group
// or session is in the job is kept unreaped here until the job ends: its id then still
// names the group, and no new process can take the number that killpg is sent to.
struct Job::State {
    std::mutex mutex;
    std::vector<pid_t> groups;
    std::vector<pid_t> sessions;
    std::vector<pid_t> held;

    static void add(std::vector<pid_t>& ids, pid_t id) {
        if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
    }
    void add_group(pid_t group) {
        std::lock_guard lock(mutex);
        add(groups, group);
    }
    void add_session(pid_t session) {
        std::lock_guard lock(mutex);
        add(sessions, session);
    }

    // Takes over a child whose handle went; false when its group or session is not (or no
    // longer) here.
    bool hold(pid_t pid) {
        std::lock_guard lock(mutex);
        if (std::find(groups.begin(), groups.end(), pid) == groups.end() &&
            std::find(sessions.begin(), sessions.end(), pid) == sessions.end())
            return false;
        held.push_back(pid);
        return true;
    }

    Status kill_all() {
        std::vector<pid_t> to_reap;
        Status result;
        {
            std::lock_guard lock(mutex);
            for (pid_t group : groups) {
                if (::kill(-group, SIGKILL) != 0 && errno != ESRCH && result) {
                    result = fail(format("cannot end the job: {}", os_error_text(last_os_error_code())));
                }
            }
            for (pid_t session : sessions)
                kill_session(session);
            groups.clear();
            sessions.clear();
            to_reap.swap(held);
        }
        for (pid_t pid : to_reap)
            reap_in_background(pid);
        return result;
    }
};

Result<Job> Job::create() {
    return Job(std::make_shared<State>());
}

Job::Job(Job&&) noexcept = default;

Job& Job::operator=(Job&& other) noexcept {
    if (this != &other) {
        if (state_) (void)state_->kill_all();
        state_ = std::move(other.state_);
    }
    return *this;
}

Job::~Job() {
    if (state_) (void)state_->kill_all();
}

Status Job::assign(std::uint32_t pid) {
    pid_t group = ::getpgid(static_cast<pid_t>(pid));
    if (group < 0)
        return fail(format("cannot put process {} in a job: {}", pid, os_error_text(last_os_error_code())));
    if (group == ::getpgrp()) {
        return fail(format("cannot put process {} in a job: it shares this program's process group", pid));
    }
    state_->add_group(group);
    return {};
}

Status Job::terminate() {
    return state_->kill_all();
}

// ---- children -------------------------------------------------------------------------

struct Child::State {
    pid_t pid = -1;
    bool own_group = false;
    bool own_session = false;  // a pseudo-console's child with kill_on_close
    std::weak_ptr<Job::State> job;
    bool joined_job = false;
    std::mutex mutex;
    std::optional<ExitStatus> status;

    // The child stays unreaped (WNOWAIT) while this handle lives, so that its id, and its
    // group's, cannot be taken by another process before kill is sent to them.
    ~State() {
        if (pid < 0) return;
        if (own_session) {
            kill_session(pid);
        } else if (own_group) {
            ::kill(-pid, SIGKILL);
        }
        if (auto shared = job.lock(); shared && shared->hold(pid)) return;
        reap_in_background(pid);
    }
};

Child::Child(std::unique_ptr<State> state, std::optional<PipeWriter> in, std::optional<PipeReader> out,
             std::optional<PipeReader> err)
    : state_(std::move(state)), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::pid() const {
    return static_cast<std::uint32_t>(state_->pid);
}

bool Child::joined_job() const {
    return state_->joined_job;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return state_->status;
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0) break;
        if (errno != EINTR) return fail(last_os_error());
    }
    if (info.si_pid == 0) return std::optional<ExitStatus>();
    state_->status = from_siginfo(info);
    return state_->status;
}

Result<ExitStatus> Child::wait() {
    {
        std::lock_guard lock(state_->mutex);
        if (state_->status) return *state_->status;
    }
    siginfo_t info{};
    for (;;) {
        if (::waitid(P_PID, static_cast<id_t>(state_->pid), &info, WEXITED | WNOWAIT) == 0) break;
        if (errno != EINTR) return fail(last_os_error());
    }
    std::lock_guard lock(state_->mutex);
    state_->status = from_siginfo(info);
    return *state_->status;
}

Status Child::kill() {
    if (state_->own_session) {
        kill_session(state_->pid);
        return {};
    }
    // Never reaped while this handle lives, so the ids still name this child and its group.
    pid_t target = state_->own_group ? -state_->pid : state_->pid;
    if (::kill(target, SIGKILL) != 0 && errno != ESRCH) return fail(last_os_error());
    return {};
}

// ---- spawn ----------------------------------------------------------------------------

namespace {

enum class Stage : int { group = 1, terminal, streams, folder, exec };

struct ChildFailure {
    Stage stage;
    int error;
};

std::string_view env_name(std::string_view entry) {
    return entry.substr(0, entry.find('='));
}

Result<std::vector<std::string>> child_environment(const Command& command) {
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        env.emplace_back(*e);
    auto drop = [&](std::string_view name) {
        std::erase_if(env, [&](const std::string& entry) { return env_name(entry) == name; });
    };
    for (const std::string& name : command.env_remove) {
        if (!detail::valid_env_name(name))
            return fail(format("invalid environment variable name \"{}\"", name));
        drop(name);
    }
    for (const auto& [name, value] : command.env_set) {
        if (auto ok = detail::check_env_pair(name, value); !ok) return std::unexpected(ok.error());
        drop(name);
        env.push_back(name + "=" + value);
    }
    return env;
}

// The file to run: a name without a folder from the absolute folders of PATH, a relative
// path from the current folder. Fails with the system's text.
Result<std::string> resolve_program(const std::string& program, const std::vector<std::string>& env) {
    if (program.empty()) return fail(os_error_text(ENOENT));
    if (program.find('/') != std::string::npos) {
        if (program[0] == '/') return program;
        std::error_code ec;
        auto here = std::filesystem::current_path(ec);
        if (ec) return fail(os_error(ec));
        return (here / program).native();
    }
    std::string_view path;
    for (const std::string& entry : env) {
        if (env_name(entry) == "PATH") path = std::string_view(entry).substr(5);
    }
    int error = ENOENT;
    while (!path.empty()) {
        std::size_t colon = path.find(':');
        std::string_view dir = path.substr(0, colon);
        path = colon == std::string_view::npos ? std::string_view() : path.substr(colon + 1);
        // Empty and relative entries would name the current folder.
        if (dir.empty() || dir[0] != '/') continue;
        std::string candidate(dir);
        if (candidate.back() != '/') candidate += '/';
        candidate += program;
        struct stat st {};
        if (::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        error = EACCES;
    }
    return fail(os_error_text(error));
}

std::vector<char*> c_strings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (std::string& t : texts)
        out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Everything the forked child needs, prepared before the fork: the child may only make
// system calls until it runs the program.
struct ExecPlan {
    const char* path;
    char* const* argv;
    char* const* envp;
    const char* cwd;  // or null
    int streams[3];   // descriptor for 0, 1, 2, or -1 to keep ours
    bool new_group;
    int pty_slave;  // -1, or the terminal that becomes the controlling one of a new session
    bool below_normal;
    int report_fd;
};

[[noreturn]] void report_and_exit(int fd, Stage stage) {
    ChildFailure failure{stage, errno};
    ssize_t ignored = ::write(fd, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

[[noreturn]] void run_child(const ExecPlan& plan) {
    // Signals ignored here would stay ignored in the program.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    if (plan.pty_slave >= 0) {
        if (::setsid() < 0) report_and_exit(plan.report_fd, Stage::group);
        if (::ioctl(plan.pty_slave, TIOCSCTTY, 0) != 0) report_and_exit(plan.report_fd, Stage::terminal);
    } else if (plan.new_group && ::setpgid(0, 0) != 0) {
        report_and_exit(plan.report_fd, Stage::group);
    }
    if (plan.below_normal) {
        errno = 0;
        int nice = ::getpriority(PRIO_PROCESS, 0);
        if (errno == 0 && nice < below_normal_nice) ::setpriority(PRIO_PROCESS, 0, below_normal_nice);
    }
    int source[3];
    for (int i = 0; i < 3; ++i) {
        source[i] = plan.streams[i];
        // A source that sits on 0..2 could be overwritten by an earlier dup2.
        if (source[i] >= 0 && source[i] < 3) {
            source[i] = ::fcntl(source[i], F_DUPFD_CLOEXEC, 3);
            if (source[i] < 0) report_and_exit(plan.report_fd, Stage::streams);
        }
    }
    for (int i = 0; i < 3; ++i) {
        if (source[i] >= 0 && ::dup2(source[i], i) < 0) report_and_exit(plan.report_fd, Stage::streams);
    }
    if (plan.cwd != nullptr && ::chdir(plan.cwd) != 0) report_and_exit(plan.report_fd, Stage::folder);
    // Descriptors that other code opened without O_CLOEXEC stay ours as well.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(plan.path, plan.argv, plan.envp);
    report_and_exit(plan.report_fd, Stage::exec);
}

struct Streams {
    Fd null;
    Fd child[3];
    std::optional<PipeWriter> in;
    std::optional<PipeReader> out, err;
};

Result<int> open_null(Streams& s) {
    if (s.null.get() < 0) {
        s.null.reset(::open("/dev/null", O_RDWR | O_CLOEXEC));
        if (s.null.get() < 0)
            return fail(format("cannot open /dev/null: {}", os_error_text(last_os_error_code())));
    }
    return s.null.get();
}

// The descriptor the child gets as stream `which`, or -1 to inherit ours.
Result<int> prepare_stream(Streams& s, int which, const Stdio& stdio) {
    switch (stdio.kind()) {
        case Stdio::Kind::inherit:
            return -1;
        case Stdio::Kind::null:
            return open_null(s);
        case Stdio::Kind::pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return fail(format("cannot make a pipe: {}", os_error_text(last_os_error_code())));
            if (which == 0) {
                s.child[0].reset(fds[0]);
                s.in.emplace(fds[1]);
            } else {
                s.child[which].reset(fds[1]);
                (which == 1 ? s.out : s.err).emplace(fds[0]);
            }
            return s.child[which].get();
        }
        case Stdio::Kind::append:
        case Stdio::Kind::append_or_null: {
            if (which == 0) return fail("standard input cannot be appended to a file");
            int fd = ::open(stdio.file().c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY, 0666);
            if (fd < 0) {
                if (stdio.kind() == Stdio::Kind::append_or_null) return open_null(s);
                return fail(format("cannot open {}: {}", stdio.file(), os_error_text(last_os_error_code())));
            }
            s.child[which].reset(fd);
            return fd;
        }
    }
    return -1;
}

}  // namespace

Result<Child> spawn(const Command& command) {
    const std::string& program = command.program.native();
    auto env = child_environment(command);
    if (!env) return fail(env.error().message);
    auto path = resolve_program(program, *env);
    if (!path) return fail(path.error().message);

    std::vector<std::string> args;
    args.reserve(command.args.size() + 1);
    args.push_back(program);
    for (const std::string& a : command.args) {
        if (a.find('\0') != std::string::npos) return fail("an argument holds a NUL character");
        args.push_back(a);
    }
    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(*env);

    Streams streams;
    const Stdio* stdio[3] = {&command.std_in, &command.std_out, &command.std_err};
    ExecPlan plan{};
    plan.pty_slave = -1;
    if (command.pseudo_console != nullptr) {
        int slave = command.pseudo_console->state_->slave.get();
        if (slave < 0) return fail("the pseudo-console has no terminal side left");
        plan.pty_slave = slave;
        for (int& fd : plan.streams)
            fd = slave;
    } else {
        for (int i = 0; i < 3; ++i) {
            auto fd = prepare_stream(streams, i, *stdio[i]);
            if (!fd) return fail(fd.error().message);
            plan.streams[i] = *fd;
        }
    }

    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) return fail(os_error_text(last_os_error_code()));
    Fd report_read(report[0]), report_write(report[1]);

    plan.path = path->c_str();
    plan.argv = argv.data();
    plan.envp = envp.data();
    plan.cwd = command.cwd ? command.cwd->c_str() : nullptr;
    plan.new_group = command.kill_on_close || command.job != nullptr;
    plan.below_normal = command.below_normal_priority;
    plan.report_fd = report_write.get();

    // No signal handler of ours may run in the child before it resets them.
    sigset_t all, old_mask;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old_mask);
    pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    int fork_error = errno;
    pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
    if (pid < 0) return fail(os_error_text(fork_error));

    report_write.reset();
    for (Fd& fd : streams.child)
        fd.reset();
    streams.null.reset();

    ChildFailure failure{};
    ssize_t n;
    do {
        n = ::read(report_read.get(), &failure, sizeof failure);
    } while (n < 0 && errno == EINTR);
    if (n == static_cast<ssize_t>(sizeof failure)) {
        int status = 0;
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (failure.stage == Stage::folder) {
            return fail(format("cannot enter {}: {}", command.cwd->native(), os_error_text(failure.error)));
        }
        return fail(os_error_text(failure.error));
    }

    auto state = std::make_unique<Child::State>();
    state->pid = pid;
    const bool session = command.pseudo_console != nullptr;
    state->own_group = command.kill_on_close && !session;
    state->own_session = command.kill_on_close && session;
    if (command.job != nullptr) {
        if (session) {
            command.job->state_->add_session(pid);
        } else {
            command.job->state_->add_group(pid);
        }
        state->job = command.job->state_;
        state->joined_job = true;
    }
    return Child(std::move(state), std::move(streams.in), std::move(streams.out), std::move(streams.err));
}

}  // namespace qv::os
