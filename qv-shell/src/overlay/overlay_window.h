#pragma once
// The overlay's window: its factory for the window views, its key bindings, the terminal
// keys of the panes it holds, and the agent gate's notices and questions.

#include "qv-proto/gate.h"
#include "windows/window_views.h"

#include <functional>
#include <memory>

namespace qv::shell {
class AgentDesk;
}

namespace qv::shell::ui::overlay {

// The desk of the run once it is made (none before).
using DeskSource = std::function<std::shared_ptr<AgentDesk>()>;

// Fills the overlay's places in the table: its factory (the view over the request's
// terminals), the key bindings of its panes' terminals and of its own, the agent notices to
// its open view, and the agent questions from the desk's gate (none without a desk source,
// or while the desk has no gate).
void put_overlay_window(WindowViews& views, DeskSource desk = {});

// The questions of a gate snapshot: the highest id among those waiting, and whether any waits.
AgentQuestions agent_questions_of(const proto::AgentSnapshot& snapshot);

}  // namespace qv::shell::ui::overlay
