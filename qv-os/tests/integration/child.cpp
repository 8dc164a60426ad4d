/*
 * Restarts the running test program as a child and passes it a role through the environment. The
 * parent side joins role and arguments with newlines, drops a role variable it inherited itself,
 * starts its own executable and keeps the process in a Child. In the new process a static
 * initializer reads the variable, splits it, looks the role up in a table and exits with the
 * role's code before main. Without the variable the initializer does nothing and the tests run as
 * usual. A Child is reaped once, by wait or by its destructor.
 */
#include "child.h"

#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/files.h"
#include "qv-os/socket.h"
#include "replace_record.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string_view>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
extern char** environ;
#endif

namespace fs = std::filesystem;

namespace qv::os::testing {

namespace {

// The Windows branches spell this name again as wide literals, and spawn_child there compares 17
// characters, the 16 of the name plus the equals sign. A new name has to change in each of these
// places.
constexpr const char* kRoleVariable = "QV_OS_TEST_CHILD";

fs::path utf8_path(const std::string& text) {
#ifdef _WIN32
    std::u16string wide = qv::base::utf8_to_utf16_lossy(text);
    return fs::path(std::wstring(wide.begin(), wide.end()));
#else
    return fs::path(text);
#endif
}

// ---- the roles ----

int try_lock_role(const std::vector<std::string>& args) {
    // The result has two levels: an error means the file could not be tried (1), an empty optional
    // that someone else holds it (3). A lock taken here lasts only until the return.
    auto lock = LockFile::try_lock(utf8_path(args.at(0)));
    if (!lock) return kChildFailed;
    return *lock ? kChildOk : kChildLockHeld;
}

int sleep_role(const std::vector<std::string>&) {
    std::this_thread::sleep_for(std::chrono::seconds(60));
    return kChildOk;
}

int replace_role(const std::vector<std::string>& args) {
    fs::path target = utf8_path(args.at(0));
    int writer = std::stoi(args.at(1));
    int count = std::stoi(args.at(2));
    for (int i = 0; i < count; ++i) {
        if (!replace_file(target, make_replace_record(writer, i))) return kChildFailed;
    }
    return kChildOk;
}

// Connects, sends the process id it sees at the other end, then waits for the end.
int connect_local_role(const std::vector<std::string>& args) {
    auto stream = LocalStream::connect(utf8_path(args.at(0)));
    if (!stream) return kChildFailed;
    auto peer = stream->peer_pid();
    if (!peer) return kChildFailed;
    if (!stream->write_all(qv::base::format("{}\n", *peer))) return kChildFailed;
    char buffer[64];
    for (;;) {
        auto n = stream->read(buffer);
        if (!n || *n == 0) break;
    }
    return kChildOk;
}

using Role = int (*)(const std::vector<std::string>&);

const std::map<std::string, Role, std::less<>>& roles() {
    static const std::map<std::string, Role, std::less<>> table = {
        {"try-lock", try_lock_role},
        {"sleep", sleep_role},
        {"replace", replace_role},
        {"connect-local", connect_local_role},
    };
    return table;
}

std::string role_variable() {
#ifdef _WIN32
    const wchar_t* value = _wgetenv(L"QV_OS_TEST_CHILD");
    if (value == nullptr) return {};
    return qv::base::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(value));
#else
    const char* value = std::getenv(kRoleVariable);
    return value == nullptr ? std::string() : std::string(value);
#endif
}

// Runs before main: a child plays its role and exits before any test is seen.
const int child_dispatch = [] {
    std::string value = role_variable();
    if (value.empty()) return 0;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        // A value of replace, /tmp/x, 1 and 40 joined by newlines gives four parts. For the last
        // one end is npos, and substr cuts the huge length to what is left.
        std::size_t end = value.find('\n', start);
        parts.push_back(value.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    auto role = roles().find(parts.front());
    if (role == roles().end()) std::_Exit(kChildFailed);
    parts.erase(parts.begin());
    int code = kChildFailed;
    try {
        // Missing or non-numeric arguments throw from at and stoi; code then keeps kChildFailed.
        code = role->second(parts);
    } catch (...) {
    }
    // _Exit skips static destructors and atexit handlers; static initialization is still under way
    // here.
    std::_Exit(code);
}();

std::string join_role(const std::vector<std::string>& role_and_args) {
    std::string value;
    for (const std::string& part : role_and_args) {
        // Nothing is escaped, so a newline inside an argument would split it in two in the child.
        if (!value.empty()) value += '\n';
        value += part;
    }
    return value;
}

}  // namespace

Child::Child(Child&& other) noexcept : pid_(other.pid_), handle_(other.handle_), reaped_(other.reaped_) {
    // The moved-from object counts as reaped, so its destructor neither kills nor waits for the
    // process the new one now owns.
    other.reaped_ = true;
}

#ifdef _WIN32

std::uint32_t current_process_id() {
    return GetCurrentProcessId();
}

Child spawn_child(const std::vector<std::string>& role_and_args, bool inherit_handles) {
    (void)child_dispatch;
    wchar_t exe[32768];
    DWORD n = GetModuleFileNameW(nullptr, exe, 32768);
    std::wstring command = L"\"" + std::wstring(exe, n) + L"\"";
    std::u16string role = qv::base::utf8_to_utf16_lossy(join_role(role_and_args));

    // The parent's environment with the role added.
    std::wstring block;
    wchar_t* strings = GetEnvironmentStringsW();
    for (const wchar_t* p = strings; *p != L'\0'; p += wcslen(p) + 1) {
        if (wcsncmp(p, L"QV_OS_TEST_CHILD=", 17) == 0) continue;
        block += p;
        block += L'\0';
    }
    FreeEnvironmentStringsW(strings);
    block += L"QV_OS_TEST_CHILD=";
    block += std::wstring(role.begin(), role.end());
    block += L'\0';
    // Each entry ends in a NUL, and a further NUL ends the block.
    block += L'\0';

    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(exe, command.data(), nullptr, nullptr, inherit_handles ? TRUE : FALSE,
                        CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr, &si, &pi)) {
        throw std::runtime_error("cannot start the test child");
    }
    CloseHandle(pi.hThread);
    return Child(pi.dwProcessId, reinterpret_cast<std::intptr_t>(pi.hProcess));
}

int Child::wait() {
    if (reaped_) return -1;
    HANDLE h = reinterpret_cast<HANDLE>(handle_);
    WaitForSingleObject(h, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(h, &code);
    CloseHandle(h);
    reaped_ = true;
    return static_cast<int>(code);
}

void Child::kill() {
    if (!reaped_) TerminateProcess(reinterpret_cast<HANDLE>(handle_), 99);
}

#else

std::uint32_t current_process_id() {
    return static_cast<std::uint32_t>(getpid());
}

Child spawn_child(const std::vector<std::string>& role_and_args, bool) {
    (void)child_dispatch;
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string role = std::string(kRoleVariable) + "=" + join_role(role_and_args);
    std::vector<char*> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string_view(*e).starts_with(std::string(kRoleVariable) + "=")) continue;
        env.push_back(*e);
    }
    // env holds bare pointers, so role must stay alive and unchanged until posix_spawn returns.
    env.push_back(role.data());
    env.push_back(nullptr);
    char* argv[] = {exe.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, env.data()) != 0) {
        throw std::runtime_error("cannot start the test child");
    }
    return Child(static_cast<std::uint32_t>(pid), 0);
}

int Child::wait() {
    if (reaped_) return -1;
    int status = 0;
    while (waitpid(static_cast<pid_t>(pid_), &status, 0) < 0 && errno == EINTR) {
    }
    // Once reaped, the pid may be given to another process, so kill must not signal it any more.
    reaped_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Child::kill() {
    if (!reaped_) ::kill(static_cast<pid_t>(pid_), SIGKILL);
}

#endif

Child::~Child() {
    if (!reaped_) {
        // Killing first keeps a sleeping child from holding the destructor up for its full minute;
        // wait then reaps it.
        kill();
        wait();
    }
}

}  // namespace qv::os::testing
