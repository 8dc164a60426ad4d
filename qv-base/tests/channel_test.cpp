// Channels between threads: order per sender, draining and disconnection from either
// side, waiting with and without a time-out, bounded room, wakers, and one-answer reply
// channels.

#include "qv-base/channel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace qv::base;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough for a blocked thread to have reached its wait on any test machine in the
// common case; a slower machine only makes the "still blocked" checks weaker, never wrong.
constexpr auto settle = 50ms;

}  // namespace

// Each value carries its producer and its place in that producer's order: 1203 is number 203 of
// producer 2. Order is checked per producer only, since the threads may interleave in any way.
TEST(Channel, KeepsEachProducersOrderAcrossThreads) {
    for (std::size_t capacity : {std::size_t(0), std::size_t(1), std::size_t(7)}) {
        // Capacity 0 is this test's own mark for the unbounded channel.
        auto [tx, rx] = capacity == 0 ? unbounded_channel<int>() : bounded_channel<int>(capacity);
        constexpr int producers = 4, per_producer = 500;
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            // The capture copies the sender, so each thread keeps the channel connected until it
            // is done.
            threads.emplace_back([p, tx = tx] {
                for (int i = 0; i < per_producer; ++i)
                    ASSERT_TRUE(tx.send(p * per_producer + i));
            });
        }
        { auto gone = std::move(tx); }  // only the producers' copies are left
        std::vector<int> next(producers, 0);
        int total = 0;
        // The loop ends when recv fails, which takes the going of every sender. If this thread
        // still held tx, it would wait here for ever.
        while (auto v = rx.recv()) {
            int p = *v / per_producer;
            EXPECT_EQ(*v % per_producer, next[p]) << "capacity " << capacity;
            // Set from the value received rather than counted up, so one gap is reported once and
            // not again for each later message.
            next[p] = *v % per_producer + 1;
            ++total;
        }
        EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
        EXPECT_EQ(total, producers * per_producer) << "capacity " << capacity;
        // Joined only after draining: with a bounded channel the producers wait for room, and a
        // join before the loop would never return.
        for (auto& t : threads)
            t.join();
    }
}

TEST(Channel, ReceiversDrainWhatIsQueuedAfterTheLastSenderGoes) {
    auto [tx, rx] = unbounded_channel<std::string>();
    auto copy = tx;
    ASSERT_TRUE(tx.send("a"));
    { auto gone = std::move(tx); }
    EXPECT_EQ(rx.try_recv().value(), "a");
    // An empty queue gives empty while a sender lives and disconnected once none is left; the rest
    // of the test depends on that difference.
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty) << "a copy of the sender is still alive";
    ASSERT_TRUE(copy.send("b"));
    ASSERT_TRUE(copy.send("c"));
    { auto gone = std::move(copy); }
    EXPECT_EQ(rx.try_recv().value(), "b");
    // No sender is left by now, yet the queued messages still come out first, in order, before
    // disconnection is reported.
    EXPECT_EQ(rx.recv().value(), "c");
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.recv_timeout(10s).error(), RecvError::disconnected);
}

TEST(Channel, SendsFailAndQueuedMessagesAreDroppedWhenTheLastReceiverGoes) {
    auto [tx, rx] = unbounded_channel<std::shared_ptr<int>>();
    auto token = std::make_shared<int>(1);
    ASSERT_TRUE(tx.send(token));
    ASSERT_TRUE(tx.send(token));
    // The local token and the two queued copies.
    EXPECT_EQ(token.use_count(), 3);

    auto second = rx;  // a second receiving handle on the same queue
    { auto gone = std::move(rx); }
    EXPECT_FALSE(tx.is_disconnected());
    EXPECT_EQ(token.use_count(), 3);
    EXPECT_EQ(*second.recv().value(), 1) << "the remaining handle still takes messages";

    { auto gone = std::move(second); }
    EXPECT_TRUE(tx.is_disconnected());
    // One of the two messages was still queued. Only the local token remains, so the queue was
    // emptied when the receiver went, although tx is still alive.
    EXPECT_EQ(token.use_count(), 1) << "a message still queued is dropped with the last receiver";
    EXPECT_FALSE(tx.send(token));
    // A refused send must not keep its copy of the message anywhere.
    EXPECT_EQ(token.use_count(), 1);
}

// Copied receivers share one queue, so a message taken by one is gone for the other. All calls run
// on one thread, which makes the order of taking exact.
TEST(Channel, TwoReceiversTakeEachMessageOnce) {
    auto [tx, rx] = unbounded_channel<int>();
    auto other = rx;
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(tx.send(i));
    EXPECT_EQ(rx.recv().value(), 0);
    EXPECT_EQ(other.recv().value(), 1);
    EXPECT_EQ(rx.recv().value(), 2);
    EXPECT_EQ(other.try_recv().value(), 3);
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
}

TEST(Channel, BlockedReceiverWakesForAMessageAndForDisconnection) {
    auto [tx, rx] = unbounded_channel<int>();
    // The sender is moved, not copied, so that its end with the thread disconnects the channel.
    std::thread t([tx = std::move(tx)] {
        std::this_thread::sleep_for(settle);
        ASSERT_TRUE(tx.send(42));
        // Keeps the sender alive a little longer, so that the main thread is likely to be waiting
        // in recv_timeout when the disconnection comes.
        std::this_thread::sleep_for(settle);
        // tx goes when the thread ends
    });
    EXPECT_EQ(rx.recv().value(), 42);
    auto start = Clock::now();
    EXPECT_EQ(rx.recv_timeout(30s).error(), RecvError::disconnected);
    // 10s lies well below the 30s deadline but leaves ample room for a slow machine.
    EXPECT_LT(Clock::now() - start, 10s) << "disconnection ends the wait before its deadline";
    t.join();
}

TEST(Channel, RecvTimeoutWaitsItsTimeAndNoLonger) {
    auto [tx, rx] = unbounded_channel<int>();
    auto start = Clock::now();
    // tx is still alive here; without a sender the answer would be disconnected, not timeout.
    EXPECT_EQ(rx.recv_timeout(40ms).error(), RecvError::timeout);
    auto waited = Clock::now() - start;
    EXPECT_GE(waited, 40ms) << "a wait never ends before its deadline without a message";
    EXPECT_LT(waited, 5s);

    // No time, negative time and a deadline already past all give a timeout on an empty queue.
    EXPECT_EQ(rx.recv_timeout(0ms).error(), RecvError::timeout);
    EXPECT_EQ(rx.recv_timeout(-5s).error(), RecvError::timeout);
    EXPECT_EQ(rx.recv_deadline(Clock::now() - 1s).error(), RecvError::timeout);

    ASSERT_TRUE(tx.send(7));
    EXPECT_EQ(rx.recv_timeout(0ms).value(), 7) << "a queued message is taken even with no time left";

    std::thread t([&tx] {
        std::this_thread::sleep_for(settle);
        (void)tx.send(8);
    });
    start = Clock::now();
    EXPECT_EQ(rx.recv_timeout(30s).value(), 8);
    EXPECT_LT(Clock::now() - start, 10s);
    t.join();

    // Time-outs too large for the clock mean "wait without end", not "already passed".
    ASSERT_TRUE(tx.send(9));
    // Added to the current time, such a duration would overflow the clock's range. A message is
    // queued beforehand, so the call has something to return without waiting.
    EXPECT_EQ(rx.recv_timeout(std::chrono::hours::max()).value(), 9);
    ASSERT_TRUE(tx.send(10));
    EXPECT_EQ(rx.recv_deadline(Clock::time_point::max()).value(), 10);
}

// The producer sends one message more than fits. With capacity 3 it sends 0 to 3: three find room
// and the fourth waits until the receiver takes one.
TEST(Channel, BoundedSendWaitsForRoom) {
    for (std::size_t capacity : {std::size_t(1), std::size_t(3)}) {
        auto [tx, rx] = bounded_channel<int>(capacity);
        std::atomic<int> sent{0};
        std::thread producer([&, tx = tx] {
            for (int i = 0; i <= int(capacity); ++i) {
                ASSERT_TRUE(tx.send(i));
                ++sent;
            }
        });
        std::this_thread::sleep_for(settle);
        // At most, not exactly: on a slow machine the producer may not have filled the channel
        // yet.
        EXPECT_LE(sent.load(), int(capacity)) << "the send beyond the capacity waits";
        EXPECT_EQ(rx.recv().value(), 0);
        // Returns only if taking the 0 let the waiting send through.
        producer.join();
        EXPECT_EQ(sent.load(), int(capacity) + 1);
        // The producer has finished, so the rest is already queued and try_recv needs no waiting.
        for (int i = 1; i <= int(capacity); ++i)
            EXPECT_EQ(rx.try_recv().value(), i);
        EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    }
}

TEST(Channel, SenderWaitingForRoomFailsWhenTheReceiverGoes) {
    auto [tx, rx] = bounded_channel<int>(1);
    ASSERT_TRUE(tx.send(1));
    // -1 means the send has not returned, 0 that it failed and 1 that it succeeded.
    std::atomic<int> result{-1};
    std::thread producer([&] { result = tx.send(2) ? 1 : 0; });
    std::this_thread::sleep_for(settle);
    EXPECT_EQ(result.load(), -1) << "the channel is full";
    { auto gone = std::move(rx); }
    // The queued 1 was never taken, so no room came up; it is the receiver's going that must end
    // the wait, or this join hangs.
    producer.join();
    EXPECT_EQ(result.load(), 0);
}

TEST(Channel, TrySendNeverWaitsAndDropsWhatDoesNotFit) {
    auto [tx, rx] = bounded_channel<int>(1);
    EXPECT_TRUE(tx.try_send(1).has_value());
    EXPECT_EQ(tx.try_send(2).error(), TrySendError::full);
    EXPECT_EQ(rx.try_recv().value(), 1);
    // The refused 2 was not queued behind the 1.
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    EXPECT_TRUE(tx.try_send(3).has_value());
    { auto gone = std::move(rx); }
    // The 3 had filled the only slot, yet the answer is disconnected and not full, so a caller
    // does not retry in vain.
    EXPECT_EQ(tx.try_send(4).error(), TrySendError::disconnected);
    EXPECT_EQ(Sender<int>().try_send(5).error(), TrySendError::disconnected);

    auto [utx, urx] = unbounded_channel<int>();
    for (int i = 0; i < 100; ++i)
        ASSERT_TRUE(utx.try_send(i).has_value());
}

// Follows one count through the test: 1 for the first message, 2 for a waker set while a message
// waits, 3 for the next message and 4 for the last sender's going.
TEST(Channel, AWakerRunsOnceForTheNextMessageOrTheLastSendersGoing) {
    auto [tx, rx] = bounded_channel<int>(1);
    std::atomic<int> woken{0};
    EXPECT_FALSE(rx.ready());
    rx.set_waker([&] { ++woken; });
    EXPECT_EQ(woken.load(), 0);
    // The thread is joined at once, so the waker must have run by the time the sending thread
    // ended. Its copy of the sender goes with it, leaving tx as the last one.
    std::thread([tx = tx] { ASSERT_TRUE(tx.try_send(1).has_value()); }).join();
    EXPECT_EQ(woken.load(), 1);
    EXPECT_TRUE(rx.ready());
    ASSERT_TRUE(tx.try_send(2).error() == TrySendError::full);
    EXPECT_EQ(woken.load(), 1) << "the waker runs once";
    // Something to take already: at once.
    rx.set_waker([&] { ++woken; });
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(rx.try_recv().value(), 1);
    // A later waker replaces an earlier one.
    std::atomic<int> replaced{0};
    rx.set_waker([&] { ++replaced; });
    rx.set_waker([&] { ++woken; });
    ASSERT_TRUE(tx.send(3));
    // The earlier waker is discarded without being run, neither when it is replaced nor when the
    // message comes.
    EXPECT_EQ(replaced.load(), 0);
    EXPECT_EQ(woken.load(), 3);
    EXPECT_EQ(rx.try_recv().value(), 3);
    rx.set_waker([&] { ++woken; });
    { auto gone = std::move(tx); }
    EXPECT_EQ(woken.load(), 4);
    // ready means that try_recv has an answer other than empty, and disconnection counts as one.
    EXPECT_TRUE(rx.ready());
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
}

TEST(Channel, DetachedHandlesReportDisconnection) {
    Sender<int> tx;
    Receiver<int> rx;
    EXPECT_FALSE(tx.send(1));
    EXPECT_TRUE(tx.is_disconnected());
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.try_recv().error(), RecvError::disconnected);
    EXPECT_EQ(rx.recv_timeout(1s).error(), RecvError::disconnected);

    auto [live_tx, live_rx] = unbounded_channel<int>();
    tx = live_tx;  // assigning a copy adds a sender
    { auto gone = std::move(live_tx); }
    ASSERT_TRUE(tx.send(5));
    EXPECT_EQ(live_rx.recv().value(), 5);
    // Assigning a detached handle releases the sender held before, here the last one, so the
    // receiver sees disconnection.
    tx = Sender<int>();
    EXPECT_EQ(live_rx.recv().error(), RecvError::disconnected);
    EXPECT_STREQ(recv_error_name(RecvError::timeout), "timeout");
}

TEST(ReplyChannel, CarriesOneAnswer) {
    auto [tx, rx] = reply_channel<std::string>();
    EXPECT_FALSE(tx.is_disconnected());
    EXPECT_TRUE(tx.send("done"));
    EXPECT_TRUE(tx.is_disconnected()) << "a reply sender is used once";
    EXPECT_FALSE(tx.send("again"));
    EXPECT_EQ(rx.recv().value(), "done");
    // The sender is spent after one answer, so a second recv reports disconnection instead of
    // waiting.
    EXPECT_EQ(rx.recv().error(), RecvError::disconnected);
}

TEST(ReplyChannel, WaiterLearnsThatNoAnswerWillCome) {
    auto [tx, rx] = reply_channel<int>();
    // The thread owns the sender but never answers; the sender's destruction at the end of the
    // thread is what wakes the waiter.
    std::thread t([tx = std::move(tx)] { std::this_thread::sleep_for(settle); });
    auto start = Clock::now();
    EXPECT_EQ(rx.recv_timeout(30s).error(), RecvError::disconnected);
    EXPECT_LT(Clock::now() - start, 10s);
    t.join();
}

TEST(ReplyChannel, SenderLearnsThatNobodyWaits) {
    auto [tx, rx] = reply_channel<int>();
    // A time-out alone does not close the channel; the sender sees disconnection once the receiver
    // itself is gone.
    EXPECT_EQ(rx.recv_timeout(20ms).error(), RecvError::timeout);
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_disconnected());
    EXPECT_FALSE(tx.send(1)) << "an answer after the waiter gave up is dropped";
}

TEST(ReplyChannel, ReplySenderInsideAQueuedMessageIsDroppedWithTheQueue) {
    // A request carries its reply channel; when the serving side goes away with the
    // request still queued, the waiting side must hear of it at once.
    struct Call {
        int request;
        ReplySender<int> reply;
    };
    auto [calls_tx, calls_rx] = unbounded_channel<Call>();
    auto [reply_tx, reply_rx] = reply_channel<int>();
    // After the move the only live reply sender sits inside the queued Call, so its life depends
    // on the queue.
    ASSERT_TRUE(calls_tx.send(Call{1, std::move(reply_tx)}));
    { auto gone = std::move(calls_rx); }
    // try_recv does not wait, so the queued Call must already have been destroyed when the last
    // receiver went, even though calls_tx is still alive.
    EXPECT_EQ(reply_rx.try_recv().error(), RecvError::disconnected);
}
