// The system's pseudo-consoles behind the spawner interface, through qv-os.

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/process.h"
#include "qv-os/pty.h"
#include "qv-os/thread.h"
#include "qv-term/pty.h"

#include <csignal>
#include <cstring>

namespace qv::term {

namespace {

using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

// "SIGKILL" for 9; a number the system has no name for as "signal {n}".
std::string signal_name(int signal) {
#if defined(__GLIBC__)
    // sigabbrev_np gives the name without its SIG prefix, and null for an unknown number, which
    // falls through to the numbered form.
    if (const char* abbrev = ::sigabbrev_np(signal)) return std::string("SIG") + abbrev;
#endif
    return qv::base::format("signal {}", signal);
}

// A program ended by a signal gets the shell's customary code of 128 plus the number, so signal 9
// becomes 137 with the reason "SIGKILL". The reason stays unset after an ordinary exit, which is
// how the two cases are told apart.
TerminalExit to_exit(const qv::os::ExitStatus& status) {
    TerminalExit exit;
    if (status.code) {
        exit.code = static_cast<std::uint32_t>(*status.code);
    } else {
        exit.code = 128 + static_cast<std::uint32_t>(status.signal);
        exit.reason = signal_name(status.signal);
    }
    return exit;
}

class NativeChild final : public PtyChild {
  public:
    explicit NativeChild(qv::os::Child child) : child_(std::move(child)) {}
    std::optional<std::uint32_t> pid() const override { return child_.pid(); }
    // A failed wait is passed on as an error, so a TerminalExit is returned only when the system
    // reported how the program ended.
    Result<TerminalExit> wait() override {
        auto status = child_.wait();
        if (!status) return fail(status.error());
        return to_exit(*status);
    }
    void kill() override { (void)child_.kill(); }

  private:
    qv::os::Child child_;
};

class NativeJob final : public PtyJob {
  public:
    explicit NativeJob(qv::os::Job job) : job_(std::move(job)) {}
    void terminate() override { (void)job_.terminate(); }

  private:
    qv::os::Job job_;
};

class NativeReader final : public PtyReader {
  public:
    explicit NativeReader(qv::os::PipeReader pipe) : pipe_(std::move(pipe)) {}
    Result<std::size_t> read(std::span<char> buffer) override { return pipe_.read(buffer); }

  private:
    qv::os::PipeReader pipe_;
};

class NativeWriter final : public PtyWriter {
  public:
    explicit NativeWriter(qv::os::PipeWriter pipe) : pipe_(std::move(pipe)) {}
    Status write(std::string_view bytes) override { return pipe_.write_all(bytes); }
    // Pipes and terminals keep no buffer of ours.
    Status flush() override { return {}; }

  private:
    qv::os::PipeWriter pipe_;
};

// Owns the console from opening to close. The program is started separately, and the reader and
// writer are handed out as objects of their own.
class NativePty final : public Pty {
  public:
    NativePty(qv::os::PseudoConsole console, NativePtyOptions options)
        : console_(std::move(console)), options_(options) {}

    // Where closing cannot block, this branch is compiled out and console_ is simply destroyed
    // with the object.
    ~NativePty() override {
        if constexpr (qv::os::PseudoConsole::close_may_block) {
            // Closing waits for the console's last output to be read, which the session's
            // reader may still be doing: never on the caller's (the UI) thread.
            std::string name = pid_ ? qv::base::format("pty-{}-close", *pid_) : std::string("pty-close");
            // Shared between the lambda and this scope, so the console is still at hand if the
            // thread does not start. It is then closed right here, even though that may wait.
            auto shared = std::make_shared<qv::os::PseudoConsole>(std::move(console_));
            auto thread = qv::os::start_thread(std::move(name), [shared] { shared->close(); });
            if (thread) {
                thread->detach();
            } else {
                shared->close();
            }
        }
    }

    // Runs the command on this console. If the spawn fails, the error is returned before the
    // client side is released or pid_ is set.
    Result<PtyStarted> start(const PtyCommand& command) override {
        qv::os::Command c;
        c.program = qv::base::path_from_utf8(command.program);
        c.args = command.args;
        c.env_remove = command.env_remove;
        c.env_set = command.env_set;
        c.cwd = command.cwd;
        // The command holds plain pointers to console_ and, further down, to the local job, so
        // both must stay in place until spawn has returned.
        c.pseudo_console = &console_;
        c.allow_batch_files = true;
        std::optional<qv::os::Job> job;
        if (options_.use_jobs) {
            // A job that cannot be created is not an error: the program starts without one and
            // started.job stays null.
            if (auto created = qv::os::Job::create()) job = std::move(*created);
        }
        c.job = job ? &*job : nullptr;
        auto child = qv::os::spawn(c);
        if (!child) return fail(child.error());
        // Comes after the spawn because the child needs that side to start. On Unix, a copy left
        // open in the parent would keep the reader from seeing the end of the output once the
        // child has exited.
        console_.release_client_side();
        pid_ = child->pid();
        PtyStarted started;
        // The job is handed out only if the child really joined it; otherwise terminating it would
        // not reach the program. This has to come before the next line, which moves the child
        // away.
        if (job && child->joined_job()) started.job = std::make_shared<NativeJob>(std::move(*job));
        started.child = std::make_unique<NativeChild>(std::move(*child));
        return started;
    }

    // The pipe is moved into the returned reader, which owns it from then on. The writer below
    // works in the same way.
    Result<std::unique_ptr<PtyReader>> reader() override {
        auto pipe = console_.reader();
        if (!pipe) return fail(pipe.error());
        return std::make_unique<NativeReader>(std::move(*pipe));
    }

    Result<std::unique_ptr<PtyWriter>> writer() override {
        auto pipe = console_.writer();
        if (!pipe) return fail(pipe.error());
        return std::make_unique<NativeWriter>(std::move(*pipe));
    }

    Status resize(PtySize size) override { return console_.resize(size); }

  private:
    qv::os::PseudoConsole console_;
    NativePtyOptions options_;
    std::optional<std::uint32_t> pid_;
};

// Opening creates only the console at the given size; no program runs until start is called on the
// result. Each console gets its own copy of the options.
class NativeSpawner final : public PtySpawner {
  public:
    explicit NativeSpawner(NativePtyOptions options) : options_(options) {}
    Result<std::unique_ptr<Pty>> open(PtySize size) override {
        auto console = qv::os::PseudoConsole::open(size);
        if (!console) return fail(console.error());
        return std::make_unique<NativePty>(std::move(*console), options_);
    }

  private:
    NativePtyOptions options_;
};

}  // namespace

// The options are copied into the spawner, so the caller need not keep them.
std::shared_ptr<PtySpawner> native_pty_spawner(NativePtyOptions options) {
    return std::make_shared<NativeSpawner>(options);
}

}  // namespace qv::term
