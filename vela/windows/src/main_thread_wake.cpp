// Main-thread wake-ups: queueing a runnable, one wake-up message at a time, and the turn
// that runs the queued work within its time budget; and the thread pool's due times and
// priorities.

#include "vela/windows/main_thread_wake.h"

#include "vela/log.h"

#include <limits>

namespace vela {

namespace {
// Runs queued work on the main thread, using one atomic flag so that work queued behind a pending
// wake-up posts no further message. queue_and_wake sends the runnable, then posts if the flag was
// clear. A turn drains the queue until it is empty or the time budget is spent. Two helpers give
// the thread pool its due times and priorities.
constexpr std::string_view main_thread_wake_log_target = "vela_windows::platform";
}

std::expected<void, Runnable> queue_and_wake(const MainThreadSender& sender, std::atomic<bool>& wake_flag,
                                             const WakePost& post, Runnable runnable, Priority priority) {
    // Sending comes before the flag is touched, so whoever clears the flag and looks again can
    // find the runnable. A failed send hands the runnable back.
    if (auto sent = sender.send(std::move(runnable), priority); !sent) return sent;
    if (wake_flag.exchange(true)) return {};
    if (auto posted = post(); !posted) {
        log_error(main_thread_wake_log_target, posted.error());
        // The runnable stays queued; clearing the flag lets the next caller try to post again.
        wake_flag.store(false);
    }
    return {};
}

void run_main_thread_tasks(MainThreadReceiver& receiver, std::atomic<bool>& wake_flag,
                           const MainTaskTurn& turn) {
    run_main_thread_tasks([&receiver] { return receiver.try_recv(); }, wake_flag, turn);
}

void run_main_thread_tasks(const TakeTask& take, std::atomic<bool>& wake_flag, const MainTaskTurn& turn) {
    const Instant start = turn.now();
    for (;;) {
        auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(turn.now() - start).count();
        // Checked between tasks, so a long task is not interrupted, merely followed by the end of
        // the turn.
        if (spent > main_task_budget_ms) {
            VELA_LOG_DEBUG(main_thread_wake_log_target, "foreground task timeout reached");
            turn.let_paint_and_input_through();
            // When the new message is posted the flag stays set, since that message is now the
            // pending wake-up.
            if (!turn.post_again()) wake_flag.store(false);
            return;
        }
        if (auto task = take()) {
            task->run();
            continue;
        }
        wake_flag.store(false);
        // A runnable queued between the failed take and the store saw the flag set and posted
        // nothing. Without this second look it would wait for some later wake-up.
        auto late = take();
        if (!late) return;
        wake_flag.store(true);
        late->run();
    }
}

std::int64_t relative_due_time(Delay delay) {
    using u128 = unsigned __int128;
    // Computed in 128 bits because seconds times a billion can exceed 64.
    u128 nanoseconds = u128{delay.seconds} * 1'000'000'000u + delay.nanoseconds;
    u128 units = nanoseconds / 100;
    constexpr auto largest = std::numeric_limits<std::int64_t>::max();
    if (units > static_cast<u128>(largest)) return -largest;
    // Windows reads a negative due time as relative, in 100 ns units: one second gives
    // -10,000,000.
    return -static_cast<std::int64_t>(units);
}

std::optional<int> thread_pool_priority(Priority priority) {
    switch (priority) {
        case Priority::high:
            return 0;
        case Priority::medium:
            return 1;
        case Priority::low:
            return 2;
        case Priority::realtime_audio:
            break;
    }
    return std::nullopt;
}

}  // namespace vela
