#pragma once
// The dispatcher: how the framework schedules all of its asynchronous work on a
// platform. Its operations are the platform's to implement; the executors (executor.h)
// are built on it. Every operation may be called from any thread.

#include "vela/backend/runnable.h"
#include "vela/deferred.h"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <type_traits>

namespace vela {

// An instant of the monotonic clock (or of a test's virtual clock).
using Instant = std::chrono::steady_clock::time_point;

// How long delayed work waits: whole seconds and the nanoseconds beyond them. It holds
// every std::chrono duration that converts to nanoseconds, and waits far longer than a
// count of nanoseconds can (longest(): never, in effect); a timer caps what it cannot
// wait for.
struct Delay {
    std::uint64_t seconds = 0;
    // Below 1,000,000,000.
    std::uint32_t nanoseconds = 0;

    constexpr Delay() = default;
    constexpr Delay(std::uint64_t whole_seconds, std::uint32_t nanos)
        : seconds(whole_seconds), nanoseconds(nanos) {}
    // A negative duration is no delay.
    template <class Rep, class Period>
    requires std::is_convertible_v<std::chrono::duration<Rep, Period>, std::chrono::nanoseconds>
    constexpr Delay(std::chrono::duration<Rep, Period> duration) {
        std::chrono::nanoseconds ns = duration;
        if (ns <= ns.zero()) return;
        seconds = static_cast<std::uint64_t>(ns.count() / 1'000'000'000);
        nanoseconds = static_cast<std::uint32_t>(ns.count() % 1'000'000'000);
    }

    static constexpr Delay longest() { return {std::numeric_limits<std::uint64_t>::max(), 999'999'999}; }

    // The delay in nanoseconds, or the largest count std::chrono::nanoseconds holds when
    // it is longer.
    constexpr std::chrono::nanoseconds saturated_nanoseconds() const {
        constexpr auto largest = std::numeric_limits<std::chrono::nanoseconds::rep>::max();
        if (seconds > static_cast<std::uint64_t>(largest / 1'000'000'000))
            return std::chrono::nanoseconds(largest);
        auto whole = static_cast<std::chrono::nanoseconds::rep>(seconds) * 1'000'000'000;
        if (largest - whole < nanoseconds) return std::chrono::nanoseconds(largest);
        return std::chrono::nanoseconds(whole + nanoseconds);
    }

    friend bool operator==(const Delay&, const Delay&) = default;
};

// When work delayed at `now` comes due: the clock's last instant when the delay reaches
// beyond it.
Instant due_after(Instant now, Delay delay);

class Dispatcher {
  public:
    virtual ~Dispatcher() = default;

    // Whether the calling thread is the main thread.
    virtual bool is_main_thread() const = 0;

    // --- Background threads ---

    // Runs the runnable on a background thread. The real-time priority is a programming
    // error here (it belongs to spawn_realtime).
    virtual void dispatch(Runnable runnable, Priority priority) = 0;
    // Runs the runnable on a background thread once the delay has passed.
    virtual void dispatch_after(Delay delay, Runnable runnable) = 0;
    // Runs the task on a new thread of its own at the highest priority the system grants.
    virtual void spawn_realtime(std::move_only_function<void()> task) = 0;

    // --- The main thread ---

    // Queues the runnable for the main thread and wakes it. A runnable the main-thread
    // queue refuses is handed back.
    virtual std::expected<void, Runnable> dispatch_on_main_thread(Runnable runnable, Priority priority) = 0;
    // dispatch_on_main_thread with the low priority.
    virtual std::expected<void, Runnable> dispatch_on_main_thread_low(Runnable runnable) {
        return dispatch_on_main_thread(std::move(runnable), Priority::low);
    }

    // --- Time ---

    // The current instant.
    virtual Instant now() const = 0;
    // Asks the system for its finest timer resolution until the returned action runs.
    virtual DeferredAction increase_timer_resolution() = 0;
};

}  // namespace vela
