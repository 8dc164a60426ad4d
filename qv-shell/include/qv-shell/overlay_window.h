#pragma once
// The overlay's window: its root view among the window views, its key bindings, and the
// terminal keys of the panes it holds.

#include "qv-shell/vela_window_host.h"

#include <memory>

namespace qv::shell::ui::overlay {

// Wraps the next table: the overlay's view is made here, every other kind goes on.
std::shared_ptr<WindowViews> overlay_window_views(std::shared_ptr<WindowViews> rest);

}  // namespace qv::shell::ui::overlay
