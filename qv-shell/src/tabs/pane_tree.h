#pragma once
// The shape of one overlay tab: a tree whose leaves are panes (one terminal each) and
// whose splits lay their children out side by side (horizontal) or stacked (vertical),
// the first child on the left or on top. A split's children are in on-screen order,
// which is also the order panes are listed and saved in.
//
// The operations only rearrange the tree: they start and stop no terminal, save
// nothing, draw nothing and keep no focus. "Not found" comes back through the result
// alone (false, none, or no change).
//
// The tree is generic over its leaf: any movable record with a pane id (`id`) and the
// name of the profile it was started with (`profile`). The tree reads the id; the
// layout writer reads the profile; everything else travels with the leaf untouched.
// Leaves are owned by value and moved, never copied, so a moved-from leaf must hold
// nothing worth releasing.
//
// Every user of a tab includes this header, so it stays with the standard library.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::proto {
// Defined with its texts in qv-proto/enums.h, which brings the JSON record code along;
// the tree only stores and compares axes.
enum class Axis : std::uint8_t;
}  // namespace qv::proto

namespace qv::shell {

template <class P>
concept PaneLeaf = std::movable<P> && requires(const P& pane) {
    { pane.id } -> std::convertible_to<std::uint64_t>;
    { pane.profile } -> std::convertible_to<std::string_view>;
};

// Hands out the id of a new split; called only when a split is made.
template <class F>
concept SplitIdSource = std::invocable<F&> && std::convertible_to<std::invoke_result_t<F&>, std::uint64_t>;

template <PaneLeaf P>
struct PaneNode;

template <PaneLeaf P>
struct PaneSplit {
    std::vector<PaneNode<P>> children;
    std::uint64_t id = 0;  // names the split for the overlay's per-split view state
    proto::Axis axis{};
};

// A pane leaf or a split.
template <PaneLeaf P>
struct PaneNode : std::variant<P, PaneSplit<P>> {
    using Leaf = P;
    using Split = PaneSplit<P>;
    using std::variant<P, PaneSplit<P>>::variant;

    P* pane() { return std::get_if<P>(this); }
    const P* pane() const { return std::get_if<P>(this); }
    Split* split() { return std::get_if<Split>(this); }
    const Split* split() const { return std::get_if<Split>(this); }
};

namespace pane_tree_detail {

template <class P>
P take(std::optional<P>& slot) {
    P pane = std::move(*slot);
    slot.reset();
    return pane;
}

// One walk for the const and the mutable tree: Node is PaneNode<P> or const PaneNode<P>,
// Out is P* or const P*.
template <class Node, class Out>
void collect(Node& node, std::vector<Out>& out) {
    if (auto* pane = node.pane()) {
        out.push_back(pane);
        return;
    }
    for (auto& child : node.split()->children)
        collect(child, out);
}

template <class Node>
auto* find(Node& node, std::uint64_t id) {
    using Out = decltype(node.pane());
    if (Out pane = node.pane()) return pane->id == id ? pane : nullptr;
    for (auto& child : node.split()->children) {
        if (Out found = find(child, id)) return found;
    }
    return Out{};
}

}  // namespace pane_tree_detail

// The number of pane leaves: 1 for a leaf, 0 for a split without children.
template <PaneLeaf P>
std::size_t count_panes(const PaneNode<P>& node) {
    if (node.pane()) return 1;
    std::size_t count = 0;
    for (const auto& child : node.split()->children)
        count += count_panes(child);
    return count;
}

// The pane with that id, or null. A split's own id is never compared.
template <PaneLeaf P>
P* find_pane(PaneNode<P>& node, std::uint64_t id) {
    return pane_tree_detail::find(node, id);
}
template <PaneLeaf P>
const P* find_pane(const PaneNode<P>& node, std::uint64_t id) {
    return pane_tree_detail::find(node, id);
}

// Every pane, depth first, each split's children in their order.
template <PaneLeaf P>
std::vector<P*> panes_in_order(PaneNode<P>& node) {
    std::vector<P*> out;
    pane_tree_detail::collect(node, out);
    return out;
}
template <PaneLeaf P>
std::vector<const P*> panes_in_order(const PaneNode<P>& node) {
    std::vector<const P*> out;
    pane_tree_detail::collect(node, out);
    return out;
}

// Puts the pane in the slot right after the target pane along the axis: as a sibling
// when the target's split already runs along it (no split id is taken), else in a new
// two-child split [target, new] in the target's place, whose id comes from
// next_split_id. False when the target is nowhere in the tree or the slot is empty;
// then nothing changes and the new pane stays in the slot.
template <PaneLeaf P, SplitIdSource F>
bool split_pane(PaneNode<P>& node, std::uint64_t target, proto::Axis axis, std::optional<P>& slot,
                F&& next_split_id) {
    if (P* pane = node.pane()) {
        if (pane->id != target || !slot) return false;
        PaneSplit<P> split;
        split.id = static_cast<std::uint64_t>(next_split_id());
        split.axis = axis;
        split.children.reserve(2);
        split.children.emplace_back(std::move(*pane));
        split.children.emplace_back(pane_tree_detail::take(slot));
        node.template emplace<PaneSplit<P>>(std::move(split));
        return true;
    }
    auto& split = *node.split();
    if (split.axis == axis) {
        for (std::size_t i = 0; i < split.children.size(); ++i) {
            const P* child = split.children[i].pane();
            if (!child || child->id != target) continue;
            if (!slot) return false;
            split.children.emplace(split.children.begin() + static_cast<std::ptrdiff_t>(i + 1),
                                   pane_tree_detail::take(slot));
            return true;
        }
    }
    for (auto& child : split.children) {
        if (split_pane(child, target, axis, slot, next_split_id)) return true;
    }
    return false;
}

// Takes the pane out of the tree and hands it to the caller. A split left with a single
// child is replaced by that child (its id is dropped), which can put a split directly
// inside one of the same axis; it stays so. A leaf never removes itself: for a tree that
// is one pane the result is none, also for that pane's own id.
template <PaneLeaf P>
std::optional<P> remove_pane(PaneNode<P>& node, std::uint64_t id) {
    auto* split = node.split();
    if (!split) return std::nullopt;
    auto& children = split->children;
    for (auto it = children.begin(); it != children.end(); ++it) {
        P* pane = it->pane();
        if (!pane || pane->id != id) continue;
        std::optional<P> removed(std::move(*pane));
        children.erase(it);
        if (children.size() == 1) {
            PaneNode<P> only = std::move(children.front());
            node = std::move(only);
        }
        return removed;
    }
    for (auto& child : children) {
        if (auto removed = remove_pane(child, id)) return removed;
    }
    return std::nullopt;
}

// Moves the pane in the slot into the place of the first pane with that id, dropping
// the pane it replaces; the whole tree is visited, later matches find the slot empty.
// Nothing changes when the id is absent or the slot is empty.
template <PaneLeaf P>
void replace_pane(PaneNode<P>& node, std::uint64_t id, std::optional<P>& slot) {
    if (P* pane = node.pane()) {
        // emplace ends the old pane before the new one takes its place.
        if (pane->id == id && slot) node.template emplace<P>(pane_tree_detail::take(slot));
        return;
    }
    for (auto& child : node.split()->children)
        replace_pane(child, id, slot);
}

}  // namespace qv::shell
