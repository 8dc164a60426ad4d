// The overlay's terminals through the program's own makers, driven by control and debug
// requests on the command channel: their colours follow the theme chosen in the settings
// and the system's light or dark, in every open pane and in the panes opened later; a
// first input that was never typed reaches the user's notifications; and tabs closed while
// their programs print leave no thread of theirs behind.
#include "program_launch.h"
#include "qv-base/log_capture.h"
#include "qv-term/paint_terminal.h"
#include "qv-testing/testing.h"
#include "tabs/hub.h"

#include "vela/element_debug.h"
#include "vela/kit/theme.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

namespace program_terminals_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::base::json::Value;
namespace proto = qv::proto;

// The names of this process's threads, as Linux shows them.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.push_back(name);
    }
    return names;
}

const vela::Hsla dark_background =
    qv::term::to_hsla(dark_terminal_palette()[qv::term::palette_entry::background]);
const vela::Hsla light_background =
    qv::term::to_hsla(light_terminal_palette()[qv::term::palette_entry::background]);

struct ProgramTerminals : ::testing::Test {
    ProgramTerminals() {
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(tmp / sub);
        dirs = {tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        settings.terminal.shell = "/bin/sh";
    }
    ~ProgramTerminals() override {
        if (!launched || t.has_quit()) return;
        (void)post_app_command(commands, cmd::Quit{});
        EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    }

    // Launches the program's shell with the program's makers and the debug commands on.
    void launch() {
        auto made = qv::shell::testing::program_launch_inputs(dirs, settings, tmp / "bin/tolvane");
        ASSERT_TRUE(made);
        LaunchInputs in = std::move(*made);
        in.switches.debug = true;
        commands = in.sender;
        t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
        launched = true;
    }
    // The request through the command loop; its answer once it came.
    proto::Response ask(proto::Request request) {
        auto [call, waiter] = control_call(std::move(request));
        EXPECT_TRUE(post_app_command(commands, cmd::Control{std::move(call)}));
        std::optional<proto::Response> answer;
        EXPECT_TRUE(t.run_until(
            [&] {
                if (auto got = waiter.try_recv()) answer = std::move(*got);
                return answer.has_value();
            },
            10s));
        return answer.value_or(proto::Response{false, "no answer", {}});
    }
    proto::Response debug(std::string op, Value args = Value()) {
        auto answer = ask(proto::Request::Debug{std::move(op), std::move(args)});
        EXPECT_TRUE(answer.ok) << answer.error.value_or("");
        return answer;
    }
    void change_settings() {
        ASSERT_TRUE(post_app_command(
            commands, cmd::SettingsChanged{std::make_shared<const qv::config::Settings>(settings)}));
        t.run_until_idle();
    }
    std::size_t tab_count() {
        const auto outline = debug("outline");
        const Value* tabs = outline.data.find("tabs");
        return tabs && tabs->as_array() ? tabs->as_array()->size() : 0;
    }
    vela::AnyWindowHandle overlay() {
        EXPECT_EQ(t->windows().size(), 1u);
        return t->windows().at(0);
    }
    // The background of every pane the overlay draws now (those of the active tab).
    std::vector<vela::Hsla> drawn_panes() {
        t.run_until_idle();
        std::vector<vela::Hsla> backgrounds;
        const vela::ElementDebugTree* tree = t.element_tree(overlay());
        if (tree == nullptr) return backgrounds;
        for (const vela::ElementDebugNode& node : tree->nodes)
            if (node.id == vela::ElementId("qv-terminal") && node.background)
                backgrounds.push_back(*node.background);
        return backgrounds;
    }
    // Every pane of every tab, each tab shown in turn, has the background.
    void expect_every_pane(const vela::Hsla& background, const char* when) {
        SCOPED_TRACE(when);
        const std::size_t tabs = tab_count();
        ASSERT_GE(tabs, 2u);
        for (std::size_t tab = 0; tab < tabs; ++tab) {
            debug("select-tab", Value(qv::base::json::Object{{"index", std::uint64_t{tab}}}));
            std::vector<vela::Hsla> drawn = drawn_panes();
            ASSERT_FALSE(drawn.empty()) << "tab " << tab;
            for (const vela::Hsla& pane : drawn)
                EXPECT_TRUE(pane == background) << "tab " << tab;
        }
    }
    // Whether the overlay's own colours are the dark ones.
    bool overlay_is_dark() {
        bool dark = false;
        t.update([&](vela::App& cx) { dark = vela::kit::is_dark(cx); });
        return dark;
    }
    void summon() {
        auto shown = ask(proto::Request::Summon{});
        ASSERT_TRUE(shown.ok) << shown.error.value_or("");
    }
    void hide() {
        auto hidden = ask(proto::Request::Overlay{proto::OverlayOp::hide});
        ASSERT_TRUE(hidden.ok) << hidden.error.value_or("");
        t.run_until_idle();
    }

    qv::testing::TempDir tmp;
    qv::config::Dirs dirs;
    qv::config::Settings settings;
    AppSender commands;
    bool launched = false;
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
};

TEST_F(ProgramTerminals, TheirColoursFollowTheThemeInEveryPaneOpenOrNew) {
    settings.terminal.palette = qv::config::TerminalPalette::follow_theme;
    settings.appearance.theme = qv::config::Theme::light;
    launch();
    summon();
    while (tab_count() < 2)
        debug("new-tab");
    expect_every_pane(light_background, "light at the start");

    // The theme changed in the settings reaches the open panes, and the new ones.
    settings.appearance.theme = qv::config::Theme::dark;
    change_settings();
    expect_every_pane(dark_background, "after the settings chose dark");
    debug("new-tab");
    EXPECT_EQ(tab_count(), 3u);
    std::vector<vela::Hsla> drawn = drawn_panes();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_TRUE(drawn[0] == dark_background) << "the pane opened after the change";

    settings.appearance.theme = qv::config::Theme::light;
    change_settings();
    expect_every_pane(light_background, "after the settings chose light again");

    // Following the system: an overlay built while it does takes the system's light or
    // dark, as its panes do.
    settings.appearance.theme = qv::config::Theme::system;
    change_settings();
    hide();
    summon();
    expect_every_pane(light_background, "the system light");
    t.set_system_appearance(vela::WindowAppearance::dark);
    expect_every_pane(dark_background, "the system turned dark");
    t.set_system_appearance(vela::WindowAppearance::light);
    expect_every_pane(light_background, "the system turned light again");
    // A change while no overlay is open: the next one takes it.
    hide();
    t.set_system_appearance(vela::WindowAppearance::dark);
    summon();
    expect_every_pane(dark_background, "the system turned dark while the overlay was hidden");

    // A theme chosen in the settings holds against the system's later changes, in the
    // overlay as in its panes; following the system again takes it at once.
    settings.appearance.theme = qv::config::Theme::dark;
    change_settings();
    t.set_system_appearance(vela::WindowAppearance::light);
    expect_every_pane(dark_background, "the settings chose dark, then the system turned light");
    EXPECT_TRUE(overlay_is_dark());
    settings.appearance.theme = qv::config::Theme::system;
    change_settings();
    expect_every_pane(light_background, "following the system again");
    EXPECT_FALSE(overlay_is_dark());
    // An overlay built while the theme was chosen follows the system once the theme does.
    hide();
    settings.appearance.theme = qv::config::Theme::light;
    change_settings();
    summon();
    settings.appearance.theme = qv::config::Theme::system;
    change_settings();
    t.set_system_appearance(vela::WindowAppearance::dark);
    expect_every_pane(dark_background, "the system turned dark under an overlay built while light was chosen");
    EXPECT_TRUE(overlay_is_dark());
    t.set_system_appearance(vela::WindowAppearance::light);
    expect_every_pane(light_background, "and light again");

    // A palette of its own holds whatever the theme.
    settings.terminal.palette = qv::config::TerminalPalette::light;
    change_settings();
    t.set_system_appearance(vela::WindowAppearance::dark);
    expect_every_pane(light_background, "the light palette while the system is dark");
}

TEST_F(ProgramTerminals, AFirstInputThatWasNotTypedReachesTheNotifications) {
    // A program that never shows what the first input waits for, with the shortest time-out.
    qv::config::Profile waiting;
    waiting.name = "waiting";
    waiting.argv = {"/bin/sh", "-c", "sleep 30"};
    waiting.initial_input = qv::config::InitialInput{"hello there", true, {"never shown"}, 50, 1};
    settings.profiles.push_back(waiting);
    launch();
    qv::base::capture_logs()->take();
    auto opened = ask(proto::Request::TabOpen{std::string("waiting")});
    ASSERT_TRUE(opened.ok) << opened.error.value_or("");

    const std::string shown =
        "no notification shown (no tray): A tab's first input was not typed: The program in the tab never "
        "showed the screen that hello there waits for, so nothing was typed. Type it in the tab yourself "
        "when you are ready.";
    bool notified = false;
    std::vector<std::string> seen;
    EXPECT_TRUE(t.run_until(
        [&] {
            for (const auto& record : qv::base::capture_logs()->take()) {
                if (record.target != "qv_shell::notify") continue;
                seen.push_back(record.message);
                notified |= record.message == shown;
            }
            return notified;
        },
        5s))
        << ::testing::PrintToString(seen);
}

// A pane whose program still prints when it closes (a build, `tail -f`, a spinner) is gone
// before its output ends: its session's threads end all the same, so opening and closing
// such tabs leaves the process with the threads it had.
TEST_F(ProgramTerminals, TabsClosedWhileTheirProgramsPrintLeaveNoThreadBehind) {
    qv::config::Profile printer;
    printer.name = "printer";
    printer.argv = {"/bin/sh", "-c", "while :; do echo printing; done"};
    settings.profiles.push_back(printer);
    launch();
    summon();
    ASSERT_EQ(tab_count(), 1u);
    // The shell tab of the summon has all five of its session's threads running (writer,
    // reader, parser, wait and pty-sync) before the count.
    std::size_t before = 0;
    EXPECT_TRUE(t.run_until(
        [&] {
            const std::vector<std::string> names = thread_names();
            before = names.size();
            return std::count_if(names.begin(), names.end(),
                                 [](const std::string& name) { return name.starts_with("pty-"); }) == 5;
        },
        10s));

    for (int i = 0; i < 10; ++i) {
        auto opened = ask(proto::Request::TabOpen{std::string("printer")});
        ASSERT_TRUE(opened.ok) << opened.error.value_or("");
        const std::uint64_t tab = opened.data.find("tab")->as_u64().value_or(0);
        ASSERT_TRUE(t.run_until(
            [&] {
                auto read = ask(proto::Request::TabRead{tab, std::nullopt});
                const Value* text = read.data.find("text");
                return text && text->as_string() && text->as_string()->find("printing") != std::string::npos;
            },
            10s))
            << "tab " << i;
        debug("close-pane");
        ASSERT_EQ(tab_count(), 1u);
    }
    std::vector<std::string> after;
    EXPECT_TRUE(t.run_until(
        [&] {
            after = thread_names();
            return after.size() <= before;
        },
        10s))
        << before << " threads before, after: " << ::testing::PrintToString(after);
}

}  // namespace
}  // namespace program_terminals_test
