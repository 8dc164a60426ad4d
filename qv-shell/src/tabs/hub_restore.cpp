// Rebuilding the Hub's tabs from layout.json, once per run.
#include "tabs/hub.h"
#include "tabs/layout_file.h"

#include <algorithm>

namespace qv::shell {

// The flag is set before anything is loaded, so a missing layout or a failed start is not tried
// again by later requests. Observers are notified once, after all tabs are in place.
void Hub::restore_layout(vela::Context<Hub>& cx) {
    if (restored_) return;
    restored_ = true;
    if (auto saved = load_layout(layout_path_)) {
        for (const proto::SavedTab& saved_tab : saved->tabs) {
            if (tabs_.size() >= max_tabs) break;
            // The id is taken before the tree is built because each pane is started with its tab's
            // id. A tab in which no pane starts is skipped, and its id stays unused.
            const std::uint64_t id = next_id();
            std::optional<std::uint64_t> first_pane;
            auto root = build_tab_from_saved(saved_tab.root, id, first_pane, cx);
            if (!root) continue;
            Tab tab;
            tab.root = std::move(*root);
            tab.id = id;
            tab.focus = first_pane.value_or(0);
            tabs_.push_back(std::move(tab));
        }
        // Skipped tabs can leave the saved index past the end: 5 with three tabs left becomes 2.
        active_ = tabs_.empty() ? 0 : std::min<std::size_t>(saved->active, tabs_.size() - 1);
    }
    if (tabs_.empty()) (void)open_tab_logged(std::nullopt, cx);
    sync_agent_desk(cx);
    cx.notify();
}

// Walks the saved tree depth first, starting each pane on the way. `first_pane` is shared by the
// whole recursion, so it keeps the first leaf that started, which restore_layout then focuses.
std::optional<HubNode> Hub::build_tab_from_saved(const proto::SavedNode& node, std::uint64_t tab,
                                                 std::optional<std::uint64_t>& first_pane,
                                                 vela::Context<Hub>& cx) {
    if (const auto* saved_pane = std::get_if<proto::SavedPane>(&node)) {
        auto pane = start_pane_or_shell(saved_pane->profile, tab, cx);
        if (!pane) return std::nullopt;
        if (!first_pane) first_pane = pane->id;
        return HubNode(std::move(*pane));
    }
    const auto& saved_split = std::get<proto::SavedSplit>(node);
    std::vector<HubNode> kept;
    for (const proto::SavedNode& child : saved_split.children) {
        if (auto built = build_tab_from_saved(child, tab, first_pane, cx)) kept.push_back(std::move(*built));
    }
    if (kept.empty()) return std::nullopt;
    // A split needs at least two children, so a lone survivor takes the split's place in the
    // parent.
    if (kept.size() == 1) return std::move(kept.front());
    PaneSplit<Pane> split;
    split.children = std::move(kept);
    split.axis = saved_split.axis;
    split.id = next_id();
    return HubNode(std::move(split));
}

}  // namespace qv::shell
