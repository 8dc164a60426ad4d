#pragma once
// The overlay's window: its root view among the window views, its key bindings, and the
// terminal keys of the panes it holds.

#include "qv-proto/gate.h"
#include "windows/window_views.h"

#include <functional>
#include <memory>

namespace qv::shell {
class AgentDesk;
}

namespace qv::shell::ui::overlay {

// The desk of the run once it is made (none before, or in a build without one).
using DeskSource = std::function<std::shared_ptr<AgentDesk>()>;

// Wraps the next table: the overlay's view is made here, every other kind goes on. The
// agent questions come from the desk's agent gate; without a desk source, or while the
// desk has no gate, the next table answers them.
std::shared_ptr<WindowViews> overlay_window_views(std::shared_ptr<WindowViews> rest, DeskSource desk = {});

// The questions of a gate snapshot: the highest id among those waiting, and whether any waits.
AgentQuestions agent_questions_of(const proto::AgentSnapshot& snapshot);

}  // namespace qv::shell::ui::overlay
