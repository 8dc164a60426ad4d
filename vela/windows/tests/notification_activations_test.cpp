// Tests of notification activations reaching the stored callback on the main thread.

#include "vela/windows/notification_activations.h"

#include "vela/core/fake_dispatcher.h"

#include <gtest/gtest.h>

#include <thread>

using namespace vela;

namespace {
// Runs the main thread by hand: queued work waits until a test calls `run_main`.
struct ActivationsFixture : ::testing::Test {
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    ForegroundExecutor executor{dispatcher};
    NotificationActivations activations;

    // Tasks are shut down in the destructor's body, while the activations they may use still
    // exist; members are destroyed only after it.
    ~ActivationsFixture() override { executor.shut_down_tasks(); }
};
}  // namespace

TEST_F(ActivationsFixture, ActivationsWaitForTheFirstCallbackAndArriveOnTheMainThreadInOrder) {
    // Sent from another thread and joined, so both activations are queued before the main thread
    // runs.
    std::thread([sender = activations.sender()] {
        ASSERT_TRUE(sender.try_send({"n1", std::nullopt}));
        ASSERT_TRUE(sender.try_send({"n2", "yes"}));
    }).join();
    dispatcher->run_main();
    // Without a callback no dispatch task is started, so the two activations stay in the queue
    // instead of being lost.
    EXPECT_FALSE(activations.dispatching());

    std::vector<NotificationActivation> got;
    activations.set_callback([&](NotificationActivation a) { got.push_back(std::move(a)); }, executor);
    EXPECT_TRUE(got.empty()) << "the callback runs from the dispatch task";
    dispatcher->run_main();
    EXPECT_EQ(got, (std::vector<NotificationActivation>{{"n1", std::nullopt}, {"n2", "yes"}}));
}

TEST_F(ActivationsFixture, ASecondCallbackReplacesTheFirstWithoutASecondTask) {
    std::vector<std::string> calls;
    activations.set_callback([&](NotificationActivation a) { calls.push_back("first " + a.notification_id); },
                             executor);
    activations.set_callback(
        [&](NotificationActivation a) { calls.push_back("second " + a.notification_id); }, executor);
    // Sent after both callbacks were stored. The single call shows that the newer callback is used
    // and that the activation is delivered once.
    ASSERT_TRUE(activations.sender().try_send({"n1", std::nullopt}));
    dispatcher->run_main();
    EXPECT_EQ(calls, (std::vector<std::string>{"second n1"}));
}

// Unlike the platform callbacks' entries, a callback stored during a call is kept here: n1 goes to
// the old one, which replaces itself, and n2 to the new one. The running callback must not be put
// back over it.
TEST_F(ActivationsFixture, ACallbackStoredWhileTheOldOneRunsTakesItsPlace) {
    std::vector<std::string> calls;
    activations.set_callback(
        [&](NotificationActivation a) {
            calls.push_back("old " + a.notification_id);
            activations.set_callback(
                [&](NotificationActivation b) { calls.push_back("new " + b.notification_id); }, executor);
        },
        executor);
    ASSERT_TRUE(activations.sender().try_send({"n1", std::nullopt}));
    ASSERT_TRUE(activations.sender().try_send({"n2", std::nullopt}));
    dispatcher->run_main();
    EXPECT_EQ(calls, (std::vector<std::string>{"old n1", "new n2"}));
}
