#pragma once
// How main-thread work wakes the main thread: runnables go into the main-thread queue,
// and one wake-up message is on its way at a time, however many runnables are queued.
// The wake flag is true from the post of the wake-up until the main thread finds the
// queue empty. Posting the message and the clock are handed in, so the protocol runs
// the same over the hidden platform window and over a test's fakes.

#include "vela/backend/dispatcher.h"
#include "vela/backend/main_queue.h"
#include "vela/backend/runnable.h"
#include "vela/error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>

namespace vela {

// Posts the wake-up message (1027) to the main thread.
using WakePost = std::function<Result<void>()>;

// The sending half: what dispatch_on_main_thread does. The queue refusing the runnable
// hands it back and posts nothing. A failed post is logged and clears the flag again, so
// the next dispatch posts anew instead of leaving the queue waiting for a wake-up that
// never comes.
std::expected<void, Runnable> queue_and_wake(const MainThreadSender& sender, std::atomic<bool>& wake_flag,
                                             const WakePost& post, Runnable runnable, Priority priority);

// What one turn of the main thread's task handler needs besides the queue.
struct MainTaskTurn {
    std::function<Instant()> now;
    // Lets pending painting and input through once the budget is used up.
    std::function<void()> let_paint_and_input_through;
    // Posts the wake-up message again for the tasks left over.
    WakePost post_again;
};

// The budget of one turn: whole milliseconds that may pass before painting and input get
// their turn.
inline constexpr std::int64_t main_task_budget_ms = 9;

// One turn of the handler of the wake-up message: runs queued tasks until the queue is
// empty (then clears the flag and looks once more for a task queued meanwhile), or until
// more than the budget has passed (then lets painting and input through and posts itself
// again; a failed post clears the flag). At least one queued task runs per turn.
void run_main_thread_tasks(MainThreadReceiver& receiver, std::atomic<bool>& wake_flag,
                           const MainTaskTurn& turn);

// The same over any source of tasks (the receiver's try_recv, or a test's).
using TakeTask = std::function<std::optional<Runnable>()>;
void run_main_thread_tasks(const TakeTask& take, std::atomic<bool>& wake_flag, const MainTaskTurn& turn);

// The due time of a thread-pool timer for a delay: the delay in 100 ns units, computed
// without overflow, capped at the largest signed 64-bit value and negated (relative).
std::int64_t relative_due_time(Delay delay);

// The thread-pool callback priority of a runnable priority (high 0, normal 1, low 2);
// none for the real-time priority, which the pool never serves.
std::optional<int> thread_pool_priority(Priority priority);

}  // namespace vela
