// Tests of main-thread wake-ups and turns, the thread pool's due times and priorities,
// and the platform's callbacks record.

#include "vela/windows/main_thread_wake.h"

#include "vela/backend/platform_callbacks.h"
#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

// Delays become counts of 100 ns units, negated, with the magnitude capped at the largest signed
// 64-bit value. For example, 1.5 s is 1,500,000,000 ns, which divided by 100 and negated gives
// -15,000,000.
TEST(RelativeDueTime, HundredNanosecondUnitsNegatedAndCapped) {
    struct Case {
        const char* what;
        Delay delay;
        std::int64_t expected;
    };
    // The 99 ns and 100 ns rows fix the rounding: a remainder below one unit is dropped, so 99 ns
    // gives the same 0 as no delay. In the last row 18,446,744,074 s times 10,000,000 units per
    // second still fits, though the same delay in nanoseconds would not.
    const Case cases[] = {
        {"no delay", Delay{}, 0},
        {"1.5 s", Delay(1500ms), -15'000'000},
        {"under one unit", Delay{0, 99}, 0},
        {"one unit", Delay{0, 100}, -1},
        {"the largest delay", Delay::longest(), -9'223'372'036'854'775'807},
        // 2^64 - 1 ns fits 64 bits only divided; the seconds alone overflow a product.
        {"beyond 64 bits of nanoseconds", Delay{18'446'744'074, 0}, -184'467'440'740'000'000},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relative_due_time(c.delay), c.expected) << c.what;
}

// The most urgent priority maps to the smallest number. Real-time audio has no pool value at all,
// so callers must deal with an empty optional before they use the result.
TEST(ThreadPoolPriority, ByRunnablePriority) {
    EXPECT_EQ(thread_pool_priority(Priority::high), 0);
    EXPECT_EQ(thread_pool_priority(Priority::medium), 1);
    EXPECT_EQ(thread_pool_priority(Priority::low), 2);
    EXPECT_EQ(thread_pool_priority(Priority::realtime_audio), std::nullopt);
}

namespace {

// Counts posts of the wake-up; each answer is taken from the script, success after it.
struct FakePoster {
    // Counts failed posts as well as successful ones, and doubles as the index of the next script
    // entry.
    int posts = 0;
    std::vector<bool> script;
    // The returned function keeps a pointer to this poster, so the poster must stay in place and
    // outlive it.
    WakePost post() {
        return [this]() -> Result<void> {
            // The script is read at the count before the increment, so {false} fails the first
            // post only and later ones fall past its end and succeed.
            bool ok = static_cast<std::size_t>(posts) < script.size() ? script[posts] : true;
            ++posts;
            if (!ok) return fail("Invalid window handle.");
            return {};
        };
    }
};

// Holds one queue, its wake flag and a list of the task ids that ran. Tasks and post functions
// point back into the fixture, so it must not be moved while they exist.
struct WakeFixture {
    std::pair<MainThreadSender, MainThreadReceiver> queue = main_thread_queue();
    std::atomic<bool> wake{false};
    FakePoster poster;
    std::vector<int> ran;

    Runnable task(int id) {
        return Runnable([this, id] { ran.push_back(id); });
    }
    // True means the task was queued, even if the wake-up post failed; only a refused task gives
    // false.
    bool dispatch(int id) {
        return queue_and_wake(queue.first, wake, poster.post(), task(id), Priority::medium).has_value();
    }
    // This turn's clock stands still, so its time budget is never spent. Its own post does not
    // touch the poster, which means that `poster.posts` counts only wake-ups asked for by
    // dispatches.
    MainTaskTurn turn() {
        return {[] { return Instant{}; }, [] {}, [] { return Result<void>{}; }};
    }
};

}  // namespace

// The first dispatch finds the flag clear, sets it and posts; the second finds it set and only
// queues. The turn drains both tasks and clears the flag, which is why the third dispatch has to
// post again.
TEST(MainThreadWake, OneWakeUpPerBurstAndAnotherAfterTheQueueRanEmpty) {
    WakeFixture f;
    EXPECT_TRUE(f.dispatch(1));
    EXPECT_TRUE(f.dispatch(2));
    EXPECT_EQ(f.poster.posts, 1);
    run_main_thread_tasks(f.queue.second, f.wake, f.turn());
    EXPECT_EQ(f.ran, (std::vector<int>{1, 2}));
    EXPECT_FALSE(f.wake.load());
    EXPECT_TRUE(f.dispatch(3));
    EXPECT_EQ(f.poster.posts, 2);
}

// If the flag stayed set after a failed post, later dispatches would trust a wake-up that never
// comes and the queue would stall. The failure is logged rather than returned, because the task is
// already queued: the second dispatch's wake-up then runs both tasks.
TEST(MainThreadWake, AFailedPostClearsTheFlagSoTheNextDispatchPostsAgain) {
    WakeFixture f;
    f.poster.script = {false};
    ScopedLogCapture log;
    EXPECT_TRUE(f.dispatch(1));
    EXPECT_FALSE(f.wake.load());
    EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"Invalid window handle."}));
    EXPECT_TRUE(f.dispatch(2));
    EXPECT_EQ(f.poster.posts, 2);
    run_main_thread_tasks(f.queue.second, f.wake, f.turn());
    EXPECT_EQ(f.ran, (std::vector<int>{1, 2}));
}

// Moving the receiver into an inner scope destroys it there and so closes the queue. The refused
// runnable comes back in the error and can still be called or dropped by the caller. The flag
// stays clear because no task was queued.
TEST(MainThreadWake, AClosedQueueHandsTheRunnableBackAndPostsNothing) {
    WakeFixture f;
    { auto gone = std::move(f.queue.second); }
    auto refused = queue_and_wake(f.queue.first, f.wake, f.poster.post(), f.task(1), Priority::high);
    ASSERT_FALSE(refused);
    EXPECT_TRUE(static_cast<bool>(refused.error()));
    EXPECT_EQ(f.poster.posts, 0);
    EXPECT_FALSE(f.wake.load());
}

TEST(MainThreadTasks, AnEmptyQueueClearsTheFlagAndRunsNothing) {
    WakeFixture f;
    // Set by hand, as if a wake-up had been posted for a queue that is already empty.
    f.wake = true;
    run_main_thread_tasks(f.queue.second, f.wake, f.turn());
    EXPECT_FALSE(f.wake.load());
    EXPECT_TRUE(f.ran.empty());
}

TEST(MainThreadTasks, ATaskQueuedDuringTheTurnRunsInItWithoutAPost) {
    WakeFixture f;
    f.wake = true;
    // Queued from the clock, which the handler reads before every take.
    int reads = 0;
    // Only the clock is replaced; the turn's other two functions keep their harmless defaults.
    MainTaskTurn turn = f.turn();
    turn.now = [&] {
        // Only the second reading queues a task, so the readings that follow let the queue run
        // empty and the turn end.
        if (++reads == 2) {
            // Queued behind the handler's back, as another thread would, with the flag
            // still set: no post.
            EXPECT_TRUE(f.dispatch(7));
        }
        return Instant{};
    };
    run_main_thread_tasks(f.queue.second, f.wake, turn);
    EXPECT_EQ(f.ran, (std::vector<int>{7}));
    EXPECT_EQ(f.poster.posts, 0);
    EXPECT_FALSE(f.wake.load());
}

// A turn that has used up its time stops with tasks still queued, so it must arrange its own next
// wake-up. The flag has to match the outcome: set when the post succeeded, clear when it failed,
// so that the next dispatch posts instead of relying on a lost message.
TEST(MainThreadTasks, ALongTaskEndsTheTurnLetsPaintThroughAndPostsAgain) {
    struct Case {
        const char* what;
        bool post_succeeds;
        bool flag_after;
    };
    const Case cases[] = {{"posted again", true, true}, {"post failed", false, false}};
    for (const auto& c : cases) {
        WakeFixture f;
        Instant clock{};
        int pumps = 0, posts = 0;
        // The clock moves only when a task advances it, which makes the spent budget exact. This
        // post is counted apart from the poster's, so `posts` shows what the turn itself asked
        // for.
        MainTaskTurn turn{[&] { return clock; }, [&] { ++pumps; },
                          [&]() -> Result<void> {
                              ++posts;
                              if (!c.post_succeeds) return fail("queue full");
                              return {};
                          }};
        ASSERT_TRUE(f.dispatch(1));
        // Queued second but run first, since high priority goes ahead of medium. Its 15 ms step
        // uses up the budget before task 1 is taken.
        ASSERT_TRUE(queue_and_wake(f.queue.first, f.wake, f.poster.post(), Runnable([&] {
                                       f.ran.push_back(2);
                                       clock += 15ms;
                                   }),
                                   Priority::high));
        ASSERT_TRUE(f.dispatch(3));
        ScopedLogCapture log;
        run_main_thread_tasks(f.queue.second, f.wake, turn);
        // The high-priority long task first, then the budget is spent.
        EXPECT_EQ(f.ran, (std::vector<int>{2})) << c.what;
        EXPECT_EQ(pumps, 1) << c.what;
        EXPECT_EQ(posts, 1) << c.what;
        EXPECT_EQ(f.wake.load(), c.flag_after) << c.what;
        // The list is the same in both cases: the turn reports the timeout, and its failed post
        // adds no line.
        EXPECT_EQ(log.take_messages(), (std::vector<std::string>{"foreground task timeout reached"}))
            << c.what;
        // The clock is not reset, yet tasks 1 and 3 both run, because each turn measures its
        // budget from its own start.
        run_main_thread_tasks(f.queue.second, f.wake, turn);
        EXPECT_EQ(f.ran, (std::vector<int>{2, 1, 3})) << c.what;
    }
}

// The first task takes 9 ms + 999 us = 9.999 ms, which still leaves room for the next one; the 15
// ms task above does not. No pump happens because the turn ends on an empty queue, not on time.
TEST(MainThreadTasks, ExactlyTheBudgetStillRunsTheNextTask) {
    WakeFixture f;
    Instant clock{};
    int pumps = 0;
    MainTaskTurn turn{[&] { return clock; }, [&] { ++pumps; }, [] { return Result<void>{}; }};
    ASSERT_TRUE(queue_and_wake(f.queue.first, f.wake, f.poster.post(),
                               Runnable([&] { clock += 9ms + 999us; }), Priority::high));
    ASSERT_TRUE(f.dispatch(2));
    run_main_thread_tasks(f.queue.second, f.wake, turn);
    EXPECT_EQ(f.ran, (std::vector<int>{2}));
    EXPECT_EQ(pumps, 0);
}

// Clearing the flag and finding the queue empty are two steps, and a sender can slip in between
// them. The handler therefore looks once more after clearing; without that look task 7 would wait
// for an unrelated dispatch.
TEST(MainThreadTasks, ATaskQueuedWhileTheFlagIsClearedIsFoundOnTheSecondLook) {
    WakeFixture f;
    f.wake = true;
    bool queued = false;
    // On the first empty answer another thread queues a task; it sees the flag still set
    // and posts nothing, so only the handler's second look can find it.
    TakeTask take = [&]() -> std::optional<Runnable> {
        auto task = f.queue.second.try_recv();
        // The task is queued after the receive came back empty, and that stale empty answer is
        // still returned. The `queued` guard limits this to one time, or the turn would never end.
        if (!task && !queued) {
            queued = true;
            EXPECT_TRUE(f.dispatch(7));
        }
        return task;
    };
    run_main_thread_tasks(take, f.wake, f.turn());
    EXPECT_EQ(f.ran, (std::vector<int>{7}));
    EXPECT_EQ(f.poster.posts, 0);
    EXPECT_FALSE(f.wake.load());
}

// The task found on the second look runs with the flag set again: what it queues itself
// runs in the same turn and posts no second wake-up.
TEST(MainThreadTasks, TheSecondLookSetsTheFlagAgainSoNoSecondWakeUpIsPosted) {
    WakeFixture f;
    f.wake = true;
    bool queued = false;
    TakeTask take = [&]() -> std::optional<Runnable> {
        auto task = f.queue.second.try_recv();
        if (!task && !queued) {
            queued = true;
            // Task 7 dispatches task 8 while it runs. Had the flag been left clear after the
            // second look, this inner dispatch would post and `posts` would be 1.
            EXPECT_TRUE(queue_and_wake(f.queue.first, f.wake, f.poster.post(), Runnable([&] {
                                           f.ran.push_back(7);
                                           EXPECT_TRUE(f.dispatch(8));
                                       }),
                                       Priority::medium));
        }
        return task;
    };
    run_main_thread_tasks(take, f.wake, f.turn());
    EXPECT_EQ(f.ran, (std::vector<int>{7, 8}));
    EXPECT_EQ(f.poster.posts, 0);
    EXPECT_FALSE(f.wake.load());
}

// An entry's callback is taken out for the length of its call and put back afterwards, overwriting
// whatever was stored meanwhile. That lets a callback touch its own entry without being destroyed
// while it runs.
TEST(PlatformCallbacks, ACallbackStoredWhileItsEntryRunsIsDroppedAndTheRunningOnePutBack) {
    PlatformCallbacks callbacks;
    std::vector<std::string> calls;
    callbacks.quit.set([&] {
        calls.push_back("first");
        callbacks.quit.set([&] {
            calls.push_back("second");
            return true;
        });
        return false;
    });
    EXPECT_EQ(callbacks.quit.invoke(), std::optional<bool>(false));
    // The replacement would have returned true, so a second false shows that it was dropped.
    EXPECT_EQ(callbacks.quit.invoke(), std::optional<bool>(false));
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "first"}));
}

// Senders on four threads against a main thread that runs a turn per wake-up and sleeps
// otherwise: a task queued while the handler clears the flag must not be stranded.
TEST(MainThreadTasks, TenThousandTasksFromFourThreadsAllRun) {
    auto [sender, receiver] = main_thread_queue();
    std::atomic<bool> wake{false};
    std::mutex mutex;
    std::condition_variable posted;
    // Both counters are guarded by the mutex, since senders and the main thread post at the same
    // time.
    int pending_posts = 0, total_posts = 0;
    // Used by the senders for their wake-ups and by the turn when it has to post again.
    WakePost post = [&]() -> Result<void> {
        std::lock_guard lock(mutex);
        ++pending_posts;
        ++total_posts;
        posted.notify_one();
        return {};
    };
    std::atomic<int> ran{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < 4; ++t)
        senders.emplace_back([&, s = sender] {
            for (int i = 0; i < 2500; ++i)
                ASSERT_TRUE(queue_and_wake(s, wake, post, Runnable([&] { ++ran; }), Priority::medium));
        });
    MainTaskTurn turn{[] { return std::chrono::steady_clock::now(); }, [] {}, post};
    // 4 threads times 2,500 tasks make 10,000. The loop ends on tasks run, not on posts, so an
    // unused post may be left over.
    while (ran.load() < 10'000) {
        std::unique_lock lock(mutex);
        // A stranded task shows up here as five seconds without a post, which fails the test
        // instead of hanging it.
        ASSERT_TRUE(posted.wait_for(lock, std::chrono::seconds(5), [&] { return pending_posts > 0; }))
            << "stranded after " << ran.load() << " tasks";
        --pending_posts;
        // The turn may call `post`, which locks this same mutex, so holding it across the turn
        // would deadlock.
        lock.unlock();
        run_main_thread_tasks(receiver, wake, turn);
    }
    for (auto& t : senders)
        t.join();
    EXPECT_EQ(ran.load(), 10'000);
    // Fewer posts than tasks shows that at least some wake-ups were shared. The senders are joined
    // by now, so the counter can be read without the lock.
    EXPECT_LT(total_posts, 10'000);
}
