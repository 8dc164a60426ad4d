// The dispatcher on Windows: main-thread wake-ups, the system thread pool, its timers
// and real-time threads.

#include "windows_dispatcher.h"

#include "fatal.h"
#include "vela/log.h"
#include "vela/windows/main_thread_wake.h"
#include "win_error.h"

#include <timeapi.h>

#include <memory>

namespace vela {

namespace {

constexpr std::string_view windows_dispatcher_log_target = "vela_windows::platform";

// Takes back ownership of the pointer that dispatch released, so the runnable is freed when this
// callback ends.
void CALLBACK run_pool_runnable(PTP_CALLBACK_INSTANCE, void* context) noexcept {
    std::unique_ptr<Runnable> runnable(static_cast<Runnable*>(context));
    runnable->run();
}

void CALLBACK run_timer_runnable(PTP_CALLBACK_INSTANCE, void* context, PTP_TIMER timer) noexcept {
    std::unique_ptr<Runnable> runnable(static_cast<Runnable*>(context));
    runnable->run();
    // The timer has no period and dispatch_after keeps no handle to it, so its one callback closes
    // it. The pool allows this from inside the callback and frees the timer once the callback has
    // finished.
    CloseThreadpoolTimer(timer);
}

DWORD WINAPI run_realtime_thread(void* context) noexcept {
    std::unique_ptr<std::move_only_function<void()>> task(
        static_cast<std::move_only_function<void()>*>(context));
    // A refused priority is logged and the task still runs, at the thread's default priority.
    if (!SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL))
        log_error(windows_dispatcher_log_target, last_error().context("thread priority"));
    (*task)();
    return 0;
}

}  // namespace

WindowsDispatcher::WindowsDispatcher(MainThreadSender sender, DWORD main_thread, HWND platform_window,
                                     std::uint64_t validation)
    : sender_(std::move(sender)),
      main_thread_(main_thread),
      platform_window_(platform_window),
      validation_(validation) {}

bool WindowsDispatcher::is_main_thread() const {
    return GetCurrentThreadId() == main_thread_;
}

void WindowsDispatcher::dispatch(Runnable runnable, Priority priority) {
    auto pool_priority = thread_pool_priority(priority);
    if (!pool_priority)
        stop_program(windows_dispatcher_log_target,
                     "the real-time audio priority must use spawn_realtime, not dispatch");
    TP_CALLBACK_ENVIRON environment{};
    // Version 3 of the structure is the one that carries CallbackPriority and Size; the fields
    // left at zero select the process's default pool.
    environment.Version = 3;
    environment.CallbackPriority = static_cast<TP_CALLBACK_PRIORITY>(*pool_priority);
    environment.Size = sizeof(TP_CALLBACK_ENVIRON);
    auto boxed = std::make_unique<Runnable>(std::move(runnable));
    // On failure boxed still owns the runnable and destroys it unrun on return.
    if (!TrySubmitThreadpoolCallback(run_pool_runnable, boxed.get(), &environment)) {
        log_error(windows_dispatcher_log_target, last_error());
        return;
    }
    // The callback may already have run and deleted the runnable by now, so the pointer is given
    // up here without being read.
    boxed.release();
}

std::expected<void, Runnable> WindowsDispatcher::dispatch_on_main_thread(Runnable runnable,
                                                                         Priority priority) {
    // The queue and the wake flag decide together whether a message is needed; post_wake is passed
    // in as the way to send one. A runnable that could not be queued goes back to the caller as
    // the error value.
    return queue_and_wake(
        sender_, wake_flag_, [this] { return post_wake(); }, std::move(runnable), priority);
}

Result<void> WindowsDispatcher::post_wake() {
    if (!PostMessageW(platform_window_, wake_message, static_cast<WPARAM>(validation_), 0))
        return fail(last_error());
    // Counts successful posts; a failed PostMessageW returns before this.
    ++wake_posts_;
    return {};
}

void WindowsDispatcher::dispatch_after(Delay delay, Runnable runnable) {
    auto boxed = std::make_unique<Runnable>(std::move(runnable));
    PTP_TIMER timer = CreateThreadpoolTimer(run_timer_runnable, boxed.get(), nullptr);
    if (!timer) return;
    // The timer now refers to the runnable, and run_timer_runnable will delete it.
    boxed.release();
    std::int64_t due = relative_due_time(delay);
    FILETIME due_time;
    due_time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(due));
    // A negative due time means relative to now, in units of 100 ns. One second is -10,000,000,
    // which splits into low 0xFF676980 and high 0xFFFFFFFF; the unsigned cast keeps those bits
    // intact.
    due_time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(due) >> 32);
    SetThreadpoolTimer(timer, &due_time, 0, 0);
}

void WindowsDispatcher::spawn_realtime(std::move_only_function<void()> task) {
    auto boxed = std::make_unique<std::move_only_function<void()>>(std::move(task));
    HANDLE thread = CreateThread(nullptr, 0, run_realtime_thread, boxed.get(), 0, nullptr);
    if (!thread) stop_program(windows_dispatcher_log_target, "failed to spawn thread");
    boxed.release();
    // Closing the handle does not end the thread; it runs on until its task returns.
    CloseHandle(thread);
}

Instant WindowsDispatcher::now() const {
    return std::chrono::steady_clock::now();
}

DeferredAction WindowsDispatcher::increase_timer_resolution() {
    // Each timeBeginPeriod must be matched by a timeEndPeriod with the same value, which the
    // returned action supplies.
    timeBeginPeriod(1);
    return DeferredAction([] { timeEndPeriod(1); });
}

}  // namespace vela
