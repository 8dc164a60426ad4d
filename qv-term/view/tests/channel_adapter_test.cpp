// Awaiting a channel from a coroutine: sends from other threads wake it until the last
// sender is gone, and a dropped task leaves the channel usable for a plain receive.

#include "qv-term/channel_adapter.h"

#include "vela/core/fake_dispatcher.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

struct Loop {
    std::shared_ptr<vela::FakeDispatcher> dispatcher = std::make_shared<vela::FakeDispatcher>();
    vela::ForegroundExecutor foreground{dispatcher};
    ~Loop() { foreground.shut_down_tasks(); }
    void settle() {
        while (dispatcher->run_main() + dispatcher->run_background() > 0) {
        }
    }
};

vela::Async<void> take_all(qv::base::Receiver<int> rx, std::vector<int>* got, bool* ended) {
    while (auto value = co_await qv::term::recv_async(rx))
        got->push_back(*value);
    *ended = true;
}

TEST(ChannelAdapter, SendsFromOtherThreadsWakeTheCoroutineUntilTheSendersAreGone) {
    Loop loop;
    auto [tx, rx] = qv::base::bounded_channel<int>(1);
    std::vector<int> got;
    bool ended = false;
    auto task = loop.foreground.spawn(take_all(rx, &got, &ended));
    { auto gone = std::move(rx); }  // the coroutine's copy keeps the channel open
    loop.settle();
    EXPECT_TRUE(got.empty());
    std::thread([tx = tx] {
        ASSERT_TRUE(tx.try_send(1).has_value());
        // The signal waiting to be taken fills the channel: a second is dropped.
        EXPECT_EQ(tx.try_send(2).error(), qv::base::TrySendError::full);
    }).join();
    loop.settle();
    EXPECT_EQ(got, (std::vector<int>{1}));
    std::thread([tx = tx] { ASSERT_TRUE(tx.try_send(3).has_value()); }).join();
    loop.settle();
    EXPECT_EQ(got, (std::vector<int>{1, 3}));
    EXPECT_FALSE(ended);
    { auto last = std::move(tx); }
    loop.settle();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(task.is_ready());
}

TEST(ChannelAdapter, DroppingTheTaskLeavesTheChannelUsable) {
    Loop loop;
    auto [tx, rx] = qv::base::bounded_channel<int>(1);
    std::vector<int> got;
    bool ended = false;
    {
        auto task = loop.foreground.spawn(take_all(rx, &got, &ended));
        loop.settle();
    }
    ASSERT_TRUE(tx.try_send(7).has_value());  // the waker of a canceled coroutine does nothing
    loop.settle();
    EXPECT_TRUE(got.empty());
    EXPECT_EQ(rx.try_recv().value(), 7);
}

}  // namespace
