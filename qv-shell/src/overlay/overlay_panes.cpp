// The overlay's pane area: the active tab's pane tree copied out of the Hub, then drawn as
// bordered terminal boxes inside resizable panel groups.

#include "overlay/overlay_view.h"
#include "qv-base/log.h"
#include "vela/kit/theme.h"

#include <cstdlib>

namespace qv::shell::ui::overlay {

namespace {

// Draws a tab's pane tree in two steps, so that drawing needs no access to the Hub.
// prepare_pane_snapshot runs inside a Hub update, fetches the resize state of each split and
// copies the tree into a PaneSnapshot. render_pane_node and render_split_children then call each
// other down that copy to build the elements. A pane without a view, or a split without a state,
// aborts the process.
constexpr std::string_view overlay_panes_log_target = "qv_shell::ui::overlay";

// Appends the ids parent first, then child by child; a single pane adds nothing.
void collect_split_ids(const HubNode& node, std::vector<std::uint64_t>& out) {
    const auto* split = node.split();
    if (!split) return;
    out.push_back(split->id);
    for (const auto& child : split->children)
        collect_split_ids(child, out);
}

}  // namespace

PaneSnapshot build_pane_snapshot(const HubNode& node,
                                 const std::map<std::uint64_t, vela::kit::ResizeStateHandle>& states) {
    // A node is either a pane or a split, so once this test fails the split pointer below can be
    // used without a check.
    if (const Pane* pane = node.pane()) {
        if (!pane->view) {
            QV_LOG_ERROR(overlay_panes_log_target, "pane {} has no view", pane->id);
            std::abort();
        }
        return PaneSnapshot{PaneEntry{*pane->view, pane->id}};
    }
    const auto& split = *node.split();
    auto state = states.find(split.id);
    // The map must hold every split id of the tree; prepare_pane_snapshot ensures that by
    // collecting the ids from the same tab.
    if (state == states.end()) {
        QV_LOG_ERROR(overlay_panes_log_target, "no entry found for key");
        std::abort();
    }
    SplitEntry entry{{}, state->second, split.id, split.axis};
    for (const auto& child : split.children)
        entry.children.push_back(build_pane_snapshot(child, states));
    return PaneSnapshot{std::move(entry)};
}

PreparedPanes prepare_pane_snapshot(Hub& hub, std::size_t tab, vela::Context<Hub>&) {
    // at throws for an index outside the tab list, so the caller has to make sure that the tab
    // exists.
    const Tab& at = hub.tabs().at(tab);
    std::vector<std::uint64_t> ids;
    collect_split_ids(at.root, ids);
    std::map<std::uint64_t, vela::kit::ResizeStateHandle> states;
    for (std::uint64_t id : ids)
        states.emplace(id, hub.split_state(tab, id));
    // The tab is looked up again because split_state was called on a mutable Hub; the snapshot
    // does not lean on the reference taken before those calls.
    const Tab& fresh = hub.tabs().at(tab);
    return PreparedPanes{build_pane_snapshot(fresh.root, states), fresh.focus, count_panes(fresh.root) > 1};
}

vela::AnyElement render_pane_node(const PaneSnapshot& node, vela::Window& window, std::uint64_t focused,
                                  bool several, vela::App& cx) {
    if (const auto* pane = std::get_if<PaneEntry>(&node.node)) {
        // The border is there for every pane and merely transparent when not focused, so a change
        // of focus does not alter the terminal's size. A lone pane gets no highlight.
        const vela::Hsla border = pane->id == focused && several
                                      ? vela::kit::Theme::global(cx).primary.background
                                      : vela::Hsla{0, 0, 0, 0};
        return vela::div()
            .id(vela::ElementId("pane", pane->id))
            .size_full()
            .overflow_hidden()
            .border(vela::px(1))
            .border_color(border)
            .child(vela::AnyView(pane->view));
    }
    const auto& split = std::get<SplitEntry>(node.node);
    auto group = vela::kit::resizable_group(
        vela::ElementId("split", split.id),
        split.axis == proto::Axis::horizontal ? vela::kit::Axis::horizontal : vela::kit::Axis::vertical,
        split.state);
    // The panels are moved into the group one by one; child adds to the group in place, and build
    // then uses it up.
    for (auto& panel : render_split_children(split.children, window, focused, several, cx))
        std::move(group).child(std::move(panel));
    return vela::div().size_full().child(std::move(group).build(cx));
}

std::vector<vela::kit::ResizablePanel> render_split_children(const std::vector<PaneSnapshot>& children,
                                                             vela::Window& window, std::uint64_t focused,
                                                             bool several, vela::App& cx) {
    std::vector<vela::kit::ResizablePanel> panels;
    // Nested splits come back through render_pane_node, so the recursion ends at the panes.
    for (const auto& child : children)
        panels.push_back(vela::kit::resizable_panel().min_size(80).child(
            render_pane_node(child, window, focused, several, cx)));
    return panels;
}

}  // namespace qv::shell::ui::overlay
