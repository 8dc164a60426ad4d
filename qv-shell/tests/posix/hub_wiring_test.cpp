// The Hub as the window side makes it on the framework's headless test app: once per run,
// with the chosen terminal font and the kit's colours, and its request to hide the overlay
// coming back to the Shell as a command.

#include "../vela_host_fixture.h"
#include "qv-testing/testing.h"
#include "tabs/hub.h"
#include "vela/kit/theme.h"

#include <gtest/gtest.h>

namespace hub_wiring_test {
namespace {

using namespace vela_host_fixture;
using qv::shell::Hub;

struct HubWiring : ::testing::Test {
    HubWiring() {
        h.shell->dirs = qv::config::Dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        h.shell->settings.terminal.shell = "/bin/sh";
    }
    ~HubWiring() override {
        // As the quit step does it: inside an update of the app.
        h.t.update([&](vela::App&) { h.side->close_all_terminals(); });
    }
    const Hub& hub_state() { return h.side->ensure_hub().hub()->read(h.t.app()); }
    template <class F>
    decltype(auto) with_hub(F&& f) {
        const vela::Entity<Hub>& hub = *h.side->ensure_hub().hub();
        return hub.update(h.t.app(), [&](Hub& state, vela::Context<Hub>& cx) { return f(state, cx); });
    }

    qv::testing::TempDir tmp;
    std::shared_ptr<std::vector<std::string>> calls = std::make_shared<std::vector<std::string>>();
    Harness h{fake_views(calls)};
};

TEST_F(HubWiring, TheHubIsMadeOnceWithTheChosenFontAndTheKitsColours) {
    h.shell->settings.terminal.font_family = "No Such Mono";
    // The settings' theme follows the system, which is light here; the Hub takes the kit's
    // answer, not a guess from the setting.
    ASSERT_EQ(h.shell->settings.appearance.theme, qv::config::Theme::system);
    qv::shell::ShellTerminals* first = &h.side->ensure_hub();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->hub(), nullptr);
    EXPECT_TRUE(h.side->ui_ready());
    EXPECT_EQ(*calls, (std::vector<std::string>{"terminal keys", "overlay keys"}));
    // The headless text system lists no family: the theme's monospace family is used.
    const std::string theme_mono = vela::kit::Theme::global(h.t.app()).mono_font_family;
    EXPECT_EQ(h.logged("qv_shell"), std::vector<std::string>{"terminal font: " + theme_mono});
    EXPECT_FALSE(vela::kit::is_dark(h.t.app()));
    EXPECT_FALSE(hub_state().dark());
    EXPECT_EQ(hub_state().settings().terminal.font_family, "No Such Mono");
    EXPECT_EQ(hub_state().font_family(), theme_mono);

    // A second call: the same Hub, nothing logged, the UI not prepared again.
    const vela::Entity<Hub> entity = *first->hub();
    qv::shell::ShellTerminals* second = &h.side->ensure_hub();
    EXPECT_EQ(second, first);
    EXPECT_TRUE(*second->hub() == entity);
    EXPECT_TRUE(h.logged("qv_shell").empty());
    EXPECT_EQ(calls->size(), 2u);

    // The overlay's build finds the same Hub.
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    EXPECT_TRUE(*h.side->ensure_hub().hub() == entity);
    for (const std::string& line : h.logged("qv_shell"))
        EXPECT_FALSE(line.starts_with("terminal font: ")) << line;
}

TEST_F(HubWiring, ClosingTheLastTabHidesTheOverlayThroughTheCommandLoop) {
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    auto opened = with_hub([](Hub& hub, vela::Context<Hub>& cx) { return hub.open_tab(std::nullopt, cx); });
    ASSERT_TRUE(opened) << opened.error().message;
    h.settle();
    EXPECT_TRUE(h.side->overlay_slot().has_value());  // a new tab hides nothing

    with_hub([](Hub& hub, vela::Context<Hub>& cx) { hub.close_tab(0, cx); });
    // The hide is a command: it waits for the command loop.
    EXPECT_TRUE(h.side->overlay_slot().has_value());
    h.settle();
    EXPECT_FALSE(h.side->overlay_slot().has_value());
    EXPECT_EQ(hub_state().tabs().size(), 1u);  // the Hub keeps one fresh tab
}

TEST_F(HubWiring, TheStatusCountsTabsAndPanesFromTheHub) {
    EXPECT_EQ(h.side->terminal_counts().tabs, 0u);  // no Hub yet: none made for a count
    EXPECT_EQ(h.side->ensure_hub().hub()->read(h.t.app()).tabs().size(), 0u);
    auto opened = with_hub([](Hub& hub, vela::Context<Hub>& cx) { return hub.open_tab(std::nullopt, cx); });
    ASSERT_TRUE(opened) << opened.error().message;
    with_hub(
        [](Hub& hub, vela::Context<Hub>& cx) { hub.split_pane_with_profile(qv::proto::Axis::vertical, cx); });
    ASSERT_TRUE(with_hub([](Hub& hub, vela::Context<Hub>& cx) { return hub.open_tab(std::nullopt, cx); }));
    h.settle();
    const qv::shell::TerminalCounts counts = h.side->terminal_counts();
    EXPECT_EQ(counts.tabs, 2u);
    EXPECT_EQ(counts.panes, 3u);
}

}  // namespace
}  // namespace hub_wiring_test
