// Tests of tasks on the app: timers on the virtual clock, wake-ups from other threads,
// dropped and detached handles, and tasks of entities.

#include "vela/app.h"
#include "vela/channel.h"
#include "vela/testing/test_app.h"

#include "test_latch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

namespace {

struct Ticker {
    int ticks = 0;
    // Starts as a finished task, so a Ticker that is given no task of its own holds nothing
    // pending. A task stored here is owned by the entity's state.
    Task<void> running = Task<void>::ready();
};

// The weak handle is taken by value and lives in the coroutine's frame; the App is a reference and
// must outlive it. The loop learns of the entity's release only when an update fails, so it can
// linger for up to one second, until its pending timer fires.
Async<void> tick_every_second(WeakEntity<Ticker> ticker, App& cx) {
    for (;;) {
        co_await cx.timer(1s);
        auto alive = ticker.update(cx, [](Ticker& t, Context<Ticker>&) { ++t.ticks; });
        if (!alive) co_return;
    }
}

}  // namespace

TEST(Task, ATaskAwaitingATimerWaitsForTheVirtualClockToTheNanosecond) {
    TestApp t;
    bool done = false;
    auto task = t->spawn([&](App& cx) -> Async<void> {
        co_await cx.timer(2s + 500'000'000ns);
        done = true;
    });
    auto real_start = std::chrono::steady_clock::now();
    // The three steps add up to the exact due time: 2,499,000,000ns + 999,999ns + 1ns =
    // 2,500,000,000ns. The task must still wait one nanosecond before it.
    t.advance(2499ms);
    EXPECT_FALSE(done);
    t.advance(999'999ns);
    EXPECT_FALSE(done);
    t.advance(1ns);
    EXPECT_TRUE(done);
    EXPECT_LT(std::chrono::steady_clock::now() - real_start, 2s) << "no real sleep";
}

TEST(Task, ASendFromAnotherThreadWakesTheTaskThatAwaitsIt) {
    TestApp t;
    auto [tx, rx] = channel<std::string>();
    std::vector<std::string> got;
    // The receiver is moved into the closure, which is mutable because receiving changes it. The
    // loop would end on an empty result, but tx stays in scope, so the task keeps waiting.
    t->spawn([&got, rx = std::move(rx)](App&) mutable -> Async<void> {
         while (auto text = co_await rx.recv())
             got.push_back(*text);
     }).detach();
    // Brings the task to its recv() first. Without this the message would already lie in the
    // channel, and no wake-up would be tested.
    t.run_until_idle();
    // The join makes sure the send is complete before the next check, so an empty vector there
    // means the wake-up did not run the task on the sending thread.
    std::thread([tx = tx] { ASSERT_TRUE(tx.try_send("from a thread")); }).join();
    EXPECT_TRUE(got.empty()) << "the task goes on on the UI thread";
    t.run_until_idle();
    EXPECT_EQ(got, std::vector<std::string>{"from a thread"});
}

TEST(Task, ADroppedHandleCancelsTheTaskAtItsAwaitAndADetachedOneRunsToItsEnd) {
    TestApp t;
    std::vector<std::string> log;
    // A coroutine lambda reads its captures from the closure object, not from its frame, so step
    // must outlive both tasks. The name is a by-value parameter and is therefore kept in the
    // frame.
    auto step = [&log](App& cx, std::string name) -> Async<void> {
        log.push_back(name + " waits");
        co_await cx.timer(1s);
        log.push_back(name + " goes on");
    };
    {
        auto dropped = t->spawn([&](App& cx) { return step(cx, "dropped"); });
        // Runs the task as far as its timer, which logs the first entry; the handle then goes at
        // the end of the scope, while the task is suspended.
        t.run_until_idle();
    }
    t->spawn([&](App& cx) { return step(cx, "detached"); }).detach();
    t.advance(1s);
    EXPECT_EQ(log, (std::vector<std::string>{"dropped waits", "detached waits", "detached goes on"}));
}

TEST(Task, AnEntitysTaskHoldsItWeaklyAndEndsOnceItIsReleased) {
    TestApp t;
    auto ticker = t->new_entity<Ticker>([](Context<Ticker>& cx) {
        Ticker ticker;
        // Detached, so releasing the entity does not cancel the task through a handle; it has to
        // end by way of its failed update.
        cx.spawn([](WeakEntity<Ticker> self, App& app) { return tick_every_second(self, app); }).detach();
        return ticker;
    });
    // One advance yields three ticks although each timer is only created after the one before has
    // fired, so the clock has to pass through 1s and 2s on its way to 3s.
    t.advance(3s);
    EXPECT_EQ(ticker.read(t.app()).ticks, 3);
    auto weak = ticker.downgrade();
    { auto gone = std::move(ticker); }
    t.run_until_idle();
    EXPECT_TRUE(weak.is_released()) << "the task kept nothing alive";
    // After the release the task is still suspended on its timer; this second lets it fire, try
    // the update and return.
    t.advance(1s);
    EXPECT_EQ(t->foreground_executor().registry()->live_tasks(), 0u) << "its next update failed and it ended";
}

TEST(Task, AHandleKeptInTheStateEndsTheTaskWhenTheStateGoes) {
    TestApp t;
    int ticks_seen = 0;
    auto ticker = t->new_entity<Ticker>([&](Context<Ticker>& cx) {
        Ticker ticker;
        // This loop has no exit and ignores its weak handle, so only dropping the stored handle
        // can end it.
        ticker.running = cx.spawn([&ticks_seen](WeakEntity<Ticker>, App& app) -> Async<void> {
            for (;;) {
                co_await app.timer(1s);
                ++ticks_seen;
            }
        });
        return ticker;
    });
    t.advance(2s);
    EXPECT_EQ(ticks_seen, 2);
    { auto gone = std::move(ticker); }
    t.advance(5s);
    EXPECT_EQ(ticks_seen, 2);
}

TEST(Task, ARaceGivesTheJobUnlessTheTimerEndsFirst) {
    TestApp t;
    TestLatch release(1);
    auto slow = t->spawn([&](App& cx) -> Async<std::optional<int>> {
        // The race gives an optional: the job's value if it ends first, or nullopt if the timer
        // does.
        co_return co_await race(cx.background_executor().spawn([&] {
            release.wait();
            return 1;
        }),
                                cx.timer(20s));
    });
    // The job blocks on purpose: the clock moves without waiting for it.
    t.set_background_wait(false);
    t.advance(19s);
    EXPECT_FALSE(slow.is_ready());
    t.advance(1s);
    ASSERT_TRUE(slow.is_ready()) << "the job still blocks: the timer wins";
    // Two optionals are nested here: value() unwraps the one that says the task has finished, and
    // what remains is the race's own nullopt.
    EXPECT_EQ(slow.try_take().value(), std::nullopt);
    // The job must be let go before waiting for background work is switched on again, or
    // run_until_idle() would wait for a job that cannot end.
    release.count_down();
    t.set_background_wait(true);
    t.run_until_idle();

    auto quick = t->spawn([](App& cx) -> Async<std::optional<int>> {
        co_return co_await race(cx.background_executor().spawn([] { return 2; }), cx.timer(20s));
    });
    // The clock is not advanced, so the 20s timer cannot fire and the result must come from the
    // job.
    t.run_until_idle();
    EXPECT_EQ(quick.try_take().value(), 2);
}

TEST(Task, ARealTimeWaitRunsTheUiThreadUntilItsConditionHoldsOrItsLimitPasses) {
    TestApp t;
    // A job that takes real time, as a child process would, and a timer of the
    // virtual clock that keeps pace with it.
    bool job_done = false;
    bool timer_done = false;
    t->spawn([&](App& cx) -> Async<void> {
         co_await cx.background_executor().spawn([] { std::this_thread::sleep_for(30ms); });
         job_done = true;
     }).detach();
    t->spawn([&](App& cx) -> Async<void> {
         co_await cx.timer(20ms);
         timer_done = true;
     }).detach();
    EXPECT_TRUE(t.run_until([&] { return job_done && timer_done; }, 5s));
    auto start = std::chrono::steady_clock::now();
    // A condition that never holds shows the other way out: false, and not before 50ms of real
    // time have passed.
    EXPECT_FALSE(t.run_until([] { return false; }, 50ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 50ms);
}

TEST(Task, EightBlockedBackgroundJobsDoNotKeepANinthFromFinishing) {
    TestApp t;
    TestLatch release(1);
    std::atomic<int> started{0};
    for (int i = 0; i < 8; ++i) {
        t->background_executor()
            .spawn([&] {
                ++started;
                release.wait();
            })
            .detach();
    }
    auto short_job = t->background_executor().spawn([] { return std::string("done"); });
    // Atomic because the waker may be called on a background thread while this one polls.
    std::atomic<bool> finished{false};
    short_job.set_waker([&] { finished = true; });
    auto deadline = std::chrono::steady_clock::now() + 5s;
    // Only sleeps and never runs the app, so the ninth job has to finish without help from the UI
    // thread.
    while (!finished && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(finished);
    EXPECT_EQ(short_job.try_take().value(), "done");
    // The eight jobs refer to the latch and the counter, so they are released and drained before
    // these locals go.
    release.count_down();
    t.run_until_idle();
    EXPECT_EQ(started.load(), 8);
}
