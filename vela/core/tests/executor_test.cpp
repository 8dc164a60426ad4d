// Tests of the two executors over the test dispatcher: where work runs, priorities, and
// tasks dropped, detached or cancelled.

#include "vela/executor.h"
#include "vela/core/fake_dispatcher.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// Nothing runs until a test calls the dispatcher, which lets it look at tasks and queues between
// the spawn and the run.
struct Executors {
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    BackgroundExecutor background{dispatcher};
    ForegroundExecutor foreground{dispatcher};
};

}  // namespace

TEST(Executor, BackgroundWorkRunsWhereTheDispatcherSaysAndDeliversItsResult) {
    Executors e;
    auto task = e.background.spawn([] { return std::string("read"); }, Priority::low);
    // The error "empty" means no result yet. A task that can no longer get one answers "canceled"
    // instead.
    EXPECT_EQ(task.try_take().error(), OneshotError::empty);
    int wakes = 0;
    // The waker is set before the work runs, and must be called exactly once when the result
    // arrives.
    task.set_waker([&] { ++wakes; });
    EXPECT_EQ(e.dispatcher->background_priorities(), std::vector<Priority>{Priority::low});
    EXPECT_EQ(e.dispatcher->run_background(), 1u);
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(task.try_take().value(), "read");
}

TEST(Executor, ForegroundWorkGoesThroughTheMainThreadQueueByPriority) {
    Executors e;
    std::vector<std::string> order;
    // The low task is queued first, so the order high, low can come only from the priorities.
    auto low = e.foreground.spawn([&] { order.push_back("low"); }, Priority::low);
    auto high = e.foreground.spawn([&] { order.push_back("high"); }, Priority::high);
    EXPECT_EQ(e.dispatcher->main_dispatches(), 2u);
    e.dispatcher->run_main();
    EXPECT_EQ(order, (std::vector<std::string>{"high", "low"}));
    // A task without a result delivers a Unit, so its completion can be taken like any other
    // value.
    EXPECT_EQ(low.try_take().value(), Unit{});
    EXPECT_TRUE(high.is_ready());
}

TEST(Executor, ATaskDroppedBeforeItStartsNeverRuns) {
    Executors e;
    bool ran = false;
    {
        auto dropped = e.background.spawn([&] { ran = true; });
    }
    {
        auto dropped = e.foreground.spawn([&] { ran = true; });
    }
    // The queues are run after both handles went, so whatever the spawns left in them must skip
    // its work.
    e.dispatcher->run_background();
    e.dispatcher->run_main();
    EXPECT_FALSE(ran);
}

TEST(Executor, ADetachedTaskRunsToItsEnd) {
    Executors e;
    int ran = 0;
    e.background.spawn([&] { ++ran; }).detach();
    e.foreground.spawn([&] { ++ran; }).detach();
    e.dispatcher->run_background();
    e.dispatcher->run_main();
    EXPECT_EQ(ran, 2);
}

TEST(Executor, ATaskDroppedWhileRunningFinishesAndItsResultIsDropped) {
    Executors e;
    auto token = std::make_shared<int>(0);
    // The optional lets the work reach and reset its own task. The work only starts in
    // run_background, when emplace has long returned.
    std::optional<Task<std::shared_ptr<int>>> task;
    bool finished = false;
    task.emplace(e.background.spawn([&] {
        // Dropping the handle does not stop work that has begun or destroy the closure under it,
        // so the lines after this still run.
        task.reset();  // the caller lets go while the work runs
        finished = true;
        return token;
    }));
    e.dispatcher->run_background();
    EXPECT_TRUE(finished);
    // The closure captures the token by reference and returns a copy, so a count of 1 means the
    // delivered copy was destroyed.
    EXPECT_EQ(token.use_count(), 1) << "nobody holds the result";
}

TEST(Executor, WorkTheMainThreadNoLongerTakesCancelsItsTask) {
    Executors e;
    e.dispatcher->close_main_queue();
    auto task = e.foreground.spawn([] { return 1; });
    // The refusal shows at once, without a turn of the main thread, so a waiter is not left with a
    // task that stays empty.
    EXPECT_EQ(task.try_take().error(), OneshotError::canceled);

    Executors f;
    auto realtime = f.foreground.spawn([] { return 1; }, Priority::realtime_audio);
    EXPECT_EQ(realtime.try_take().error(), OneshotError::canceled)
        << "the main thread serves no real-time work";
}

TEST(Executor, AResultDeliveredFromAnotherThreadWakesTheWaiter) {
    Executors e;
    auto task = e.background.spawn([] { return 42; });
    // The waker runs on the pool thread, hence the atomic.
    std::atomic<bool> woken{false};
    task.set_waker([&] { woken = true; });
    std::thread pool_thread([&] { e.dispatcher->run_background(); });
    pool_thread.join();
    EXPECT_TRUE(woken.load());
    EXPECT_EQ(task.try_take().value(), 42);
}

TEST(Executor, FinishedTasksAnswerAtOnce) {
    // The task's result is itself an expected value. Taking it succeeds, and the failure sits one
    // level further in.
    auto failed = Task<std::expected<int, std::string>>::ready(
        std::unexpected(std::string("register_url_scheme unimplemented")));
    EXPECT_EQ(failed.try_take().value().error(), "register_url_scheme unimplemented");
    auto done = Task<void>::ready();
    EXPECT_TRUE(done.is_ready());
}

TEST(FakeDispatcher, DelayedWorkRunsWhenDueInOrderOfDueTimes) {
    FakeDispatcher d;
    std::vector<int> order;
    Instant start = d.now();
    d.dispatch_after(30ms, Runnable([&] { order.push_back(30); }));
    d.dispatch_after(10ms, Runnable([&] { order.push_back(10); }));
    // This has the same due time as the 10 ms entry before it, so it shows that equal times keep
    // the order of dispatch.
    d.dispatch_after(10ms, Runnable([&] { order.push_back(11); }));
    // At 9 ms nothing is due, at 10 ms the two entries are, and the last advance passes 30 ms. The
    // clock then stands at 9 + 1 + 1000 = 1010 ms.
    EXPECT_EQ(d.advance(9ms), 0u);
    EXPECT_EQ(d.advance(1ms), 2u);
    EXPECT_EQ(d.advance(1s), 1u);
    EXPECT_EQ(order, (std::vector<int>{10, 11, 30}));
    EXPECT_EQ(d.now() - start, 1010ms);
    // The later one is dispatched first, so a dispatcher that went by insertion order would give
    // 20 before 5.
    d.dispatch_after(20ms, Runnable([&] { order.push_back(20); }));
    d.dispatch_after(5ms, Runnable([&] { order.push_back(5); }));
    EXPECT_EQ(d.advance(1s), 2u);
    EXPECT_EQ(order, (std::vector<int>{10, 11, 30, 5, 20})) << "one step past both runs the earlier first";
    {
        // The request lasts as long as the returned object, so the count falls back to 0 at the
        // end of the block.
        auto fine = d.increase_timer_resolution();
        EXPECT_EQ(d.timer_resolution_requests(), 1);
    }
    EXPECT_EQ(d.timer_resolution_requests(), 0);
    EXPECT_TRUE(d.is_main_thread());
    // Starts as true so that the final check passes only if the other thread really got the answer
    // false.
    bool elsewhere = true;
    std::thread([&] { elsewhere = d.is_main_thread(); }).join();
    EXPECT_FALSE(elsewhere);
}

TEST(FakeDispatcher, ADelayLongerThanTheClockReachesNeverComesDue) {
    FakeDispatcher d;
    int ran = 0;
    // Adding such a delay to the current time could overflow and make the work due in the past.
    // The due time has to stop at the latest instant instead.
    d.dispatch_after(std::chrono::nanoseconds::max(), Runnable([&] { ++ran; }));
    d.dispatch_after(Delay::longest(), Runnable([&] { ++ran; }));
    // A whole year passes without either entry coming due.
    EXPECT_EQ(d.advance(24h * 365), 0u);
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(due_after(d.now(), Delay::longest()), Instant::max());
    EXPECT_EQ(due_after(d.now(), 1500ms), d.now() + 1500ms);
}

// A nanosecond count in 64 signed bits ends after 9,223,372,036 s and 854,775,807 ns. A Delay
// keeps seconds and nanoseconds apart and goes further, and only its conversion to a plain count
// is clamped.
TEST(Delay, HoldsSecondsAndNanosecondsBeyondWhatANanosecondCountCan) {
    struct Case {
        Delay delay;
        Delay expected;
        std::chrono::nanoseconds saturated;
    };
    // 1500 ms splits into 1 s and 500,000,000 ns, and a negative delay becomes zero. One
    // nanosecond past the largest count is still held exactly, but its saturated form equals that
    // of the largest count.
    for (const Case& c : {
             Case{0ms, {0, 0}, 0ns},
             Case{1500ms, {1, 500'000'000}, 1'500'000'000ns},
             Case{-5s, {0, 0}, 0ns},
             Case{std::chrono::nanoseconds::max(),
                  {9'223'372'036, 854'775'807},
                  std::chrono::nanoseconds::max()},
             Case{Delay(9'223'372'036, 854'775'808),
                  {9'223'372'036, 854'775'808},
                  std::chrono::nanoseconds::max()},
             Case{Delay::longest(),
                  {18'446'744'073'709'551'615u, 999'999'999},
                  std::chrono::nanoseconds::max()},
         }) {
        EXPECT_EQ(c.delay, c.expected) << c.expected.seconds << " s " << c.expected.nanoseconds << " ns";
        EXPECT_EQ(c.delay.saturated_nanoseconds(), c.saturated) << c.expected.seconds << " s";
    }
}
