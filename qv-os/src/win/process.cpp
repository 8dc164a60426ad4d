// Child processes on Windows: the environment block sorted by name in any case, a bare name
// searched as the system does but never in the current folder, batch files only when allowed
// and then through cmd.exe, only the child's own handles inherited, and a grouped child kept
// suspended until it is in its kill-on-close job. Jobs are job objects.

#include "qv-os/process.h"
#include "env_names.h"
#include "handle.h"
#include "pty_state.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-os/pty.h"
#include "wide.h"

#include <windows.h>
#include <algorithm>
#include <mutex>
#include <vector>

namespace qv::os {

using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using qv::base::Status;
using qv::os::detail::Handle;

namespace {

using detail::as_handle;
std::intptr_t as_int(HANDLE h) {
    return reinterpret_cast<std::intptr_t>(h);
}

bool names_equal(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

bool names_less(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()),
                                TRUE) == CSTR_LESS_THAN;
}

// The name of an environment entry; the hidden per-drive entries ("=C:=C:\x") begin with '='.
std::wstring_view env_name(std::wstring_view entry) {
    return entry.substr(0, entry.find(L'=', 1));
}

ExitStatus from_code(DWORD code) {
    ExitStatus status;
    status.code = static_cast<std::int32_t>(code);
    return status;
}

Result<HANDLE> create_kill_on_close_job() {
    Handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return fail(last_os_error());
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        return fail(last_os_error());
    }
    return job.release();
}

}  // namespace

// ---- pipes ----------------------------------------------------------------------------

void PipeReader::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

Result<std::size_t> PipeReader::read(std::span<char> buffer) {
    if (handle_ == -1) return fail("cannot read from the pipe: it is closed");
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    DWORD got = 0;
    if (!ReadFile(as_handle(handle_), buffer.data(), want, &got, nullptr)) {
        // The writer closed its end: that is the end of the stream.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return fail(format("cannot read from the pipe: {}", os_error_text(last_os_error_code())));
    }
    return got;
}

void PipeWriter::close() {
    if (handle_ != -1) CloseHandle(as_handle(handle_));
    handle_ = -1;
}

Status PipeWriter::write_all(std::string_view bytes) {
    if (handle_ == -1) return fail("cannot write to the pipe: it is closed");
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 20));
        DWORD done = 0;
        if (!WriteFile(as_handle(handle_), bytes.data(), chunk, &done, nullptr)) {
            return fail(format("cannot write to the pipe: {}", os_error_text(last_os_error_code())));
        }
        bytes.remove_prefix(done);
    }
    return {};
}

// ---- jobs -----------------------------------------------------------------------------

struct Job::State {
    Handle job;
};

Result<Job> Job::create() {
    auto job = create_kill_on_close_job();
    if (!job) return fail(job.error().context("cannot create a job"));
    auto state = std::make_shared<State>();
    state->job.reset(*job);
    return Job(std::move(state));
}

Job::Job(Job&&) noexcept = default;
Job& Job::operator=(Job&&) noexcept = default;
Job::~Job() = default;

Status Job::assign(std::uint32_t pid) {
    Handle process(OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, pid));
    if (!process || !AssignProcessToJobObject(state_->job.get(), process.get())) {
        return fail(format("cannot put process {} in a job: {}", pid, os_error_text(last_os_error_code())));
    }
    return {};
}

Status Job::terminate() {
    if (!TerminateJobObject(state_->job.get(), 1))
        return fail(format("cannot end the job: {}", os_error_text(last_os_error_code())));
    return {};
}

// ---- children -------------------------------------------------------------------------

struct Child::State {
    Handle process;
    DWORD pid = 0;
    Handle job;  // kill-on-close: closing it ends the child and what it started
    bool joined_job = false;
    std::mutex mutex;
    std::optional<ExitStatus> status;
};

Child::Child(std::unique_ptr<State> state, std::optional<PipeWriter> in, std::optional<PipeReader> out,
             std::optional<PipeReader> err)
    : state_(std::move(state)), in_(std::move(in)), out_(std::move(out)), err_(std::move(err)) {}
Child::Child(Child&&) noexcept = default;
Child& Child::operator=(Child&&) noexcept = default;
Child::~Child() = default;

std::uint32_t Child::pid() const {
    return state_->pid;
}

bool Child::joined_job() const {
    return state_->joined_job;
}

Result<std::optional<ExitStatus>> Child::try_wait() {
    std::lock_guard lock(state_->mutex);
    if (state_->status) return state_->status;
    DWORD r = WaitForSingleObject(state_->process.get(), 0);
    if (r == WAIT_TIMEOUT) return std::optional<ExitStatus>();
    DWORD code = 0;
    if (r != WAIT_OBJECT_0 || !GetExitCodeProcess(state_->process.get(), &code)) return fail(last_os_error());
    state_->status = from_code(code);
    return state_->status;
}

Result<ExitStatus> Child::wait() {
    if (WaitForSingleObject(state_->process.get(), INFINITE) != WAIT_OBJECT_0) return fail(last_os_error());
    auto status = try_wait();
    if (!status) return std::unexpected(status.error());
    return **status;
}

Status Child::kill() {
    bool done =
        state_->job ? TerminateJobObject(state_->job.get(), 1) : TerminateProcess(state_->process.get(), 1);
    if (done) return {};
    DWORD error = GetLastError();
    // Refused because it has ended already: nothing to do.
    if (WaitForSingleObject(state_->process.get(), 0) == WAIT_OBJECT_0) return {};
    return fail(os_error_text(static_cast<int>(error)));
}

// ---- spawn ----------------------------------------------------------------------------

namespace {

Result<std::vector<std::wstring>> child_environment(const Command& command) {
    std::vector<std::wstring> env;
    if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
        for (const wchar_t* p = block; *p != L'\0'; p += wcslen(p) + 1)
            env.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    auto drop = [&](std::wstring_view name) {
        std::erase_if(env, [&](const std::wstring& entry) { return names_equal(env_name(entry), name); });
    };
    for (const std::string& name : command.env_remove) {
        if (!detail::valid_env_name(name))
            return fail(format("invalid environment variable name \"{}\"", name));
        auto wname = detail::to_wide(name);
        if (!wname) return fail(wname.error());
        drop(*wname);
    }
    for (const auto& [name, value] : command.env_set) {
        if (auto ok = detail::check_env_pair(name, value); !ok) return std::unexpected(ok.error());
        auto wname = detail::to_wide(name);
        auto wvalue = detail::to_wide(value);
        if (!wname) return fail(wname.error());
        if (!wvalue) return fail(wvalue.error().context(format("the value of {}", name)));
        drop(*wname);
        env.push_back(*wname + L"=" + *wvalue);
    }
    // The system wants the block sorted by name, ignoring case.
    std::stable_sort(env.begin(), env.end(), [](const std::wstring& a, const std::wstring& b) {
        return names_less(env_name(a), env_name(b));
    });
    return env;
}

bool is_separator(wchar_t c) {
    return c == L'\\' || c == L'/';
}

// A drive with a root (C:\x) or a UNC or device path (\\server\share, \\?\C:\x).
bool is_absolute(std::wstring_view p) {
    if (p.size() >= 3 && p[1] == L':' && is_separator(p[2])) return true;
    return p.size() >= 2 && is_separator(p[0]) && is_separator(p[1]);
}

bool is_file(const std::wstring& p) {
    DWORD attrs = GetFileAttributesW(p.c_str());
    return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring join(std::wstring dir, std::wstring_view name) {
    if (!dir.empty() && !is_separator(dir.back())) dir += L'\\';
    dir += name;
    return dir;
}

std::wstring system_folder(UINT (*query)(LPWSTR, UINT)) {
    wchar_t buf[MAX_PATH + 1];
    UINT n = query(buf, MAX_PATH + 1);
    return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(buf, n);
}

UINT windows_folder(LPWSTR buf, UINT size) {
    return GetWindowsDirectoryW(buf, size);
}
UINT system32_folder(LPWSTR buf, UINT size) {
    return GetSystemDirectoryW(buf, size);
}

// The value of a variable of the prepared environment, or none.
std::optional<std::wstring_view> env_value(const std::vector<std::wstring>& env, std::wstring_view name) {
    for (const std::wstring& entry : env) {
        if (names_equal(env_name(entry), name) && entry.size() > name.size())
            return std::wstring_view(entry).substr(name.size() + 1);
    }
    return std::nullopt;
}

// The extensions to try on a bare name without one: ".exe", or with PATHEXT those of the
// child's PATHEXT in order (the system's default list when it has none).
std::vector<std::wstring> extensions_to_try(const std::filesystem::path& program,
                                            const std::vector<std::wstring>& env, bool use_pathext) {
    if (!program.extension().empty()) return {L""};
    if (!use_pathext) return {L".exe"};
    std::wstring_view list = env_value(env, L"PATHEXT").value_or(L"");
    if (list.empty()) list = L".COM;.EXE;.BAT;.CMD";
    std::vector<std::wstring> out;
    while (!list.empty()) {
        std::size_t semi = list.find(L';');
        std::wstring_view ext = list.substr(0, semi);
        list = semi == std::wstring_view::npos ? std::wstring_view() : list.substr(semi + 1);
        // Only a plain extension: a dot and no folder separators.
        if (ext.size() >= 2 && ext[0] == L'.' && ext.find_first_of(L"\\/:") == std::wstring_view::npos)
            out.emplace_back(ext);
    }
    if (out.empty()) out.emplace_back(L".exe");
    return out;
}

// The system's own search order for a bare name, without the current folder: this
// program's folder, the system folders, then the absolute folders of PATH; in each
// folder every extension to try, in order.
Result<std::wstring> resolve_program(const std::filesystem::path& program,
                                     const std::vector<std::wstring>& env, bool use_pathext) {
    const std::wstring& name = program.native();
    if (name.empty()) return fail(os_error_text(static_cast<int>(ERROR_FILE_NOT_FOUND)));
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        if (is_absolute(name)) return name;
        std::error_code ec;
        auto full = std::filesystem::absolute(program, ec);
        if (ec) return fail(os_error(ec));
        return full.native();
    }
    const std::vector<std::wstring> extensions = extensions_to_try(program, env, use_pathext);
    std::vector<std::wstring> dirs;
    if (auto self = program_path()) dirs.push_back(self->parent_path().native());
    dirs.push_back(system_folder(system32_folder));
    dirs.push_back(system_folder(windows_folder));
    for (const std::wstring& entry : env) {
        if (!names_equal(env_name(entry), L"PATH")) continue;
        std::wstring_view rest = std::wstring_view(entry).substr(5);
        while (!rest.empty()) {
            std::size_t semi = rest.find(L';');
            std::wstring_view dir = rest.substr(0, semi);
            rest = semi == std::wstring_view::npos ? std::wstring_view() : rest.substr(semi + 1);
            if (dir.size() >= 2 && dir.front() == L'"' && dir.back() == L'"')
                dir = dir.substr(1, dir.size() - 2);
            dirs.emplace_back(dir);
        }
    }
    for (const std::wstring& dir : dirs) {
        // Relative entries would name the current folder.
        if (!is_absolute(dir)) continue;
        for (const std::wstring& ext : extensions) {
            std::wstring candidate = join(dir, name + ext);
            if (is_file(candidate)) return candidate;
        }
    }
    return fail(os_error_text(static_cast<int>(ERROR_FILE_NOT_FOUND)));
}

// Whether CreateProcessW would hand the file to cmd.exe. The system looks at the name
// as it resolves it, without trailing dots and blanks ("run.bat. " runs run.bat), so the
// name is resolved the same way first; a \\?\ path is used as it is written.
bool is_batch_file(const std::wstring& path) {
    std::wstring resolved = path;
    if (!path.starts_with(L"\\\\?\\")) {
        DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
        std::wstring full(size, L'\0');
        DWORD n = size == 0 ? 0 : GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
        if (n > 0 && n < size) resolved.assign(full, 0, n);
    }
    std::wstring_view p(resolved);
    if (p.size() < 4) return false;
    std::wstring_view ext = p.substr(p.size() - 4);
    return names_equal(ext, L".bat") || names_equal(ext, L".cmd");
}

struct Streams {
    Handle child[3];  // inheritable, for the child only
    std::optional<PipeWriter> in;
    std::optional<PipeReader> out, err;
};

Result<HANDLE> inheritable_copy(HANDLE h) {
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h, GetCurrentProcess(), &copy, 0, TRUE,
                         DUPLICATE_SAME_ACCESS)) {
        return fail(last_os_error());
    }
    return copy;
}

Result<HANDLE> open_null() {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa,
                           OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return fail(format("cannot open the null device: {}", os_error_text(last_os_error_code())));
    return h;
}

Status prepare_stream(Streams& s, int which, const Stdio& stdio) {
    static const DWORD std_ids[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
    switch (stdio.kind()) {
        case Stdio::Kind::inherit: {
            HANDLE ours = GetStdHandle(std_ids[which]);
            if (ours == nullptr || ours == INVALID_HANDLE_VALUE) return {};
            // A handle that cannot be copied (no real stream) leaves the child without one.
            if (auto copy = inheritable_copy(ours)) s.child[which].reset(*copy);
            return {};
        }
        case Stdio::Kind::null: {
            auto h = open_null();
            if (!h) return fail(h.error());
            s.child[which].reset(*h);
            return {};
        }
        case Stdio::Kind::pipe: {
            HANDLE read = nullptr, write = nullptr;
            // Neither end is inheritable; the child's end is copied as inheritable below, so
            // that ours never is, not even for a moment.
            if (!CreatePipe(&read, &write, nullptr, 0))
                return fail(format("cannot make a pipe: {}", os_error_text(last_os_error_code())));
            Handle r(read), w(write);
            auto copy = inheritable_copy(which == 0 ? r.get() : w.get());
            if (!copy) return fail(copy.error().context("cannot make a pipe"));
            s.child[which].reset(*copy);
            if (which == 0) {
                s.in.emplace(as_int(w.release()));
            } else {
                (which == 1 ? s.out : s.err).emplace(as_int(r.release()));
            }
            return {};
        }
        case Stdio::Kind::append:
        case Stdio::Kind::append_or_null: {
            if (which == 0) return fail("standard input cannot be appended to a file");
            SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
            // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the end.
            HANDLE h = CreateFileW(stdio.file().c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa, OPEN_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
            if (h == INVALID_HANDLE_VALUE) {
                if (stdio.kind() == Stdio::Kind::append) {
                    return fail(format("cannot open {}: {}", path_text(stdio.file()),
                                       os_error_text(last_os_error_code())));
                }
                auto null = open_null();
                if (!null) return fail(null.error());
                h = *null;
            }
            s.child[which].reset(h);
            return {};
        }
    }
    return {};
}

// The attribute that starts a process on a pseudo-console; the headers declare it only
// for newer targets than ours.
constexpr DWORD_PTR pseudo_console_attribute = 0x00020016;  // ProcThreadAttributePseudoConsole, input

class AttributeList {
  public:
    ~AttributeList() {
        if (list_ != nullptr) DeleteProcThreadAttributeList(list_);
    }
    // Room for `count` attributes.
    Status init(DWORD count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        buffer_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer_.data());
        if (!InitializeProcThreadAttributeList(list, count, 0, &size)) return fail(last_os_error());
        list_ = list;
        return {};
    }
    // Only these handles are inherited, whatever else is inheritable in this process.
    Status set_handles(std::vector<HANDLE>& handles) {
        if (!UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                       handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            return fail(last_os_error());
        }
        return {};
    }
    Status set_pseudo_console(void* console) {
        if (!UpdateProcThreadAttribute(list_, 0, pseudo_console_attribute, console, sizeof console, nullptr,
                                       nullptr)) {
            return fail(last_os_error());
        }
        return {};
    }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return list_; }

  private:
    std::vector<unsigned char> buffer_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
};

}  // namespace

Result<Child> spawn(const Command& command) {
    const std::filesystem::path& program = command.program;
    auto env = child_environment(command);
    if (!env) return fail(env.error().message);
    auto path = resolve_program(program, *env, command.allow_batch_files);
    if (!path) return fail(path.error().message);

    auto path_utf8 = qv::base::utf16_to_utf8(
        std::u16string_view(reinterpret_cast<const char16_t*>(path->data()), path->size()));
    if (!path_utf8) return fail("the program's path is not valid Unicode");
    Result<std::string> line;
    if (is_batch_file(*path)) {
        // cmd.exe reads the arguments of a batch file with rules of its own, which no
        // quoting for CommandLineToArgvW can make safe; only callers that opt in get
        // cmd's own quoting, which refuses what it cannot pass.
        if (!command.allow_batch_files) return fail("batch files are not started directly");
        std::wstring system = system_folder(system32_folder);
        if (system.empty()) return fail(last_os_error());
        *path = join(system, L"cmd.exe");
        line = windows_batch_command_line(detail::from_wide_lossy(*path), *path_utf8, command.args);
    } else {
        line = command.verbatim_args ? windows_verbatim_command_line(*path_utf8, command.args)
                                     : windows_command_line(*path_utf8, command.args);
    }
    if (!line) return fail(line.error().message);
    auto wide_line = detail::to_wide(*line);
    if (!wide_line) return fail(wide_line.error().context("an argument").message);

    std::wstring block;
    for (const std::wstring& entry : *env) {
        block += entry;
        block += L'\0';
    }
    if (env->empty()) block += L'\0';
    block += L'\0';

    if (command.cwd) {
        DWORD attrs = GetFileAttributesW(command.cwd->c_str());
        if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DWORD error = attrs == INVALID_FILE_ATTRIBUTES ? GetLastError() : ERROR_DIRECTORY;
            return fail(format("cannot enter {}: {}", path_text(*command.cwd),
                               os_error_text(static_cast<int>(error))));
        }
    }

    const PseudoConsole* console = command.pseudo_console;
    if (console != nullptr && console->state_->console == nullptr)
        return fail("the pseudo-console is closed");
    Streams streams;
    const Stdio* stdio[3] = {&command.std_in, &command.std_out, &command.std_err};
    if (console == nullptr) {
        for (int i = 0; i < 3; ++i) {
            if (auto ok = prepare_stream(streams, i, *stdio[i]); !ok) return fail(ok.error().message);
        }
    }

    STARTUPINFOEXW si{};
    si.StartupInfo.cb = sizeof si;
    si.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    if (console != nullptr) {
        // No handles of ours: the console's own streams, never this program's redirected
        // ones.
        si.StartupInfo.hStdInput = INVALID_HANDLE_VALUE;
        si.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
        si.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
    } else {
        si.StartupInfo.hStdInput = streams.child[0].get();
        si.StartupInfo.hStdOutput = streams.child[1].get();
        si.StartupInfo.hStdError = streams.child[2].get();
    }
    std::vector<HANDLE> inherited;
    for (const Handle& h : streams.child) {
        if (h && std::find(inherited.begin(), inherited.end(), h.get()) == inherited.end())
            inherited.push_back(h.get());
    }
    AttributeList attributes;
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (!inherited.empty() || console != nullptr) {
        if (auto ok = attributes.init(1); !ok) return fail(ok.error().message);
        if (console != nullptr) {
            if (auto ok = attributes.set_pseudo_console(console->state_->console); !ok)
                return fail(ok.error().message);
        } else if (auto ok = attributes.set_handles(inherited); !ok) {
            return fail(ok.error().message);
        }
        si.lpAttributeList = attributes.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }
    const bool grouped = command.kill_on_close || command.job != nullptr;
    // A console program on a pseudo-console must not be kept from its console.
    if (command.no_window && console == nullptr) flags |= CREATE_NO_WINDOW;
    if (command.below_normal_priority) flags |= BELOW_NORMAL_PRIORITY_CLASS;
    // Suspended until it is in its job, so that nothing it starts escapes the job.
    if (grouped) flags |= CREATE_SUSPENDED;

    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(path->c_str(), wide_line->data(), nullptr, nullptr, inherited.empty() ? FALSE : TRUE,
                        flags, block.data(), command.cwd ? command.cwd->c_str() : nullptr, &si.StartupInfo,
                        &pi)) {
        return fail(os_error_text(last_os_error_code()));
    }
    Handle process(pi.hProcess), thread(pi.hThread);

    auto state = std::make_unique<Child::State>();
    if (command.kill_on_close) {
        // Without a job the child still runs; only the grouping is lost.
        if (auto job = create_kill_on_close_job()) {
            state->job.reset(*job);
            if (!AssignProcessToJobObject(state->job.get(), process.get())) state->job.reset();
        }
    }
    if (command.job != nullptr)
        state->joined_job = AssignProcessToJobObject(command.job->state_->job.get(), process.get()) != FALSE;
    if (grouped && ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
        std::string cause = os_error_text(last_os_error_code());
        TerminateProcess(process.get(), 1);
        return fail(cause);
    }

    state->process = std::move(process);
    state->pid = pi.dwProcessId;
    return Child(std::move(state), std::move(streams.in), std::move(streams.out), std::move(streams.err));
}

}  // namespace qv::os
