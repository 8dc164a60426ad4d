// Tests of the main thread's coroutines: timers, dropped and detached handles, and the
// steps a coroutine takes.

#include "vela/async.h"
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

// Both executors share one fake dispatcher, and the thread that runs the test plays the main
// thread. Queued work waits until the test asks the dispatcher to run it, so the test chooses the
// interleaving.
struct Loop {
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    BackgroundExecutor background{dispatcher};
    ForegroundExecutor foreground{dispatcher};

    // The body of a destructor runs before the members go, so coroutines that still wait are ended
    // while the dispatcher and both executors exist.
    ~Loop() { foreground.shut_down_tasks(); }

    // Main-thread and background work until neither has any.
    void settle() {
        // The plus evaluates both calls, where a short-circuiting "or" would skip the background
        // whenever the main thread had work. Either queue can fill the other, so the loop ends
        // only after a pass in which both ran nothing.
        while (dispatcher->run_main() + dispatcher->run_background() > 0) {
        }
    }
    // Moving the clock runs the timers that came due, but a coroutine woken by one is only queued
    // for the main thread. Settling afterwards gives it its turn.
    void advance(std::chrono::nanoseconds by) {
        dispatcher->advance(by);
        settle();
    }
};

// Counts its own destruction, so a test can see a frame go.
struct Token {
    int* destroyed;
    explicit Token(int* d) : destroyed(d) {}
    // The source is left with null, so a token moved through parameters into a coroutine frame
    // counts one destruction and not one for each temporary on the way.
    Token(Token&& other) noexcept : destroyed(std::exchange(other.destroyed, nullptr)) {}
    ~Token() {
        if (destroyed) ++*destroyed;
    }
};

// The executor is taken by value so that the frame owns its copy across the await. The log is only
// a pointer, so the vector must outlive the coroutine's last step.
Async<int> wait_then(BackgroundExecutor background, std::chrono::nanoseconds delay, int value,
                     std::vector<int>* log) {
    // A 1 in the log means the body has started, a 2 that it got past the timer.
    log->push_back(1);
    co_await background.timer(delay);
    log->push_back(2);
    co_return value;
}

}  // namespace

TEST(Coroutine, ATimerKeepsItsCoroutineWaitingToTheNanosecond) {
    Loop loop;
    std::vector<int> log;
    auto task = loop.foreground.spawn(wait_then(loop.background, 2500ms, 7, &log));
    EXPECT_TRUE(log.empty()) << "a spawned coroutine starts on the main thread's next turn";
    // The first turn starts the body and arms the timer. The fake clock has not moved yet, so the
    // full 2500 ms still lie ahead.
    loop.settle();
    EXPECT_EQ(log, std::vector<int>{1});
    // 2499 ms leaves the timer 1 ms short, and the next advance makes up exactly 2500 ms.
    loop.advance(2499ms);
    EXPECT_FALSE(task.is_ready());
    EXPECT_EQ(log, std::vector<int>{1});
    loop.advance(1ms);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
    EXPECT_EQ(task.try_take().value(), 7);
    // A finished coroutine leaves the registry even though its handle is still in scope here.
    EXPECT_EQ(loop.foreground.registry()->live_tasks(), 0u);
}

TEST(Coroutine, DroppingTheHandleEndsTheCoroutineAtItsAwait) {
    Loop loop;
    int destroyed = 0;
    bool after = false;
    // The lambda captures nothing and gets all it needs as parameters, which live in the frame.
    // The token's destruction therefore marks the end of the frame itself.
    auto body = [](BackgroundExecutor background, Token token, bool* after) -> Async<void> {
        co_await background.timer(1s);
        *after = true;
        (void)token;
    };
    {
        auto task = loop.foreground.spawn(body(loop.background, Token(&destroyed), &after));
        // The coroutine has to reach its await before the handle goes at the end of this block.
        // Otherwise the test would only cover one that never started.
        loop.settle();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1) << "the frame goes with the handle, on the main thread at once";
    // This passes the 1 s timer, which must not resume a frame that is already destroyed.
    loop.advance(2s);
    EXPECT_FALSE(after);
    EXPECT_EQ(loop.foreground.registry()->live_tasks(), 0u);

    // Dropped before its first step, it never starts.
    bool started = false;
    {
        auto never = loop.foreground.spawn([&]() -> Async<void> {
            started = true;
            co_return;
        });
    }
    // The spawn had already queued a first step, and this turn must find the task dropped and
    // leave the body alone.
    loop.settle();
    EXPECT_FALSE(started);
}

namespace {

// The app's flush after a step, here one that may drop the task whose step it wraps (a
// view released by its own task's effects).
struct DroppingScope final : detail::StepScope {
    // Stays null until the test points it at its own optional, so steps run normally before that.
    std::optional<Task<void>>* drop = nullptr;
    void run_step(FunctionRef<void()> step) override {
        // The step comes first, so the handle is dropped when the coroutine has suspended or ended
        // but the code that runs the step has not returned yet. A later reset of the emptied
        // optional does nothing.
        step();
        if (drop) drop->reset();
    }
};

}  // namespace

TEST(Coroutine, AHandleDroppedByTheFlushAfterAStepEndsTheCoroutineOnce) {
    // With false the coroutine is suspended at its timer when the handle goes, so the drop has to
    // end it. With true the body has already finished, and the drop must not destroy the frame a
    // second time.
    for (bool ends_in_the_step : {false, true}) {
        SCOPED_TRACE(ends_in_the_step ? "ends in the step" : "waits after the step");
        Loop loop;
        DroppingScope scope;
        loop.foreground.registry()->set_step_scope(&scope);
        int destroyed = 0;
        bool after = false;
        auto body = [](BackgroundExecutor background, Token token, bool* after, bool ends) -> Async<void> {
            if (!ends) co_await background.timer(1s);
            *after = true;
            (void)token;
        };
        std::optional<Task<void>> task =
            loop.foreground.spawn(body(loop.background, Token(&destroyed), &after, ends_in_the_step));
        // Setting this after the spawn is early enough, because the first step waits for the main
        // thread's turn in settle.
        scope.drop = &task;
        loop.settle();
        EXPECT_FALSE(task.has_value());
        EXPECT_EQ(destroyed, 1) << "the frame goes once, after the step";
        EXPECT_EQ(after, ends_in_the_step);
        loop.advance(2s);
        EXPECT_EQ(after, ends_in_the_step);
        EXPECT_EQ(loop.foreground.registry()->live_tasks(), 0u);
        // The scope is declared after the loop and so is destroyed before it. The registry must
        // let go of the pointer before the loop's destructor shuts the tasks down.
        loop.foreground.registry()->set_step_scope(nullptr);
    }
}

TEST(Coroutine, ADetachedCoroutineRunsToItsEnd) {
    Loop loop;
    std::vector<int> log;
    // No handle is left after this statement, so the log is the only sign that the coroutine went
    // on.
    loop.foreground.spawn(wait_then(loop.background, 10ms, 1, &log)).detach();
    loop.settle();
    loop.advance(10ms);
    EXPECT_EQ(log, (std::vector<int>{1, 2}));
}

TEST(Coroutine, ALambdaCoroutineKeepsItsCapturesAcrossAwaits) {
    Loop loop;
    auto text = std::make_shared<std::string>("kept");
    std::string seen;
    // The closure itself is passed, not the result of calling it. A lambda coroutine reaches its
    // captures through its closure, so spawn has to keep that closure alive until the body ends.
    auto task = loop.foreground.spawn([text, &seen, background = loop.background]() -> Async<std::size_t> {
        co_await background.timer(1ms);
        seen = *text;
        co_return text->size();
    });
    // From here the capture is the only owner of the string, so reading it after the await works
    // only if the closure survived.
    text.reset();
    loop.settle();
    loop.advance(1ms);
    EXPECT_EQ(seen, "kept");
    EXPECT_EQ(task.try_take().value(), 4u);
}

TEST(Coroutine, AwaitedTasksGiveTheirValuesAndCoroutinesNest) {
    Loop loop;
    auto inner = [](BackgroundExecutor background) -> Async<std::string> {
        auto word = co_await background.spawn([] { return std::string("deep"); });
        co_return word + "er";
    };
    // The outer body uses its captured inner lambda through its closure, which is a local of the
    // test and outlives the run. Each call of inner makes a new coroutine.
    auto outer = [inner](BackgroundExecutor background) -> Async<std::string> {
        auto first = co_await inner(background);
        auto second = co_await inner(background);
        co_return first + " " + second;
    };
    auto task = loop.foreground.spawn(outer(loop.background));
    // The two background jobs follow one another, since the second is spawned only after the first
    // result came back. Settling therefore has to alternate between the queues.
    loop.settle();
    EXPECT_EQ(task.try_take().value(), "deeper deeper");
}

TEST(Coroutine, AwaitingATaskThatWillNeverCompleteCancelsTheAwaitingCoroutine) {
    Loop loop;
    int destroyed = 0;
    bool after = false;
    // The test keeps the sending end, so the task built on the receiving end stays pending until
    // the sender goes.
    auto [tx, rx] = oneshot<int>();
    auto body = [](Task<int> never, Token token, bool* after) -> Async<void> {
        co_await never;
        *after = true;
        (void)token;
    };
    auto task =
        loop.foreground.spawn(body(Task<int>(std::move(rx), DeferredAction()), Token(&destroyed), &after));
    loop.settle();
    EXPECT_EQ(destroyed, 0);
    { auto gone = std::move(tx); }
    // The lost sender wakes the waiting coroutine, and its turn ends the frame instead of
    // continuing after the await.
    loop.settle();
    EXPECT_FALSE(after);
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(task.is_canceled());
}

TEST(Coroutine, AWakeFromAnotherThreadResumesOnTheMainThread) {
    Loop loop;
    std::thread::id resumed_on;
    auto task = loop.foreground.spawn([&, background = loop.background]() -> Async<int> {
        int v = co_await background.spawn([] { return 5; });
        resumed_on = std::this_thread::get_id();
        co_return v;
    });
    // The first turn takes the coroutine to its await, which queues the job for the thread below.
    loop.dispatcher->run_main();
    std::thread pool([&] { loop.dispatcher->run_background(); });
    pool.join();
    // The pool thread only delivered the value and the wake. The body continues in this call, on
    // the test's own thread.
    loop.dispatcher->run_main();
    EXPECT_EQ(resumed_on, std::this_thread::get_id());
    EXPECT_EQ(task.try_take().value(), 5);
}

TEST(Coroutine, CancelingFromAnotherThreadDestroysTheFrameOnTheMainThread) {
    Loop loop;
    struct ThreadToken {
        std::thread::id* where;
        ~ThreadToken() {
            if (where) *where = std::this_thread::get_id();
        }
    };
    std::thread::id destroyed_on;
    std::optional<Task<void>> task;
    task.emplace(
        loop.foreground.spawn([](BackgroundExecutor background, std::thread::id* where) -> Async<void> {
            // Being a local of the body, the token exists only once the coroutine has started, and
            // it records the thread that destroys the frame.
            ThreadToken token{where};
            co_await background.timer(1h);
        }(loop.background, &destroyed_on)));
    loop.settle();
    std::thread([&] { task.reset(); }).join();
    // A default thread id stands for no thread, so the reset on the other thread has not destroyed
    // the frame. That happens on the main thread's next turn.
    EXPECT_EQ(destroyed_on, std::thread::id());
    loop.settle();
    EXPECT_EQ(destroyed_on, std::this_thread::get_id());
}

TEST(Coroutine, ShuttingDownEndsWaitingCoroutinesAndRefusesNewOnes) {
    auto loop = std::make_unique<Loop>();
    int destroyed = 0;
    loop->foreground
        .spawn([](BackgroundExecutor background, Token token) -> Async<void> {
            co_await background.timer(1h);
            (void)token;
        }(loop->background, Token(&destroyed)))
        .detach();
    loop->settle();
    // Shutting down reaches detached coroutines too, and the frame is gone when the call returns,
    // without another turn.
    loop->foreground.shut_down_tasks();
    EXPECT_EQ(destroyed, 1);
    bool ran = false;
    auto late = loop->foreground.spawn([&]() -> Async<void> {
        ran = true;
        co_return;
    });
    loop->settle();
    EXPECT_FALSE(ran);
    EXPECT_TRUE(late.is_canceled());
}

TEST(Race, TheJobIsLookedAtFirstAndTheLoserIsDropped) {
    struct Case {
        const char* name;
        bool job_done;
        bool timer_done;
        std::optional<int> expected;
    };
    // When both are done before the race gets its turn, the result is 3 and not empty, which shows
    // that the job is checked before the timer.
    for (const Case& c : {Case{"job only", true, false, 3}, Case{"timer only", false, true, std::nullopt},
                          Case{"both in the same turn", true, true, 3}}) {
        SCOPED_TRACE(c.name);
        Loop loop;
        bool job_ran = false;
        auto job = loop.background.spawn([&] {
            job_ran = true;
            return 3;
        });
        auto task = loop.foreground.spawn(race(std::move(job), loop.background.timer(20s)));
        // The race has to start waiting on both before either completes.
        loop.dispatcher->run_main();
        if (c.job_done) loop.dispatcher->run_background();
        if (c.timer_done) loop.dispatcher->advance(20s);
        loop.dispatcher->run_main();
        EXPECT_EQ(task.try_take().value(), c.expected);
        // In the "timer only" case the job is still queued here, and this gives it the chance to
        // run that it must not use.
        loop.settle();
        EXPECT_EQ(job_ran, c.job_done) << "a job that had not started when it lost never runs";
    }
}

TEST(Race, AJobThatLosesWhileRunningHasItsResultDropped) {
    Loop loop;
    auto result = std::make_shared<int>(9);
    std::optional<Task<std::optional<std::shared_ptr<int>>>> task;
    // The job is captured by reference throughout, so it adds no owner of the result until it
    // returns a copy. It drives the main thread from inside run_background, which puts the race's
    // decision in the middle of the job.
    auto job = loop.background.spawn([&] {
        // The timer ends and the race is decided while the job still runs.
        loop.dispatcher->advance(1s);
        loop.dispatcher->run_main();
        return result;
    });
    task.emplace(loop.foreground.spawn(race(std::move(job), loop.background.timer(1s))));
    loop.dispatcher->run_main();
    loop.dispatcher->run_background();
    loop.settle();
    EXPECT_EQ(task->try_take().value(), std::nullopt);
    EXPECT_EQ(result.use_count(), 1) << "nobody keeps the late result";
}
