// The overlay's agent-mode and new-tab menus.

#include "overlay/overlay_menus.h"

#include "qv-agents/broker.h"
#include "qv-base/format.h"

#include <chrono>

namespace qv::shell::ui::overlay {

// Fills the two drop-down menus by appending items to the caller's vector and returning that same
// vector. Each item's handler holds its own copies of what it needs, because it runs long after
// the input is gone. The agent items call the broker without a test, so the caller must pass one;
// the tab items hold the Hub weakly and do nothing once it is gone.
std::vector<vela::kit::MenuItem>& agent_mode_menu(std::vector<vela::kit::MenuItem>& menu,
                                                  const AgentModeMenuInput& input) {
    using vela::kit::MenuItem;
    if (input.estop) {
        menu.push_back(MenuItem::action(
            "Resume the agent",
            [broker = input.broker](vela::Window&, vela::App&) { broker->resume_agents(); }));
    }
    menu.push_back(
        MenuItem::action("Watch: it may only look", [broker = input.broker](vela::Window&, vela::App&) {
            broker->set_agent_mode(proto::AgentMode::watch);
        }));
    menu.push_back(MenuItem::action("Ask: each action needs a yes (default)",
                                    [broker = input.broker](vela::Window&, vela::App&) {
                                        broker->set_agent_mode(proto::AgentMode::ask);
                                    }));
    // A setting of 10 gives 10, 30 and 60; a setting of 30 gives two items of 30.
    for (std::uint32_t minutes : {input.trusted_minutes, 30u, 60u}) {
        menu.push_back(MenuItem::action(
            base::format("Trusted for {} min, this tab's task", minutes),
            [broker = input.broker, session = input.session, minutes](vela::Window&, vela::App&) {
                // The minutes are widened before the multiplication, so a huge setting cannot wrap
                // in 32 bits. Ten minutes become 600 seconds.
                broker->set_agent_mode(proto::AgentMode::trusted,
                                       std::chrono::seconds(std::uint64_t{minutes} * 60), session);
            }));
    }
    return menu;
}

// The items keep the order of the entries, and no entries give an empty menu.
std::vector<vela::kit::MenuItem>& new_tab_menu(std::vector<vela::kit::MenuItem>& menu,
                                               const NewTabMenuInput& input) {
    for (const auto& [profile, label] : input.entries) {
        menu.push_back(
            vela::kit::MenuItem::action(label, [hub = input.hub, profile](vela::Window&, vela::App& cx) {
                (void)hub.update(cx, [&](Hub& h, vela::Context<Hub>& c) { h.open_tab_logged(profile, c); });
            }));
    }
    return menu;
}

}  // namespace qv::shell::ui::overlay
