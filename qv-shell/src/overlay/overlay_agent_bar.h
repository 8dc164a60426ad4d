#pragma once
// The overlay's agent controls (the KELDA line, the mode button with its menu, the stop or
// resume button) and the approval bar, built from what the agent gate says at a render.

#include "overlay/overlay_menus.h"
#include "overlay/overlay_text.h"
#include "overlay/overlay_view.h"
#include "qv-proto/gate.h"
#include "vela/kit/theme.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell::ui::overlay {

// What one render reads of the agent gate.
struct AgentRead {
    proto::AgentSnapshot snapshot;
    std::string kelda_line;
    AgentModeMenuInput menu;
    std::optional<ApprovalLines> approval;
};
AgentRead read_agent(const OverlayView& view, std::optional<std::string> session, vela::App& cx);

// The KELDA line, the agent-mode button and the stop or resume button, in that order.
std::vector<vela::AnyElement> render_agent_controls(const AgentRead& agent, const vela::kit::Theme& theme);
vela::AnyElement render_approval_bar(const ApprovalLines& lines, std::shared_ptr<agents::Broker> broker,
                                     const vela::kit::Theme& theme);

}  // namespace qv::shell::ui::overlay
