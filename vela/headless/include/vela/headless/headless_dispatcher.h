#pragma once
// The dispatcher of the headless platform. Main-thread work goes into the framework's
// main-thread queue and wakes the loop; background work goes to an elastic thread pool;
// delayed work waits on a timer thread (real clock) or until a test moves the virtual
// clock (virtual clock). Delayed work runs in order of its due times, on the timer
// thread or the test's thread; it is meant to be short (it completes a task or posts to
// the main thread).

#include "vela/backend/dispatcher.h"
#include "vela/backend/main_queue.h"
#include "vela/headless/thread_pool.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace vela {

class HeadlessDispatcher final : public Dispatcher {
  public:
    enum class Clock : std::uint8_t { real, virtual_time };
    struct Options {
        Clock clock = Clock::real;
        std::chrono::nanoseconds pool_keep_alive = std::chrono::seconds(20);
    };

    // The constructing thread is the main thread.
    HeadlessDispatcher();
    explicit HeadlessDispatcher(Options options);
    ~HeadlessDispatcher() override;

    bool is_main_thread() const override;
    void dispatch(Runnable runnable, Priority priority) override;
    std::expected<void, Runnable> dispatch_on_main_thread(Runnable runnable, Priority priority) override;
    void dispatch_after(Delay delay, Runnable runnable) override;
    void spawn_realtime(std::move_only_function<void()> task) override;
    Instant now() const override;
    DeferredAction increase_timer_resolution() override;

    // The main thread's side of the loop.
    // Runs main-thread work until the queue is empty; answers how many ran.
    std::size_t run_main();
    bool has_main_work() const;
    // Waits until main-thread work comes, a background job ends, or the timeout passes
    // (real time).
    void wait(std::chrono::nanoseconds timeout);
    // Background jobs queued or running.
    std::size_t background_busy() const;
    // Drops the main-thread queue with what it holds, as a platform that is gone does.
    void close_main_queue();
    int timer_resolution_requests() const;

    // The virtual clock. When the next delayed work is due; none when there is none.
    std::optional<Instant> next_due() const;
    // Moves the clock to `at` (never back) and runs the delayed work due by then,
    // earliest first; answers how many ran.
    std::size_t fire_due(Instant at);
    Clock clock() const { return clock_; }

  private:
    HeadlessDispatcher(Options options, std::pair<MainThreadSender, MainThreadReceiver> queue);
    struct Timers;
    // What wakes the loop; shared with the pool's threads, which may end after the
    // dispatcher.
    struct Wake {
        std::mutex mutex;
        std::condition_variable changed;
        std::uint64_t activity = 0;
        void bump();
    };

    const Clock clock_;
    const std::thread::id main_thread_;
    MainThreadSender main_sender_;
    std::unique_ptr<MainThreadReceiver> main_receiver_;
    std::atomic<std::size_t> main_pending_{0};
    std::shared_ptr<Wake> wake_;
    // Shared with the timer thread, which may be the one that ends the dispatcher.
    std::shared_ptr<Timers> timers_;
    std::atomic<int> timer_resolution_requests_{0};
    std::unique_ptr<ElasticThreadPool> pool_;
};

}  // namespace vela
