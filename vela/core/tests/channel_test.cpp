// Tests of the channels between threads and coroutines, and of the asynchronous lock.

#include "vela/channel.h"
#include "vela/async_mutex.h"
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

struct ChannelLoop {
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    ForegroundExecutor foreground{dispatcher};
    // Ends waiting coroutines while the dispatcher they are queued on still exists.
    ~ChannelLoop() { foreground.shut_down_tasks(); }
    void settle() {
        // A sum runs both queues on each pass, and the loop stops when neither had work.
        while (dispatcher->run_main() + dispatcher->run_background() > 0) {
        }
    }
};

// Receives until the channel is disconnected.
Async<void> drain(Receiver<int> rx, std::vector<int>* got, bool* ended) {
    // The condition tests whether a value arrived, not the value itself, so a received 0 would not
    // end the loop.
    while (auto value = co_await rx.recv())
        got->push_back(*value);
    *ended = true;
}

}  // namespace

TEST(Channel, ASendFromAnotherThreadWakesTheCoroutineThatAwaitsIt) {
    ChannelLoop loop;
    auto [tx, rx] = channel<int>();
    std::vector<int> got;
    bool ended = false;
    auto task = loop.foreground.spawn(drain(std::move(rx), &got, &ended));
    loop.settle();
    EXPECT_TRUE(got.empty());
    // The thread gets its own copy of the sender, which goes with the thread. The test's sender
    // keeps the channel connected until it is moved away below.
    std::thread([tx = tx] {
        ASSERT_TRUE(tx.try_send(1));
        ASSERT_TRUE(tx.try_send(2));
    }).join();
    // The start of the coroutine is one dispatch and the first send is the other. The second send
    // finds the coroutine already woken and adds none.
    EXPECT_EQ(loop.dispatcher->main_dispatches(), 2u)
        << "one wake for the first send, the coroutine's start before";
    loop.settle();
    EXPECT_EQ(got, (std::vector<int>{1, 2}));
    EXPECT_FALSE(ended);
    { auto last = std::move(tx); }
    loop.settle();
    EXPECT_TRUE(ended) << "the last sender gone disconnects the channel";
    EXPECT_TRUE(task.is_ready());
}

TEST(Channel, QueuedValuesOutliveTheSendersAndGoWithTheReceiver) {
    auto [tx, rx] = channel<std::shared_ptr<int>>();
    auto token = std::make_shared<int>(1);
    auto copy = tx;
    ASSERT_TRUE(copy.try_send(token));
    { auto a = std::move(tx), b = std::move(copy); }
    // Both senders are gone, yet the queued value is delivered first. Only the empty queue after
    // it reports the disconnection.
    EXPECT_EQ(*rx.try_recv().value(), 1);
    EXPECT_EQ(rx.try_recv().error(), TryRecvError::disconnected);

    auto [tx2, rx2] = channel<std::shared_ptr<int>>();
    ASSERT_TRUE(tx2.try_send(token));
    EXPECT_TRUE(rx2.try_recv());
    EXPECT_EQ(rx2.try_recv().error(), TryRecvError::empty) << "a sender is still there";
    ASSERT_TRUE(tx2.try_send(token));
    { auto gone = std::move(rx2); }
    EXPECT_EQ(token.use_count(), 1) << "queued values go with the receiver";
    // A refused send hands the value back in its error, so the caller does not lose it.
    auto refused = tx2.try_send(token);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, TrySendError<std::shared_ptr<int>>::Kind::disconnected);
    EXPECT_EQ(refused.error().value, token);
    EXPECT_TRUE(tx2.is_closed());
}

TEST(Channel, ABoundedChannelOfOneHoldsOneValueAndLetsSendsWaitInOrder) {
    auto [tx, rx] = bounded_channel<std::string>(1);
    ASSERT_TRUE(tx.try_send("a"));
    auto full = tx.try_send("b");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().kind, TrySendError<std::string>::Kind::full);

    // The queue is full with "a", so these three sends wait in the order b, x, c.
    auto second = tx.send("b");
    auto withdrawn = tx.send("x");
    auto third = tx.send("c");
    EXPECT_FALSE(second.is_ready());
    { auto dropped = std::move(withdrawn); }
    // One value taken frees one place, which b fills at once, so c goes on waiting.
    EXPECT_EQ(rx.try_recv().value(), "a");
    EXPECT_TRUE(second.is_ready()) << "taking a value lets the first waiting send in";
    EXPECT_FALSE(third.is_ready());
    EXPECT_EQ(rx.try_recv().value(), "b");
    EXPECT_EQ(rx.try_recv().value(), "c") << "a send whose task was dropped is withdrawn";
    // The outer value says the task finished, the inner one that the channel accepted the send.
    EXPECT_TRUE(third.try_take().value().has_value());

    // The channel is empty again, so d takes the only place and e has to wait.
    auto waiting = tx.send("d");
    auto late = tx.send("e");
    { auto gone = std::move(rx); }
    EXPECT_TRUE(waiting.try_take().value().has_value()) << "d was queued before the receiver went";
    EXPECT_EQ(late.try_take().value().error(), "e") << "a waiting send gets its value back";
}

TEST(Channel, ABoundedSendAwaitedInACoroutineWaitsForRoom) {
    ChannelLoop loop;
    auto [tx, rx] = bounded_channel<int>(1);
    std::vector<std::string> log;
    auto task = loop.foreground.spawn([](Sender<int> tx, std::vector<std::string>* log) -> Async<void> {
        // The 0 fits at once and the 1 waits until the 0 is received. The 2 then waits for the 1,
        // which nobody takes, and is refused when the receiver goes.
        for (int i = 0; i < 3; ++i) {
            auto sent = co_await tx.send(i);
            log->push_back(sent ? "sent " + std::to_string(i) : "refused");
        }
    }(tx, &log));
    loop.settle();
    EXPECT_EQ(log, std::vector<std::string>{"sent 0"});
    EXPECT_EQ(rx.try_recv().value(), 0);
    loop.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"sent 0", "sent 1"}));
    { auto gone = std::move(rx); }
    loop.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"sent 0", "sent 1", "refused"}));
}

TEST(AsyncMutex, WaitersTakeTheLockInTurnAndADroppedWaiterIsSkipped) {
    ChannelLoop loop;
    AsyncMutex mutex;
    std::vector<std::string> log;
    // Holding the lock from the start makes all three coroutines queue for it.
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    EXPECT_FALSE(mutex.try_lock());
    auto user = [](AsyncMutex* mutex, std::string name, std::vector<std::string>* log) -> Async<void> {
        // The guard lives until the body ends, and its destruction passes the lock to the next
        // waiter.
        auto guard = co_await mutex->lock();
        log->push_back(name);
    };
    auto first = loop.foreground.spawn(user(&mutex, "first", &log));
    auto skipped = loop.foreground.spawn(user(&mutex, "skipped", &log));
    auto third = loop.foreground.spawn(user(&mutex, "third", &log));
    // All three must be waiting before one is dropped, or the test would not show a waiter being
    // skipped.
    loop.settle();
    EXPECT_TRUE(log.empty());
    { auto gone = std::move(skipped); }
    holder.reset();
    loop.settle();
    EXPECT_EQ(log, (std::vector<std::string>{"first", "third"}));
    EXPECT_FALSE(mutex.is_locked());
}

TEST(AsyncMutex, PassingOverADroppedWaiterKeepsTheLockWithTheNextOne) {
    ChannelLoop loop;
    AsyncMutex mutex;
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    // The test decides through this pair when the coroutine lets go of the lock, so it can look at
    // the mutex while it is held.
    auto [release_tx, release_rx] = oneshot<Unit>();
    bool holding = false;
    // This request is made before the coroutine's, so the release meets a dropped waiter first and
    // has to go on to the next.
    auto gone = mutex.lock();
    auto next =
        loop.foreground.spawn([](AsyncMutex* mutex, Task<void> release, bool* holding) -> Async<void> {
            auto guard = co_await mutex->lock();
            *holding = true;
            co_await std::move(release);
            *holding = false;
        }(&mutex, Task<void>(std::move(release_rx), DeferredAction()), &holding));
    loop.settle();
    { auto dropped = std::move(gone); }
    holder.reset();
    loop.settle();
    ASSERT_TRUE(holding);
    EXPECT_TRUE(mutex.is_locked()) << "the lock is held while its guard lives";
    // The lock went straight to the next waiter, so nobody else can take it in between.
    EXPECT_FALSE(mutex.try_lock());
    (void)std::move(release_tx).send(Unit{});
    // The sent value ends the inner await, and the guard releases the lock as the body finishes.
    loop.settle();
    EXPECT_FALSE(holding);
    EXPECT_FALSE(mutex.is_locked());
}
