// The layout engine: block and flex layout of a tree of boxes, with measured leaves.

#include "layout.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace vela::detail {

namespace {

float clamp_size(float value, std::optional<float> min, std::optional<float> max) {
    if (max && value > *max) value = *max;
    if (min && value < *min) value = *min;
    return std::max(value, 0.0f);
}

std::optional<float> clamp_optional(std::optional<float> value, std::optional<float> min,
                                    std::optional<float> max) {
    if (!value) return value;
    return clamp_size(*value, min, max);
}

[[gnu::always_inline]] inline AvailableSpace shrink(AvailableSpace space, float by) {
    if (!space.is_definite()) return space;
    return AvailableSpace::definite(std::max(0.0f, space.value - by));
}

std::optional<float> minus(std::optional<float> value, float by) {
    if (!value) return value;
    return std::max(0.0f, *value - by);
}

}  // namespace

struct LayoutEngine::Item {
    LayoutId id = 0;
    const LayoutStyle* style = nullptr;
    float margin_main_start = 0;
    float margin_main_end = 0;
    float margin_cross_start = 0;
    float margin_cross_end = 0;
    bool auto_main_start = false;
    bool auto_main_end = false;
    bool auto_cross_start = false;
    bool auto_cross_end = false;
    std::optional<float> size_main, size_cross;
    std::optional<float> min_main, max_main, min_cross, max_cross;
    // The cross size the item is measured with: its own, or the stretched one.
    std::optional<float> cross_hint;
    AlignItems align = AlignItems::stretch;
    float base = 0;
    float hypothetical = 0;
    float target = 0;
    float cross = 0;
    bool frozen = false;
    // Its style's flex factors.
    float grow = 0;
    float shrink = 1;
    std::optional<float> automatic_min;
    // A row's item with children measured for its base at max-content, without a known
    // width or height: its base is the width it answered there and `cross` the height
    // until size_flex_cross sets it (which may take it from there).
    bool max_content_known = false;

    float margins_main() const { return margin_main_start + margin_main_end; }
    float margins_cross() const { return margin_cross_start + margin_cross_end; }
    bool stretches() const {
        return align == AlignItems::stretch && !size_cross && !auto_cross_start && !auto_cross_end;
    }
};

struct LayoutEngine::FlexScratch {
    std::vector<Item> items;
    std::vector<LayoutId> absolute;
    std::vector<Line> lines;
    std::vector<float> clamped;
};

struct LayoutEngine::FlexPass {
    const LayoutStyle* style = nullptr;
    bool block = false;
    // The main axis is horizontal.
    bool row = false;
    Edges<float> pad{};
    Edges<float> border{};
    // Padding and border across and along.
    float pb_w = 0;
    float pb_h = 0;
    // Inside the padding and border.
    KnownSize inner_known{};
    AvailableSize inner_available{};
    std::optional<float> main_known;
    std::optional<float> cross_known;
    AvailableSpace main_available{};
    AvailableSpace cross_available{};
    float gap_main = 0;
    float gap_cross = 0;
};

namespace {

bool is_fraction(Length length) {
    return length.unit == Length::Unit::fraction;
}

bool is_none(Length l) {
    return l.value == 0 && (l.unit == Length::Unit::px || l.unit == Length::Unit::automatic);
}

// A length's unit and the bits of its value, for tests of several lengths at once.
unsigned unit_of(const Length& l) {
    return static_cast<unsigned>(l.unit);
}
std::uint32_t bits_of(const Length& l) {
    return std::bit_cast<std::uint32_t>(l.value);
}

static_assert(static_cast<unsigned>(Length::Unit::automatic) == 0 && static_cast<unsigned>(Length::Unit::px) == 1);

// Whether all four edges are none: 0 (or -0) px or automatic.
bool edges_none(const Edges<Length>& e) {
    const unsigned units = unit_of(e.top) | unit_of(e.right) | unit_of(e.bottom) | unit_of(e.left);
    const std::uint32_t values = bits_of(e.top) | bits_of(e.right) | bits_of(e.bottom) | bits_of(e.left);
    return (units & ~1u) == 0 && (values & 0x7FFFFFFFu) == 0;
}

// Whether the box has neither padding nor border, whatever it is laid out in.
[[gnu::always_inline]] inline bool no_box(const LayoutStyle& s) {
    return edges_none(s.padding) && edges_none(s.border_widths);
}

// Whether the box's width is its content's width exactly, or more: no padding or border
// on its left and right, and no maximum width.
[[gnu::always_inline]] inline bool width_is_content(const LayoutStyle& s) {
    // (Each test made: a box's facts are found without a branch to guess.)
    return is_none(s.padding.left) & is_none(s.padding.right) & is_none(s.border_widths.left) &
           is_none(s.border_widths.right) & (s.max_size.width.unit == Length::Unit::automatic);
}

// Whether the box as an item has no margins and leaves `size` (one of its sizes), its
// minimums, maximums, basis and insets automatic.
[[gnu::always_inline]] inline bool item_lengths_none(const LayoutStyle& s, const Length& size) {
    // Automatic is unit 0; a margin of none is 0 px (unit 1, value bits 0: -0 is kept as set).
    const unsigned own = unit_of(size) | unit_of(s.min_size.width) | unit_of(s.min_size.height) |
                         unit_of(s.max_size.width) | unit_of(s.max_size.height) | unit_of(s.flex_basis) |
                         unit_of(s.inset.top) | unit_of(s.inset.right) | unit_of(s.inset.bottom) |
                         unit_of(s.inset.left);
    const Edges<Length>& m = s.margin;
    const std::uint32_t margins = (unit_of(m.top) ^ 1u) | (unit_of(m.right) ^ 1u) | (unit_of(m.bottom) ^ 1u) |
                                  (unit_of(m.left) ^ 1u) | bits_of(m.top) | bits_of(m.right) | bits_of(m.bottom) |
                                  bits_of(m.left);
    return own == 0 && margins == 0;
}

// Whether the box as an item has no margins and leaves its size, minimum, maximum,
// basis and insets automatic: nothing of it resolves against its parent.
[[gnu::always_inline]] inline bool plain_item(const LayoutStyle& s) {
    return s.size.width.unit == Length::Unit::automatic && item_lengths_none(s, s.size.height);
}

// Whether the box as an item has a size of its own along the main axis (the width in a
// row) and nothing else of its own: no margins, and its size across, minimums, maximums,
// basis and insets automatic.
[[gnu::always_inline]] inline bool sized_along_only(const LayoutStyle& s, bool row) {
    const Length& along = row ? s.size.width : s.size.height;
    return along.unit != Length::Unit::automatic && item_lengths_none(s, row ? s.size.height : s.size.width);
}

// The gaps between the n items of a line.
float line_gaps(float gap, std::size_t n) {
    return n > 1 ? gap * static_cast<float>(n - 1) : 0;
}

// A line's items' sizes and its gaps summed as the general pass sums their hypothetical
// sizes and margins, for items of no margins: the gaps first, then each size.
float sum_with_gaps(const float* sizes, std::size_t n, float gaps) {
    float sum = gaps;
    for (std::size_t i = 0; i < n; ++i)
        sum += sizes[i] + 0.0f;
    return sum;
}

// Whether the box has neither minimum nor maximum size.
bool no_limits(const LayoutStyle& s) {
    return s.min_size.width.unit == Length::Unit::automatic && s.min_size.height.unit == Length::Unit::automatic &&
           s.max_size.width.unit == Length::Unit::automatic && s.max_size.height.unit == Length::Unit::automatic;
}

// Whether the box's own padding, minimum or maximum size counts in its parent's size.
[[gnu::always_inline]] inline bool uses_parent_size(const LayoutStyle& s) {
    return is_fraction(s.padding.top) | is_fraction(s.padding.right) | is_fraction(s.padding.bottom) |
           is_fraction(s.padding.left) | is_fraction(s.min_size.width) | is_fraction(s.min_size.height) |
           is_fraction(s.max_size.width) | is_fraction(s.max_size.height);
}

}  // namespace

[[gnu::always_inline]] inline std::uint8_t LayoutEngine::item_bits(const LayoutStyle& s) {
    unsigned bits = 0;
    if (s.display == Display::none) bits |= Node::hidden_bit;
    if (s.position == Position::absolute) bits |= Node::absolute_bit;
    if (s.align_self) bits |= (static_cast<unsigned>(*s.align_self) + 1) << Node::align_shift;
    if (s.overflow.x != Overflow::visible) bits |= Node::clips_x_bit;
    if (s.overflow.y != Overflow::visible) bits |= Node::clips_y_bit;
    if (s.flex_grow == 0 && s.flex_shrink == 1) bits |= Node::plain_flex_bit;
    return static_cast<std::uint8_t>(bits);
}

// (In line where a node is made: a box's facts go to the node without going through
// memory, where a record written a byte at a time and read back whole waits for the
// writes.)
[[gnu::always_inline]] inline LayoutEngine::StyleFacts LayoutEngine::facts_of(const LayoutStyle& s) {
    StyleFacts facts;
    facts.uses_parent = uses_parent_size(s);
    facts.no_box = no_box(s);
    facts.plain_item = plain_item(s);
    facts.sized_along_row = sized_along_only(s, true);
    facts.sized_along_column = sized_along_only(s, false);
    facts.width_is_content = width_is_content(s);
    facts.as_item = item_bits(s);
    return facts;
}

LayoutEngine::LayoutEngine() : empty_facts_(facts_of(empty_style())) {}
LayoutEngine::~LayoutEngine() = default;

void LayoutEngine::clear(float rem_size) {
    nodes_.clear();
    placed_.clear();
    children_.clear();
    cache_.clear();
    kept_.clear();
    kept_sizes_.clear();
    rem_size_ = rem_size;
}

[[gnu::always_inline]] inline Size<float> LayoutEngine::box_sums(const Node& node,
                                                                 std::optional<float> parent_width) const {
    const auto [pad, border] = resolve_box(node, KnownSize{parent_width, std::nullopt});
    return {pad.left + pad.right + border.left + border.right,
            pad.top + pad.bottom + border.top + border.bottom};
}

LayoutId LayoutEngine::add_node(const LayoutStyle& style, std::span<const LayoutId> children) {
    // Made in place (no node is added while it is filled in).
    Node& node = nodes_.emplace_back();
    node.style = &style;
    // A box that set no layout of its own shares the default's facts, found once.
    const bool shared = &style == &empty_style();
    const StyleFacts facts = shared ? empty_facts_ : facts_of(style);
    node.as_item = facts.as_item;
    node.uses_parent = facts.uses_parent;
    node.no_box = facts.no_box;
    node.plain_item = facts.plain_item;
    node.sized_along_row = facts.sized_along_row;
    node.sized_along_column = facts.sized_along_column;
    if (children.size() == 1 && style.display == Display::block && node.no_box &&
        (shared || no_limits(style))) {
        const Node& c = nodes_[children[0]];
        node.bare_block_of_one = stretched_plain_item(style, c);
        node.block_of_leaf = node.bare_block_of_one && (c.measure || c.child_count == 0);
        if (node.bare_block_of_one) {
            // Such a block's facts are its item's (see width_ignores_height, is_unbreakable
            // and height_kept_when_wider): taken now for those of the item already known.
            node.set_width_free(c.width_free());
            node.set_unbreakable(c.unbreakable());
            if (c.uses_parent || c.width_free() == Known::no) node.set_keeps_height(Known::no);
            else if (c.width_free() == Known::yes) node.set_keeps_height(c.keeps_height());
        }
    }
    if (facts.sized_along_row || facts.sized_along_column) {
        // A size that resolves without a parent (px or rems) is the same in any parent.
        const Length& along = facts.sized_along_row ? style.size.width : style.size.height;
        if (const std::optional<float> size = resolve(along, {})) {
            node.along = *size;
            node.along_given = true;
        }
    }
    if (children.empty() && !node.no_box && !node.uses_parent) {
        // Of px and rems alone (a border never resolves against a size): what box_sums
        // answers in any parent, found while the style is at hand.
        node.given = box_sums(node, {});
        node.box_given = true;
    }
    node.first_child = static_cast<std::uint32_t>(children_.size());
    node.child_count = static_cast<std::uint32_t>(children.size());
    if (children.size() == 1) {
        children_.push_back(children[0]);
    } else {
        children_.insert(children_.end(), children.begin(), children.end());
    }
    return static_cast<LayoutId>(nodes_.size() - 1);
}

LayoutId LayoutEngine::add_leaf(const LayoutStyle& style, void* self, MeasureFn measure, const LeafTraits& traits) {
    return add_leaf(style, facts_of(style), self, measure, traits);
}

[[gnu::always_inline]] inline std::optional<float> LayoutEngine::resolve(Length length, std::optional<float> basis) const {
    switch (length.unit) {
        case Length::Unit::automatic:
            return std::nullopt;
        case Length::Unit::px:
            return length.value;
        case Length::Unit::rems:
            return length.value * rem_size_;
        case Length::Unit::fraction:
            if (!basis) return std::nullopt;
            return length.value * *basis;
    }
    return std::nullopt;
}

inline float LayoutEngine::resolve_or_zero(Length length, std::optional<float> basis) const {
    return resolve(length, basis).value_or(0.0f);
}

void LayoutEngine::compute(LayoutId root, AvailableSize available) {
    // Every node made so far has a place, nowhere until it is placed.
    if (placed_.size() < nodes_.size()) placed_.resize(nodes_.size());
    Node& node = nodes_[root];
    const LayoutStyle& s = *node.style;
    KnownSize parent{
        available.width.is_definite() ? std::optional<float>(available.width.value) : std::nullopt,
        available.height.is_definite() ? std::optional<float>(available.height.value) : std::nullopt};
    KnownSize known;
    known.width = resolve(s.size.width, parent.width);
    if (!known.width) known.width = parent.width;
    known.height = resolve(s.size.height, parent.height);
    known.width = clamp_optional(known.width, resolve(s.min_size.width, parent.width),
                                 resolve(s.max_size.width, parent.width));
    known.height = clamp_optional(known.height, resolve(s.min_size.height, parent.height),
                                  resolve(s.max_size.height, parent.height));
    Size<float> size = compute_node(root, known, available, parent, true);
    place(root, {}, size);
}

void LayoutEngine::hide(LayoutId id) {
    place(id, {}, {});
    nodes_[id].content = {};
}

const LayoutEngine::CacheEntry* LayoutEngine::cached(const Node& node, KnownSize known,
                                                     AvailableSize available, KnownSize parent) const {
    for (std::uint32_t at = node.cache_head; at != no_entry;) {
        const CacheEntry& entry = cache_[at];
        if (entry.known == known && entry.available == available &&
            (!node.uses_parent || entry.parent == parent))
            return &entry;
        at = entry.next;
    }
    return nullptr;
}

Size<float> LayoutEngine::compute_node(LayoutId id, KnownSize known, AvailableSize available,
                                       KnownSize parent, bool perform) {
    Node& node = nodes_[id];
    if (node.hidden()) {
        if (perform) hide(id);
        return {};
    }
    // A leaf costs less to size again than to look up (text keeps what it measured at
    // each width itself).
    if (node.measure || node.child_count == 0) {
        // A bare leaf that keeps its max-content height at any wider width, asked at a
        // width known no less than its max-content width found in this frame (the final
        // pass, after the measuring one): that width, and its height known or the one it
        // measured there; heights play no part in its answers.
        if (reuse_sizes_ && known.width && node.keeps_max_content_at(*known.width)) {
            const Size<float> result{*known.width, known.height ? *known.height : node.content.height};
            if (perform) {
                resize(id, result);
                node.content = {*known.width, node.content.height};
                node.set_flag(Node::max_content_bit, false);
            }
            return result;
        }
        Size<float> result = compute_leaf(node, known, available, parent);
        if (perform) resize(id, result);
        return result;
    }
    // So does a bare block around a leaf: its sums are few, the leaf's answers quick.
    if (node.block_of_leaf && short_roads_) {
        const Size<float> result = compute_bare_block(id, known, available, perform);
        if (perform) resize(id, result);
        return result;
    }
    // A box with children is measured once per frame for each room it is given; the
    // final pass places the children, so it always runs.
    if (!perform) {
        if (const CacheEntry* hit = cached(node, known, available, parent)) return hit->result;
        if (reuse_sizes_ && node.cache_head != no_entry) {
            if (known.width) {
                if (auto size = height_from_max_content(id, known, available, parent)) return *size;
            } else if (available.width.kind == AvailableSpace::Kind::min_content) {
                if (const std::optional<Size<float>> same = max_content_for_min(node, known, available, parent))
                    if (is_unbreakable(id)) return *same;
            }
        }
    }
    Size<float> result = short_roads_ && node.bare_block_of_one ? compute_bare_block(id, known, available, perform)
                                                                : compute_flex(id, known, available, parent, perform);
    Node& after = nodes_[id];
    if (perform) {
        resize(id, result);
        return result;
    }
    cache_.push_back(
        CacheEntry{known, available, after.uses_parent ? parent : KnownSize{}, result, after.cache_head});
    after.cache_head = static_cast<std::uint32_t>(cache_.size() - 1);
    return result;
}

bool LayoutEngine::find_width_free(LayoutId id) {
    Node& node = nodes_[id];
    // A box's width follows from its width known, its width room and its parent's width
    // alone when every child in the flow has that property and the box does not wrap a
    // column. A row's width is its width known or its items' main sizes: their bases,
    // flexing and automatic minimums are children's widths (heights go to them only as
    // heights), its lines break by those widths, and padding, gaps, margins and item
    // sizes along the row resolve against widths. A column's or block's width is its
    // width known, or the widest item: a width of its own, the stretched width (of the
    // width known) or the child's width measured at its height, which the child ignores.
    // Absolutely placed children take no room; a hidden one is empty.
    const LayoutStyle& s = *node.style;
    bool free =
        s.display == Display::none ||
        !(s.display == Display::flex && s.direction == FlexDirection::column && s.wrap == FlexWrap::wrap);
    if (s.display != Display::none)
        for (std::uint32_t i = 0; free && i < node.child_count; ++i) {
            const LayoutId child = children_[node.first_child + i];
            if (nodes_[child].out_of_flow()) continue;
            free = width_ignores_height(child);
        }
    nodes_[id].set_width_free(free ? Known::yes : Known::no);
    return free;
}

bool LayoutEngine::find_keeps_height(LayoutId id) {
    Node& node = nodes_[id];
    // A box without padding, border or maximum across keeps its max-content height at any
    // wider known width when its content does. A block or a column that does not wrap
    // stretches every item to its width, so each item is asked at a known width no less
    // than the item's own max-content width (the box's is their widest), with the
    // heights of the max-content pass: each keeps its height, and the box's height, the
    // sum of theirs (flexed by heights alone), stays. A row of one item gives it the
    // whole width or its max-content width, never less, and is as high as the item.
    // The items may not resolve lengths against the box (the box's width is known in
    // one pass and not the other), nor let a height change their width.
    const LayoutStyle& s = *node.style;
    bool keeps = s.display == Display::none;
    if (!keeps && width_is_content(s)) {
        const bool row = s.display == Display::flex && s.direction == FlexDirection::row;
        const bool column = s.display == Display::block ||
                            (s.display == Display::flex && s.direction == FlexDirection::column &&
                             s.wrap == FlexWrap::no_wrap);
        std::uint32_t in_flow = 0;
        keeps = row || column;
        for (std::uint32_t i = 0; keeps && i < node.child_count; ++i) {
            const LayoutId child = children_[node.first_child + i];
            const Node& c = nodes_[child];
            if (c.out_of_flow()) continue;
            ++in_flow;
            keeps = c.plain_item && !c.uses_parent && (row || c.align(s.align_items) == AlignItems::stretch) &&
                    width_ignores_height(child) && height_kept_when_wider(child);
        }
        if (row && in_flow > 1) keeps = false;
    }
    nodes_[id].set_keeps_height(keeps ? Known::yes : Known::no);
    return keeps;
}

bool LayoutEngine::find_unbreakable(LayoutId id) {
    Node& node = nodes_[id];
    // Min-content and max-content differ only in the width room (its kind), which a box
    // hands to its items alone: a row measures their bases in it and lays them out at
    // those widths (it knows no width to flex or wrap in), a column or block measures
    // their widths and heights in it. A box whose items in the flow are each the same
    // at both is the same at both; absolutely placed children are not measured.
    const LayoutStyle& s = *node.style;
    bool same = true;
    if (s.display != Display::none)
        for (std::uint32_t i = 0; same && i < node.child_count; ++i) {
            const LayoutId child = children_[node.first_child + i];
            if (nodes_[child].out_of_flow()) continue;
            same = is_unbreakable(child);
        }
    nodes_[id].set_unbreakable(same ? Known::yes : Known::no);
    return same;
}

std::optional<Size<float>> LayoutEngine::max_content_for_min(const Node& node, KnownSize known,
                                                            AvailableSize available, KnownSize parent) const {
    for (std::uint32_t at = node.cache_head; at != no_entry;) {
        const CacheEntry& entry = cache_[at];
        if (!entry.known.width && entry.available.width.kind == AvailableSpace::Kind::max_content &&
            entry.known.height == known.height && entry.available.height == available.height &&
            (!node.uses_parent || entry.parent == parent))
            return entry.result;
        at = entry.next;
    }
    return std::nullopt;
}

std::optional<Size<float>> LayoutEngine::height_from_max_content(LayoutId id, KnownSize known,
                                                                 AvailableSize available, KnownSize parent) {
    // The width room plays no part once the width is known.
    const Node& node = nodes_[id];
    for (std::uint32_t at = node.cache_head; at != no_entry;) {
        const CacheEntry& entry = cache_[at];
        at = entry.next;
        if (entry.known.width || entry.available.width.kind != AvailableSpace::Kind::max_content ||
            entry.known.height != known.height || entry.available.height != available.height ||
            (node.uses_parent && entry.parent != parent) || *known.width < entry.result.width)
            continue;
        // (Taken first: no entry is held while the box's facts are found.)
        const float height = entry.result.height;
        if (!height_kept_when_wider(id)) return std::nullopt;
        return Size<float>{*known.width, height};
    }
    return std::nullopt;
}

float LayoutEngine::measure_width(LayoutId id, KnownSize known, AvailableSize available, KnownSize parent) {
    const Node& node = nodes_[id];
    if (reuse_sizes_ && node.cache_head != no_entry && width_ignores_height(id)) {
        // Without a known width, a box where nothing breaks is as wide at min-content as
        // at max-content.
        const bool min_as_max = !known.width && available.width.kind == AvailableSpace::Kind::min_content;
        for (std::uint32_t at = node.cache_head; at != no_entry;) {
            const CacheEntry& entry = cache_[at];
            at = entry.next;
            if (entry.known.width != known.width || (node.uses_parent && entry.parent.width != parent.width))
                continue;
            const float width = entry.result.width;
            if (entry.available.width == available.width) return width;
            if (min_as_max && entry.available.width.kind == AvailableSpace::Kind::max_content &&
                is_unbreakable(id))
                return width;
        }
    }
    return compute_node(id, known, available, parent, false).width;
}

std::pair<Edges<float>, Edges<float>> LayoutEngine::resolve_box(const Node& node, KnownSize parent) const {
    if (node.no_box) return {};
    const LayoutStyle& s = *node.style;
    return {{resolve_or_zero(s.padding.top, parent.width), resolve_or_zero(s.padding.right, parent.width),
             resolve_or_zero(s.padding.bottom, parent.width), resolve_or_zero(s.padding.left, parent.width)},
            {resolve_or_zero(s.border_widths.top, {}), resolve_or_zero(s.border_widths.right, {}),
             resolve_or_zero(s.border_widths.bottom, {}), resolve_or_zero(s.border_widths.left, {})}};
}

Edges<float> LayoutEngine::border(LayoutId id) const {
    return resolve_box(nodes_[id], {}).second;
}

[[gnu::always_inline]] inline Size<float> LayoutEngine::measure_bare_leaf(Node& node, KnownSize known,
                                                                          AvailableSize available) {
    // Nothing around the content and nothing to clamp it: the content's size (the same
    // sums as compute_leaf's with every padding, border and limit zero or absent).
    const KnownSize inner_known{minus(known.width, 0.0f), minus(known.height, 0.0f)};
    const AvailableSize inner_available{
        inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, 0.0f),
        inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, 0.0f)};
    Size<float> content{};
    // (A width known makes the width available definite.)
    if (node.max_content_given && reuse_sizes_ && inner_available.width.kind == AvailableSpace::Kind::max_content)
        content = node.given;
    else if (node.measure)
        content = node.measure(node.self, inner_known, inner_available);
    node.content = {content.width + 0.0f, content.height + 0.0f};
    // (Marked only where sizes are reused: the mark is what the reuse reads.)
    node.set_flag(Node::max_content_bit, reuse_sizes_ && !known.width &&
                                             available.width.kind == AvailableSpace::Kind::max_content &&
                                             node.flag(Node::heights_ignored_bit) &&
                                             node.keeps_height() == Known::yes);
    return {known.width ? *known.width : std::max(node.content.width, 0.0f),
            known.height ? *known.height : std::max(node.content.height, 0.0f)};
}

// Out of compute_leaf's way: inline there, it makes the road of a leaf with a box dearer.
[[gnu::noinline]] Size<float> LayoutEngine::measure_bare_leaf_apart(Node& node, KnownSize known,
                                                                    AvailableSize available) {
    return measure_bare_leaf(node, known, available);
}

Size<float> LayoutEngine::compute_leaf(Node& node, KnownSize known, AvailableSize available,
                                       KnownSize parent) {
    const LayoutStyle& s = *node.style;
    if (short_roads_ && node.no_box && no_limits(s)) return measure_bare_leaf_apart(node, known, available);
    const Size<float> pb = box_sums(node, parent.width);
    const float pb_w = pb.width;
    const float pb_h = pb.height;
    KnownSize inner_known{minus(known.width, pb_w), minus(known.height, pb_h)};
    AvailableSize inner_available{
        inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, pb_w),
        inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, pb_h)};
    Size<float> content{};
    if (node.measure) content = node.measure(node.self, inner_known, inner_available);
    float width = known.width ? *known.width
                              : clamp_size(content.width + pb_w, resolve(s.min_size.width, parent.width),
                                           resolve(s.max_size.width, parent.width));
    float height = known.height ? *known.height
                                : clamp_size(content.height + pb_h, resolve(s.min_size.height, parent.height),
                                             resolve(s.max_size.height, parent.height));
    node.content = {content.width + pb_w, content.height + pb_h};
    return {width, height};
}

float LayoutEngine::automatic_min_main(const Item& item, bool row, AvailableSize available, KnownSize inner) {
    // A box that clips or scrolls may shrink to nothing; others keep their content.
    const LayoutStyle& cs = *item.style;
    Overflow overflow = row ? cs.overflow.x : cs.overflow.y;
    if (overflow != Overflow::visible) return 0;
    KnownSize known =
        row ? KnownSize{std::nullopt, item.cross_hint} : KnownSize{item.cross_hint, std::nullopt};
    AvailableSize room = row ? AvailableSize{AvailableSpace::min_content(), available.height}
                             : AvailableSize{available.width, AvailableSpace::min_content()};
    float value = row ? measure_width(item.id, known, room, inner)
                      : compute_node(item.id, known, room, inner, false).height;
    if (item.size_main) value = std::min(value, *item.size_main);
    if (item.max_main) value = std::min(value, *item.max_main);
    return value;
}

Size<float> LayoutEngine::compute_flex(LayoutId id, KnownSize known, AvailableSize available,
                                       KnownSize parent, bool perform) {
    const LayoutStyle& s = *nodes_[id].style;
    FlexPass pass;
    pass.style = &s;
    pass.block = s.display == Display::block;
    pass.row = !pass.block && s.direction == FlexDirection::row;
    const bool row = pass.row;

    auto [pad, border] = resolve_box(nodes_[id], parent);
    pass.pad = pad;
    pass.border = border;
    const float pb_w = pad.left + pad.right + border.left + border.right;
    const float pb_h = pad.top + pad.bottom + border.top + border.bottom;
    pass.pb_w = pb_w;
    pass.pb_h = pb_h;

    const KnownSize inner_known{minus(known.width, pb_w), minus(known.height, pb_h)};
    const AvailableSize inner_available{
        inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, pb_w),
        inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, pb_h)};
    pass.inner_known = inner_known;
    pass.inner_available = inner_available;
    pass.main_known = row ? inner_known.width : inner_known.height;
    pass.cross_known = row ? inner_known.height : inner_known.width;
    pass.main_available = row ? inner_available.width : inner_available.height;
    pass.cross_available = row ? inner_available.height : inner_available.width;

    if (short_roads_ && pass.block)
        if (const std::optional<LayoutId> sole = sole_stretched_item(id))
            return compute_sole_item(pass, id, *sole, known, parent, perform);
    pass.gap_main = resolve_or_zero(row ? s.gap.width : s.gap.height, pass.main_known);
    pass.gap_cross = resolve_or_zero(row ? s.gap.height : s.gap.width, pass.cross_known);
    if (!perform && short_roads_ && row)
        if (const std::optional<Size<float>> size = measure_row_of_leaf_blocks(pass, id, known, parent))
            return *size;

    // The scratch of this depth: passes nested in this one take the next.
    if (scratch_.size() <= depth_) scratch_.push_back(std::make_unique<FlexScratch>());
    FlexScratch& scratch = *scratch_[depth_];
    struct Nested {
        std::size_t& depth;
        ~Nested() { --depth; }
    } nested{++depth_};

    const std::uint32_t kept = perform ? kept_main_sizes(id, pass) : no_entry;
    if (kept != no_entry && pass.row && pass.cross_known && kept_items_stretched(id)) {
        // Copied first into this depth's scratch, which no pass nested in this one touches:
        // the items' own passes keep sizes in kept_sizes_, which moves as it grows.
        const auto from = kept_sizes_.begin() + kept;
        scratch.clamped.assign(from, from + kept_[nodes_[id].kept].count);
        return place_stretched_line(pass, id, known, parent, scratch.clamped.data());
    }
    if (perform && kept == no_entry && short_roads_ && sized_items_main_sizes(pass, id, scratch))
        return place_stretched_line(pass, id, known, parent, scratch.clamped.data());
    collect_flex_items(pass, id, perform, scratch, kept);
    break_flex_lines(pass, scratch);
    if (kept == no_entry) resolve_flexible_lengths(pass, scratch);
    if (!perform) keep_main_sizes(id, pass, scratch);
    size_flex_cross(pass, scratch);

    // The container's own size.
    const std::vector<Item>& items = scratch.items;
    const std::vector<Line>& lines = scratch.lines;
    const float gap_main = pass.gap_main;
    const float gap_cross = pass.gap_cross;
    float content_main = 0;
    for (const Line& line : lines) {
        float used = 0;
        for (std::size_t i = line.begin; i < line.end; ++i)
            used += items[i].target + items[i].margins_main() + (i > line.begin ? gap_main : 0);
        content_main = std::max(content_main, used);
    }
    float content_cross = 0;
    for (std::size_t l = 0; l < lines.size(); ++l)
        content_cross += lines[l].cross + (l > 0 ? gap_cross : 0);
    const Size<float> size = flex_container_size(pass, known, parent, content_main, content_cross);
    if (perform) place_flex_items(pass, id, size, scratch);
    return size;
}

Size<float> LayoutEngine::flex_container_size(const FlexPass& pass, KnownSize known, KnownSize parent,
                                              float content_main, float content_cross) const {
    const LayoutStyle& s = *pass.style;
    const bool row = pass.row;
    float width = known.width ? *known.width
                              : clamp_size((row ? content_main : content_cross) + pass.pb_w,
                                           resolve(s.min_size.width, parent.width),
                                           resolve(s.max_size.width, parent.width));
    float height = known.height ? *known.height
                                : clamp_size((row ? content_cross : content_main) + pass.pb_h,
                                             resolve(s.min_size.height, parent.height),
                                             resolve(s.max_size.height, parent.height));
    return {width, height};
}

bool LayoutEngine::stretched_plain_item(const LayoutStyle& block, const Node& item) {
    // Plain: no margins, sizes, limits, basis or insets; stretched: nothing it has sets
    // its width apart from the block's.
    return item.plain_item && !item.out_of_flow() && item.align(block.align_items) == AlignItems::stretch;
}

std::optional<LayoutId> LayoutEngine::sole_stretched_item(LayoutId id) const {
    const Node& node = nodes_[id];
    if (node.child_count != 1) return std::nullopt;
    const LayoutId child = children_[node.first_child];
    if (!stretched_plain_item(*node.style, nodes_[child])) return std::nullopt;
    return child;
}

Size<float> LayoutEngine::compute_sole_item(const FlexPass& pass, LayoutId id, LayoutId child, KnownSize known,
                                            KnownSize parent, bool perform) {
    // A block lays its item out along a column, one line, without flexing. Its width
    // is the block's inner width when known (stretched), else the width it measures at
    // its height; its height is its height at that width.
    const KnownSize& inner_known = pass.inner_known;
    const std::optional<float> cross_hint =
        pass.cross_known ? std::optional<float>(clamp_size(*pass.cross_known, {}, {})) : std::nullopt;
    const Size<float> measured = compute_node(child, KnownSize{cross_hint, std::nullopt},
                                              AvailableSize{pass.cross_available, pass.main_available},
                                              inner_known, false);
    const float target = clamp_size(measured.height, {}, {});
    // A width known (the block's inner width is then known too) is the block's width;
    // without one, the item's width at its height makes it: the width just measured
    // when no height can change it (the same width known, width room and parent).
    float content_cross = 0;
    if (!cross_hint) {
        KnownSize main_only;
        main_only.height = target;
        const float width =
            width_ignores_height(child)
                ? measured.width
                : measure_width(child, main_only,
                                AvailableSize{pass.cross_available, AvailableSpace::definite(target)}, inner_known);
        content_cross = std::max(0.0f, clamp_size(width, {}, {}));
    }
    const Size<float> size = flex_container_size(pass, known, parent, std::max(0.0f, target), content_cross);
    if (!perform) return size;
    // Placed at the start of the content box, as wide as it, as high as measured.
    const float inner_w = std::max(0.0f, size.width - pass.pb_w);
    const float inner_h = std::max(0.0f, size.height - pass.pb_h);
    const Size<float> item_size{clamp_size(inner_w, {}, {}), target};
    compute_node(child, KnownSize{item_size.width, item_size.height},
                 AvailableSize{AvailableSpace::definite(inner_w), AvailableSpace::definite(inner_h)},
                 KnownSize{inner_w, inner_h}, true);
    const Edges<float>& pad = pass.pad;
    const Edges<float>& border = pass.border;
    const Point<float> location{pad.left + border.left, pad.top + border.top};
    place(child, location, item_size);
    const float right_edge = location.x + item_size.width;
    const float bottom_edge = location.y + item_size.height;
    const Size<float> extent{std::max(0.0f, right_edge - border.left), std::max(0.0f, bottom_edge - border.top)};
    nodes_[id].content = {std::max(extent.width + pad.right, inner_w + pad.left + pad.right),
                          std::max(extent.height + pad.bottom, inner_h + pad.top + pad.bottom)};
    return size;
}

[[gnu::noinline]] bool LayoutEngine::place_around_kept_leaf(LayoutId id, float width, float height) {
    // The sums of compute_bare_block's final pass with the size known and the leaf's kept
    // one.
    const LayoutId leaf = children_[nodes_[id].first_child];
    Node& item = nodes_[leaf];
    const float inner_w = std::max(0.0f, width);
    if (!item.keeps_max_content_at(inner_w)) return false;
    const float target = std::max(item.content.height, 0.0f);
    place(leaf, {}, {inner_w, target});
    item.content = {inner_w, item.content.height};
    item.set_flag(Node::max_content_bit, false);
    nodes_[id].content = {inner_w, std::max(std::max(0.0f, target), std::max(0.0f, height))};
    return true;
}

Size<float> LayoutEngine::compute_bare_block(LayoutId id, KnownSize known, AvailableSize available, bool perform) {
    // compute_sole_item's sums with every padding and border zero and no limits: the
    // item is measured in the block's own room, with the block's width known as its own.
    // Its padding and border stay zero (as made).
    const Node& node = nodes_[id];
    const LayoutId child = children_[node.first_child];
    if (perform && known.width && known.height && reuse_sizes_ &&
        place_around_kept_leaf(id, *known.width, *known.height))
        return {*known.width, *known.height};
    if (!perform && !known.width && !known.height && node.block_of_leaf &&
        nodes_[child].width_free() == Known::yes) {
        // Measured with nothing known around a leaf whose width its height cannot change
        // (a cell's first measure): the sums below, with the leaf's one answer.
        const Size<float> measured = compute_leaf(
            nodes_[child], KnownSize{}, AvailableSize{shrink(available.width, 0.0f), shrink(available.height, 0.0f)},
            KnownSize{});
        return {std::max(0.0f, measured.width), std::max(0.0f, std::max(measured.height, 0.0f))};
    }
    const KnownSize inner_known{minus(known.width, 0.0f), minus(known.height, 0.0f)};
    const AvailableSize inner_available{
        inner_known.width ? AvailableSpace::definite(*inner_known.width) : shrink(available.width, 0.0f),
        inner_known.height ? AvailableSpace::definite(*inner_known.height) : shrink(available.height, 0.0f)};
    // A leaf item (a text in its box) measured at max-content in this frame, no wider than
    // the width known: the road compute_node takes first for it, taken here in both calls.
    Node& item = nodes_[child];
    const bool kept = reuse_sizes_ && inner_known.width && item.keeps_max_content_at(*inner_known.width);
    // Otherwise a leaf is measured as compute_node measures it: it is shown (a stretched
    // item), and its own kept size is the one just looked at.
    const Size<float> measured =
        kept ? Size<float>{*inner_known.width, item.content.height}
        : node.block_of_leaf
            ? compute_leaf(item, KnownSize{inner_known.width, std::nullopt}, inner_available, inner_known)
            : compute_node(child, KnownSize{inner_known.width, std::nullopt}, inner_available, inner_known, false);
    const float target = std::max(measured.height, 0.0f);
    Size<float> size{0, known.height ? *known.height : std::max(0.0f, target)};
    if (known.width) {
        size.width = *known.width;
    } else {
        const float width = width_ignores_height(child)
                                ? measured.width
                                : measure_width(child, KnownSize{std::nullopt, target},
                                                AvailableSize{inner_available.width, AvailableSpace::definite(target)},
                                                inner_known);
        size.width = std::max(0.0f, width);
    }
    if (!perform) return size;
    const float inner_w = std::max(0.0f, size.width);
    const float inner_h = std::max(0.0f, size.height);
    if (kept) {
        // At the same width known, which the width of the block is.
        item.content = {inner_w, item.content.height};
        item.set_flag(Node::max_content_bit, false);
    } else {
        compute_node(child, KnownSize{inner_w, target},
                     AvailableSize{AvailableSpace::definite(inner_w), AvailableSpace::definite(inner_h)},
                     KnownSize{inner_w, inner_h}, true);
    }
    place(child, {}, {inner_w, target});
    nodes_[id].content = {inner_w, std::max(std::max(0.0f, target), inner_h)};
    return size;
}

std::uint32_t LayoutEngine::kept_main_sizes(LayoutId id, const FlexPass& pass) {
    const Node& node = nodes_[id];
    if (!reuse_sizes_ || node.kept == no_entry) return no_entry;
    const KeptSizes& kept = kept_[node.kept];
    if (kept.width != pass.inner_known.width || kept.room != pass.inner_available.width) return no_entry;
    return kept.first;
}

void LayoutEngine::keep_main_sizes(LayoutId id, const FlexPass& pass, const FlexScratch& scratch) {
    // A row's items take their main sizes from their bases, automatic minimums and
    // flexing, which are widths: the width known, the width room and the row's inner width
    // decide them when no item's width depends on a height, and a row that does not wrap
    // has one line whatever the heights. Heights go to the items only across.
    if (!reuse_sizes_ || !pass.row || pass.style->wrap != FlexWrap::no_wrap || !width_ignores_height(id))
        return;
    Node& node = nodes_[id];
    node.kept = static_cast<std::uint32_t>(kept_.size());
    kept_.push_back(KeptSizes{pass.inner_known.width, pass.inner_available.width,
                              static_cast<std::uint32_t>(kept_sizes_.size()),
                              static_cast<std::uint32_t>(scratch.items.size())});
    const std::size_t first = kept_sizes_.size();
    kept_sizes_.resize(first + scratch.items.size());
    float* sizes = kept_sizes_.data() + first;
    for (const Item& item : scratch.items)
        *sizes++ = item.target;
}

// The container's children as flex items, with their margins, sizes and base sizes;
// hidden children are hidden (when placing) and absolutely placed ones set apart.
void LayoutEngine::collect_flex_items(const FlexPass& pass, LayoutId id, bool perform, FlexScratch& scratch,
                                      std::uint32_t kept) {
    const LayoutStyle& s = *pass.style;
    const std::uint32_t first = nodes_[id].first_child;
    const std::uint32_t count = nodes_[id].child_count;
    const bool block = pass.block;
    const bool row = pass.row;
    const KnownSize& inner_known = pass.inner_known;
    const std::optional<float> main_known = pass.main_known;
    const std::optional<float> cross_known = pass.cross_known;
    std::vector<Item>& items = scratch.items;
    items.clear();
    items.reserve(count);
    // Copied into each record made: a copy of a constant is stored a register at a time,
    // where a record made in place is zeroed by a string instruction slower to start.
    static constexpr Item blank_item{};
    std::vector<LayoutId>& absolute = scratch.absolute;
    absolute.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        LayoutId child = children_[first + i];
        const Node& node = nodes_[child];
        if (node.out_of_flow()) {
            if (node.hidden()) {
                if (perform) hide(child);
            } else {
                absolute.push_back(child);
            }
            continue;
        }
        const LayoutStyle& cs = *node.style;
        // Made in place (the list was given room for every child above).
        Item& item = items.emplace_back(blank_item);
        item.id = child;
        item.style = &cs;
        item.align = node.align(s.align_items);
        if (!(node.as_item & Node::plain_flex_bit)) {
            item.grow = cs.flex_grow;
            item.shrink = cs.flex_shrink;
        }
        if (node.plain_item) {
            // No margins and no sizes of its own: only a stretched cross size to hint.
            if (item.stretches() && cross_known) item.cross_hint = clamp_size(*cross_known, {}, {});
        } else {
            const Length& m_main_start = row ? cs.margin.left : cs.margin.top;
            const Length& m_main_end = row ? cs.margin.right : cs.margin.bottom;
            const Length& m_cross_start = row ? cs.margin.top : cs.margin.left;
            const Length& m_cross_end = row ? cs.margin.bottom : cs.margin.right;
            item.auto_main_start = m_main_start.is_auto();
            item.auto_main_end = m_main_end.is_auto();
            item.auto_cross_start = m_cross_start.is_auto();
            item.auto_cross_end = m_cross_end.is_auto();
            item.margin_main_start = resolve_or_zero(m_main_start, inner_known.width);
            item.margin_main_end = resolve_or_zero(m_main_end, inner_known.width);
            item.margin_cross_start = resolve_or_zero(m_cross_start, inner_known.width);
            item.margin_cross_end = resolve_or_zero(m_cross_end, inner_known.width);

            auto w = resolve(cs.size.width, inner_known.width);
            auto h = resolve(cs.size.height, inner_known.height);
            auto min_w = resolve(cs.min_size.width, inner_known.width);
            auto min_h = resolve(cs.min_size.height, inner_known.height);
            auto max_w = resolve(cs.max_size.width, inner_known.width);
            auto max_h = resolve(cs.max_size.height, inner_known.height);
            w = clamp_optional(w, min_w, max_w);
            h = clamp_optional(h, min_h, max_h);
            item.size_main = row ? w : h;
            item.size_cross = row ? h : w;
            item.min_main = row ? min_w : min_h;
            item.max_main = row ? max_w : max_h;
            item.min_cross = row ? min_h : min_w;
            item.max_cross = row ? max_h : max_w;
            item.cross_hint = item.size_cross;
            if (!item.cross_hint && item.stretches() && cross_known)
                item.cross_hint =
                    clamp_size(*cross_known - item.margins_cross(), item.min_cross, item.max_cross);
        }

        if (kept != no_entry) {
            item.base = item.hypothetical = item.target = kept_sizes_[kept + items.size() - 1];
            continue;
        }
        // (A plain item's basis is automatic: its style is not looked at again.)
        std::optional<float> basis = block || node.plain_item ? std::nullopt : resolve(cs.flex_basis, main_known);
        if (basis) {
            item.base = *basis;
        } else if (item.size_main) {
            item.base = *item.size_main;
        } else {
            measure_base(item, pass);
        }
        item.hypothetical = clamp_size(item.base, item.min_main, item.max_main);
    }
}

// Kept out of collect_flex_items' loop, which most items (with a basis or a size of their
// own) pass by.
[[gnu::noinline]] void LayoutEngine::measure_base(Item& item, const FlexPass& pass) {
    const bool row = pass.row;
    const LayoutId child = item.id;
    AvailableSpace main_room = pass.main_available;
    if (row && main_room.kind != AvailableSpace::Kind::min_content) main_room = AvailableSpace::max_content();
    const AvailableSize room =
        row ? AvailableSize{main_room, pass.cross_available} : AvailableSize{pass.cross_available, main_room};
    if (!row) {
        item.base = compute_node(child, KnownSize{item.cross_hint, std::nullopt}, room, pass.inner_known, false).height;
        return;
    }
    const KnownSize hint{std::nullopt, item.cross_hint};
    const Node& node = nodes_[child];
    if (reuse_sizes_ && main_room.kind == AvailableSpace::Kind::max_content && !item.cross_hint && !node.measure &&
        node.child_count > 0 && node.cache_head == no_entry) {
        if (node.block_of_leaf) {
            Node& leaf = nodes_[children_[node.first_child]];
            if (leaf.width_free() == Known::yes && leaf.no_box && no_limits(*leaf.style)) {
                // The road compute_bare_block takes for such a block measured with nothing
                // known, with compute_leaf's for a leaf with nothing around it: the block is
                // as large as its leaf's content (the room, shrunk by nothing around the
                // leaf, is shrunk once: a second time changes nothing).
                const Size<float> measured = measure_bare_leaf(leaf, KnownSize{}, room);
                item.base = std::max(0.0f, measured.width);
                item.cross = std::max(0.0f, std::max(measured.height, 0.0f));
                item.max_content_known = true;
                return;
            }
        }
        // Measured first in this frame (measure_width would ask compute_node): its size at
        // max-content, which its automatic minimum (see resolve_flexible_lengths) and its
        // height across (size_flex_cross) may be answered from.
        // (A bare block around a leaf is sized by its own road, which compute_node takes.)
        const Size<float> whole = node.block_of_leaf ? compute_bare_block(child, hint, room, false)
                                                     : compute_node(child, hint, room, pass.inner_known, false);
        item.base = whole.width;
        item.cross = whole.height;
        item.max_content_known = true;
        return;
    }
    item.base = measure_width(child, hint, room, pass.inner_known);
}

// The items broken into lines: one line unless the container wraps and knows its main
// size.
void LayoutEngine::break_flex_lines(const FlexPass& pass, FlexScratch& scratch) {
    const LayoutStyle& s = *pass.style;
    const bool block = pass.block;
    const std::optional<float> main_known = pass.main_known;
    const float gap_main = pass.gap_main;
    const std::vector<Item>& items = scratch.items;
    std::vector<Line>& lines = scratch.lines;
    lines.clear();
    if (s.wrap == FlexWrap::wrap && main_known && !block) {
        Line line;
        float used = 0;
        for (std::size_t i = 0; i < items.size(); ++i) {
            float outer = items[i].hypothetical + items[i].margins_main();
            if (i > line.begin && used + gap_main + outer > *main_known) {
                line.end = i;
                lines.push_back(line);
                line = Line{i, i, 0};
                used = 0;
            }
            used += (i > line.begin ? gap_main : 0) + outer;
        }
        line.end = items.size();
        lines.push_back(line);
    } else {
        lines.push_back(Line{0, items.size(), 0});
    }
}

// The main size of every item: its hypothetical size grown or shrunk to fill its line,
// within its minimum and maximum.
void LayoutEngine::resolve_flexible_lengths(const FlexPass& pass, FlexScratch& scratch) {
    const bool block = pass.block;
    const std::optional<float> main_known = pass.main_known;
    const float gap_main = pass.gap_main;
    std::vector<Item>& items = scratch.items;
    std::vector<Line>& lines = scratch.lines;
    for (Line& line : lines) {
        std::size_t n = line.end - line.begin;
        const float gaps = line_gaps(gap_main, n);
        for (std::size_t i = line.begin; i < line.end; ++i)
            items[i].target = items[i].hypothetical;
        if (block || !main_known || n == 0) continue;
        float hypothetical_sum = gaps;
        for (std::size_t i = line.begin; i < line.end; ++i)
            hypothetical_sum += items[i].hypothetical + items[i].margins_main();
        const bool growing = hypothetical_sum < *main_known;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            float factor = growing ? item.grow : item.shrink;
            item.frozen = factor == 0 || (growing && item.base > item.hypothetical) ||
                          (!growing && item.base < item.hypothetical);
            if (item.frozen) item.target = item.hypothetical;
        }
        float initial_free = *main_known - gaps;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& item = items[i];
            initial_free -= (item.frozen ? item.target : item.base) + item.margins_main();
        }
        if (!growing && short_roads_ && cannot_shrink(pass, scratch, line, initial_free)) {
            // Each item left shrinks from its base, is held at its minimum, no less than
            // its base, and is frozen there: what the rounds below come to.
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                item.target = std::max(minimum_main(item, pass), 0.0f);
                item.frozen = true;
            }
            continue;
        }
        for (int round = 0; round < 64; ++round) {
            bool any_unfrozen = false;
            float free = *main_known - gaps;
            float factors = 0;
            for (std::size_t i = line.begin; i < line.end; ++i) {
                const Item& item = items[i];
                free -= (item.frozen ? item.target : item.base) + item.margins_main();
                if (item.frozen) continue;
                any_unfrozen = true;
                factors += growing ? item.grow : item.shrink * item.base;
            }
            if (!any_unfrozen) break;
            if (growing && factors < 1) {
                float scaled = initial_free * factors;
                if (std::abs(scaled) < std::abs(free)) free = scaled;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                if (factors <= 0) {
                    item.target = item.base;
                } else if (growing) {
                    item.target = item.base + free * (item.grow / factors);
                } else {
                    item.target = item.base + free * (item.shrink * item.base / factors);
                }
            }
            float violation = 0;
            std::vector<float>& clamped = scratch.clamped;
            clamped.assign(n, 0);
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                float value = clamp_size(item.target, minimum_main(item, pass), item.max_main);
                clamped[i - line.begin] = value;
                violation += value - item.target;
            }
            for (std::size_t i = line.begin; i < line.end; ++i) {
                Item& item = items[i];
                if (item.frozen) continue;
                float value = clamped[i - line.begin];
                bool freeze = violation == 0 || (violation > 0 && value > item.target) ||
                              (violation < 0 && value < item.target);
                item.target = value;
                if (freeze) item.frozen = true;
            }
            if (violation == 0) break;
        }
    }
}

[[gnu::always_inline]] inline float LayoutEngine::minimum_main(Item& item, const FlexPass& pass) {
    if (item.min_main) return *item.min_main;
    // A row's item measured at max-content where nothing in it breaks: its automatic
    // minimum is that width, which its own maximum already bounds (see
    // automatic_min_main: a box that clips may shrink to nothing).
    if (!item.automatic_min)
        item.automatic_min = item.max_content_known && !nodes_[item.id].clips(true) &&
                                     is_unbreakable(item.id)
                                 ? item.base
                                 : automatic_min_main(item, pass.row, pass.inner_available, pass.inner_known);
    return *item.automatic_min;
}

bool LayoutEngine::cannot_shrink(const FlexPass& pass, FlexScratch& scratch, const Line& line, float free) {
    // With no free space (or less) in the first round, each item's target is its base or
    // less, and its minimum holds it. With a hair of it (the sums in another order than
    // the hypothetical sizes'), an item grows past its base.
    if (!(free <= 0)) return false;
    for (std::size_t i = line.begin; i < line.end; ++i) {
        Item& item = scratch.items[i];
        if (item.frozen) continue;
        if (!(item.shrink > 0) || minimum_main(item, pass) < item.base) return false;
    }
    return true;
}

// The cross size of every item and of every line.
void LayoutEngine::size_flex_cross(const FlexPass& pass, FlexScratch& scratch) {
    const bool row = pass.row;
    const KnownSize& inner_known = pass.inner_known;
    const std::optional<float> cross_known = pass.cross_known;
    const AvailableSpace cross_available = pass.cross_available;
    // A size with only the main axis known (a float, not an empty optional, to pass on,
    // which spares MinGW's g++ a false maybe-uninitialized warning).
    auto main_only = [row](float main) {
        KnownSize size;
        if (row) {
            size.width = main;
        } else {
            size.height = main;
        }
        return size;
    };
    std::vector<Item>& items = scratch.items;
    std::vector<Line>& lines = scratch.lines;
    for (Line& line : lines) {
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            if (item.size_cross) {
                item.cross = *item.size_cross;
            } else if (item.stretches() && item.cross_hint && lines.size() == 1) {
                item.cross = *item.cross_hint;
            } else if (item.max_content_known && item.target >= item.base && height_kept_when_wider(item.id)) {
                // What height_from_max_content answers for it at this width.
                item.cross = clamp_size(item.cross, item.min_cross, item.max_cross);
            } else {
                AvailableSize room =
                    row ? AvailableSize{AvailableSpace::definite(item.target), cross_available}
                        : AvailableSize{cross_available, AvailableSpace::definite(item.target)};
                item.cross =
                    row ? compute_node(item.id, main_only(item.target), room, inner_known, false).height
                        : measure_width(item.id, main_only(item.target), room, inner_known);
                item.cross = clamp_size(item.cross, item.min_cross, item.max_cross);
            }
            line.cross = std::max(line.cross, item.cross + item.margins_cross());
        }
        if (lines.size() == 1 && cross_known) line.cross = *cross_known;
    }
}

namespace {

// Where a line's first item starts and what lies between items, by the justify rule, for
// `n` items and `free` room left on the line.
void justify(JustifyContent rule, float free, std::size_t n, float& offset, float& between) {
    switch (rule) {
        case JustifyContent::start:
            break;
        case JustifyContent::end:
            offset = free;
            break;
        case JustifyContent::center:
            offset = free / 2;
            break;
        case JustifyContent::space_between:
            if (n > 1 && free > 0) between += free / static_cast<float>(n - 1);
            break;
        case JustifyContent::space_around:
            if (free > 0) {
                offset = free / static_cast<float>(n) / 2;
                between += free / static_cast<float>(n);
            }
            break;
    }
}

}  // namespace

// Places the items in a container of the final size: along each line by the justify
// rule and auto margins, across it by alignment, offset by their insets; then the
// absolutely placed children; and records how far the content reaches.
void LayoutEngine::place_flex_items(const FlexPass& pass, LayoutId id, Size<float> size,
                                    FlexScratch& scratch) {
    const LayoutStyle& s = *pass.style;
    const bool block = pass.block;
    const bool row = pass.row;
    const Edges<float>& pad = pass.pad;
    const Edges<float>& border = pass.border;
    const float pb_w = pass.pb_w;
    const float pb_h = pass.pb_h;
    const float gap_main = pass.gap_main;
    const float gap_cross = pass.gap_cross;
    const float width = size.width;
    const float height = size.height;
    std::vector<Item>& items = scratch.items;
    std::vector<Line>& lines = scratch.lines;
    const std::vector<LayoutId>& absolute = scratch.absolute;
    const float inner_w = std::max(0.0f, width - pb_w);
    const float inner_h = std::max(0.0f, height - pb_h);
    const float inner_main = row ? inner_w : inner_h;
    const float inner_cross = row ? inner_h : inner_w;
    const KnownSize final_inner{inner_w, inner_h};
    const AvailableSize final_room{AvailableSpace::definite(inner_w), AvailableSpace::definite(inner_h)};
    if (lines.size() == 1) lines[0].cross = inner_cross;
    float cross_offset = 0;
    Size<float> extent{};
    for (const Line& line : lines) {
        std::size_t n = line.end - line.begin;
        float used = 0;
        int auto_margins = 0;
        for (std::size_t i = line.begin; i < line.end; ++i) {
            const Item& item = items[i];
            used += item.target + item.margins_main() + (i > line.begin ? gap_main : 0);
            auto_margins += (item.auto_main_start ? 1 : 0) + (item.auto_main_end ? 1 : 0);
        }
        float free = inner_main - used;
        float offset = 0;
        float between = gap_main;
        float per_auto_margin = 0;
        if (auto_margins > 0) {
            per_auto_margin = std::max(0.0f, free) / static_cast<float>(auto_margins);
        } else {
            justify(block ? JustifyContent::start : s.justify_content, free, n, offset, between);
        }
        for (std::size_t i = line.begin; i < line.end; ++i) {
            Item& item = items[i];
            if (item.stretches())
                item.cross = clamp_size(line.cross - item.margins_cross(), item.min_cross, item.max_cross);
            float main_pos = offset + item.margin_main_start + (item.auto_main_start ? per_auto_margin : 0);
            offset = main_pos + item.target + item.margin_main_end +
                     (item.auto_main_end ? per_auto_margin : 0) + between;
            float room = line.cross - item.cross - item.margins_cross();
            float cross_pos = item.margin_cross_start;
            if (item.auto_cross_start && item.auto_cross_end) {
                cross_pos += room / 2;
            } else if (item.auto_cross_start) {
                cross_pos += room;
            } else if (!item.auto_cross_end) {
                switch (item.align) {
                    case AlignItems::end:
                        cross_pos += room;
                        break;
                    case AlignItems::center:
                        cross_pos += room / 2;
                        break;
                    case AlignItems::start:
                    case AlignItems::stretch:
                        break;
                }
            }
            Size<float> size =
                row ? Size<float>{item.target, item.cross} : Size<float>{item.cross, item.target};
            // (The node list does not grow while laying out.)
            Node& child = nodes_[item.id];
            // A bare block around a leaf by its own road, the one compute_node takes for it.
            if (child.block_of_leaf && short_roads_) {
                if (!place_around_kept_leaf(item.id, size.width, size.height))
                    compute_bare_block(item.id, KnownSize{size.width, size.height}, final_room, true);
            } else {
                compute_node(item.id, KnownSize{size.width, size.height}, final_room, final_inner, true);
            }
            const LayoutStyle& cs = *item.style;
            Point<float> location{pad.left + border.left + (row ? main_pos : cross_offset + cross_pos),
                                  pad.top + border.top + (row ? cross_offset + cross_pos : main_pos)};
            if (!child.plain_item) {
                if (auto left = resolve(cs.inset.left, inner_w)) {
                    location.x += *left;
                } else if (auto right = resolve(cs.inset.right, inner_w)) {
                    location.x -= *right;
                }
                if (auto top = resolve(cs.inset.top, inner_h)) {
                    location.y += *top;
                } else if (auto bottom = resolve(cs.inset.bottom, inner_h)) {
                    location.y -= *bottom;
                }
            }
            place(item.id, location, size);
            float right_edge = location.x + size.width + (row ? item.margin_main_end : item.margin_cross_end);
            float bottom_edge =
                location.y + size.height + (row ? item.margin_cross_end : item.margin_main_end);
            extent.width = std::max(extent.width, right_edge - border.left);
            extent.height = std::max(extent.height, bottom_edge - border.top);
        }
        cross_offset += line.cross + gap_cross;
    }
    for (LayoutId child : absolute)
        layout_absolute(child, {width, height}, border, pad);
    Node& self = nodes_[id];
    self.content = {std::max(extent.width + pad.right, inner_w + pad.left + pad.right),
                    std::max(extent.height + pad.bottom, inner_h + pad.top + pad.bottom)};
}

std::optional<Size<float>> LayoutEngine::measure_row_of_leaf_blocks(const FlexPass& pass, LayoutId id,
                                                                    KnownSize known, KnownSize parent) {
    // collect_flex_items (measure_base's road for such a block), resolve_flexible_lengths,
    // keep_main_sizes and size_flex_cross give each such item its width at max-content as
    // its main size: it grows by nothing, and a row too narrow for them shrinks none below
    // its automatic minimum, that width, as nothing in it breaks or clips (cannot_shrink),
    // unless the sums, taken in another order, leave a hair of room. The same sums here,
    // in the same order, without item records.
    const LayoutStyle& s = *pass.style;
    if (s.wrap != FlexWrap::no_wrap || pass.cross_known ||
        pass.main_available.kind == AvailableSpace::Kind::min_content)
        return std::nullopt;
    const std::uint32_t first = nodes_[id].first_child;
    const std::uint32_t count = nodes_[id].child_count;
    if (count == 0) return std::nullopt;
    bool stretched = true;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LayoutId child = children_[first + i];
        const Node& c = nodes_[child];
        // (Stretched or not, an item measured with no height known is as high as it
        // measures; a bare block around a leaf is never in the cache.)
        if (c.out_of_flow() || !c.plain_item || !(c.as_item & Node::plain_flex_bit) || !c.block_of_leaf)
            return std::nullopt;
        stretched = stretched && stretched_plain_item(s, c);
        const Node& leaf = nodes_[children_[c.first_child]];
        if (leaf.width_free() != Known::yes || !leaf.no_box || !no_limits(*leaf.style)) return std::nullopt;
        if (!height_kept_when_wider(child)) return std::nullopt;
        if (pass.main_known && (c.clips(true) || !is_unbreakable(child))) return std::nullopt;
    }
    // Each item's base, its main size, where keep_main_sizes keeps it (taken back below if
    // the row is not kept or the road is not the one).
    const std::size_t at = kept_sizes_.size();
    kept_sizes_.resize(at + count);
    // (Held while the leaves measure: a measure answers from its leaf alone and runs no
    // pass of the layout, so the list does not grow.)
    float* bases = kept_sizes_.data() + at;
    const AvailableSize room{AvailableSpace::max_content(), pass.cross_available};
    float line_cross = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        Node& leaf = nodes_[children_[nodes_[children_[first + i]].first_child]];
        const Size<float> measured = measure_bare_leaf(leaf, KnownSize{}, room);
        bases[i] = std::max(0.0f, measured.width);
        const float cross = clamp_size(std::max(0.0f, std::max(measured.height, 0.0f)), {}, {});
        line_cross = std::max(line_cross, cross + 0.0f);
    }
    const float gap_main = pass.gap_main;
    if (pass.main_known) {
        const float gaps = line_gaps(gap_main, count);
        if (!(sum_with_gaps(bases, count, gaps) < *pass.main_known)) {
            float initial_free = *pass.main_known - gaps;
            for (std::uint32_t i = 0; i < count; ++i)
                initial_free -= bases[i] + 0.0f;
            if (!(initial_free <= 0)) {
                kept_sizes_.resize(at);
                return std::nullopt;
            }
        }
    }
    float used = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        used += bases[i] + 0.0f + (i > 0 ? gap_main : 0);
    if (reuse_sizes_ && width_ignores_height(id)) {
        nodes_[id].kept = static_cast<std::uint32_t>(kept_.size());
        kept_.push_back(KeptSizes{pass.inner_known.width, pass.inner_available.width,
                                  static_cast<std::uint32_t>(at), count, stretched ? Known::yes : Known::no});
    } else {
        kept_sizes_.resize(at);
    }
    return flex_container_size(pass, known, parent, std::max(0.0f, used), 0.0f + line_cross);
}

bool LayoutEngine::kept_items_stretched(LayoutId id) const {
    const Known stretched = kept_[nodes_[id].kept].stretched;
    return stretched == Known::unknown ? all_stretched_plain_items(id) : stretched == Known::yes;
}

bool LayoutEngine::all_stretched_plain_items(LayoutId id) const {
    const Node& node = nodes_[id];
    if (node.child_count == 0) return false;
    for (std::uint32_t i = 0; i < node.child_count; ++i)
        if (!stretched_plain_item(*node.style, nodes_[children_[node.first_child + i]])) return false;
    return true;
}

bool LayoutEngine::sized_items_main_sizes(const FlexPass& pass, LayoutId id, FlexScratch& scratch) {
    // collect_flex_items and resolve_flexible_lengths give such items their size of their
    // own as their target, clamped by no limits: they grow by nothing, and with room on
    // the line they do not shrink. The same sums here, in the same order, without item
    // records.
    const LayoutStyle& s = *pass.style;
    const bool row = pass.row;
    if (pass.block || !pass.main_known || !pass.cross_known || s.wrap != FlexWrap::no_wrap) return false;
    const std::uint32_t first = nodes_[id].first_child;
    const std::uint32_t count = nodes_[id].child_count;
    if (count == 0) return false;
    const KnownSize& inner_known = pass.inner_known;
    std::vector<float>& sizes = scratch.clamped;
    sizes.resize(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const Node& node = nodes_[children_[first + i]];
        // (Its node says what its style sets, but for the size along.)
        if (node.out_of_flow() || !(row ? node.sized_along_row : node.sized_along_column) ||
            !(node.as_item & Node::plain_flex_bit) || node.align(s.align_items) != AlignItems::stretch)
            return false;
        std::optional<float> along;
        if (node.along_given) {
            along = node.along;
        } else {
            const LayoutStyle& cs = *node.style;
            along =
                row ? resolve(cs.size.width, inner_known.width) : resolve(cs.size.height, inner_known.height);
            if (!along) return false;
        }
        // Its size clamped by no limits, its base and its hypothetical size.
        sizes[i] = clamp_size(clamp_size(*along, {}, {}), {}, {});
    }
    // Growing by nothing, each is frozen at its size; shrinking is for the general road.
    if (!(sum_with_gaps(sizes.data(), count, line_gaps(pass.gap_main, count)) < *pass.main_known))
        return false;
    return true;
}

Size<float> LayoutEngine::place_stretched_line(const FlexPass& pass, LayoutId id, KnownSize known,
                                               KnownSize parent, const float* sizes) {
    // The sums of size_flex_cross, compute_flex and place_flex_items in the same order,
    // with every margin zero and no auto margin, no size across, limit or inset of an
    // item's own: one line, as high (or, in a column, as wide) as the inner size known
    // across, each item stretched across it and as long as `sizes` says.
    const bool row = pass.row;
    const std::uint32_t first = nodes_[id].first_child;
    const std::uint32_t count = nodes_[id].child_count;
    const float gap_main = pass.gap_main;
    float used = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        used += sizes[i] + 0.0f + (i > 0 ? gap_main : 0);
    float content_cross = 0;
    content_cross += *pass.cross_known + 0.0f;
    const Size<float> size = flex_container_size(pass, known, parent, std::max(0.0f, used), content_cross);
    const Edges<float>& pad = pass.pad;
    const Edges<float>& border = pass.border;
    const float inner_w = std::max(0.0f, size.width - pass.pb_w);
    const float inner_h = std::max(0.0f, size.height - pass.pb_h);
    const float inner_main = row ? inner_w : inner_h;
    const float inner_cross = row ? inner_h : inner_w;
    const KnownSize final_inner{inner_w, inner_h};
    const AvailableSize final_room{AvailableSpace::definite(inner_w), AvailableSpace::definite(inner_h)};
    float offset = 0;
    float between = gap_main;
    justify(pass.style->justify_content, inner_main - used, count, offset, between);
    const float cross = clamp_size(inner_cross - 0.0f, {}, {});
    // An item's place across: its line's start and its margin, none.
    const float cross_pos = 0.0f + 0.0f;
    Size<float> extent{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const LayoutId child_id = children_[first + i];
        const float main_pos = offset + 0.0f + 0;
        offset = main_pos + sizes[i] + 0.0f + 0 + between;
        const Size<float> item_size = row ? Size<float>{sizes[i], cross} : Size<float>{cross, sizes[i]};
        Node& child = nodes_[child_id];
        if (!child.measure && child.child_count == 0 && short_roads_) {
            size_empty_leaf(child, item_size.width, final_inner.width);
        } else if (child.block_of_leaf && short_roads_) {
            if (!place_around_kept_leaf(child_id, item_size.width, item_size.height))
                compute_bare_block(child_id, KnownSize{item_size.width, item_size.height}, final_room, true);
        } else {
            compute_node(child_id, KnownSize{item_size.width, item_size.height}, final_room, final_inner, true);
        }
        const Point<float> location{pad.left + border.left + (row ? main_pos : cross_pos),
                                    pad.top + border.top + (row ? cross_pos : main_pos)};
        place(child_id, location, item_size);
        extent.width = std::max(extent.width, location.x + item_size.width + 0.0f - border.left);
        extent.height = std::max(extent.height, location.y + item_size.height + 0.0f - border.top);
    }
    nodes_[id].content = {std::max(extent.width + pad.right, inner_w + pad.left + pad.right),
                          std::max(extent.height + pad.bottom, inner_h + pad.top + pad.bottom)};
    return size;
}

[[gnu::always_inline]] inline void LayoutEngine::size_empty_leaf(Node& node, float width,
                                                                 std::optional<float> parent_width) {
    // compute_node answers the size known. A leaf measured at max-content in this frame
    // (only a bare one is marked), asked no narrower, keeps the height measured there;
    // else a bare leaf's content is nothing, another's its padding and border, each added
    // to the nothing it measures. Either way it is not marked after.
    if (node.keeps_max_content_at(width)) {
        node.content = {width, node.content.height};
    } else {
        const Size<float> pb = node.box_given ? node.given : box_sums(node, parent_width);
        node.content = {0.0f + pb.width, 0.0f + pb.height};
    }
    node.set_flag(Node::max_content_bit, false);
}

void LayoutEngine::layout_absolute(LayoutId child, Size<float> container, Edges<float> border,
                                   Edges<float> padding) {
    const LayoutStyle& cs = *nodes_[child].style;
    const float cb_w = std::max(0.0f, container.width - border.left - border.right);
    const float cb_h = std::max(0.0f, container.height - border.top - border.bottom);
    const KnownSize block{cb_w, cb_h};
    Edges<float> margin{resolve_or_zero(cs.margin.top, cb_w), resolve_or_zero(cs.margin.right, cb_w),
                        resolve_or_zero(cs.margin.bottom, cb_w), resolve_or_zero(cs.margin.left, cb_w)};
    auto left = resolve(cs.inset.left, cb_w);
    auto right = resolve(cs.inset.right, cb_w);
    auto top = resolve(cs.inset.top, cb_h);
    auto bottom = resolve(cs.inset.bottom, cb_h);
    auto w = resolve(cs.size.width, cb_w);
    if (!w && left && right) w = std::max(0.0f, cb_w - *left - *right - margin.left - margin.right);
    auto h = resolve(cs.size.height, cb_h);
    if (!h && top && bottom) h = std::max(0.0f, cb_h - *top - *bottom - margin.top - margin.bottom);
    w = clamp_optional(w, resolve(cs.min_size.width, cb_w), resolve(cs.max_size.width, cb_w));
    h = clamp_optional(h, resolve(cs.min_size.height, cb_h), resolve(cs.max_size.height, cb_h));
    Size<float> size = compute_node(
        child, KnownSize{w, h}, AvailableSize{AvailableSpace::definite(cb_w), AvailableSpace::definite(cb_h)},
        block, true);
    // Without insets the box stays where the parent's content starts.
    Point<float> location;
    if (left) {
        location.x = border.left + *left + margin.left;
    } else if (right) {
        location.x = border.left + cb_w - *right - size.width - margin.right;
    } else {
        location.x = border.left + padding.left + margin.left;
    }
    if (top) {
        location.y = border.top + *top + margin.top;
    } else if (bottom) {
        location.y = border.top + cb_h - *bottom - size.height - margin.bottom;
    } else {
        location.y = border.top + padding.top + margin.top;
    }
    place(child, location, size);
}

}  // namespace vela::detail
