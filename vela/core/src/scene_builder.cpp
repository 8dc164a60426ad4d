// The scene builder: draw orders from what each primitive overlaps, and the batches.

#include "scene_builder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace vela::detail {

namespace {

// Gives each inserted primitive a draw order from a coarse grid laid over the viewport, then sorts
// the records and cuts them into batches. Each grid cell remembers the order last given over it,
// and a new primitive goes one above the highest it touches. Glyphs are gathered into runs that
// take a single order when they close, so a run has to close before anything else reads or raises
// the grid. A frame goes through begin(), then the inserts, then finish(), all working on the
// scene handed to begin().
constexpr float cell_size = 32;

// Puts the records in order of their draw order, keeping the painted order among equal
// orders. Orders are small numbers (one more than the highest order a record overlaps),
// so counting each order gives every record its place, and the records move there in
// place, along the cycles of that permutation: each record is copied once, and one more
// copy for each cycle holds its first record aside. Lists whose orders spread far beyond
// their length go through a merge sort instead.
template <class T>
void sort_by_order(std::vector<T>& records, std::vector<std::uint32_t>& scratch) {
    // With fewer than two records there is nothing to sort, and front() below needs at least one.
    if (records.size() < 2) return;
    std::uint32_t low = records.front().order;
    std::uint32_t high = low;
    bool sorted = true;
    for (std::size_t i = 1; i < records.size(); ++i) {
        const std::uint32_t order = records[i].order;
        sorted = sorted && records[i - 1].order <= order;
        low = std::min(low, order);
        high = std::max(high, order);
    }
    if (sorted) return;
    const std::size_t count = records.size();
    // The number of different orders the range can hold, which sizes the counting table. Ten
    // records may span up to 4 * 10 + 64 = 104 orders before the merge sort takes over, so the
    // table stays in proportion to the list.
    const std::size_t span = static_cast<std::size_t>(high - low) + 1;
    if (span > 4 * count + 64) {
        std::stable_sort(records.begin(), records.end(),
                         [](const T& a, const T& b) { return a.order < b.order; });
        return;
    }
    // [0, count): which record goes to each place; then the first place of each order.
    scratch.assign(count + span, 0);
    std::uint32_t* from = scratch.data();
    std::uint32_t* first = scratch.data() + count;
    for (const T& record : records)
        ++first[record.order - low];
    // Turns the counts into starting places. Orders 2, 1, 2 give low = 1 and counts {1, 2}, which
    // become {0, 1}: order 1 starts at place 0, order 2 at place 1.
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i < span; ++i)
        sum += std::exchange(first[i], sum);
    // Going through the records as painted and moving each order's place on by one keeps equal
    // orders in painted order. For orders 2, 1, 2 this makes from = {1, 0, 2}.
    for (std::size_t i = 0; i < count; ++i)
        from[first[records[i].order - low]++] = static_cast<std::uint32_t>(i);
    // A place whose record has come is marked as its own.
    for (std::size_t i = 0; i < count; ++i) {
        if (from[i] == i) continue;
        // The first move of the cycle overwrites this record, yet the cycle's last place still
        // needs it. With from = {1, 0, 2}, record 1 moves to place 0, then the copy held here goes
        // to place 1.
        const T aside = records[i];
        std::size_t to = i;
        while (from[to] != i) {
            const std::size_t next = from[to];
            records[to] = records[next];
            from[to] = static_cast<std::uint32_t>(to);
            to = next;
        }
        records[to] = aside;
        from[to] = static_cast<std::uint32_t>(to);
    }
}

}  // namespace

// Keeps a pointer to the scene, which must stay alive until finish() is done. An open run left
// from before is dropped without being closed, as its indices belong to lists that are now empty.
// Partial cells count as whole ones: a viewport of 100 by 64 gets 4 columns and 2 rows, and an
// empty one still gets a single cell. Cells start at 0, so the first order given is 1.
void SceneBuilder::begin(Scene& scene, Size<float> viewport) {
    scene_ = &scene;
    scene.clear();
    run_kind_ = no_run;
    viewport_ = viewport;
    columns_ = std::max(1, static_cast<int>(std::ceil(viewport.width / cell_size)));
    rows_ = std::max(1, static_cast<int>(std::ceil(viewport.height / cell_size)));
    cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows_), 0);
}

[[gnu::always_inline]] inline Bounds<float> SceneBuilder::visible_part(const Bounds<float>& bounds,
                                                                      const Bounds<float>& mask) const {
    return intersect(intersect(bounds, mask), Bounds<float>{{0, 0}, viewport_});
}

// Only asks: it takes no order and leaves an open glyph run open.
bool SceneBuilder::may_show(const Bounds<float>& bounds, const Bounds<float>& mask) const {
    return !is_empty(visible_part(bounds, mask));
}

// Overlap is judged by cells, not by exact edges. Primitives that share a cell without touching
// still get different orders, which can cost a batch but never puts overlapping ones in the wrong
// order. Every cell of the area is raised to the new order, even those that were lower, so
// whatever later touches any part of it goes above.
[[gnu::always_inline]] inline std::uint32_t SceneBuilder::take_order(const Edges& area) {
    // The area lies within the viewport, so its edges are not negative and the cells are
    // whole parts of them.
    auto cell = [](float v, int limit) { return std::min(static_cast<int>(v * (1 / cell_size)), limit - 1); };
    // The far edge belongs to the cell before it when it lies on a cell boundary.
    auto cell_before = [](float v, int limit) {
        // The cell size is a power of two, so this scaling is exact and the test for a boundary
        // below can compare for equality. An area from 32 to 64 gives at = 2 for its far edge,
        // hence cell 1, and takes only column 1 instead of reaching into column 2.
        const float at = v * (1 / cell_size);
        const int whole = static_cast<int>(at);
        return std::clamp(static_cast<float>(whole) == at ? whole - 1 : whole, 0, limit - 1);
    };
    int x0 = cell(area.x0, columns_);
    int y0 = cell(area.y0, rows_);
    int x1 = cell_before(area.x1, columns_);
    int y1 = cell_before(area.y1, rows_);
    std::uint32_t below = 0;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            below = std::max(below, cells_[static_cast<std::size_t>(y * columns_ + x)]);
    const std::uint32_t order = below + 1;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            cells_[static_cast<std::size_t>(y * columns_ + x)] = order;
    return order;
}

// The open run is closed first because its glyphs were painted earlier: taking this order before
// theirs would put them above this primitive. When nothing shows, `order` is left as it was and
// the grid is not touched.
bool SceneBuilder::place(const Bounds<float>& bounds, const Bounds<float>& mask, std::uint32_t& order) {
    end_glyphs();
    Bounds<float> visible = visible_part(bounds, mask);
    if (is_empty(visible)) return false;
    order = take_order({visible.origin.x, visible.origin.y, visible.origin.x + visible.size.width,
                        visible.origin.y + visible.size.height});
    return true;
}

namespace {

// Adds the record with its order.
template <class T>
void add(std::vector<T>& records, const T& record, std::uint32_t order) {
    // The order carried by the caller's record is ignored; the copy in the list gets the one just
    // taken.
    records.push_back(record);
    records.back().order = order;
}

}  // namespace

// Only the visible part counts for the order, while the stored quad keeps its full bounds and
// mask.
bool SceneBuilder::insert(const Quad& quad) {
    std::uint32_t order = 0;
    if (!place(quad.bounds, quad.content_mask, order)) return false;
    add(scene_->quads, quad, order);
    return true;
}

bool SceneBuilder::insert(const Underline& underline) {
    std::uint32_t order = 0;
    if (!place(underline.bounds, underline.content_mask, order)) return false;
    add(scene_->underlines, underline, order);
    return true;
}

// Leaves run_kind_ at no_run, so a glyph that does not show opens nothing and the next one comes
// through here again. The clip is worked out once from this mask, so a caller must end the glyphs
// before going on with another mask. A mask outside the viewport gives crossed edges, which no
// glyph passes as wholly in sight, and visible_area() then decides.
void SceneBuilder::open_run(const Bounds<float>& mask, std::size_t index) {
    end_glyphs();
    clip_ = {std::max(mask.origin.x, 0.0f), std::max(mask.origin.y, 0.0f),
             std::min(mask.origin.x + mask.size.width, viewport_.width),
             std::min(mask.origin.y + mask.size.height, viewport_.height)};
    run_start_ = index;
    // An inside-out area, so that the first min and max in join_glyph_run() take the first glyph's
    // edges as they are.
    cover_ = {std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity(),
              -std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
}

// Does the same clipping as place() but neither closes the run nor takes an order, since it is
// called while a run is being built. `area` changes only when the answer is true.
bool SceneBuilder::visible_area(const Bounds<float>& bounds, const Bounds<float>& mask, Edges& area) const {
    const Bounds<float> visible = visible_part(bounds, mask);
    if (is_empty(visible)) return false;
    area = {visible.origin.x, visible.origin.y, visible.origin.x + visible.size.width,
            visible.origin.y + visible.size.height};
    return true;
}

// Called only with a run open, so at least one glyph has shown and cover_ is a real area within
// the viewport. The run reaches from run_start_ to the end of its list, because any other insert,
// or a glyph of another kind, closes it before adding a record.
void SceneBuilder::close_run() {
    const std::uint32_t order = take_order(cover_);
    auto give = [&](auto& records) {
        for (std::size_t i = run_start_; i < records.size(); ++i)
            records[i].order = order;
    };
    switch (static_cast<PrimitiveKind>(run_kind_)) {
        case PrimitiveKind::subpixel_sprites:
            give(scene_->subpixel_sprites);
            break;
        case PrimitiveKind::polychrome_sprites:
            give(scene_->polychrome_sprites);
            break;
        default:
            give(scene_->monochrome_sprites);
            break;
    }
    run_kind_ = no_run;
}

// The last run must close before the sorting, as its sprites still hold the placeholder order 0.
// The batches then come from a merge of the sorted lists, each batch taking as many records of one
// kind as can be drawn before another kind is due.
void SceneBuilder::finish() {
    end_glyphs();
    Scene& scene = *scene_;
    std::vector<std::uint32_t> scratch;
    sort_by_order(scene.shadows, scratch);
    sort_by_order(scene.quads, scratch);
    sort_by_order(scene.underlines, scratch);
    sort_by_order(scene.monochrome_sprites, scratch);
    sort_by_order(scene.subpixel_sprites, scratch);
    sort_by_order(scene.polychrome_sprites, scratch);
    // Within one order nothing overlaps; the kinds go in this order.
    constexpr std::array<PrimitiveKind, 6> kinds{
        PrimitiveKind::shadows,          PrimitiveKind::quads,
        PrimitiveKind::underlines,       PrimitiveKind::monochrome_sprites,
        PrimitiveKind::subpixel_sprites, PrimitiveKind::polychrome_sprites};
    auto size_of = [&](PrimitiveKind kind) -> std::size_t {
        switch (kind) {
            case PrimitiveKind::shadows:
                return scene.shadows.size();
            case PrimitiveKind::quads:
                return scene.quads.size();
            case PrimitiveKind::underlines:
                return scene.underlines.size();
            case PrimitiveKind::monochrome_sprites:
                return scene.monochrome_sprites.size();
            case PrimitiveKind::subpixel_sprites:
                return scene.subpixel_sprites.size();
            case PrimitiveKind::polychrome_sprites:
                return scene.polychrome_sprites.size();
            default:
                return 0;
        }
    };
    auto order_of = [&](PrimitiveKind kind, std::size_t i) -> std::uint32_t {
        switch (kind) {
            case PrimitiveKind::shadows:
                return scene.shadows[i].order;
            case PrimitiveKind::quads:
                return scene.quads[i].order;
            case PrimitiveKind::underlines:
                return scene.underlines[i].order;
            case PrimitiveKind::monochrome_sprites:
                return scene.monochrome_sprites[i].order;
            case PrimitiveKind::subpixel_sprites:
                return scene.subpixel_sprites[i].order;
            case PrimitiveKind::polychrome_sprites:
                return scene.polychrome_sprites[i].order;
            default:
                return 0;
        }
    };
    auto texture_of = [&](PrimitiveKind kind, std::size_t i) -> AtlasTextureId {
        switch (kind) {
            case PrimitiveKind::monochrome_sprites:
                return scene.monochrome_sprites[i].tile.texture_id;
            case PrimitiveKind::subpixel_sprites:
                return scene.subpixel_sprites[i].tile.texture_id;
            case PrimitiveKind::polychrome_sprites:
                return scene.polychrome_sprites[i].tile.texture_id;
            default:
                return {};
        }
    };
    // For each kind, the first record not yet in a batch.
    std::array<std::size_t, kinds.size()> next{};
    constexpr std::uint64_t none = std::numeric_limits<std::uint64_t>::max();
    // Orders and kind ranks as one sortable number.
    auto rank = [&](std::size_t k) -> std::uint64_t {
        if (next[k] >= size_of(kinds[k])) return none;
        // The order sits above the low eight bits and the kind's place in `kinds` within them, so
        // order decides first and kind only among equals. A quad of order 3 ranks 3 * 256 + 1 =
        // 769. Orders have 32 bits, so no rank reaches `none`.
        return (static_cast<std::uint64_t>(order_of(kinds[k], next[k])) << 8) | k;
    };
    // Each round takes the kind with the lowest rank and notes the runner-up, which is where its
    // batch has to stop. Quads of orders 1, 1, 3 and an underline of order 2 rank 257, 257, 769
    // and 514: the batches are quads [0, 2), underlines [0, 1) and quads [2, 3).
    for (;;) {
        std::size_t pick = kinds.size();
        std::uint64_t best = none;
        std::uint64_t second = none;
        for (std::size_t k = 0; k < kinds.size(); ++k) {
            std::uint64_t r = rank(k);
            if (r < best) {
                second = best;
                best = r;
                pick = k;
            } else if (r < second) {
                second = r;
            }
        }
        // Every list is used up, since each rank was `none`.
        if (pick == kinds.size()) break;
        PrimitiveKind kind = kinds[pick];
        std::size_t start = next[pick];
        std::size_t end = start;
        AtlasTextureId texture = texture_of(kind, start);
        const bool sprite = is_sprite_kind(kind);
        // The first record always passes both tests, so every round moves on and the loop ends.
        // Records of rising orders may share a batch while no other kind comes between them, as
        // they are drawn in list order.
        while (end < size_of(kind)) {
            std::uint64_t r = (static_cast<std::uint64_t>(order_of(kind, end)) << 8) | pick;
            if (r > second) break;
            // A batch names one texture, so a sprite from another one starts a new batch even at
            // the same order.
            if (sprite && !(texture_of(kind, end) == texture)) break;
            ++end;
        }
        scene.batches.push_back(PrimitiveBatch{kind, static_cast<std::uint32_t>(start),
                                               static_cast<std::uint32_t>(end),
                                               sprite ? texture : AtlasTextureId{}});
        next[pick] = end;
    }
}

}  // namespace vela::detail
