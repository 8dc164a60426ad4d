// Tests of the main-thread priority queue: order, many senders, refused and dropped
// runnables.

#include "vela/backend/main_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace vela;

namespace {

// Runs everything queued, in the order the receiver hands it out.
int drain(MainThreadReceiver& rx) {
    int ran = 0;
    // An empty result ends the loop but only means that nothing is queued now; more may be sent
    // later. Each runnable runs on the calling thread before the next is taken, so work it queues
    // can be picked up by the same call.
    while (auto next = rx.try_recv()) {
        next->run();
        ++ran;
    }
    return ran;
}

}  // namespace

TEST(MainQueue, HighestPriorityFirstAndInSendingOrderWithinOne) {
    auto [tx, rx] = main_thread_queue();
    std::vector<int> order;
    struct Sent {
        int label;
        Priority priority;
    };
    for (Sent s : {Sent{1, Priority::low}, Sent{2, Priority::high}, Sent{3, Priority::medium},
                   Sent{4, Priority::high}}) {
        // The label is copied into the closure because s changes with each turn of the loop, while
        // order is shared by reference and filled later by drain.
        ASSERT_TRUE(tx.send(Runnable([&order, label = s.label] { order.push_back(label); }), s.priority));
    }
    EXPECT_EQ(drain(rx), 4);
    EXPECT_EQ(order, (std::vector<int>{2, 4, 3, 1})) << "priorities 3, 1, 2, 1 come out 1, 1, 2, 3";
    EXPECT_FALSE(rx.try_recv());
}

TEST(MainQueue, EveryRunnableSentFromManyThreadsIsReceivedOnce) {
    auto [tx, rx] = main_thread_queue();
    constexpr int threads = 4, per_thread = 2500;
    // One counter for each runnable: 0 at the end would mean it was lost, 2 that it ran twice.
    std::vector<std::atomic<int>> runs(threads * per_thread);
    std::atomic<int> senders_done{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < threads; ++t) {
        // Each thread sends through its own copy of the sender, and t is copied because the loop
        // goes on changing it.
        senders.emplace_back([&, t, tx = tx] {
            for (int i = 0; i < per_thread; ++i) {
                // Cycles through 1, 2 and 3, which are high, medium and low, so the threads
                // compete on all three.
                auto priority = static_cast<Priority>(1 + (i % 3));
                // Numbers do not collide across threads: runnable 10 of thread 2 is 2 * 2500 + 10
                // = 5010.
                ASSERT_TRUE(tx.send(Runnable([&runs, n = t * per_thread + i] { ++runs[n]; }), priority));
            }
            ++senders_done;
        });
    }
    // The receiver takes while the senders are still sending.
    int received = 0;
    // An empty queue is not the end while senders still run, so the loop waits for both the
    // finished threads and the full count.
    while (senders_done.load() < threads || received < threads * per_thread) {
        received += drain(rx);
        std::this_thread::yield();
    }
    for (auto& s : senders)
        s.join();
    EXPECT_EQ(received, threads * per_thread);
    for (int n = 0; n < threads * per_thread; ++n)
        ASSERT_EQ(runs[n].load(), 1) << "runnable " << n;
}

TEST(MainQueue, RefusedRunnablesComeBackUnrun) {
    auto [tx, rx] = main_thread_queue();
    int ran = 0;
    auto refused = tx.send(Runnable([&] { ++ran; }), Priority::realtime_audio);
    ASSERT_FALSE(refused) << "the real-time priority is never served on the main thread";
    // The error carries the runnable itself and still holds its callable, so it can be run further
    // down.
    EXPECT_TRUE(refused.error());
    EXPECT_FALSE(rx.try_recv());

    EXPECT_FALSE(tx.is_closed());
    { auto gone = std::move(rx); }
    EXPECT_TRUE(tx.is_closed());
    auto after = tx.send(Runnable([&] { ++ran; }), Priority::high);
    ASSERT_FALSE(after) << "a queue without its receiver hands the runnable back";
    EXPECT_EQ(ran, 0);
    after.error().run();
    refused.error().run();
    EXPECT_EQ(ran, 2) << "the caller still has the work";
}

TEST(MainQueue, DroppingTheReceiverDropsWhatItHoldsUnrun) {
    auto [tx, rx] = main_thread_queue();
    // The use count shows whether the queued closure still exists: one owner here and one in its
    // capture make 2.
    auto token = std::make_shared<int>(0);
    bool ran = false;
    ASSERT_TRUE(tx.send(Runnable([token, &ran] { ran = true; }), Priority::low));
    // A runnable whose captures send on the queue as they are dropped.
    struct SendsWhenDropped {
        MainThreadSender tx;
        bool* refused;
        // Runs while the receiver is being dropped, so the queue must already refuse sends and
        // must not hold a lock that send needs.
        ~SendsWhenDropped() {
            *refused = !tx.send(Runnable([] {}), Priority::high);
        }
    };
    bool refused = false;
    // Built in place, since a temporary's destructor would send too, while the queue is still
    // open.
    auto sender = std::make_shared<SendsWhenDropped>(tx, &refused);
    ASSERT_TRUE(tx.send(Runnable([sender] {}), Priority::high));
    // Leaves the queued closure as the last owner, so the destructor runs when the queue drops it.
    sender.reset();
    EXPECT_EQ(token.use_count(), 2);

    { auto gone = std::move(rx); }
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_FALSE(ran);
    EXPECT_TRUE(refused);
}
