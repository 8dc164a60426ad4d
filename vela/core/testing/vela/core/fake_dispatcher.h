#pragma once
// A dispatcher for tests that runs nothing by itself: the test decides when background
// work, main-thread work, delayed work and real-time tasks run, and moves its clock.
// Main-thread work goes through a real main-thread queue, so its priority order holds.

#include "vela/backend/dispatcher.h"
#include "vela/backend/main_queue.h"

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace vela {

class FakeDispatcher : public Dispatcher {
  public:
    // The constructing thread is the main thread.
    FakeDispatcher();

    bool is_main_thread() const override;
    void dispatch(Runnable runnable, Priority priority) override;
    std::expected<void, Runnable> dispatch_on_main_thread(Runnable runnable, Priority priority) override;
    void dispatch_after(Delay delay, Runnable runnable) override;
    void spawn_realtime(std::move_only_function<void()> task) override;
    Instant now() const override;
    DeferredAction increase_timer_resolution() override;

    // Runs the background work dispatched so far, in dispatch order, on this thread;
    // answers how many ran.
    std::size_t run_background();
    // Runs main-thread work until the queue is empty; answers how many ran.
    std::size_t run_main();
    // Moves the clock and runs the delayed work that is due, earliest first.
    std::size_t advance(std::chrono::nanoseconds by);
    // Runs the real-time tasks spawned so far, on this thread.
    std::size_t run_realtime();
    // Drops the main-thread queue's receiver with what it holds, as a platform that is
    // gone does.
    void close_main_queue();

    // The priorities that background work was dispatched with, in order.
    std::vector<Priority> background_priorities() const;
    // How many times main-thread work was queued; how many resolution requests are held.
    std::size_t main_dispatches() const;
    int timer_resolution_requests() const;

  private:
    explicit FakeDispatcher(std::pair<MainThreadSender, MainThreadReceiver> queue);

    struct Delayed {
        Instant due;
        std::size_t sequence;
        Runnable runnable;
    };

    std::thread::id main_thread_;
    MainThreadSender main_sender_;
    std::optional<MainThreadReceiver> main_receiver_;
    mutable std::mutex mutex_;
    std::vector<Runnable> background_;
    std::vector<Priority> background_priorities_;
    std::vector<Delayed> delayed_;
    std::vector<std::move_only_function<void()>> realtime_;
    std::size_t delayed_sequence_ = 0;
    std::size_t main_dispatches_ = 0;
    int timer_resolution_requests_ = 0;
    Instant now_;
};

}  // namespace vela
