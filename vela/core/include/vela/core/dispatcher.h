#pragma once
// The dispatcher: how the framework schedules all of its asynchronous work on a
// platform. Its ten operations, in their fixed order, are the platform's to implement;
// the executors (executor.h) are built on it. Every operation may be called from any
// thread.

#include "vela/core/deferred.h"
#include "vela/core/runnable.h"

#include <chrono>
#include <expected>
#include <functional>

namespace vela {

// An instant of the monotonic clock (or of a test's virtual clock).
using Instant = std::chrono::steady_clock::time_point;

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;

    // 1. Whether the calling thread is the main thread.
    virtual bool is_main_thread() const = 0;
    // 2. Runs the runnable on a background thread. The real-time priority is a
    //    programming error here (it belongs to spawn_realtime).
    virtual void dispatch(Runnable runnable, Priority priority) = 0;
    // 3. Queues the runnable for the main thread and wakes it. A runnable the main-thread
    //    queue refuses is handed back.
    virtual std::expected<void, Runnable> dispatch_on_main_thread(Runnable runnable, Priority priority) = 0;
    // 4. Runs the runnable on a background thread once the delay has passed.
    virtual void dispatch_after(std::chrono::nanoseconds delay, Runnable runnable) = 0;
    // 5. dispatch_on_main_thread with the low priority.
    virtual std::expected<void, Runnable> dispatch_on_main_thread_low(Runnable runnable) {
        return dispatch_on_main_thread(std::move(runnable), Priority::low);
    }
    // 6. Does nothing.
    virtual void inert_dispatcher_operation() {}
    // 7. Runs the task on a new thread of its own at the highest priority the system
    //    grants.
    virtual void spawn_realtime(std::move_only_function<void()> task) = 0;
    // 8. The current instant.
    virtual Instant now() const = 0;
    // 9. Asks the system for its finest timer resolution until the returned action runs.
    virtual DeferredAction increase_timer_resolution() = 0;
    // 10. A deferred action that does nothing.
    virtual DeferredAction inert_guard_operation() { return DeferredAction(); }
};

}  // namespace vela
