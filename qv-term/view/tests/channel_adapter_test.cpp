// Awaiting a channel from a coroutine: sends from other threads wake it until the last
// sender is gone, and a dropped task leaves the channel usable for a plain receive.

#include "qv-term/channel_adapter.h"

#include "vela/core/fake_dispatcher.h"

#include <gtest/gtest.h>

#include <optional>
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

// Counts the coroutines' steps, and what each took.
struct CountedSteps final : vela::detail::StepScope {
    void run_step(vela::FunctionRef<void()> step) override {
        const std::size_t before = taken->size();
        step();
        per_step.push_back(taken->size() - before);
    }
    const std::vector<int>* taken = nullptr;
    std::vector<std::size_t> per_step;
};

vela::Async<void> take_each_in_own_step(qv::base::Receiver<int> rx, std::vector<int>* got) {
    for (;;) {
        std::optional<int> value = co_await qv::term::recv_async_in_own_step(rx);
        if (!value) break;
        got->push_back(*value);
    }
}

// Messages that wait already are all taken in the step that awaits them, or each in a step
// of its own (the first step, that of the start, takes none).
TEST(ChannelAdapter, WaitingMessagesInOneStepOrEachInItsOwn) {
    for (bool own : {false, true}) {
        Loop loop;
        CountedSteps steps;
        std::vector<int> got;
        steps.taken = &got;
        loop.foreground.registry()->set_step_scope(&steps);
        auto [tx, rx] = qv::base::unbounded_channel<int>();
        for (int i = 1; i <= 3; ++i)
            ASSERT_TRUE(tx.send(i));
        bool ended = false;
        auto task = own ? loop.foreground.spawn(take_each_in_own_step(rx, &got))
                        : loop.foreground.spawn(take_all(rx, &got, &ended));
        loop.settle();
        EXPECT_EQ(got, (std::vector<int>{1, 2, 3}));
        ASSERT_TRUE(tx.send(4));
        loop.settle();
        EXPECT_EQ(steps.per_step, own ? (std::vector<std::size_t>{0, 1, 1, 1, 1})
                                      : (std::vector<std::size_t>{3, 1}))
            << (own ? "each in its own step" : "in the step that awaits");
        loop.foreground.registry()->set_step_scope(nullptr);
    }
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
