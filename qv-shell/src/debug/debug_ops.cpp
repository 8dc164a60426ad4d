// The debug commands' operations on the overlay's tabs and panes.

#include "debug/debug_ops.h"

namespace qv::shell {

void debug_open_tab(DebugHub& hub, std::optional<std::string> profile) {
    hub.restore_layout();  // on a fresh run the saved tabs come first
    hub.open_tab_logged(std::move(profile));
}

void debug_split_pane(DebugHub& hub, proto::Axis axis) {
    hub.restore_layout();
    hub.split_pane_with_profile(axis);
}

void debug_close_focused_pane(DebugHub& hub) {
    if (hub.active_tab() < hub.tab_count()) hub.close_pane(hub.focused_pane_of_active_tab());
}

void debug_select_tab(DebugHub& hub, std::uint64_t index) {
    if (index >= hub.tab_count() || index == hub.active_tab()) return;
    hub.set_active_tab(static_cast<std::size_t>(index));
    hub.save_hub_layout();
    hub.sync_agent_desk();
    hub.emit_changed();
    hub.notify();
}

void debug_restore_layout(DebugHub& hub) {
    hub.restore_layout();
}

}  // namespace qv::shell
