// The test dispatcher: queues of background, main-thread, delayed and real-time work that
// run only when the test says so, and its clock.

#include "vela/core/fake_dispatcher.h"

#include <algorithm>
#include <utility>

namespace vela {

// Holds dispatched work until a test calls the matching run method, on the thread that calls it.
// One mutex guards the background, delayed and real-time queues, the counters and the clock, while
// main-thread work travels through a sender and receiver of its own. Time stands still except in
// advance, which also picks the delayed work to run.
FakeDispatcher::FakeDispatcher() : FakeDispatcher(main_thread_queue()) {}

FakeDispatcher::FakeDispatcher(std::pair<MainThreadSender, MainThreadReceiver> queue)
    : main_thread_(std::this_thread::get_id()),
      main_sender_(std::move(queue.first)),
      main_receiver_(std::move(queue.second)),
      now_(Instant() + std::chrono::hours(1)) {}

bool FakeDispatcher::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void FakeDispatcher::dispatch(Runnable runnable, Priority priority) {
    std::lock_guard lock(mutex_);
    background_.push_back(std::move(runnable));
    // This record is not emptied by run_background, so it covers all background work ever
    // dispatched.
    background_priorities_.push_back(priority);
}

std::expected<void, Runnable> FakeDispatcher::dispatch_on_main_thread(Runnable runnable, Priority priority) {
    auto sent = main_sender_.send(std::move(runnable), priority);
    // A refused runnable goes back to the caller in the result and is not counted.
    if (sent) {
        std::lock_guard lock(mutex_);
        ++main_dispatches_;
    }
    return sent;
}

void FakeDispatcher::dispatch_after(Delay delay, Runnable runnable) {
    std::lock_guard lock(mutex_);
    // The due time is fixed against the clock at dispatch; the sequence number later orders work
    // due at the same instant.
    delayed_.push_back({due_after(now_, delay), delayed_sequence_++, std::move(runnable)});
}

void FakeDispatcher::spawn_realtime(std::move_only_function<void()> task) {
    std::lock_guard lock(mutex_);
    realtime_.push_back(std::move(task));
}

Instant FakeDispatcher::now() const {
    std::lock_guard lock(mutex_);
    return now_;
}

DeferredAction FakeDispatcher::increase_timer_resolution() {
    std::lock_guard lock(mutex_);
    ++timer_resolution_requests_;
    // The action captures this dispatcher, so it must run or be dropped before the dispatcher is
    // gone.
    return DeferredAction([this] {
        std::lock_guard lock(mutex_);
        --timer_resolution_requests_;
    });
}

std::size_t FakeDispatcher::run_background() {
    std::vector<Runnable> batch;
    {
        std::lock_guard lock(mutex_);
        // Taking the whole batch lets it run without the lock, which a runnable that dispatches
        // more work needs for itself. Such new work waits for the next call.
        batch.swap(background_);
    }
    for (auto& runnable : batch)
        runnable.run();
    return batch.size();
}

std::size_t FakeDispatcher::run_main() {
    std::size_t ran = 0;
    if (!main_receiver_) return ran;
    // Taken one at a time, so work that a runnable queues here still runs, and counts, in this
    // call.
    while (auto next = main_receiver_->try_recv()) {
        next->run();
        ++ran;
    }
    return ran;
}

std::size_t FakeDispatcher::advance(std::chrono::nanoseconds by) {
    std::vector<Delayed> due;
    {
        std::lock_guard lock(mutex_);
        now_ += by;
        // Work due exactly now counts as due: after advancing 10 ms from the dispatch, a 10 ms
        // delay runs and an 11 ms one stays.
        auto split = std::stable_partition(delayed_.begin(), delayed_.end(),
                                           [&](const Delayed& d) { return d.due > now_; });
        due.assign(std::make_move_iterator(split), std::make_move_iterator(delayed_.end()));
        delayed_.erase(split, delayed_.end());
    }
    std::sort(due.begin(), due.end(), [](const Delayed& a, const Delayed& b) {
        return a.due != b.due ? a.due < b.due : a.sequence < b.sequence;
    });
    // The clock already stands at its final time, so each runnable sees that and not its own due
    // time. Delayed work added meanwhile waits for another advance, even with no delay.
    for (auto& d : due)
        d.runnable.run();
    return due.size();
}

std::size_t FakeDispatcher::run_realtime() {
    std::vector<std::move_only_function<void()>> tasks;
    {
        std::lock_guard lock(mutex_);
        // Swapped out for the same reason as the background batch: a task may spawn another, which
        // then waits for the next call.
        tasks.swap(realtime_);
    }
    for (auto& task : tasks)
        task();
    return tasks.size();
}

void FakeDispatcher::close_main_queue() {
    main_receiver_.reset();
}

std::vector<Priority> FakeDispatcher::background_priorities() const {
    std::lock_guard lock(mutex_);
    return background_priorities_;
}

std::size_t FakeDispatcher::main_dispatches() const {
    std::lock_guard lock(mutex_);
    return main_dispatches_;
}

int FakeDispatcher::timer_resolution_requests() const {
    std::lock_guard lock(mutex_);
    return timer_resolution_requests_;
}

}  // namespace vela
