// The overlay's agent-mode and new-tab menus, chosen inside a headless window.
#include "overlay/overlay_menus.h"

#include "../../vela/kit/tests/kit_support.h"
#include "qv-agents/broker.h"

#include <gtest/gtest.h>

#include <atomic>

namespace overlay_menus_test {

using namespace qv;
using namespace qv::shell::ui::overlay;
using namespace std::chrono_literals;

// Builds the agent-mode menu over a real broker whose clock stands still, runs the chosen items'
// handlers inside a headless window, and reads the effect back from the broker's snapshot. The
// fixture opens its page first, because a handler needs a window and an app to run in. Every menu
// gets the fixture's one broker, so a choice and the snapshot read after it concern the same
// state. The new-tab menu is checked only for its empty case.
class StillClock final : public agents::Clock {
  public:
    // Because no time passes, a grant of 600 seconds still has exactly 600 left when the snapshot
    // is read, and the tests can compare for equality.
    agents::Instant now() const override { return agents::Instant(1'000'000'000'000); }
};

struct OverlayMenus : ::testing::Test {
    OverlayMenus() {
        page = vela::kit::testing::open_page(t, [](vela::Window&, vela::Context<vela::kit::testing::Page>&) {
            return vela::AnyElement(vela::div());
        });
    }
    std::vector<vela::kit::MenuItem> agent_menu(AgentModeMenuInput input) {
        // Replaces whatever broker the caller gave, which is why the tests pass nullptr in that
        // place.
        input.broker = broker;
        std::vector<vela::kit::MenuItem> menu;
        return agent_mode_menu(menu, input);
    }
    static std::vector<std::string> labels(const std::vector<vela::kit::MenuItem>& menu) {
        std::vector<std::string> out;
        for (const auto& item : menu)
            out.push_back(item.label);
        return out;
    }
    void choose(vela::kit::MenuItem& item) {
        vela::kit::testing::in_window(t, page->window,
                                      [&](vela::Window& w, vela::App& cx) { item.handler(w, cx); });
    }

    // Declared before page, so the app is destroyed after the page opened in it.
    vela::TestApp t;
    std::optional<vela::kit::OpenedWindow<vela::kit::testing::Page>> page;
    std::shared_ptr<agents::Broker> broker = agents::new_broker_with_clock(
        proto::AgentMode::ask, 10s, std::nullopt, [] {}, std::make_shared<StillClock>());
};

TEST_F(OverlayMenus, FiveItemsWithoutTheStopAndSixWithIt) {
    const std::vector<std::string> five = {
        "Watch: it may only look", "Ask: each action needs a yes (default)",
        "Trusted for 10 min, this tab's task", "Trusted for 30 min, this tab's task",
        "Trusted for 60 min, this tab's task"};
    EXPECT_EQ(labels(agent_menu({std::nullopt, nullptr, 10, false})), five);
    std::vector<std::string> six = five;
    // The resume entry goes in front and moves the others down by one: Ask is item 1 without it
    // and item 2 with it.
    six.insert(six.begin(), "Resume the agent");
    EXPECT_EQ(labels(agent_menu({std::nullopt, nullptr, 10, true})), six);
    // The setting's own entry is never merged with 30 or 60.
    EXPECT_EQ(labels(agent_menu({std::nullopt, nullptr, 30, false}))[2],
              "Trusted for 30 min, this tab's task");
    // Item 2 is the setting's entry and item 3 the fixed 30 minutes, so a setting of 30 shows the
    // same label twice.
    EXPECT_EQ(labels(agent_menu({std::nullopt, nullptr, 30, false}))[3],
              "Trusted for 30 min, this tab's task");
}

TEST_F(OverlayMenus, TrustedItemsGrantTheirMinutesForTheSession) {
    struct Case {
        std::size_t item;
        std::uint32_t setting;
        std::optional<std::string> session;
        std::string label;
        std::uint64_t secs;
    };
    const Case cases[] = {
        {2, 10, "claude-3", "Trusted for 10 min, this tab's task", 600},
        {3, 10, "claude-3", "Trusted for 30 min, this tab's task", 1800},
        {4, 10, "claude-3", "Trusted for 60 min, this tab's task", 3600},
        {2, 10, std::nullopt, "Trusted for 10 min, this tab's task", 600},
        {4, 10, std::nullopt, "Trusted for 60 min, this tab's task", 3600},
        // Above two hours the label keeps the setting while the gate grants its longest window.
        {2, 200, "claude-3", "Trusted for 200 min, this tab's task", 7200},
    };
    for (const auto& c : cases) {
        // Back to ask before each case, so a handler that did nothing fails the mode check instead
        // of passing on the previous case's grant.
        broker->set_agent_mode(proto::AgentMode::ask);
        auto menu = agent_menu({c.session, nullptr, c.setting, false});
        EXPECT_EQ(menu[c.item].label, c.label) << c.item;
        choose(menu[c.item]);
        proto::AgentSnapshot snapshot = broker->agent_snapshot();
        EXPECT_EQ(snapshot.mode, proto::AgentMode::trusted) << c.item;
        EXPECT_EQ(snapshot.trusted_secs_left, std::optional<std::uint64_t>(c.secs)) << c.item;
        // No session: the window covers every session.
        EXPECT_EQ(snapshot.trusted_session, c.session) << c.item;
    }
}

TEST_F(OverlayMenus, WatchAskAndResume) {
    broker->emergency_stop();
    auto menu = agent_menu({"s", nullptr, 10, true});
    // With the resume entry at 0, item 1 is Watch. Choosing a mode leaves the emergency stop on;
    // it ends only when the resume entry is chosen below.
    choose(menu[1]);
    EXPECT_EQ(broker->agent_snapshot().mode, proto::AgentMode::watch);
    EXPECT_TRUE(broker->agent_snapshot().estop);
    choose(menu[0]);
    EXPECT_FALSE(broker->agent_snapshot().estop);
    choose(menu[2]);
    EXPECT_EQ(broker->agent_snapshot().mode, proto::AgentMode::ask);
}

TEST_F(OverlayMenus, NoProfilesGiveAnEmptyNewTabMenu) {
    std::vector<vela::kit::MenuItem> menu;
    EXPECT_TRUE(new_tab_menu(menu, NewTabMenuInput{}).empty());
}

}  // namespace overlay_menus_test
