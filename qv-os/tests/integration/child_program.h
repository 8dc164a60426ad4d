#pragma once
// Starting the helper program qv-os-test-child (tests/child) through spawn, so that the
// same tests run on Linux and under Wine, and what the tests check about handles.

#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace qv::os::testing {

// The exit code of the helper's "lock" when another holder has the lock.
inline constexpr int lock_held = 3;

inline std::filesystem::path child_program() {
#ifdef _WIN32
    return qv::testing::program_dir() / "qv-os-test-child.exe";
#else
    return qv::testing::program_dir() / "qv-os-test-child";
#endif
}

// The helper with these arguments, its output in a pipe, its input and errors nowhere.
inline Command child_command(std::vector<std::string> args) {
    Command c;
    c.program = child_program();
    c.args = std::move(args);
    c.std_in = Stdio::null();
    c.std_out = Stdio::pipe();
    c.std_err = Stdio::null();
    return c;
}

inline Child start(const Command& command) {
    auto child = spawn(command);
    if (!child) throw std::runtime_error(child.error().message);
    return std::move(*child);
}

// Starts the helper with nothing to read from it; it is killed when the Child goes.
inline Child start_quiet(std::vector<std::string> args) {
    Command c = child_command(std::move(args));
    c.std_out = Stdio::null();
    c.kill_on_close = true;
    return start(c);
}

// The exit code, or -1 when the child did not end with one.
inline int exit_code(Child& child) {
    auto status = child.wait();
    return status && status->code ? *status->code : -1;
}

inline std::uint32_t this_process_id() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return static_cast<std::uint32_t>(::getpid());
#endif
}

// The descriptors of this process beyond the standard streams (the handles, on Windows)
// that a child started with inheritance would get. A test takes them before and after
// an operation: what the operation opened must not be among them.
inline std::vector<std::intptr_t> inheritable_handles() {
    std::vector<std::intptr_t> found;
#ifdef _WIN32
    // Handle values are multiples of four; a test program holds far fewer than this.
    for (std::intptr_t h = 4; h < (1 << 16); h += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(h), &flags) && (flags & HANDLE_FLAG_INHERIT) != 0) {
            found.push_back(h);
        }
    }
#else
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        int flags = ::fcntl(fd, F_GETFD);
        if (fd > 2 && flags >= 0 && (flags & FD_CLOEXEC) == 0) found.push_back(fd);
    }
#endif
    return found;
}

}  // namespace qv::os::testing
