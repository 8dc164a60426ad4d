// Tests of the oneshot channel and of deferred actions.

#include "vela/oneshot.h"
#include "vela/deferred.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

using namespace vela;

// Takes a oneshot channel through each way it can end: a value sent, the sender dropped, or the
// receiver dropped. Sending uses up the sender, hence the std::move before each send, and a failed
// send returns the value as its error. Wakers are plain callbacks run by whichever side causes the
// change. The last test covers DeferredAction, a guard that runs its action at most once.
TEST(Oneshot, TheValueArrivesOnceAndWakesTheReceiverOnTheSendingThread) {
    auto [tx, rx] = oneshot<std::string>();
    // Empty means that a value may still come; canceled, seen further down, means that none will.
    EXPECT_EQ(rx.try_recv().error(), OneshotError::empty);
    std::atomic<int> wakes{0};
    std::thread::id woken_on;
    rx.set_waker([&] {
        woken_on = std::this_thread::get_id();
        ++wakes;
    });
    std::thread sender([tx = std::move(tx)]() mutable { ASSERT_TRUE(std::move(tx).send("done")); });
    // The id is read before the join, because a joined thread object no longer reports it.
    auto sender_id = sender.get_id();
    // The join also orders the write to woken_on before the read below, as that variable is not
    // atomic.
    sender.join();
    EXPECT_EQ(wakes.load(), 1) << "dropping the spent sender does not wake again";
    EXPECT_EQ(woken_on, sender_id);
    EXPECT_TRUE(rx.is_ready());
    EXPECT_EQ(rx.try_recv().value(), "done");
    EXPECT_EQ(rx.try_recv().error(), OneshotError::canceled) << "nothing more will come";
    EXPECT_FALSE(rx.is_ready());
}

TEST(Oneshot, ASenderDroppedWithoutSendingCancelsTheReceiver) {
    auto [tx, rx] = oneshot<int>();
    int wakes = 0;
    rx.set_waker([&] { ++wakes; });
    { auto gone = std::move(tx); }
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(rx.try_recv().error(), OneshotError::canceled);
    rx.set_waker([&] { ++wakes; });
    EXPECT_EQ(wakes, 2) << "a waker set after the end runs at once";
}

TEST(Oneshot, AReceiverDroppedFirstGetsTheValueHandedBackAndWakesTheSender) {
    // A unique_ptr cannot be copied, so the refused value has to be moved back out through the
    // error.
    auto [tx, rx] = oneshot<std::unique_ptr<int>>();
    int cancel_wakes = 0;
    tx.set_cancel_waker([&] { ++cancel_wakes; });
    EXPECT_FALSE(tx.is_canceled());
    { auto gone = std::move(rx); }
    EXPECT_EQ(cancel_wakes, 1);
    EXPECT_TRUE(tx.is_canceled());
    auto sent = std::move(tx).send(std::make_unique<int>(7));
    ASSERT_FALSE(sent);
    EXPECT_EQ(*sent.error(), 7);
}

TEST(Oneshot, AValueNobodyTakesIsDroppedWithTheReceiver) {
    auto token = std::make_shared<int>(0);
    auto [tx, rx] = oneshot<std::shared_ptr<int>>();
    ASSERT_TRUE(std::move(tx).send(token));
    // One owner is the local token, the other the value waiting in the channel.
    EXPECT_EQ(token.use_count(), 2);
    { auto gone = std::move(rx); }
    EXPECT_EQ(token.use_count(), 1);
}

TEST(Oneshot, AReplacedWakerNeverRuns) {
    auto [tx, rx] = oneshot<int>();
    int first = 0, second = 0;
    rx.set_waker([&] { ++first; });
    rx.set_waker([&] { ++second; });
    ASSERT_TRUE(std::move(tx).send(1));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
    auto ready = ready_receiver(5);
    EXPECT_EQ(ready.try_recv().value(), 5);
}

TEST(DeferredAction, RunsOnceWhenReleased) {
    int runs = 0;
    {
        DeferredAction guard([&] { ++runs; });
        EXPECT_TRUE(guard);
        DeferredAction moved = std::move(guard);
        EXPECT_EQ(runs, 0);
    }
    // Both the guard and the one it was moved into have ended, yet the action ran once: moving
    // leaves the source with nothing to run.
    EXPECT_EQ(runs, 1);

    DeferredAction early([&] { ++runs; });
    early.run();
    // The first run uses up the action, so this call and the later destructor add nothing.
    early.run();
    EXPECT_EQ(runs, 2);

    DeferredAction dismissed([&] { ++runs; });
    dismissed.dismiss();
    { auto gone = std::move(dismissed); }
    EXPECT_EQ(runs, 2);

    DeferredAction replaced([&] { runs += 10; });
    replaced = DeferredAction([&] { runs += 100; });
    // The count was 2 and the replaced action adds 10; the new action has not run yet.
    EXPECT_EQ(runs, 12) << "assigning over a guard releases the old action";
    replaced = DeferredAction();
    // Assigning an empty guard releases the second action: 12 + 100 = 112.
    EXPECT_EQ(runs, 112);
}
