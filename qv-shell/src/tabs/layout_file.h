#pragma once
// layout.json: the overlay's tabs kept between runs. For each tab it holds the shape of
// its pane tree and the profile each pane was started with, and which tab was active;
// nothing else (no ids, titles, focus, sizes or terminal contents), so a restore starts
// every profile afresh.
//
// The file is state the program rebuilds: one that cannot be read or fails a check is
// ignored whole and replaced by the next save, neither moved aside nor logged.
//
// This header brings in the JSON record code; include it where the file is saved or
// restored, not in the headers of the tabs.

#include "qv-base/result.h"
#include "qv-proto/layout.h"
#include "tabs/pane_tree.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <ranges>

namespace qv::os {
struct ReadRetry;
}

namespace qv::shell {

// The file's record of one tree, node by node: a pane becomes its profile, a split its
// axis and its children in their order. Ids and everything else of a pane stay out.
template <PaneLeaf P>
proto::SavedNode saved_node_from_pane(const PaneNode<P>& node) {
    if (const P* pane = node.pane()) return proto::SavedPane{std::string(std::string_view(pane->profile))};
    const auto& split = *node.split();
    proto::SavedSplit saved{split.axis, {}};
    saved.children.reserve(split.children.size());
    for (const auto& child : split.children)
        saved.children.push_back(saved_node_from_pane(child));
    return saved;
}

// The record of the tabs (each with its tree as `root`), in their order, with version 1
// and the index of the active tab.
template <std::ranges::input_range Tabs>
proto::SavedLayout saved_layout_from_tabs(const Tabs& tabs, std::uint64_t active) {
    proto::SavedLayout layout{1, active, {}};
    for (const auto& tab : tabs)
        layout.tabs.push_back(proto::SavedTab{saved_node_from_pane(tab.root)});
    return layout;
}

// Writes the record in its pretty form: the folder and any missing folders above it are
// created, the text goes to ".layout.json.tmp" beside the file, which is then renamed
// over it, so a failure at any step leaves the old file as it was. A path without a
// folder fails with "no parent"; other failures carry the system's text.
base::Status save_layout(const proto::SavedLayout& layout, const std::filesystem::path& path);

// The record when the file exists, is UTF-8, reads as a layout, has version 1 and 1 to
// 16 tabs of 1 to 16 panes each; "active" is lowered to the last tab. Else none. A read
// that fails (another program holds the file) is tried again for a short while first
// (os::ReadRetry's patience, or the one given), since the next save replaces the file.
std::optional<proto::SavedLayout> load_layout(const std::filesystem::path& path);
std::optional<proto::SavedLayout> load_layout(const std::filesystem::path& path, const os::ReadRetry& retry);

// The number of panes in a saved tree: 1 for a pane, the sum over a split's children
// (0 for a split without children).
std::uint64_t count_saved_panes(const proto::SavedNode& node);

}  // namespace qv::shell
