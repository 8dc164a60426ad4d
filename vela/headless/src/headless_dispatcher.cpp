// The headless dispatcher: the main-thread queue and its wake-ups, the pool for
// background work, and delayed work on a timer thread or a virtual clock.

#include "vela/headless/headless_dispatcher.h"

#include "vela/app.h"

#include <algorithm>
#include <vector>

namespace vela {

namespace {

// Runs work in three places: main-thread work waits in a queue until run_main drains it,
// background work goes to an elastic pool, and delayed work sits in a heap ordered by due time. On
// the real clock a timer thread empties the heap; on the virtual clock delayed work runs when the
// owner calls fire_due. Wake counts activity, so that wait returns early when main work is sent or
// a pool job ends. The threads hold Wake and Timers by shared pointer, so these may outlive the
// dispatcher.
struct Delayed {
    Instant due;
    std::uint64_t sequence = 0;
    Runnable runnable;
};

// A min-heap by due time, then by the order of dispatch.
bool later(const Delayed& a, const Delayed& b) {
    // The standard heap keeps its greatest element in front, so greater means later here. Of the
    // dues 5, 3, 3 with sequences 0, 1, 2, the front is the 3 with sequence 1.
    return a.due != b.due ? a.due > b.due : a.sequence > b.sequence;
}

}  // namespace

// The mutex guards the heap, the sequence, the stop flag and the virtual time.
struct HeadlessDispatcher::Timers {
    mutable std::mutex mutex;
    std::condition_variable changed;
    std::vector<Delayed> heap;
    std::uint64_t sequence = 0;
    bool stopping = false;
    Instant virtual_now = Instant() + std::chrono::hours(1);
    std::thread thread;

    void push(Instant due, Runnable runnable) {
        {
            std::lock_guard lock(mutex);
            // After the stop the work is dropped unrun, once the lock has been released.
            if (stopping) return;
            heap.push_back(Delayed{due, sequence++, std::move(runnable)});
            std::push_heap(heap.begin(), heap.end(), later);
        }
        changed.notify_all();
    }

    // Takes the work due by `at`, earliest first.
    std::vector<Delayed> take_due(Instant at) {
        // The caller holds the mutex. pop_heap moves the earliest entry to the back, where it can
        // be moved out.
        std::vector<Delayed> due;
        while (!heap.empty() && heap.front().due <= at) {
            std::pop_heap(heap.begin(), heap.end(), later);
            due.push_back(std::move(heap.back()));
            heap.pop_back();
        }
        return due;
    }

    // The real clock's timer thread.
    void run() {
        std::unique_lock lock(mutex);
        while (!stopping) {
            if (heap.empty()) {
                changed.wait(lock);
                continue;
            }
            Instant due = heap.front().due;
            auto now = std::chrono::steady_clock::now();
            if (due > now) {
                // A due time at the end of the clock is never reached.
                if (due == Instant::max()) {
                    changed.wait(lock);
                } else {
                    // A push or the stop ends this wait early; the loop then reads the front
                    // again, which may now be due sooner.
                    changed.wait_until(lock, due);
                }
                continue;
            }
            auto ready = take_due(now);
            // The work runs unlocked because it may call dispatch_after or now, which take this
            // mutex.
            lock.unlock();
            for (auto& delayed : ready)
                delayed.runnable.run();
            // Destroying the work can run code too, even the dispatcher's destructor, so it
            // happens before the lock is taken again.
            ready.clear();
            lock.lock();
        }
    }
};

void HeadlessDispatcher::Wake::bump() {
    {
        // Counting under the mutex means a thread in wait cannot miss the change between its check
        // and its sleep.
        std::lock_guard lock(mutex);
        ++activity;
    }
    changed.notify_all();
}

HeadlessDispatcher::HeadlessDispatcher() : HeadlessDispatcher(Options{}) {}

HeadlessDispatcher::HeadlessDispatcher(Options options) : HeadlessDispatcher(options, main_thread_queue()) {}

// The constructing thread becomes the main thread.
HeadlessDispatcher::HeadlessDispatcher(Options options, std::pair<MainThreadSender, MainThreadReceiver> queue)
    : clock_(options.clock),
      main_thread_(std::this_thread::get_id()),
      main_sender_(std::move(queue.first)),
      main_receiver_(std::make_unique<MainThreadReceiver>(std::move(queue.second))),
      wake_(std::make_shared<Wake>()),
      timers_(std::make_shared<Timers>()) {
    ElasticThreadPool::Options pool;
    pool.keep_alive = options.pool_keep_alive;
    // The callback holds wake_ and not this, since a running job may finish after the dispatcher
    // is gone.
    pool.on_job_done = [wake = wake_] { wake->bump(); };
    pool_ = std::make_unique<ElasticThreadPool>(std::move(pool));
    if (clock_ == Clock::real) timers_->thread = std::thread([timers = timers_] { timers->run(); });
}

// The timer thread stops before the pool goes, because its work may still dispatch to the pool.
// Delayed work left in the heap never runs.
HeadlessDispatcher::~HeadlessDispatcher() {
    {
        std::lock_guard lock(timers_->mutex);
        timers_->stopping = true;
    }
    timers_->changed.notify_all();
    if (timers_->thread.joinable()) {
        // Work on the timer thread may drop the last reference to the dispatcher; that
        // thread cannot wait for itself, and ends on its own once it sees the stop.
        if (timers_->thread.get_id() == std::this_thread::get_id()) {
            timers_->thread.detach();
        } else {
            timers_->thread.join();
        }
    }
    pool_.reset();
    main_receiver_.reset();
}

bool HeadlessDispatcher::is_main_thread() const {
    return std::this_thread::get_id() == main_thread_;
}

void HeadlessDispatcher::dispatch(Runnable runnable, Priority priority) {
    if (priority == Priority::realtime_audio)
        detail::broken_invariant(
            "vela: the real-time audio priority belongs to spawn_realtime, not dispatch");
    pool_->submit(std::move(runnable), priority);
}

std::expected<void, Runnable> HeadlessDispatcher::dispatch_on_main_thread(Runnable runnable,
                                                                          Priority priority) {
    // Counted before the send, so that run_main cannot take the job and decrement first. A failed
    // send undoes the count and hands the runnable back.
    main_pending_.fetch_add(1, std::memory_order_acq_rel);
    auto sent = main_sender_.send(std::move(runnable), priority);
    if (!sent) {
        main_pending_.fetch_sub(1, std::memory_order_acq_rel);
        return sent;
    }
    wake_->bump();
    return sent;
}

void HeadlessDispatcher::dispatch_after(Delay delay, Runnable runnable) {
    timers_->push(due_after(now(), delay), std::move(runnable));
}

void HeadlessDispatcher::spawn_realtime(std::move_only_function<void()> task) {
    std::thread(std::move(task)).detach();
}

Instant HeadlessDispatcher::now() const {
    if (clock_ == Clock::real) return std::chrono::steady_clock::now();
    std::lock_guard lock(timers_->mutex);
    return timers_->virtual_now;
}

DeferredAction HeadlessDispatcher::increase_timer_resolution() {
    ++timer_resolution_requests_;
    // The action holds a bare this and must not outlive the dispatcher.
    return DeferredAction([this] { --timer_resolution_requests_; });
}

std::size_t HeadlessDispatcher::run_main() {
    std::size_t ran = 0;
    if (!main_receiver_) return ran;
    while (auto next = main_receiver_->try_recv()) {
        // Uncounted before it runs, so a job that asks has_main_work hears about the others and
        // not itself.
        main_pending_.fetch_sub(1, std::memory_order_acq_rel);
        next->run();
        ++ran;
        // The job may have called close_main_queue, which leaves no receiver to read from.
        if (!main_receiver_) break;
    }
    return ran;
}

bool HeadlessDispatcher::has_main_work() const {
    return main_pending_.load(std::memory_order_acquire) > 0;
}

void HeadlessDispatcher::wait(std::chrono::nanoseconds timeout) {
    std::unique_lock lock(wake_->mutex);
    // Read under the lock before the check for work: a send is either seen in the pending count or
    // bumps activity past this value.
    auto seen = wake_->activity;
    if (has_main_work()) return;
    wake_->changed.wait_for(lock, timeout, [&] { return wake_->activity != seen; });
}

std::size_t HeadlessDispatcher::background_busy() const {
    return pool_->busy();
}

void HeadlessDispatcher::close_main_queue() {
    main_receiver_.reset();
    // Work dropped with the receiver never reaches run_main's decrement.
    main_pending_ = 0;
}

int HeadlessDispatcher::timer_resolution_requests() const {
    return timer_resolution_requests_.load();
}

std::optional<Instant> HeadlessDispatcher::next_due() const {
    std::lock_guard lock(timers_->mutex);
    if (timers_->heap.empty()) return std::nullopt;
    return timers_->heap.front().due;
}

std::size_t HeadlessDispatcher::fire_due(Instant at) {
    std::vector<Delayed> due;
    {
        std::lock_guard lock(timers_->mutex);
        // Virtual time never goes back: at 10, firing for 5 leaves it at 10 and still takes just
        // the work due by 5.
        if (clock_ == Clock::virtual_time) timers_->virtual_now = std::max(timers_->virtual_now, at);
        due = timers_->take_due(at);
    }
    // Run without the lock. Work these jobs add waits for another call, even if it is already due.
    for (auto& delayed : due)
        delayed.runnable.run();
    return due.size();
}

}  // namespace vela
