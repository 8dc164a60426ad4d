// What elements see during one frame: the stacks of keys, views, text styles and content
// masks, hitboxes, dispatch nodes, and painting quads, underlines and glyphs.

#include "element_context.h"

#include "hash.h"
#include "vela/backend/atlas.h"
#include "vela/log.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>

namespace vela::detail {

namespace {

constexpr std::string_view text_target = "vela::text";

Bounds<float> to_device(Bounds<float> bounds, float scale) {
    return Bounds<float>{{bounds.origin.x * scale, bounds.origin.y * scale},
                         {bounds.size.width * scale, bounds.size.height * scale}};
}

// std::round in line (the library's is a call): halves away from zero; whole numbers,
// infinities and NaN as they are.
float round_half_away(float v) {
    const float magnitude = std::fabs(v);
    // From 2^23 on every float is whole.
    if (!(magnitude < 8388608.0f)) return v;
    // The test above is negated so that NaN returns there too, and what gets here fits the
    // integer. 2.5 gives 2, then 3 for the half; copysign makes -2.5 into -3.
    float whole = static_cast<float>(static_cast<std::int32_t>(magnitude));
    if (magnitude - whole >= 0.5f) whole += 1;
    return std::copysign(whole, v);
}

}  // namespace

// The order of the arguments matters, since only the seed is shifted in. For one seed, different
// values give different keys, because each step on x can be undone.
std::uint64_t mix_key(std::uint64_t seed, std::uint64_t value) {
    std::uint64_t x = seed ^ (value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2));
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ull;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebull;
    x ^= x >> 31;
    return x;
}

// The key depends on the view and the id, not on the parent: an element keeps its key when it
// moves within its view, and two elements with equal ids in one view share one.
std::uint64_t key_of_id(std::uint64_t view, const ElementId& id) {
    std::uint64_t key = mix_key(mix_key(0x1d, view), hash_text(id.name));
    return id.number ? mix_key(key, *id.number + 1) : key;
}

const std::string* font_family_named(std::string_view name) {
    // Names are few (the families a program uses) and kept for the process's life.
    static std::mutex mutex;
    // std::less<> lets find take the string_view without building a string.
    static std::set<std::string, std::less<>> names;
    std::lock_guard lock(mutex);
    auto found = names.find(name);
    if (found == names.end()) found = names.emplace(name).first;
    // A set does not move its entries as it grows, so the pointer stays good, and equal names give
    // the same pointer.
    return &*found;
}

// The static is set on the first call, so later calls skip the lock and the search.
const std::string* default_font_family_named() {
    static const std::string* const name = font_family_named(default_font_family);
    return name;
}

Font ResolvedTextStyle::font() const {
    Font font;
    font.family = *font_family;
    font.weight = font_weight;
    font.style = italic ? FontStyle::italic : FontStyle::normal;
    return font;
}

ElementContext::ElementContext(Window& w, App& a, WindowFrames& f, FrameState& next)
    : window(w),
      app(a),
      frames(f),
      frame(next),
      layout(f.layout),
      shaper(f.text_shaper(a)),
      scale(w.scale_factor()),
      rem_size(f.rem_size),
      atlas(w.platform_window().sprite_atlas()),
      rendering_mode(shaper.text_system().text_rendering_mode()) {
    Size<float> size = w.content_size();
    // The scene works in device pixels, while the masks and bounds kept here are in logical ones
    // and are scaled when something is painted.
    scene.begin(f.scene, Size<float>{size.width * scale, size.height * scale});
    // Each stack gets a bottom entry, so that reading its top works before any element has pushed.
    // Pushes and pops must balance, or these entries go too.
    keys_.push_back(KeyScope{mix_key(0x77, w.id().value), 0});
    ResolvedTextStyle root;
    root.font_size = rem_size;
    text_styles_.push_back(std::move(root));
    masks_.push_back(Bounds<float>{{0, 0}, size});
    nodes_.push_back(0);
}

// An element without an id is keyed by its place among its siblings. One with an id still uses up
// a place: of an unnamed, a named and an unnamed child, the unnamed ones mix in 1 and 3. Adding a
// child in front therefore changes the keys of the unnamed ones after it.
std::uint64_t ElementContext::enter(const ElementId* id) {
    KeyScope& parent = keys_.back();
    std::uint32_t index = parent.next_child++;
    std::uint64_t key = id ? key_of_id(view(), *id) : mix_key(parent.key, index + 1);
    keys_.push_back(KeyScope{key, 0});
    return key;
}

// The key comes from the given parent key and the slot alone, so it does not depend on the order
// of calls, and the enclosing scope does not count it as a child.
std::uint64_t ElementContext::enter_slot(std::uint64_t parent, std::uint64_t slot) {
    std::uint64_t key = mix_key(mix_key(parent, 0x51), slot);
    keys_.push_back(KeyScope{key, 0});
    return key;
}

// The key is made from the view's id only, so it stays the same wherever the view is placed. The
// view is still counted in its parent, for the sake of unnamed siblings after it.
std::uint64_t ElementContext::enter_view(EntityId view) {
    ++keys_.back().next_child;
    std::uint64_t key = mix_key(0x3e, view.value);
    keys_.push_back(KeyScope{key, 0});
    return key;
}

void ElementContext::leave() {
    keys_.pop_back();
}

// Returns whether a style was pushed; the caller may pop only after true.
bool ElementContext::push_text_style(const TextStyleRefinement& r) {
    // A field added to the refinement must be tested here as well, or a refinement that sets
    // nothing else is ignored.
    if (!r.color && !r.font_size && !r.font_weight && !r.font_family && !r.italic && !r.line_height &&
        !r.line_clamp && !r.white_space)
        return false;
    ResolvedTextStyle style = text_styles_.back();
    if (r.color) style.color = *r.color;
    if (r.font_size) {
        // With a rem size of 16, 2 rems give 32 whatever was inherited; a fraction of 0.5 halves
        // the inherited size; automatic leaves it.
        switch (r.font_size->unit) {
            case Length::Unit::px:
                style.font_size = r.font_size->value;
                break;
            case Length::Unit::rems:
                style.font_size = r.font_size->value * rem_size;
                break;
            case Length::Unit::fraction:
                style.font_size *= r.font_size->value;
                break;
            case Length::Unit::automatic:
                break;
        }
    }
    if (r.font_weight) style.font_weight = *r.font_weight;
    // The pointer itself is copied, so the name must outlive the style, as names from
    // font_family_named do.
    if (r.font_family) style.font_family = r.font_family;
    if (r.italic) style.italic = *r.italic;
    if (r.line_height) style.line_height = *r.line_height;
    if (r.line_clamp) style.line_clamp = *r.line_clamp;
    if (r.white_space) style.white_space = *r.white_space;
    text_styles_.push_back(std::move(style));
    return true;
}

// Intersecting with the mask below means a nested mask can narrow what shows but not widen it.
void ElementContext::push_content_mask(Bounds<float> mask) {
    masks_.push_back(intersect(masks_.back(), mask));
}

// Only the part inside the content mask is recorded, so a clipped part cannot be hit, and an
// element wholly clipped gets no record.
void ElementContext::insert_hitbox(std::uint64_t key, Bounds<float> bounds, bool occludes) {
    Bounds<float> visible = intersect(bounds, content_mask());
    if (is_empty(visible)) return;
    frame.hitboxes.push_back(HitboxRecord{key, visible, occludes});
}

bool ElementContext::is_hovered(std::uint64_t key) const {
    return frames.is_hovered(key);
}

// The parent is the node on top of the stack. An index is returned because it still fits after
// more nodes are appended.
std::int32_t ElementContext::push_dispatch_node() {
    DispatchNode node;
    node.parent = nodes_.back();
    frame.dispatch_nodes.push_back(std::move(node));
    auto index = static_cast<std::int32_t>(frame.dispatch_nodes.size() - 1);
    nodes_.push_back(index);
    return index;
}

void ElementContext::paint_quad(const PaintQuad& q) {
    // A border counts only if some side has width and its color can be seen. Without that and
    // without a background, nothing goes to the scene.
    bool has_border = (q.border_widths.top > 0 || q.border_widths.right > 0 || q.border_widths.bottom > 0 ||
                       q.border_widths.left > 0) &&
                      !q.border_color.is_transparent();
    if (q.background.is_transparent() && !has_border) return;
    // A radius beyond half the short side makes that side a half circle.
    float limit = std::max(0.0f, std::min(q.bounds.size.width, q.bounds.size.height) / 2);
    // A quad of 100 by 20 has a limit of 10, so a radius of 999 becomes 10, or 20 device pixels at
    // scale 2. The limit is held at 0 or above because std::clamp needs its bounds in order.
    auto radius = [&](float r) { return std::clamp(r, 0.0f, limit) * scale; };
    scene.insert_quad(to_device(q.bounds, scale), to_device(content_mask(), scale),
                      q.dashed_border ? BorderStyle::dashed : BorderStyle::solid, q.background,
                      q.border_color,
                      Corners<float>{radius(q.corner_radii.top_left), radius(q.corner_radii.top_right),
                                     radius(q.corner_radii.bottom_right), radius(q.corner_radii.bottom_left)},
                      Edges<float>{q.border_widths.top * scale, q.border_widths.right * scale,
                                   q.border_widths.bottom * scale, q.border_widths.left * scale});
}

void ElementContext::paint_underline(Bounds<float> bounds, Hsla color, float thickness, bool wavy) {
    Underline line;
    line.bounds = to_device(bounds, scale);
    line.content_mask = to_device(content_mask(), scale);
    line.color = color;
    line.thickness = thickness * scale;
    line.wavy = wavy ? 1 : 0;
    scene.insert(line);
}

// How far ink may reach from a glyph's origin, in ems. The last font's answer is kept, and a
// negative reach_ems_ means there is none yet. A font without a usable bounding box gives
// infinity, which turns off the hidden test in paint_glyphs.
float ElementContext::ink_reach(FontId font) {
    if (reach_ems_ >= 0 && font.value == reach_font_) return reach_ems_;
    const FontMetrics& metrics = shaper.metrics(font);
    const Bounds<float>& box = metrics.bounding_box;
    float ems = std::numeric_limits<float>::infinity();
    if (metrics.units_per_em > 0 && box.size.width > 0 && box.size.height > 0) {
        // The farthest side of the box counts for all directions. With 1000 units per em, an
        // origin of (-200, -250) and a size of 1400 by 1200, the right side is farthest at 1200:
        // 1.2 ems, and 2.2 with the spare em.
        float units = std::max({-box.origin.x, box.origin.x + box.size.width, -box.origin.y,
                                box.origin.y + box.size.height, 0.0f});
        ems = units / static_cast<float>(metrics.units_per_em) + 1;
    }
    reach_font_ = font.value;
    reach_ems_ = ems;
    return ems;
}

// Paints glyphs begin up to end, counted across all runs of the layout, while decorations are
// measured in bytes of its text. x_shift is taken off each x, so that a range from the middle of
// the layout can start at the origin. A glyph that cannot be drawn is logged and skipped; the call
// still succeeds.
Result<void> ElementContext::paint_glyphs(const LineLayout& layout, std::size_t begin, std::size_t end,
                                          float x_shift, std::span<const TextDecorationRun> decorations,
                                          Point<float> origin, float line_height) {
    // The glyphs of the range, and the x where the one after the range starts.
    // Also the span of the range's glyph origins and how far a glyph's ink may reach
    // beyond its origin.
    std::vector<GlyphRef>& glyphs = glyph_scratch_;
    // The scratch list keeps its memory between calls. Its entries point into the layout, so they
    // mean nothing once the call is over.
    glyphs.clear();
    float end_x = layout.width;
    constexpr float infinity = std::numeric_limits<float>::infinity();
    Point<float> low{infinity, infinity};
    Point<float> high{-infinity, -infinity};
    float reach = 0;
    std::size_t index = 0;
    bool past_end = false;
    for (const ShapedRun& run : layout.runs) {
        if (past_end) break;
        // Here index is the number of glyphs before this run. For the range 5 to 8, a run of 4
        // glyphs at index 4 covers 4 to 7 and counts; one that starts at 8 does not.
        if (index + run.glyphs.size() > begin && index < end) reach = std::max(reach, ink_reach(run.font_id));
        for (const ShapedGlyph& glyph : run.glyphs) {
            // The glyph at end is not painted, but its x is where the last painted one stops. If
            // there is none, the layout's width stands.
            if (index == end) {
                end_x = glyph.position.x;
                past_end = true;
                break;
            }
            if (index >= begin) {
                glyphs.push_back(GlyphRef{run.font_id, &glyph});
                low = {std::min(low.x, glyph.position.x), std::min(low.y, glyph.position.y)};
                high = {std::max(high.x, glyph.position.x), std::max(high.y, glyph.position.y)};
            }
            ++index;
        }
    }
    if (glyphs.empty()) return {};
    const float ascent = layout.ascent;
    const float descent = layout.descent;
    // The spare height is split evenly above and below. With a line height of 24, an ascent of 12
    // and a descent of 4, the baseline lies 4 + 12 = 16 below the origin.
    const float baseline = origin.y + (line_height - (ascent + descent)) / 2 + ascent;
    // Whether no glyph's ink can reach what shows; the two device pixels cover rounding
    // the sprites to whole pixels.
    bool glyphs_hidden = false;
    if (frames.skip_hidden && reach < infinity) {
        // A reach of 2.2 ems at size 10 and scale 2 gives 22 + 1 = 23 logical pixels on each side.
        const float margin = reach * layout.font_size + 2 / scale;
        const Bounds<float> ink{{origin.x - x_shift + low.x - margin, baseline + low.y - margin},
                                {high.x - low.x + 2 * margin, high.y - low.y + 2 * margin}};
        glyphs_hidden = !scene.may_show(to_device(ink, scale), to_device(content_mask(), scale));
    }
    // Backgrounds and lines can show where the ink does not, so hidden glyphs end the call only if
    // no decoration has anything to draw.
    if (glyphs_hidden && std::none_of(decorations.begin(), decorations.end(), [](const TextDecorationRun& d) {
            return d.background || d.underline || d.strikethrough;
        }))
        return {};
    auto x_of = [&](std::size_t i) { return origin.x + glyphs[i].glyph->position.x - x_shift; };
    auto next_x = [&](std::size_t i) {
        return i + 1 < glyphs.size() ? x_of(i + 1) : origin.x + end_x - x_shift;
    };
    // Which decoration covers each glyph; one (or none) covers them all.
    const bool one_decoration = decorations.size() <= 1;
    const TextDecorationRun* only = decorations.empty() ? nullptr : &decorations[0];
    std::vector<std::size_t>& decoration_of = decoration_scratch_;
    if (!one_decoration) {
        decoration_of.assign(glyphs.size(), decorations.size());
        // run_start is the byte where decoration d begins, counted from the start of the layout's
        // text, not of the range. With lengths 3 and 4, byte 5 moves on to decoration 1 at 3, and
        // a following byte 2 steps back to decoration 0 at 0.
        std::size_t d = 0;
        std::size_t run_start = 0;
        for (std::size_t i = 0; i < glyphs.size(); ++i) {
            std::size_t byte = glyphs[i].glyph->index;
            // Right-to-left glyphs stand in the reverse of their characters' order.
            while (d > 0 && byte < run_start) {
                --d;
                run_start -= decorations[d].len;
            }
            while (d < decorations.size() && byte >= run_start + decorations[d].len) {
                run_start += decorations[d].len;
                ++d;
            }
            // Bytes beyond the last decoration take that one.
            decoration_of[i] = d < decorations.size() ? d : decorations.size() - 1;
        }
    }
    auto decoration = [&](std::size_t i) -> const TextDecorationRun* {
        return one_decoration ? only : &decorations[decoration_of[i]];
    };
    // The end of the glyphs from i on that i's decoration covers.
    auto run_end = [&](std::size_t i) {
        if (one_decoration) return glyphs.size();
        std::size_t j = i;
        // Glyph i matches itself, so the result is past i and the loops that jump to it move on.
        while (j < glyphs.size() && decoration_of[j] == decoration_of[i])
            ++j;
        return j;
    };

    // Backgrounds first, then glyphs, then lines through and under them.
    for (std::size_t i = 0; i < glyphs.size();) {
        std::size_t j = run_end(i);
        const TextDecorationRun* d = decoration(i);
        if (d && d->background) {
            float x0 = x_of(i);
            paint_quad(
                fill(Bounds<float>{{x0, origin.y}, {next_x(j - 1) - x0, line_height}}, *d->background));
        }
        i = j;
    }

    constexpr std::size_t memo_size = 256;
    // The table holds one glyph per slot; another that falls on the same slot replaces it.
    if (painted_glyphs_.empty()) painted_glyphs_.resize(memo_size);
    // What all the glyphs share is set once; each glyph sets the rest.
    RenderGlyphParams params;
    params.font_size = layout.font_size;
    params.scale_factor = scale;
    const Bounds<float> device_mask = to_device(content_mask(), scale);
    const bool subpixel_mode = rendering_mode == TextRenderingMode::subpixel;
    for (std::size_t i = 0; i < (glyphs_hidden ? 0 : glyphs.size()); ++i) {
        const ShapedGlyph& glyph = *glyphs[i].glyph;
        const TextDecorationRun* d = decoration(i);
        float x = x_of(i) * scale;
        float y = (baseline + glyph.position.y) * scale;
        float whole_x = std::floor(x);
        params.font_id = glyphs[i].font;
        params.glyph_id = glyph.id;
        // The fraction of x picks one of four bitmaps: at 10.6 the fraction 0.6 gives 2. A tiny
        // negative x has a floor of -1 and a fraction that can round to 1, which would give 4
        // without the clamp.
        params.subpixel_variant = {
            static_cast<std::uint8_t>(std::clamp(static_cast<int>((x - whole_x) * 4), 0, 3)), 0};
        params.is_emoji = glyph.is_emoji;
        params.subpixel_rendering = subpixel_mode && !glyph.is_emoji;
        const std::uint32_t hash = (params.font_id.value * 0x9E3779B1u) ^ (params.glyph_id * 0x85EBCA77u) ^
                                   (static_cast<std::uint32_t>(params.subpixel_variant.x) * 0xC2B2AE3Du);
        PaintedGlyph& memo = painted_glyphs_[(hash ^ (hash >> 16)) % memo_size];
        // The slot's number leaves out font size and scale, so the full parameters are compared
        // before a tile is used again.
        if (!memo.used || !(memo.params == params)) {
            auto bounds = shaper.raster_bounds(params);
            if (!bounds) {
                VELA_LOG_ERROR(text_target,
                               "skipped glyph " + std::to_string(glyph.id) + ": " + bounds.error().to_string());
                continue;
            }
            // A glyph without ink, such as a space, has nothing to draw and is no error.
            if (bounds->size.width <= 0 || bounds->size.height <= 0) continue;
            // Without an atlas no glyph is drawn, though backgrounds and lines still are.
            if (!atlas) continue;
            Bounds<std::int32_t> raster = *bounds;
            // The atlas runs the builder before it answers: one reference is all it holds, which
            // keeps the builder in the function's own storage instead of the heap.
            struct Rasterize {
                TextSystem& system;
                const RenderGlyphParams& params;
                const Bounds<std::int32_t>& raster;
            } job{shaper.text_system(), params, raster};
            auto tile = atlas->get_or_insert_tile(
                AtlasKey::for_glyph(params), [&job]() -> Result<std::optional<Bitmap>> {
                    auto bitmap = job.system.rasterize_glyph(job.params, job.raster);
                    if (!bitmap) return fail(std::move(bitmap.error()));
                    return std::optional<Bitmap>(std::move(*bitmap));
                });
            if (!tile) {
                VELA_LOG_ERROR(text_target, "skipped glyph " + std::to_string(glyph.id) +
                                                " the atlas could not store: " + tile.error().to_string());
                continue;
            }
            if (!*tile) {
                VELA_LOG_ERROR(text_target,
                               "skipped glyph " + std::to_string(glyph.id) + ": the atlas gave no tile");
                continue;
            }
            // Stored only once the tile is there, so a glyph that failed is tried again next time.
            memo = PaintedGlyph{params, raster, **tile, true};
        }
        const Bounds<std::int32_t>& raster = memo.raster;
        // x is floored because its fraction is already drawn into the chosen bitmap. y has no such
        // variants and is rounded, so the sprite sits on whole pixels.
        Bounds<float> sprite_bounds{
            {whole_x + static_cast<float>(raster.origin.x),
             round_half_away(y) + static_cast<float>(raster.origin.y)},
            {static_cast<float>(raster.size.width), static_cast<float>(raster.size.height)}};
        switch (memo.tile.texture_id.kind) {
            case AtlasTextureKind::polychrome:
                scene.insert_glyph(sprite_bounds, device_mask, memo.tile);
                break;
            case AtlasTextureKind::subpixel:
            case AtlasTextureKind::monochrome:
                // These tiles take the decoration's color, or black without one; polychrome tiles
                // above bring their own colors.
                scene.insert_glyph(sprite_bounds, device_mask, d ? d->color : Hsla{0, 0, 0, 1}, memo.tile,
                                   memo.tile.texture_id.kind == AtlasTextureKind::subpixel);
                break;
        }
    }
    scene.end_glyphs();

    for (std::size_t i = 0; i < glyphs.size();) {
        std::size_t j = run_end(i);
        const TextDecorationRun* d = decoration(i);
        if (d && (d->underline || d->strikethrough)) {
            float x0 = x_of(i);
            float width = next_x(j - 1) - x0;
            // The font of the first glyph sets the line for the whole stretch, so the line keeps
            // one height where fonts change within it.
            const FontMetrics& metrics = shaper.metrics(glyphs[i].font);
            float em = metrics.units_per_em > 0 ? static_cast<float>(metrics.units_per_em) : 1000.0f;
            if (d->underline) {
                // Font metrics count upward and y grows downward, hence the minus: a position of
                // -100 in 1000 units at size 20 lies 2 below the baseline. Without units, a tenth
                // of the font size is used.
                float below = metrics.units_per_em > 0 ? -metrics.underline_position / em * layout.font_size
                                                       : 0.1f * layout.font_size;
                float thickness = d->underline->thickness;
                // A wave needs room to swing: a thickness of 2 gets a height of 6, and 0.5 gets
                // the least, 3.
                float height = d->underline->wavy ? std::max(3.0f, thickness * 3) : thickness;
                paint_underline(Bounds<float>{{x0, baseline + below}, {width, height}},
                                d->underline->color.value_or(d->color), thickness, d->underline->wavy);
            }
            if (d->strikethrough) {
                // Half the x-height runs through the middle of small letters: 500 of 1000 units at
                // size 20 gives 5 above the baseline. Half the thickness is then taken off to
                // center the line there.
                float above = metrics.units_per_em > 0 ? metrics.x_height / em * layout.font_size / 2
                                                       : 0.25f * layout.font_size;
                float thickness = d->strikethrough->thickness;
                paint_underline(Bounds<float>{{x0, baseline - above - thickness / 2}, {width, thickness}},
                                d->strikethrough->color.value_or(d->color), thickness, false);
            }
        }
        i = j;
    }
    return {};
}

// Nodes pushed before the matching pop become children of this one. Without a tree nothing is
// pushed and the result is empty.
std::optional<std::size_t> ElementContext::push_debug_node(ElementDebugNode node) {
    if (!frame.tree) return std::nullopt;
    auto& nodes = frame.tree->nodes;
    std::size_t index = nodes.size();
    if (!debug_stack_.empty()) {
        node.parent = debug_stack_.back();
        nodes[debug_stack_.back()].children.push_back(index);
    }
    nodes.push_back(std::move(node));
    debug_stack_.push_back(index);
    return index;
}

// Must get what the matching push returned: an empty value pushed nothing, and popping for it
// would close the node around it.
void ElementContext::pop_debug_node(std::optional<std::size_t> node) {
    if (node) debug_stack_.pop_back();
}

}  // namespace vela::detail
