// The app commands: the arms' order and names, a control call answered once even when
// copied, a dropped call or loop told to the other side at once, and a typing claim
// taken by exactly one of two threads.

#include "common/app_command.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::proto::Response;
using namespace qv::shell;

TEST(AppCommand, ArmsInOrder) {
    static_assert(std::variant_size_v<AppCommand> == 29);
    EXPECT_EQ(app_command_name(cmd::Control{}), "Control");
    EXPECT_EQ(AppCommand(cmd::Control{}).index(), 0u);
    EXPECT_EQ(AppCommand(cmd::ReapplyShortcuts{}).index(), 8u);
    EXPECT_EQ(AppCommand(cmd::WindowClosed{}).index(), 12u);
    EXPECT_EQ(AppCommand(cmd::TrayState{}).index(), 14u);
    EXPECT_EQ(AppCommand(cmd::Dictation{}).index(), 18u);
    EXPECT_EQ(app_command_name(cmd::Dictation{}), "Dictation");
    EXPECT_EQ(AppCommand(cmd::SettingsChanged{}).index(), 21u);
    EXPECT_EQ(app_command_name(cmd::OverlayPaintTimeout{}), "OverlayPaintTimeout");
    EXPECT_EQ(AppCommand(cmd::Quit{}).index(), 28u);
    EXPECT_EQ(app_command_name(cmd::Quit{}), "Quit");
}

TEST(AppCommand, ControlCallIsAnsweredOnce) {
    auto [call, waiter] = control_call(qv::proto::Request::Status{});
    AppCommand copy = cmd::Control{call};  // a copy shares the one answer
    EXPECT_TRUE(call.reply.send(Response{true, std::nullopt, {}}));
    EXPECT_FALSE(std::get<cmd::Control>(copy).call.reply.send(Response{false, "again", {}}));
    auto answer = waiter.recv_timeout(1s);
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->ok);
}

TEST(AppCommand, DroppedCallTellsTheWaiterAtOnce) {
    auto [sender, receiver] = app_command_channel();
    auto [call, waiter] = control_call(qv::proto::Request::Status{});
    ASSERT_TRUE(post_app_command(sender, cmd::Control{std::move(call)}));
    { auto taken = receiver.recv(); }  // handled without an answer
    EXPECT_EQ(waiter.recv_timeout(5s).error(), qv::base::RecvError::disconnected);

    // A requester that has gone: the answer is refused and nothing else happens.
    auto [late, gone] = control_call(qv::proto::Request::Ping{});
    { auto dropped = std::move(gone); }
    EXPECT_TRUE(late.reply.is_disconnected());
    EXPECT_FALSE(late.reply.send(Response{true, std::nullopt, {}}));

    // After the loop has gone, posts fail.
    { auto loop = std::move(receiver); }
    EXPECT_FALSE(post_app_command(sender, cmd::Quit{}));
}

TEST(AppCommand, TypeClaimGoesToOneTaker) {
    cmd::TypeIntoTerminal command{"ls", true, {}, {}};
    TypeClaim other = command.claim;
    std::atomic<int> won{0};
    std::thread a([&] { won += command.claim.take() ? 1 : 0; });
    std::thread b([&] { won += other.take() ? 1 : 0; });
    a.join();
    b.join();
    EXPECT_EQ(won, 1);
    EXPECT_TRUE(command.claim.taken());
    EXPECT_FALSE(TypeClaim().taken());
}

}  // namespace
