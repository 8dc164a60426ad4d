#pragma once
// The overlay's two drop-down menus: the agent's autonomy mode and a new tab with a
// profile. Each is built afresh when it opens, from what the overlay read at its render.

#include "tabs/hub.h"
#include "vela/kit/top_layer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::agents {
class Broker;
}

namespace qv::shell::ui::overlay {

struct AgentModeMenuInput {
    // The focused pane's session, which a trusted window is limited to; none: every session.
    std::optional<std::string> session;
    std::shared_ptr<agents::Broker> broker;
    std::uint32_t trusted_minutes = 10;
    bool estop = false;
};

struct NewTabMenuInput {
    // (profile name, label) in the Hub's order.
    std::vector<std::pair<std::string, std::string>> entries;
    vela::WeakEntity<Hub> hub;
};

// "Resume the agent" while the stop holds, then Watch, Ask and three trusted windows (the
// setting's minutes, 30 and 60, never merged).
std::vector<vela::kit::MenuItem>& agent_mode_menu(std::vector<vela::kit::MenuItem>& menu,
                                                  const AgentModeMenuInput& input);
// One item per profile entry; choosing it opens a tab with that profile.
std::vector<vela::kit::MenuItem>& new_tab_menu(std::vector<vela::kit::MenuItem>& menu,
                                               const NewTabMenuInput& input);

}  // namespace qv::shell::ui::overlay
