#pragma once
// The flexbox subset that lays out element trees: block and flex boxes (row and column,
// wrap, gap, grow, shrink and basis, align-items and align-self, justify-content with
// the space distributions, auto margins), sizes in px, rem and fractions with minimum
// and maximum, padding, borders, relative offsets and absolutely positioned boxes,
// and leaves whose size a measure function gives (text). One engine per window; its
// nodes live for one frame.

#include "vela/element.h"
#include "vela/geometry.h"
#include "vela/style.h"
#include "vela/style_parts.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vela::detail {

// What a box may take along one axis: a definite length, or as little or as much as its
// content asks for.
struct AvailableSpace {
    enum class Kind : std::uint8_t { definite, min_content, max_content };
    Kind kind = Kind::max_content;
    float value = 0;

    static AvailableSpace definite(float v) { return {Kind::definite, v}; }
    static AvailableSpace min_content() { return {Kind::min_content, 0}; }
    static AvailableSpace max_content() { return {Kind::max_content, 0}; }
    bool is_definite() const { return kind == Kind::definite; }
    friend bool operator==(const AvailableSpace&, const AvailableSpace&) = default;
};

using KnownSize = Size<std::optional<float>>;
using AvailableSize = Size<AvailableSpace>;

// The content size of a leaf: given the inner sizes that are already fixed and the room
// available, answers the inner size the content needs.
using MeasureFn = Size<float> (*)(void* self, KnownSize known, AvailableSize available);

// What a leaf's measure promises about the sizes it answers.
struct LeafTraits {
    // The width depends on the width known and the width available alone, never on the
    // height known or available.
    bool width_ignores_height = false;
    // Given a known width at least the width it answers at max-content, it answers the
    // height it answers at max-content (with the same height known and available).
    bool height_kept_when_wider = false;
    // Without a known width it answers the same at min-content as at max-content (with
    // the same height known and available): nothing in it can break.
    bool unbreakable = false;
    // It answers the same whatever height is known or available.
    bool heights_ignored = false;
    // What it answers with no width known and the width available at max-content, where
    // the element knows it already (with heights ignored): the layout takes it from here
    // instead of asking the measure.
    std::optional<Size<float>> max_content{};
};

class LayoutEngine {
  public:
    LayoutEngine();
    ~LayoutEngine();
    LayoutEngine(const LayoutEngine&) = delete;
    LayoutEngine& operator=(const LayoutEngine&) = delete;

    // Forgets every node; lengths in rem count `rem_size` pixels from now on.
    void clear(float rem_size);
    float rem_size() const { return rem_size_; }

    // The style must stay where it is until the frame is over.
    LayoutId add_node(const LayoutStyle& style, std::span<const LayoutId> children);
    LayoutId add_leaf(const LayoutStyle& style, void* self, MeasureFn measure, const LeafTraits& traits = {});
    // A style with nothing set, for leaves that take their look from elsewhere (text):
    // the engine knows what it needs of it without looking.
    static const LayoutStyle& empty_style() { return default_layout_style; }
    // A leaf of the empty style. (In line: a text's traits reach the node without going
    // through memory, where a size written as two floats and read back whole waits for the
    // writes.)
    LayoutId add_leaf(void* self, MeasureFn measure, const LeafTraits& traits) {
        return add_leaf(empty_style(), empty_facts_, self, measure, traits);
    }

    // The roads the layout may take besides the general one, all of which lay out alike.
    // Reuse: a box answers a size from another size it was measured at in this frame
    // where the two cannot differ (a width, when its width cannot depend on its height,
    // from a size with the same width, width room and parent width; a height at a known
    // width, when it keeps its height at any width from its max-content width on, from
    // its max-content size; a row's items' main sizes from its measuring pass). Short
    // roads: boxes of some shapes (a leaf with nothing around it, a block of one plain
    // item that stretches, a row of blocks around leaves, a line of items sized along it)
    // are laid out by the general road's sums without its item records. Both are on unless
    // turned off to compare the ways; reuse needs the short roads, and is off without them.
    void set_roads(bool reuse_sizes, bool short_roads) {
        reuse_sizes_ = reuse_sizes && short_roads;
        short_roads_ = short_roads;
    }

    // Lays out the tree under `root` in the given room: an auto width takes all of a
    // definite width, an auto height what the content needs.
    void compute(LayoutId root, AvailableSize available);

    // The i-th child given to add_node.
    LayoutId child(LayoutId parent, std::size_t i) const { return children_[nodes_[parent].first_child + i]; }
    // Where a node's children lie among all: its i-th child is child_at(first + i). (A
    // box that keeps it reads its children's nodes without its own.)
    std::uint32_t first_child(LayoutId parent) const { return nodes_[parent].first_child; }
    LayoutId child_at(std::uint32_t at) const { return children_[at]; }
    // The box relative to its parent's border box (the root's at the origin).
    Bounds<float> bounds(LayoutId id) const { return id < placed_.size() ? placed_[id] : Bounds<float>{}; }
    // The extent of the box's in-flow content, padding included: what a scroll
    // container scrolls over.
    Size<float> content_size(LayoutId id) const { return nodes_[id].content; }
    // Its border widths (which no size around the box changes).
    Edges<float> border(LayoutId id) const;
    std::size_t node_count() const { return nodes_.size(); }

  private:
    static constexpr std::uint32_t no_entry = 0xFFFFFFFFu;
    enum class Known : std::uint8_t { unknown = 0, yes = 1, no = 2 };
    // One size a box with children was measured at in this frame.
    struct CacheEntry {
        KnownSize known{};
        AvailableSize available{};
        // Only for boxes whose own lengths are fractions of the parent's size.
        KnownSize parent{};
        Size<float> result{};
        std::uint32_t next = no_entry;
    };
    // What the passes read and write of a box, in one cache line; where it is placed
    // lies in placed_.
    struct Node {
        const LayoutStyle* style = nullptr;
        void* self = nullptr;
        MeasureFn measure = nullptr;
        std::uint32_t first_child = 0;
        std::uint32_t child_count = 0;
        Size<float> content{};
        // A size found when the node was added: a leaf's answer at max-content
        // (max_content_given), or the padding and border of a box without children summed
        // across and down, where no parent's size counts in them (box_given).
        Size<float> given{};
        // The node's sizes of this frame, a list in cache_.
        std::uint32_t cache_head = no_entry;
        // A row's main sizes of its items from its last measuring pass, in kept_.
        std::uint32_t kept = no_entry;
        // Its padding, minimum or maximum size is a fraction of the parent's size.
        bool uses_parent : 1 = false;
        // It has neither padding nor border.
        bool no_box : 1 = false;
        // As an item: no margins, no sizes, minimums, maximums, basis or insets.
        bool plain_item : 1 = false;
        // As an item: a size of its own along a row (its width) or along a column (its
        // height) and nothing else of its own (see sized_along_only).
        bool sized_along_row : 1 = false;
        bool sized_along_column : 1 = false;
        // A block without padding, border, minimum or maximum around one child in the
        // flow that is a plain item and stretches (see stretched_plain_item).
        bool bare_block_of_one : 1 = false;
        // A bare block of one around a leaf: sized again each time it is asked, not kept
        // in the cache.
        bool block_of_leaf : 1 = false;
        // The leaf's answer at max-content with no width known is `given`.
        bool max_content_given : 1 = false;
        // A box without children whose padding and border summed are `given`.
        bool box_given : 1 = false;
        // Sized along a row or a column in px or rems: its size there is `along`.
        bool along_given : 1 = false;
        // What its style says of it as an item, found when it is made, so that a pass over
        // a box's children need not look at their styles (see item_bits).
        std::uint8_t as_item = 0;
        static constexpr std::uint8_t hidden_bit = 1u << 0;
        static constexpr std::uint8_t absolute_bit = 1u << 1;
        // Bits 2 to 4: its own alignment, 0 for none, else 1 + the value.
        static constexpr unsigned align_shift = 2;
        static constexpr std::uint8_t clips_x_bit = 1u << 5;
        static constexpr std::uint8_t clips_y_bit = 1u << 6;
        // It grows by 0 and shrinks by 1.
        static constexpr std::uint8_t plain_flex_bit = 1u << 7;
        bool hidden() const { return (as_item & hidden_bit) != 0; }
        // Hidden or placed absolutely: not in the flow.
        bool out_of_flow() const { return (as_item & (hidden_bit | absolute_bit)) != 0; }
        AlignItems align(AlignItems parent) const {
            const unsigned own = (as_item >> align_shift) & 7u;
            return own == 0 ? parent : static_cast<AlignItems>(own - 1);
        }
        bool clips(bool x) const { return (as_item & (x ? clips_x_bit : clips_y_bit)) != 0; }
        // Three facts found when first asked, two bits each (Known): whether its width is
        // a function of the width known, the width room and the parent's width alone (see
        // width_ignores_height), whether it keeps its max-content height at any known
        // width from its max-content width on (see height_kept_when_wider), and whether
        // it is the same at min-content as at max-content (see is_unbreakable).
        std::uint8_t found = 0;
        // Its width or height, as sized_along_row or sized_along_column says, resolved when
        // it was added (along_given).
        float along = 0;
        Known fact(unsigned at) const { return static_cast<Known>((found >> (2 * at)) & 3u); }
        void set_fact(unsigned at, Known k) {
            found = static_cast<std::uint8_t>((found & ~(3u << (2 * at))) | (static_cast<unsigned>(k) << (2 * at)));
        }
        Known width_free() const { return fact(0); }
        Known keeps_height() const { return fact(1); }
        Known unbreakable() const { return fact(2); }
        void set_width_free(Known k) { set_fact(0, k); }
        void set_keeps_height(Known k) { set_fact(1, k); }
        void set_unbreakable(Known k) { set_fact(2, k); }
        // The last two bits: a leaf whose measure ignores heights, and whether its content
        // is what it measured at max-content in this frame (no later measure changed it).
        static constexpr std::uint8_t heights_ignored_bit = 1u << 6;
        static constexpr std::uint8_t max_content_bit = 1u << 7;
        bool flag(std::uint8_t bit) const { return (found & bit) != 0; }
        // A leaf measured at max-content in this frame (the mark) that is asked at a width
        // no narrower: it keeps that height, and its content is that width.
        bool keeps_max_content_at(float width) const {
            return (measure || child_count == 0) && flag(max_content_bit) && width >= content.width;
        }
        void set_flag(std::uint8_t bit, bool on) {
            found = static_cast<std::uint8_t>(on ? found | bit : found & ~bit);
        }
        // The facts of a leaf, all known, and its heights-ignored bit, as `found` holds them.
        static std::uint8_t leaf_facts(bool width_free, bool keeps_height, bool unbreakable, bool heights_ignored) {
            auto known = [](bool yes, unsigned at) {
                return static_cast<unsigned>(yes ? Known::yes : Known::no) << (2 * at);
            };
            return static_cast<std::uint8_t>(known(width_free, 0) | known(keeps_height, 1) | known(unbreakable, 2) |
                                             (heights_ignored ? heights_ignored_bit : 0u));
        }
    };
    // The passes walk the nodes over and over: one line of the cache each.
    static_assert(sizeof(Node) <= 64);
    // What the layout needs of a leaf's style.
    struct StyleFacts {
        bool uses_parent = false;
        bool no_box = false;
        bool plain_item = false;
        bool sized_along_row = false;
        bool sized_along_column = false;
        bool width_is_content = false;
        std::uint8_t as_item = 0;  // Node::as_item, hidden included
    };
    static StyleFacts facts_of(const LayoutStyle& style);
    // Node::as_item for a box of the style.
    static std::uint8_t item_bits(const LayoutStyle& style);
    LayoutId add_leaf(const LayoutStyle& style, const StyleFacts& facts, void* self, MeasureFn measure,
                      const LeafTraits& traits);
    struct Item;
    struct Line {
        std::size_t begin = 0;
        std::size_t end = 0;
        float cross = 0;
    };
    // What one flex pass works in, kept from pass to pass (one per depth of nesting).
    struct FlexScratch;
    // What one flex pass of a container knows before it looks at its children: its axes,
    // its padding and border, and the room inside them.
    struct FlexPass;

    Size<float> compute_node(LayoutId id, KnownSize known, AvailableSize available, KnownSize parent,
                             bool perform);
    Size<float> compute_leaf(Node& node, KnownSize known, AvailableSize available, KnownSize parent);
    // compute_leaf for a leaf without padding, border, minimum or maximum.
    Size<float> measure_bare_leaf(Node& node, KnownSize known, AvailableSize available);
    Size<float> measure_bare_leaf_apart(Node& node, KnownSize known, AvailableSize available);
    // Each fact is worked out once per node and frame; one already found is answered here.
    bool width_ignores_height(LayoutId id) {
        const Known k = nodes_[id].width_free();
        return k == Known::unknown ? find_width_free(id) : k == Known::yes;
    }
    bool height_kept_when_wider(LayoutId id) {
        const Known k = nodes_[id].keeps_height();
        return k == Known::unknown ? find_keeps_height(id) : k == Known::yes;
    }
    bool is_unbreakable(LayoutId id) {
        const Known k = nodes_[id].unbreakable();
        return k == Known::unknown ? find_unbreakable(id) : k == Known::yes;
    }
    bool find_width_free(LayoutId id);
    bool find_keeps_height(LayoutId id);
    bool find_unbreakable(LayoutId id);
    // The box's max-content size of this frame measured with the same height known and
    // room and parent as a measuring pass at min-content, which it answers when nothing
    // in the box can break.
    std::optional<Size<float>> max_content_for_min(const Node& node, KnownSize known, AvailableSize available,
                                                   KnownSize parent) const;
    // The size of a measuring pass at a known width, answered from the box's max-content
    // size of this frame when the box keeps that height at this width.
    std::optional<Size<float>> height_from_max_content(LayoutId id, KnownSize known, AvailableSize available,
                                                       KnownSize parent);
    // The width compute_node would answer in a measuring pass.
    float measure_width(LayoutId id, KnownSize known, AvailableSize available, KnownSize parent);
    Size<float> compute_flex(LayoutId id, KnownSize known, AvailableSize available, KnownSize parent,
                             bool perform);
    // The container's size from its content's extent along and across its main axis.
    Size<float> flex_container_size(const FlexPass& pass, KnownSize known, KnownSize parent, float content_main,
                                    float content_cross) const;
    // The only child of a block when it is in the flow, plain and stretched.
    std::optional<LayoutId> sole_stretched_item(LayoutId id) const;
    // Whether an item in the flow of a block with style `block` is plain and stretched.
    static bool stretched_plain_item(const LayoutStyle& block, const Node& item);
    // A block's pass over its sole stretched item: what the flex steps do for one such
    // item, without the item records.
    Size<float> compute_sole_item(const FlexPass& pass, LayoutId id, LayoutId child, KnownSize known,
                                  KnownSize parent, bool perform);
    // The same pass for a bare block of one (nothing around its item, nothing to clamp):
    // the item's room is the block's own.
    Size<float> compute_bare_block(LayoutId id, KnownSize known, AvailableSize available, bool perform);
    // Its final pass at a size known around a leaf that keeps its max-content size at that
    // width (see Node::keeps_max_content_at): answers whether it was placed so.
    bool place_around_kept_leaf(LayoutId id, float width, float height);
    // The base size of an item without a basis or a size of its own: measured.
    void measure_base(Item& item, const FlexPass& pass);
    // With `kept`, the items' main sizes are those kept_sizes_ holds from there
    // (resolve_flexible_lengths is not run).
    void collect_flex_items(const FlexPass& pass, LayoutId id, bool perform, FlexScratch& scratch,
                            std::uint32_t kept = no_entry);
    // Where in kept_sizes_ the main sizes lie that a row's measuring pass found for its
    // items, when the final pass would find the same: the row does not wrap, and it was
    // measured at the same width known and width room, in which its items' widths are all
    // that count. no_entry when there are none. (An index, never a pointer: the passes
    // nested in the final pass keep sizes of their own, and the list moves as it grows.)
    std::uint32_t kept_main_sizes(LayoutId id, const FlexPass& pass);
    void keep_main_sizes(LayoutId id, const FlexPass& pass, const FlexScratch& scratch);
    void break_flex_lines(const FlexPass& pass, FlexScratch& scratch);
    void resolve_flexible_lengths(const FlexPass& pass, FlexScratch& scratch);
    // An item's minimum along the main axis: its own, or its automatic one (found once).
    float minimum_main(Item& item, const FlexPass& pass);
    // Whether the line has no free space (`free`, as the first round of flexing finds it)
    // and no item of it that shrinks has a minimum below its base size: shrunk, each is
    // held at its minimum.
    bool cannot_shrink(const FlexPass& pass, FlexScratch& scratch, const Line& line, float free);
    void size_flex_cross(const FlexPass& pass, FlexScratch& scratch);
    void place_flex_items(const FlexPass& pass, LayoutId id, Size<float> size, FlexScratch& scratch);
    // A row's measuring pass when every child is a bare block around a leaf, in the flow,
    // plain, growing by 0 and shrinking by 1, and the row wraps not and knows no height:
    // compute_flex's sums for such items, without item records. Nothing when the row is
    // not such.
    std::optional<Size<float>> measure_row_of_leaf_blocks(const FlexPass& pass, LayoutId id, KnownSize known,
                                                          KnownSize parent);
    // Whether every child of the box is a plain item in the flow that stretches.
    bool all_stretched_plain_items(LayoutId id) const;
    // The same for a box with main sizes kept, found when they were kept where that pass
    // looked at its items already.
    bool kept_items_stretched(LayoutId id) const;
    // The main sizes of the items of a row or column that does not wrap, with both its
    // inner sizes known, in its final pass, when each is in the flow, grows by 0 and
    // shrinks by 1, stretches, has a size of its own along the line and nothing else of
    // its own, and the line has room for them: their sizes of their own (in the scratch's
    // `clamped`, from its start). False when the box or its items are not such.
    bool sized_items_main_sizes(const FlexPass& pass, LayoutId id, FlexScratch& scratch);
    // The final pass of a box of one line of items with the main sizes `sizes`, with its
    // inner size across known, each item in the flow, stretched, and without margins,
    // a size across, limits or insets of its own: the rows whose plain items keep the
    // sizes of their measuring pass, and the lines of items sized along them only.
    // compute_flex's sums for such items, without item records. The sizes lie where no
    // item's pass can move them: in the scratch of the pass's own depth.
    Size<float> place_stretched_line(const FlexPass& pass, LayoutId id, KnownSize known, KnownSize parent,
                                     const float* sizes);
    // compute_node's final pass of a leaf in the flow with nothing to measure, at a width
    // known (the size it takes, with the height known, placed by the caller): its content.
    void size_empty_leaf(Node& node, float width, std::optional<float> parent_width);
    // A box's padding and border (resolve_box) summed across and down.
    Size<float> box_sums(const Node& node, std::optional<float> parent_width) const;
    void layout_absolute(LayoutId child, Size<float> container, Edges<float> border, Edges<float> padding);
    // Resolves the node's padding (percentages of the parent's width) and border widths.
    std::pair<Edges<float>, Edges<float>> resolve_box(const Node& node, KnownSize parent) const;
    // Where the final pass put the box.
    void place(LayoutId id, Point<float> location, Size<float> size) { placed_[id] = {location, size}; }
    void resize(LayoutId id, Size<float> size) { placed_[id].size = size; }
    void hide(LayoutId id);
    std::optional<float> resolve(Length length, std::optional<float> basis) const;
    float resolve_or_zero(Length length, std::optional<float> basis) const;
    float automatic_min_main(const Item& item, bool row, AvailableSize available, KnownSize inner);

    const CacheEntry* cached(const Node& node, KnownSize known, AvailableSize available,
                             KnownSize parent) const;

    std::vector<Node> nodes_;
    // Each node's box as placed, apart from the nodes: what the frame's later steps read.
    std::vector<Bounds<float>> placed_;
    std::vector<LayoutId> children_;
    std::vector<CacheEntry> cache_;
    // A row's main sizes of its items at a width known and a width room: `count` floats
    // in kept_sizes_ from `first`.
    struct KeptSizes {
        std::optional<float> width;
        AvailableSpace room{};
        std::uint32_t first = 0;
        std::uint32_t count = 0;
        // Whether every item is a plain item in the flow that stretches (see
        // all_stretched_plain_items), where the pass that kept them found it.
        Known stretched = Known::unknown;
    };
    std::vector<KeptSizes> kept_;
    std::vector<float> kept_sizes_;
    std::vector<std::unique_ptr<FlexScratch>> scratch_;
    std::size_t depth_ = 0;
    // The empty style's facts, looked up once.
    const StyleFacts empty_facts_;
    float rem_size_ = 16;
    bool reuse_sizes_ = true;
    bool short_roads_ = true;
};

[[gnu::always_inline]] inline LayoutId LayoutEngine::add_leaf(const LayoutStyle& style,
                                                              const StyleFacts& facts, void* self,
                                                              MeasureFn measure, const LeafTraits& traits) {
    Node& node = nodes_.emplace_back();
    node.style = &style;
    node.as_item = facts.as_item;
    node.uses_parent = facts.uses_parent;
    node.no_box = facts.no_box;
    node.plain_item = facts.plain_item;
    node.sized_along_row = facts.sized_along_row;
    node.sized_along_column = facts.sized_along_column;
    node.self = self;
    node.measure = measure;
    // Without a measure the content is empty: the width is the width known or the
    // padding and border clamped by the minimum and maximum widths, and its height is its
    // height known or its padding and border, clamped: no width counts.
    const bool empty = !measure || (facts.as_item & Node::hidden_bit) != 0;
    if (traits.max_content && traits.heights_ignored) {
        node.given = *traits.max_content;
        node.max_content_given = true;
    }
    node.found = Node::leaf_facts(empty || traits.width_ignores_height,
                                  empty || (traits.height_kept_when_wider && facts.width_is_content),
                                  empty || traits.unbreakable, empty || traits.heights_ignored);
    return static_cast<LayoutId>(nodes_.size() - 1);
}

}  // namespace vela::detail
