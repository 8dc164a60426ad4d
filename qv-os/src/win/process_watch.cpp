// Watching another process on Windows: a handle opened for waiting, so the process is known to
// have ended even when its id is taken again; a process another user owns counts as running.

#include "qv-os/process_watch.h"

#include "qv-os/error.h"

#include <algorithm>

#include <windows.h>

namespace qv::os {

namespace {

// Whole milliseconds for a wait, rounded up, short of INFINITE.
DWORD wait_ms(std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<DWORD>(std::min<std::int64_t>(ms, INFINITE - 1));
}

}  // namespace

bool process_running(std::uint32_t pid) {
    if (pid == 0) return false;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) return GetLastError() == ERROR_ACCESS_DENIED;
    const bool running = WaitForSingleObject(h, 0) == WAIT_TIMEOUT;
    CloseHandle(h);
    return running;
}

qv::base::Result<std::optional<ProcessWatch>> ProcessWatch::open(std::uint32_t pid) {
    if (pid == 0) return std::nullopt;
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (h == nullptr) {
        const DWORD code = GetLastError();
        if (code == ERROR_INVALID_PARAMETER) return std::nullopt;  // no such process
        return std::unexpected(os_error(static_cast<int>(code)));
    }
    ProcessWatch watch(pid, reinterpret_cast<std::intptr_t>(h));
    if (watch.wait_for_end(std::chrono::nanoseconds::zero())) return std::nullopt;  // ended, still held
    return std::optional<ProcessWatch>(std::move(watch));
}

void ProcessWatch::close() {
    if (handle_ != no_handle_value) CloseHandle(reinterpret_cast<HANDLE>(handle_));
    handle_ = no_handle_value;
}

bool ProcessWatch::wait_for_end(std::chrono::nanoseconds timeout) {
    if (handle_ == no_handle_value) return true;
    using Clock = std::chrono::steady_clock;
    const auto until =
        Clock::now() + std::min(timeout, std::chrono::nanoseconds(std::chrono::hours(24 * 365)));
    for (;;) {
        const DWORD r = WaitForSingleObject(reinterpret_cast<HANDLE>(handle_), wait_ms(until - Clock::now()));
        if (r == WAIT_OBJECT_0) return true;
        if (r != WAIT_TIMEOUT) return !process_running(pid_);
        if (Clock::now() >= until) return false;
    }
}

}  // namespace qv::os
