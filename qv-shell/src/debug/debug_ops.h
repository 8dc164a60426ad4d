#pragma once
// The debug commands' operations on the overlay's tabs and panes, each run once per
// request inside an update of the Hub, which is reached through the operations these need
// of it. The one on the history window lives with that window.

#include "history/history_debug.h"
#include "qv-proto/enums.h"

#include <cstdint>
#include <optional>
#include <string>

namespace qv::shell {

// What the debug operations need of the Hub of the overlay's tabs.
class DebugHub {
  public:
    virtual ~DebugHub() = default;
    // Brings the saved tabs back on its first call in a run; later calls do nothing.
    virtual void restore_layout() = 0;
    // A refused tab leaves only the Hub's own warning.
    virtual void open_tab_logged(std::optional<std::string> profile) = 0;
    // Nothing without a tab or when the active tab is full.
    virtual void split_pane_with_profile(proto::Axis axis) = 0;
    virtual std::size_t tab_count() = 0;
    virtual std::size_t active_tab() = 0;
    virtual void set_active_tab(std::size_t index) = 0;
    // The focused pane of the active tab (there is one while the index is in range).
    virtual std::uint64_t focused_pane_of_active_tab() = 0;
    virtual void close_pane(std::uint64_t pane) = 0;
    virtual void save_hub_layout() = 0;
    virtual void sync_agent_desk() = 0;
    virtual void emit_changed() = 0;
    virtual void notify() = 0;
};

void debug_open_tab(DebugHub& hub, std::optional<std::string> profile);
void debug_split_pane(DebugHub& hub, proto::Axis axis);
void debug_close_focused_pane(DebugHub& hub);
// Another tab in range becomes the active one, saved, told to the agents and shown.
void debug_select_tab(DebugHub& hub, std::uint64_t index);
void debug_restore_layout(DebugHub& hub);

}  // namespace qv::shell
