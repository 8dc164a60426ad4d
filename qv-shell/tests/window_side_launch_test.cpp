// The program's own window side, as the launch step hands it to the Shell: a window asked
// for reaches the window side on the framework, which reports a window it cannot open.

#include "agents/idle_agent_desk.h"
#include "app/run_shell.h"
#include "dictation/idle_dictation.h"
#include "qv-base/log_capture.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace window_side_launch_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

// Runs the program's own makers with the parts that would reach outside the test swapped out: idle
// dictation, no tray, no shortcuts, no import offer. The window side stays the program's own, so
// the failure set on the test app travels through it to both the log and the notice.
TEST(WindowSideLaunch, TheProgramsWindowSideReportsAWindowItCannotOpen) {
    auto [sender, receiver] = app_command_channel();
    ShellMakers makers = program_shell_makers({});
    makers.dictation = [](qv::shell::DictationSetup) { return qv::shell::testing::idle_dictation(); };
    makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
    makers.apply_shortcuts = [](const std::vector<qv::config::ShortcutBinding>&,
                                ShortcutCallback) -> std::optional<ShortcutRegistration> {
        return std::nullopt;
    };
    makers.offer_import = [](const qv::config::Dirs&) { return false; };
    LaunchInputs in;
    in.sender = sender;
    in.agent_desk = qv::shell::testing::idle_agent_desk();
    in.slot = std::make_shared<DictationSlot>();
    in.receiver = std::move(receiver);
    in.makers = std::move(makers);
    in.effects = real_shell_effects();
    std::vector<std::string> notices;
    // The lambda holds a reference to the vector, which is declared before the app and so outlives
    // it.
    in.effects.notify = [&](const Notice& notice, NotificationKind) { notices.push_back(notice.title); };
    // Both commands wait in the channel before the launch. The open request comes first, so its
    // failure is reported before Quit ends the run.
    ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{}));
    ASSERT_TRUE(post_app_command(sender, cmd::Quit{}));
    // Drops records left by earlier code, so a match below comes from this launch.
    qv::base::capture_logs()->take();
    vela::TestApp t(vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()});
    t.fail_open_window(vela::Error("no room for a window"));
    t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
    // Quit ends the wait; the five seconds are a bound for a run that hangs.
    EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    bool reported = false;
    for (const auto& record : qv::base::capture_logs()->take())
        reported |= record.message == "cannot open History: no room for a window";
    EXPECT_TRUE(reported);
    EXPECT_EQ(notices, std::vector<std::string>{"History could not be opened"});
}

}  // namespace
}  // namespace window_side_launch_test
