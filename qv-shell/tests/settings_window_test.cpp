// The settings window as the shell opens it: the window side over the framework's host
// with the settings views, on the headless test app, with background bodies that answer
// at once.

#include "settings/settings_window.h"
#include "agents/idle_agent_desk.h"
#include "dictation/idle_dictation.h"
#include "vela_host_fixture.h"

#include "accessibility_golden.h"

#include "app/vela_window_host.h"
#include "qv-config/settings_file.h"
#include "qv-testing/testing.h"
#include "settings/quiet_settings_jobs.h"
#include "shell/shell.h"
#include "windows/window_side.h"

#include "vela/element_debug.h"
#include "vela/headless/headless_window.h"
#include "vela/input.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace settings_window_test {
namespace {

namespace cmd = qv::shell::cmd;
using qv::shell::SettingsPage;
using qv::shell::SettingsView;
using qv::shell::WindowKind;

// Fixture that joins a real shell to the settings window factory on a headless app. Commands
// travel in a loop: the views and host post them into a channel, settle() hands them to the shell,
// and the shell acts on its window side. The members are destroyed in reverse order, so the shell
// goes first and the app last.
struct ShellWithSettings {
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    qv::testing::TempDir dir;
    qv::shell::AppReceiver posted;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;

    // The lambda given to the shell captures this, so the fixture must stay at the address where
    // it was built; moving or copying it would leave that lambda writing to the wrong object.
    ShellWithSettings() {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        qv::shell::WindowViews views = vela_host_fixture::fake_views();
        // Only the settings entry of the fake views is replaced, so this is the one window kind
        // here with its real content. The lambda makes a new set of quiet jobs on each call.
        views.factory(WindowKind::settings) = qv::shell::settings_window_factory(
            {dir / "home", [] { return qv::shell::quiet_settings_jobs(); }, {}});
        auto side_host = std::shared_ptr<qv::shell::WindowHost>(
            std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views)));
        // The host above and the shell both get a copy of the same sender, so whichever of them
        // posts, the command lands in the one receiver that settle() drains.
        qv::shell::ShellInputs in;
        in.settings = qv::config::default_settings();
        in.dirs.data = dir / "data";
        in.dirs.config = dir / "config";
        in.commands = tx;
        // The shell calls this with itself as the argument, and the window side it gets is also
        // kept in the fixture, so that tests can look at its slots.
        in.windows = [this, side_host](const qv::shell::Shell& made) {
            side = std::make_shared<qv::shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        // The thread body is dropped without being run while the caller still gets a default
        // Status, so no background thread can race with the test.
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
        shell.emplace(std::move(in));
    }
    // Windows are closed and the app is run to idle while the shell and side still exist, since
    // member destructors start only after this body. Commands posted by these closings stay in the
    // channel; nobody hands them to the shell.
    ~ShellWithSettings() {
        for (auto window : t->windows())
            t.close_window(window);
        t.run_until_idle();
    }
    // Hands every posted command to the shell until none is left; answers the kinds of the
    // WindowClosed reports among them.
    std::vector<WindowKind> settle() {
        // The app runs to idle before each receive, because handling one command can cause work
        // that posts another. An empty channel after an idle run is therefore the end condition.
        // The closed kind is noted before the command is moved into the shell.
        std::vector<WindowKind> closed;
        for (;;) {
            t.run_until_idle();
            auto command = posted.try_recv();
            if (!command) return closed;
            if (auto* c = std::get_if<cmd::WindowClosed>(&*command)) closed.push_back(c->kind);
            shell->handle_command(std::move(*command));
        }
    }
    // The count check does not stop the test, so an empty handle is returned when there is no
    // window to index.
    vela::AnyWindowHandle window() {
        EXPECT_EQ(t->windows().size(), 1u);
        return t->windows().empty() ? vela::AnyWindowHandle{} : t->windows()[0];
    }
    // Asks the window for its root and casts it down, so the result tells a real settings view
    // from a fake one as well as a missing one.
    std::optional<vela::Entity<SettingsView>> view() {
        auto root = window().update(
            t.app(), [](vela::Window& w, vela::App&) { return w.root_view().downcast<SettingsView>(); });
        if (!root) return std::nullopt;
        return *root;
    }
    // Needs an open settings window: the optional is dereferenced without a check.
    SettingsPage page() { return view()->read(t.app()).page; }
    // Searches the element tree of the single open window; null means the id is not in it.
    // Positions change after input, so tests look the node up again rather than keep an old one.
    const vela::ElementDebugNode* node(const vela::ElementId& id) {
        return t.element_tree(window())->find(id);
    }
    // Clicks the middle of the element: an origin of 10 and a width of 40 give x = 30. The fatal
    // assertion leaves only this helper, so the calling test runs on after a missing node.
    // Commands caused by the click wait until settle() is called.
    void click(const vela::ElementId& id) {
        const vela::ElementDebugNode* n = node(id);
        ASSERT_NE(n, nullptr) << id.name;
        const auto& b = n->bounds;
        t.simulate_click(window(), {b.origin.x + b.size.width / 2, b.origin.y + b.size.height / 2});
    }
};

// A plain open, with no page named, must land on the dictation page in a window with the expected
// title and size.
TEST(SettingsWindow, OpenedByTheShellAsTheSettingsView) {
    ShellWithSettings s;
    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    ASSERT_TRUE(s.side->slot(WindowKind::settings));
    vela::HeadlessWindow* native = s.t.window(s.window());
    ASSERT_NE(native, nullptr);
    ASSERT_TRUE(native->options().titlebar);
    EXPECT_EQ(native->options().titlebar->title, "Tolvane settings");
    ASSERT_TRUE(native->options().bounds);
    EXPECT_EQ(native->options().bounds->bounds.size.width, 780);
    EXPECT_EQ(native->options().bounds->bounds.size.height, 620);
    const vela::ElementDebugNode* root = s.node("settings-root");
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(s.view()) << "the settings view is the window's root view";
    EXPECT_EQ(s.page(), SettingsPage::dictation);
}

TEST(SettingsWindow, APageAskedForOpensAndSelectsIt) {
    ShellWithSettings s;
    s.shell->handle_command(cmd::OpenSettingsPage{"speech"});
    s.settle();
    EXPECT_EQ(s.page(), SettingsPage::speech);
    // Moves off the speech page first, so the second request has a change to make. The page is
    // read without settle(), as choosing a tab needs no round trip through the shell.
    s.click(vela::ElementId("page", 0));
    EXPECT_EQ(s.page(), SettingsPage::dictation);
    s.shell->handle_command(cmd::OpenSettingsPage{"speech"});
    s.settle();
    EXPECT_EQ(s.t->windows().size(), 1u) << "the open window is used";
    EXPECT_EQ(s.page(), SettingsPage::speech);
}

// Follows one switch all the way round: click, command to the shell, file on disk, then back into
// the view's form and the drawn thumb.
TEST(SettingsWindow, ASwitchIsSavedAndDrawnFromTheShellsRefresh) {
    ShellWithSettings s;
    ASSERT_TRUE(s.shell->settings.dictation.sound_cues);
    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    // The switch lies below the window's fold: the page is scrolled to it first.
    float y = s.node("cues")->bounds.origin.y;
    // The wheel delta is the distance from the switch to y = 300: at y = 900 it is -600, which
    // brings the switch up to about 300, inside the 620 high window where a click can reach it.
    s.t.simulate_input(s.window(), vela::PlatformInput(vela::ScrollWheelEvent{
                                       {400, 300}, {vela::ScrollDelta::Unit::pixels, {0, 300 - y}}, {}, {}}));
    const vela::ElementDebugNode* before = s.node("cues");
    ASSERT_NE(before, nullptr);
    ASSERT_LT(before->bounds.origin.y, 600);
    ASSERT_FALSE(before->children.empty());
    // The switch's first child is taken as its thumb. Its x is kept as a number, to be compared
    // with the position after the click.
    float thumb_on = s.t.element_tree(s.window())->nodes.at(before->children[0]).bounds.origin.x;

    s.click("cues");
    s.settle();
    // Reads the settings back from the shell's directories, so the check covers what was written
    // and not just what the shell holds in memory.
    auto saved = qv::config::load_user_settings(s.shell->dirs);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->settings.dictation.sound_cues) << "settings.toml holds the change";
    EXPECT_FALSE(s.view()->read(s.t.app()).form.dictation.sound_cues) << "the view has the shell's value";
    const vela::ElementDebugNode* after = s.node("cues");
    ASSERT_NE(after, nullptr);
    float thumb_off = s.t.element_tree(s.window())->nodes.at(after->children[0]).bounds.origin.x;
    EXPECT_LT(thumb_off, thumb_on) << "the switch is drawn off";
}

TEST(SettingsWindow, ClosingReportsOnceAndTheNextOpeningBuildsANewView) {
    ShellWithSettings s;
    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    auto first = s.view();
    ASSERT_TRUE(first);
    vela::EntityId first_id = first->id();
    // Only the id is kept, so the test holds no handle to the old view while its window closes.
    first.reset();
    EXPECT_TRUE(s.t.close_window(s.window()));
    // Comparing the whole list proves there was exactly one report: a second WindowClosed would
    // make it two entries long.
    EXPECT_EQ(s.settle(), std::vector<WindowKind>{WindowKind::settings});
    EXPECT_FALSE(s.side->slot(WindowKind::settings));

    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    auto second = s.view();
    ASSERT_TRUE(second);
    EXPECT_NE(second->id(), first_id);
}

// What a screen reader finds on each page: every control it can reach, named, in the
// order Tab walks them.
TEST(SettingsWindow, EachPageReadsToAScreenReader) {
    ShellWithSettings s;
    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    // One list per page, in tab order, each line reading role, name and state. The tab items carry
    // no "focusable", which matches the Tab walk in the next test starting at the first switch.
    const std::vector<std::vector<std::string>> pages{
        {
            "tab item | Dictation | selected",
            "tab item | Speech | ",
            "tab item | Shortcuts | ",
            "tab item | Appearance | ",
            "tab item | System | ",
            "switch | Paste into the focused app | focusable on",
            "button | Auto | focusable selected",
            "button | Clipboard only | focusable",
            "button | Ctrl+V | focusable selected",
            "button | Ctrl+Shift+V | focusable",
            "switch | Keep your clipboard | focusable on",
            "switch | Skip silence | focusable on",
            "switch | Sounds | focusable on",
            "button | Raw | focusable selected",
            "button | Lite | focusable",
            "edit | Language | focusable value=auto",
            "edit | Names and terms | focusable value=",
            "button | 30 min | focusable",
            "button | 1 h | focusable",
            "button | 2 h | focusable selected",
            "button | 4 h | focusable",
            "button | 8 h | focusable",
        },
        {
            "tab item | Dictation | ",
            "tab item | Speech | selected",
            "tab item | Shortcuts | ",
            "tab item | Appearance | ",
            "tab item | System | ",
            "button | Check again | focusable",
            "button | Test the GPU now | focusable",
            "switch | Tell me about a CPU fallback | focusable on",
        },
        {
            "tab item | Dictation | ",
            "tab item | Speech | ",
            "tab item | Shortcuts | selected",
            "tab item | Appearance | ",
            "tab item | System | ",
            "button | Rebind shortcuts | focusable",
            "switch | Ctrl+V pastes | focusable on",
        },
        {
            "tab item | Dictation | ",
            "tab item | Speech | ",
            "tab item | Shortcuts | ",
            "tab item | Appearance | selected",
            "tab item | System | ",
            "button | System | focusable selected",
            "button | Light | focusable",
            "button | Dark | focusable",
        },
        {
            "tab item | Dictation | ",
            "tab item | Speech | ",
            "tab item | Shortcuts | ",
            "tab item | Appearance | ",
            "tab item | System | selected",
            "button | Off | focusable",
        },
    };
    for (std::size_t page = 0; page < pages.size(); ++page) {
        SCOPED_TRACE(page);
        // The index picks both the tab to click and the list to compare. One window serves all the
        // pages, so nothing here may change a setting that a later page shows.
        s.click(vela::ElementId("page", page));
        s.settle();
        accessibility_golden::check_window(s.t, s.window(), pages[page]);
    }
}

// Keys alone work the settings as a dialog's controls: Tab walks the page's switches, option
// buttons and fields in order, Space flips the focused switch and Enter presses the focused
// button, each saved as a click saves it.
TEST(SettingsWindow, KeysAloneWorkItsSwitchesAndButtons) {
    ShellWithSettings s;
    ASSERT_TRUE(s.shell->settings.dictation.sound_cues);
    ASSERT_EQ(s.shell->settings.dictation.cleanup, qv::config::Cleanup::raw);
    s.shell->handle_command(cmd::OpenSettings{});
    s.settle();
    vela::HeadlessWindow* platform = s.t.window(s.window());
    ASSERT_NE(platform, nullptr);
    // The client is connected and the app run to idle before the accessibility tree is first read
    // for the focus.
    ASSERT_TRUE(platform->connect_accessibility_client());
    s.t.run_until_idle();
    // Answers "?" when the focused id is not in the tree, so a lost focus shows up as a failed
    // comparison instead of a null dereference.
    auto focused = [&] {
        const vela::AccessTree& tree = platform->accessibility_tree();
        const vela::AccessNode* node = tree.find(tree.focus());
        return node ? node->name : std::string("?");
    };
    // Settles after every key and notes the focus each time, so entry i is the control reached
    // after i + 1 presses.
    auto press = [&](std::string_view keys, int times) {
        std::vector<std::string> walked;
        for (int i = 0; i < times; ++i) {
            s.t.simulate_keystrokes(s.window(), keys);
            s.settle();
            walked.push_back(focused());
        }
        return walked;
    };
    // The page has 17 stops, so the 18th press shows the walk wrapping round to the first. Two
    // steps back then cross the same edge the other way and end on "4 h".
    EXPECT_EQ(press("tab", 18),
              (std::vector<std::string>{"Paste into the focused app", "Auto", "Clipboard only", "Ctrl+V",
                                        "Ctrl+Shift+V", "Keep your clipboard", "Skip silence", "Sounds", "Raw",
                                        "Lite", "Language", "Names and terms", "30 min", "1 h", "2 h", "4 h",
                                        "8 h", "Paste into the focused app"}));
    EXPECT_EQ(press("shift-tab", 2), (std::vector<std::string>{"8 h", "4 h"}));

    // From "4 h", nine presses go over "8 h", wrap to the first switch and reach "Sounds" on the
    // ninth.
    press("tab", 9);
    ASSERT_EQ(focused(), "Sounds");
    s.t.simulate_keystrokes(s.window(), "space");
    s.settle();
    auto saved = qv::config::load_user_settings(s.shell->dirs);
    ASSERT_TRUE(saved);
    EXPECT_FALSE(saved->settings.dictation.sound_cues) << "Space flipped the switch and it was saved";
    // The shell's refresh has redrawn the page by now; losing the focus there would strand a
    // keyboard user.
    EXPECT_EQ(focused(), "Sounds") << "the switch keeps the focus";

    // Two steps on from "Sounds" pass "Raw" and stop at "Lite", the option not yet chosen, so
    // Enter has something to change.
    press("tab", 2);
    ASSERT_EQ(focused(), "Lite");
    s.t.simulate_keystrokes(s.window(), "enter");
    s.settle();
    // Loaded again because the earlier result is a snapshot from before Enter was pressed.
    saved = qv::config::load_user_settings(s.shell->dirs);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->settings.dictation.cleanup, qv::config::Cleanup::lite) << "Enter pressed the button";
    EXPECT_EQ(accessibility_golden::state_of(*platform->accessibility_tree().find(platform->accessibility_tree().focus())),
              "focusable selected");
}

}  // namespace
}  // namespace settings_window_test
