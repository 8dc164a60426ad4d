// The orb's window as the shell opens it: the window side over the framework's host with
// the orb's views, on the headless test app.

#include "accessibility_golden.h"
#include "agents/idle_agent_desk.h"
#include "app/vela_window_host.h"
#include "dictation/idle_dictation.h"
#include "orb/fake_orb_desktop.h"
#include "orb/orb_view.h"
#include "orb/orb_window.h"
#include "qv-base/log_capture.h"
#include "vela_host_fixture.h"

#include "vela/element_debug.h"
#include "vela/headless/headless_window.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace orb_window_test {
namespace {

namespace cmd = qv::shell::cmd;
using qv::shell::WindowKind;

inline constexpr std::uint64_t wall_start = 1'700'000'000'000;

struct ShellWithOrb {
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    qv::shell::AppReceiver posted;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;
    // The wall clock follows the virtual one from the start of the test.
    vela::Instant clock_start = t.now();
    std::uint64_t now_ms() const {
        return wall_start +
               static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(t.now() - clock_start).count());
    }

    ShellWithOrb() {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        qv::shell::WindowViews views = vela_host_fixture::fake_views();
        views.factory(WindowKind::orb) = qv::shell::ui::orb::orb_window_factory(
            {std::make_shared<qv::shell::ui::orb::FakeOrbDesktop>(), [this] { return now_ms(); }});
        auto side_host = std::shared_ptr<qv::shell::WindowHost>(
            std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views)));
        qv::shell::ShellInputs in;
        in.commands = tx;
        in.windows = [this, side_host](const qv::shell::Shell& made) {
            side = std::make_shared<qv::shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
        shell.emplace(std::move(in));
    }
    void settle() {
        for (;;) {
            t.run_until_idle();
            auto command = posted.try_recv();
            if (!command) return;
            shell->handle_command(std::move(*command));
        }
    }
    std::string orb_text(vela::AnyWindowHandle window) {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        if (!tree) return "<closed>";
        const vela::ElementDebugNode* orb = tree->find(vela::ElementId(std::string("orb")));
        if (!orb) return "<none>";
        std::string all;
        for (const auto& text : tree->texts_under(*orb))
            all += text;
        return all;
    }
};

TEST(OrbWindow, OpenedByTheShellAsAnUnfocusedTransparentToolWindow) {
    ShellWithOrb s;
    s.side->show_orb(qv::dictation::phase::Idle{});
    s.settle();
    ASSERT_EQ(s.t->windows().size(), 1u);
    const vela::AnyWindowHandle window = s.t->windows()[0];
    ASSERT_TRUE(s.side->slot(WindowKind::orb));
    vela::HeadlessWindow* native = s.t.window(window);
    ASSERT_NE(native, nullptr);
    EXPECT_EQ(native->options().kind, vela::WindowKind::tool_window);
    EXPECT_FALSE(native->options().focus);
    EXPECT_EQ(native->options().background, vela::WindowBackgroundAppearance::transparent);
    EXPECT_FALSE(native->is_active());
    EXPECT_EQ(s.orb_text(window), "●");

    // Later states reach the open view.
    // Later states reach the open view (an inactive window draws at most every 33 ms).
    s.side->show_orb(qv::dictation::phase::Busy{});
    s.t.advance(std::chrono::milliseconds(40));
    EXPECT_EQ(s.orb_text(window), "…");

    // Closed by the platform: one report of the orb's window, and the slot empties.
    EXPECT_TRUE(s.t.close_window(window));
    s.t.run_until_idle();
    std::vector<qv::shell::AppCommand> reports;
    while (auto command = s.posted.try_recv())
        reports.push_back(std::move(*command));
    ASSERT_EQ(reports.size(), 1u);
    const auto* closed = std::get_if<cmd::WindowClosed>(&reports[0]);
    ASSERT_NE(closed, nullptr);
    EXPECT_EQ(closed->kind, WindowKind::orb);
    s.shell->handle_command(std::move(reports[0]));
    s.settle();
    EXPECT_FALSE(s.side->slot(WindowKind::orb));
    while (auto command = s.posted.try_recv())
        EXPECT_FALSE(std::holds_alternative<cmd::WindowClosed>(*command));
}

// The orb as a screen reader finds it: a window named by what the orb shows, whose one node
// says the state; the name follows the timer, and a failure's message.
TEST(OrbWindow, TellsAScreenReaderTheDictationsState) {
    ShellWithOrb s;
    s.shell->dictation_state = qv::dictation::phase::Recording{wall_start};
    s.side->show_orb(s.shell->dictation_state);
    s.settle();
    ASSERT_EQ(s.t->windows().size(), 1u);
    const vela::AnyWindowHandle window = s.t->windows()[0];
    s.t.advance(std::chrono::milliseconds(2000));
    accessibility_golden::check_window(s.t, window, {});
    vela::HeadlessWindow* platform = s.t.window(window);
    std::vector<std::string> nodes;
    for (const vela::AccessNode* node : platform->accessibility_tree().in_order())
        nodes.push_back(std::string(vela::access_role_name(node->role)) + " | " + node->name);
    EXPECT_EQ(nodes, (std::vector<std::string>{"window | Recording 0:02", "text | Recording 0:02"}));
    s.t.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(platform->accessibility_tree().in_order().back()->name, "Recording 0:03")
        << "the client hears the timer move";
    // The update that moved the timer renamed the window: its node went out with it, so
    // the platform tells the client of the new name.
    const auto& update = platform->last_accessibility_update();
    ASSERT_TRUE(update);
    const auto root = std::find_if(update->nodes.begin(), update->nodes.end(),
                                   [](const vela::AccessNode& node) { return node.id == vela::access_root_id; });
    ASSERT_NE(root, update->nodes.end());
    EXPECT_EQ(root->name, "Recording 0:03");

    qv::dictation::phase::Error failed;
    failed.message = "The microphone could not be opened.";
    s.side->show_orb(failed);
    s.settle();
    // An inactive window draws at most every 33 ms.
    s.t.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(platform->accessibility_tree().find(vela::access_root_id)->name,
              "Dictation failed: The microphone could not be opened.");
    s.side->show_orb(qv::dictation::phase::Idle{});
    s.settle();
    s.t.advance(std::chrono::milliseconds(50));
    EXPECT_EQ(platform->accessibility_tree().find(vela::access_root_id)->name, "Dictation ready");
}

TEST(OrbWindow, OpenedWhileRecordingItsTimerRunsAtOnce) {
    ShellWithOrb s;
    // The window opens with the shell's state of the moment.
    s.shell->dictation_state = qv::dictation::phase::Recording{wall_start};
    s.side->show_orb(s.shell->dictation_state);
    s.settle();
    ASSERT_EQ(s.t->windows().size(), 1u);
    const vela::AnyWindowHandle window = s.t->windows()[0];
    EXPECT_EQ(s.orb_text(window), "0:00");
    // Nothing but the view's own ticker draws the window again.
    s.t.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(s.orb_text(window), "0:01");
    s.t.advance(std::chrono::milliseconds(1500));
    EXPECT_EQ(s.orb_text(window), "0:02");
}

}  // namespace
}  // namespace orb_window_test
