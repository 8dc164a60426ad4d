// Watching another process on Linux: a pidfd where the system has one, polled for the end;
// else kill(pid, 0) and the state in /proc, looked at every 200 ms. A zombie counts as ended.

#include "qv-os/process_watch.h"

#include "qv-os/error.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace qv::os {

namespace {

constexpr auto watch_poll_interval = std::chrono::milliseconds(200);

// The pidfd of the process, -1 with errno set when there is none.
int open_pidfd(std::uint32_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
#else
    (void)pid;
    errno = ENOSYS;
    return -1;
#endif
}

// Whole milliseconds for poll, rounded up, at most INT_MAX.
int poll_ms(std::chrono::nanoseconds timeout) {
    if (timeout <= std::chrono::nanoseconds::zero()) return 0;
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(timeout).count();
    return static_cast<int>(std::min<std::int64_t>(ms, INT_MAX));
}

}  // namespace

bool process_running(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM) return false;
    // The state after the command name, which may itself hold ')'.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    std::size_t paren = text.rfind(')');
    if (paren == std::string::npos || paren + 2 >= text.size()) return true;
    const char state = text[paren + 2];
    return state != 'Z' && state != 'X';
}

qv::base::Result<std::optional<ProcessWatch>> ProcessWatch::open(std::uint32_t pid) {
    if (pid == 0 || pid > static_cast<std::uint32_t>(INT_MAX)) return std::nullopt;
    int fd = open_pidfd(pid);
    if (fd >= 0) {  // close-on-exec from the start
        ProcessWatch watch(pid, fd);
        if (watch.wait_for_end(std::chrono::nanoseconds::zero())) return std::nullopt;  // a zombie
        return std::optional<ProcessWatch>(std::move(watch));
    }
    if (errno == ESRCH) return std::nullopt;
    if (errno != ENOSYS && errno != EINVAL && errno != EPERM) return std::unexpected(last_os_error());
    if (!process_running(pid)) return std::nullopt;
    return std::optional<ProcessWatch>(ProcessWatch(pid, no_handle_value));
}

void ProcessWatch::close() {
    if (handle_ != no_handle_value) ::close(static_cast<int>(handle_));
    handle_ = no_handle_value;
}

bool ProcessWatch::wait_for_end(std::chrono::nanoseconds timeout) {
    using Clock = std::chrono::steady_clock;
    const auto until =
        Clock::now() + std::min(timeout, std::chrono::nanoseconds(std::chrono::hours(24 * 365)));
    for (;;) {
        const auto left = until - Clock::now();
        if (handle_ != no_handle_value) {
            pollfd p{static_cast<int>(handle_), POLLIN, 0};
            int r = ::poll(&p, 1, poll_ms(left));
            if (r > 0) return true;
            if (r < 0 && errno != EINTR) return !process_running(pid_);
        } else {
            if (!process_running(pid_)) return true;
            if (left <= Clock::duration::zero()) return false;
            std::this_thread::sleep_for(std::min<Clock::duration>(left, watch_poll_interval));
        }
        if (handle_ != no_handle_value && Clock::now() >= until) return false;
    }
}

}  // namespace qv::os
