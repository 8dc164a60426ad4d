// Tests of the headless platform: its thread pool and dispatcher, an application run on
// it, the records it keeps in memory, and the JSON writer.

#include "vela/app.h"
#include "vela/application.h"
#include "vela/backend/keyboard.h"
#include "vela/backend/notification.h"
#include "vela/clipboard.h"
#include "vela/headless/headless_platform.h"
#include "vela/headless/json_writer.h"
#include "vela/headless/thread_pool.h"
#include "vela/testing/test_app.h"
#include "vela/testing/test_text_system.h"

#include "test_latch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<HeadlessPlatform> real_platform() {
    return std::make_unique<HeadlessPlatform>(HeadlessPlatformOptions{});
}

// Polls from the calling thread every millisecond, so the predicate must be cheap and free of data
// races with the threads it watches. The predicate is checked before the deadline, so it runs at
// least once, and a false result means that about five seconds passed without it holding.
template <class Predicate>
bool eventually(Predicate done) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Counts a latch down once: when asked, or at the end of its scope at the latest.
class OpenAtExit {
  public:
    // Keeps only a reference, so the latch must be declared before this object and outlive it.
    explicit OpenAtExit(TestLatch& latch) : latch_(latch) {}
    OpenAtExit(const OpenAtExit&) = delete;
    OpenAtExit& operator=(const OpenAtExit&) = delete;
    ~OpenAtExit() { open(); }
    // The flag makes a second call harmless: after an explicit open() the destructor counts
    // nothing down. It is a plain bool, so one thread must own the object.
    void open() {
        if (!opened_) latch_.count_down();
        opened_ = true;
    }

  private:
    TestLatch& latch_;
    bool opened_ = false;
};

}  // namespace

TEST(ThreadPool, IdleThreadsEndAfterTheKeepAliveTime) {
    ElasticThreadPool pool(ElasticThreadPool::Options{.keep_alive = 20ms});
    // Reaches zero only when three jobs are running at once, because each job then blocks on
    // release. A pool that ran them one after another would leave the test stuck in
    // started.wait().
    TestLatch started(3);
    TestLatch release(1);
    for (int i = 0; i < 3; ++i) {
        pool.submit(Runnable([&] {
                        started.count_down();
                        release.wait();
                    }),
                    Priority::medium);
    }
    started.wait();
    EXPECT_EQ(pool.thread_count(), 3u) << "each blocked job got a thread";
    EXPECT_EQ(pool.busy(), 3u);
    release.count_down();
    EXPECT_TRUE(eventually([&] { return pool.thread_count() == 0; }));
    EXPECT_EQ(pool.busy(), 0u);
}

// A job handed to an idle thread can be taken by a busy thread that has just finished;
// the idle thread then times out. The pool must still know it has no idle thread, or a
// later short job waits behind the one that blocks.
TEST(ThreadPool, AShortJobNeverWaitsBehindABlockedOneAfterAnIdleThreadLostItsJob) {
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The latches come before the pool because locals are destroyed in reverse order: jobs
        // that refer to them may still be running until the pool has gone.
        TestLatch go(1);
        TestLatch release(1);
        TestLatch first_started(1);
        // The idle thread must still be there when the test looks, on a loaded machine too.
        ElasticThreadPool pool(ElasticThreadPool::Options{.keep_alive = 200ms});
        // A failed assertion leaves the round early: the blocked jobs are let go first, so
        // the pool's end never waits for them.
        OpenAtExit open_go(go), open_release(release);
        pool.submit(Runnable([&] {
                        first_started.count_down();
                        go.wait();
                        // The idle thread is claimed for this job, which this thread may
                        // well take itself as soon as it is free.
                        pool.submit(Runnable([&] { release.wait(); }), Priority::medium);
                    }),
                    Priority::medium);
        // The first job must hold its thread before the next submit. Otherwise the empty job could
        // run on that same thread, and no second thread would exist to become idle.
        first_started.wait();
        // Finishes at once and leaves its thread idle beside the one blocked on go, which is the
        // state the next assertion waits for.
        pool.submit(Runnable([] {}), Priority::medium);
        ASSERT_TRUE(eventually([&] { return pool.idle_threads() == 1; }));
        // From here the first job submits the blocking job and returns. Whichever of the two
        // threads takes it, the other has nothing to do and ends after its 200ms, which leaves a
        // thread count of 1.
        open_go.open();
        // Every idle thread ends meanwhile.
        ASSERT_TRUE(eventually([&] { return pool.thread_count() == 1; }));
        EXPECT_LE(pool.idle_threads(), pool.thread_count());
        std::atomic<bool> finished{false};
        pool.submit(Runnable([&] { finished = true; }), Priority::medium);
        bool ran = eventually([&] { return finished.load(); });
        EXPECT_TRUE(ran) << "the short job waited behind the blocked one";
        open_release.open();
        // The jobs refer to locals of this round, so the round lets them finish before those
        // locals go.
        ASSERT_TRUE(eventually([&] { return pool.busy() == 0; }));
        // A failing round has already spent the full five seconds of eventually(), so the
        // remaining rounds are skipped.
        if (!ran) break;
    }
}

TEST(ThreadPool, QueuedJobsRunHighestPriorityFirst) {
    // With a single thread, the job blocked on release holds back the three that follow, so they
    // queue up and their order is the queue's choice.
    ElasticThreadPool pool(ElasticThreadPool::Options{.max_threads = 1});
    TestLatch release(1);
    std::mutex mutex;
    std::vector<int> order;
    pool.submit(Runnable([&] { release.wait(); }), Priority::medium);
    // Submitted lowest priority first, as 3, 2, 1, so plain submission order cannot pass for the
    // expected 1, 2, 3. The mark is captured by value because it changes with each iteration.
    for (auto [priority, mark] : {std::pair{Priority::low, 3}, {Priority::medium, 2}, {Priority::high, 1}})
        pool.submit(Runnable([&, mark] {
                        std::lock_guard lock(mutex);
                        order.push_back(mark);
                    }),
                    priority);
    release.count_down();
    EXPECT_TRUE(eventually([&] { return pool.busy() == 0; }));
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(HeadlessDispatcher, DelayedRunnablesFireInOrderOfTheirDueTimes) {
    for (auto clock : {HeadlessDispatcher::Clock::virtual_time, HeadlessDispatcher::Clock::real}) {
        SCOPED_TRACE(clock == HeadlessDispatcher::Clock::real ? "real clock" : "virtual clock");
        HeadlessDispatcher dispatcher(HeadlessDispatcher::Options{.clock = clock});
        std::mutex mutex;
        std::vector<int> order;
        auto mark = [&](int n) {
            // Captures n by value, since the runnable is used after the call to mark() has
            // returned, while the mutex and the vector belong to the enclosing iteration.
            return Runnable([&, n] {
                std::lock_guard lock(mutex);
                order.push_back(n);
            });
        };
        dispatcher.dispatch_after(30ms, mark(30));
        dispatcher.dispatch_after(10ms, mark(10));
        dispatcher.dispatch_after(20ms, mark(20));
        // Has the same delay as the runnable marked 10 but is dispatched later, so the expected
        // 10, 11 also checks that ties keep the order of dispatch.
        dispatcher.dispatch_after(10ms, mark(11));
        dispatcher.dispatch_after(Delay::longest(), mark(0));
        if (clock == HeadlessDispatcher::Clock::virtual_time) {
            auto start = dispatcher.now();
            // fire_due returns how many runnables it fired. At 9ms nothing is due yet; at one hour
            // the four finite delays are, and the longest one still is not.
            EXPECT_EQ(dispatcher.fire_due(start + 9ms), 0u);
            EXPECT_EQ(dispatcher.fire_due(start + 1h), 4u);
            // The virtual clock ends at the time asked for, not at the last due time of 30ms.
            EXPECT_EQ(dispatcher.now() - start, 1h);
        } else {
            // On the real clock nobody calls fire_due: the runnables arrive from another thread,
            // so the vector is read under the mutex. Four entries are enough, as the fifth must
            // never come.
            EXPECT_TRUE(eventually([&] {
                std::lock_guard lock(mutex);
                return order.size() == 4;
            }));
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(order, (std::vector<int>{10, 11, 20, 30})) << "the one due at the end of time never fires";
    }
}

// A timer's work may hold the last reference to the dispatcher, as a coroutine's waker
// does when the app ends before its timer: the dispatcher then goes on its own timer
// thread.
TEST(HeadlessDispatcher, ADispatcherReleasedByItsOwnTimerThreadEndsCleanly) {
    auto dispatcher = std::make_shared<HeadlessDispatcher>();
    // A weak pointer lets the test see the dispatcher go without keeping it alive itself.
    std::weak_ptr<HeadlessDispatcher> watch = dispatcher;
    std::atomic<bool> ran{false};
    dispatcher->dispatch_after(1ms, Runnable([keep = dispatcher, &ran] { ran = true; }));
    // Leaves the reference captured in the pending runnable as the one that keeps the dispatcher
    // alive.
    dispatcher.reset();
    // Both conditions are needed: ran turns true while the closure still holds its reference, and
    // expired() turns true only once that reference has been given up.
    EXPECT_TRUE(eventually([&] { return ran.load() && watch.expired(); }));
}

TEST(Application, RunCallsTheLaunchStepOnceAndReturnsWhenTheAppHasQuit) {
    Application application(real_platform());
    application.set_headless(true);
    int launches = 0;
    int quits = 0;
    bool timer_fired = false;
    // The locals can be captured by reference because run() blocks until the quit that the 10ms
    // timer leads to.
    application.run([&](App& cx) {
        ++launches;
        cx.on_quit([&](App&) { ++quits; }).detach();
        cx.spawn([&](App& app) -> Async<void> {
              co_await app.timer(10ms);
              timer_fired = true;
              app.quit();
          }).detach();
    });
    EXPECT_EQ(launches, 1);
    EXPECT_TRUE(timer_fired);
    EXPECT_EQ(quits, 1);
}

TEST(Application, ClosuresPostedFromFourThreadsAllRunOnceOnTheUiThread) {
    Application application(real_platform());
    application.set_headless(true);
    constexpr int per_thread = 2500;
    // Neither this counter nor the flag below is atomic: the closures that write them are expected
    // to run on the UI thread alone, however many threads post them.
    int ran = 0;
    bool off_thread = false;
    // run() is called on this thread, which thereby becomes the UI thread the closures are
    // compared with.
    auto ui_thread = std::this_thread::get_id();
    application.run([&](App& cx) {
        auto poster = cx.poster();
        for (int t = 0; t < 4; ++t) {
            std::thread([&, poster] {
                for (int i = 0; i < per_thread; ++i) {
                    EXPECT_TRUE(poster.post([&](App& app) {
                        if (std::this_thread::get_id() != ui_thread) off_thread = true;
                        // The quit comes from the closure that brings the count to 4 * 2500 =
                        // 10000, so a lost closure would keep run() from returning, and one run
                        // twice would make it quit too early.
                        if (++ran == 4 * per_thread) app.quit();
                    }));
                }
            }).detach();
        }
    });
    EXPECT_EQ(ran, 4 * per_thread);
    EXPECT_FALSE(off_thread);
}

TEST(Application, TheKeyboardLayoutAndMapperAreAskedAgainAfterALayoutChange) {
    TestApp t;
    int changes = 0;
    t->on_keyboard_layout_change([&](App&) { ++changes; }).detach();
    auto before = t->keyboard_mapper();
    t.platform().change_keyboard_layout();
    EXPECT_EQ(changes, 1);
    EXPECT_NE(t->keyboard_mapper(), before) << "a new mapper for the new layout";
    EXPECT_EQ(t->keyboard_layout().id(), "us");
}

TEST(Application, TheClipboardAndTheRecordsOfThePlatformLiveInMemory) {
    TestApp t;
    EXPECT_FALSE(t->read_from_clipboard());
    ClipboardItem item;
    item.entries.push_back(ClipboardString{"copied", std::nullopt});
    t->write_to_clipboard(item);
    EXPECT_EQ(t->read_from_clipboard(), item);
    auto& platform = t.platform();
    platform.show_notification(Notification{"download", "Done", "saved", {}});
    platform.dismiss_notification("download");
    // Dismissing does not remove the notification from the first list: it still holds one entry,
    // and the id is recorded in a second list.
    EXPECT_EQ(platform.notifications().size(), 1u);
    EXPECT_EQ(platform.dismissed_notifications(), std::vector<std::string>{"download"});
    platform.reveal_path("/tmp/downloads/a.wav");
    EXPECT_EQ(platform.revealed_paths().size(), 1u);
}

TEST(Application, ATestTextSystemListsTheFamiliesTheTestGives) {
    TestApp t;
    EXPECT_TRUE(t->all_font_names().empty()) << "the headless text system knows no family";
    auto text = std::make_shared<TestTextSystem>(std::vector<std::string>{"Consolas", "Cascadia Mono"});
    t.set_text_system(text);
    EXPECT_EQ(t->all_font_names(), (std::vector<std::string>{"Consolas", "Cascadia Mono"}));
    // The test shares the object with the app and so can read its counter. The query made before
    // the swap went to the former text system, hence 1 and not 2.
    EXPECT_EQ(text->font_name_queries(), 1);
}

TEST(JsonWriter, WritesCompactJsonWithEscapesAndShortestNumbers) {
    // Commas and colons are left to the writer; the caller only has to give a key before each
    // value inside an object.
    JsonWriter json;
    json.begin_object()
        .key("text")
        .value("a \"quote\"\n\x01")
        .key("floats")
        .begin_array()
        .value(0.1f)
        .value(73.333336f)
        .value(std::numeric_limits<float>::quiet_NaN())
        .end_array()
        .key("ints")
        .begin_array()
        .value(-5)
        .value(std::uint64_t{18446744073709551615ull})
        .end_array()
        .key("empty")
        .begin_object()
        .end_object()
        .key("flag")
        .value(false)
        .end_object();
    // The expected text is two raw literals joined by the compiler, so its backslashes are part of
    // the output. It shows 0.1f written with the digits a float needs rather than those of its
    // double value, NaN as null because JSON has no such number, and the largest 64-bit unsigned
    // integer kept exact.
    EXPECT_EQ(
        json.text(),
        R"({"text":"a \"quote\"\n\u0001","floats":[0.1,73.333336,null],"ints":[-5,18446744073709551615],)"
        R"("empty":{},"flag":false})");
}
