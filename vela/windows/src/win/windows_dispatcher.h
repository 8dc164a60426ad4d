#pragma once
// The framework's dispatcher on Windows (Windows only): main-thread work through the
// main-thread queue and one WM_USER + 3 (1027) at a time to the hidden platform window,
// background work on the system thread pool, delayed work on thread-pool timers, and
// real-time work on threads of their own at time-critical priority.

#include "vela/backend/dispatcher.h"
#include "vela/backend/main_queue.h"
#include "vela/error.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace vela {

inline constexpr UINT wake_message = WM_USER + 3;

class WindowsDispatcher final : public Dispatcher {
  public:
    WindowsDispatcher(MainThreadSender sender, DWORD main_thread, HWND platform_window,
                      std::uint64_t validation);

    bool is_main_thread() const override;
    void dispatch(Runnable runnable, Priority priority) override;
    std::expected<void, Runnable> dispatch_on_main_thread(Runnable runnable, Priority priority) override;
    void dispatch_after(Delay delay, Runnable runnable) override;
    void spawn_realtime(std::move_only_function<void()> task) override;
    Instant now() const override;
    DeferredAction increase_timer_resolution() override;

    // Set while a 1027 is on its way or its handler runs.
    std::atomic<bool>& wake_flag() { return wake_flag_; }
    // Posts 1027 to the platform window (also the handler's own re-post).
    Result<void> post_wake();
    // How many times 1027 was posted by this dispatcher (tests).
    std::uint64_t wake_posts() const { return wake_posts_.load(); }

  private:
    MainThreadSender sender_;
    DWORD main_thread_;
    HWND platform_window_;
    std::uint64_t validation_;
    std::atomic<bool> wake_flag_{false};
    std::atomic<std::uint64_t> wake_posts_{0};
};

}  // namespace vela
