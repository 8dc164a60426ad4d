#pragma once
// What elements see during one frame: the layout engine, the stacks that the tree
// builds up (keys, views, inherited text style, content masks, dispatch nodes), the
// hitboxes and listeners of the frame, and the painting into the scene.

#include "frame.h"
#include "scene_builder.h"
#include "vela/atlas_tile.h"
#include "vela/backend/text_system.h"
#include "vela/paint.h"
#include "vela/style.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela::detail {

class AccessBuilder;

// The default family's one copy (font_family_named), found once.
const std::string* default_font_family_named();

// The text style in force, resolved to pixels.
struct ResolvedTextStyle {
    Hsla color{0, 0, 0, 1};
    float font_size = 16;
    float font_weight = font_weight_normal;
    const std::string* font_family = default_font_family_named();
    Length line_height = relative(1.3f);
    std::optional<std::uint32_t> line_clamp{};
    bool italic = false;
    WhiteSpace white_space = WhiteSpace::normal;

    float line_height_px(float rem_size) const {
        switch (line_height.unit) {
            case Length::Unit::px:
                return line_height.value;
            case Length::Unit::rems:
                return line_height.value * rem_size;
            case Length::Unit::fraction:
                return line_height.value * font_size;
            case Length::Unit::automatic:
                break;
        }
        return 1.3f * font_size;
    }
    Font font() const;
};

class ElementContext {
  public:
    ElementContext(Window& window, App& app, WindowFrames& frames, FrameState& frame);

    Window& window;
    App& app;
    WindowFrames& frames;
    FrameState& frame;
    LayoutEngine& layout;
    TextShaper& shaper;
    const float scale;
    const float rem_size;
    SceneBuilder scene;
    // The accessibility tree being built; null while no client listens.
    AccessBuilder* access = nullptr;
    // The glyph atlas of the window and the text system's rendering mode.
    std::shared_ptr<PlatformAtlas> atlas;
    TextRenderingMode rendering_mode;

    // --- Keys: what identifies an element from frame to frame ---

    // Starts an element among its parent's children; its key is made of its id and
    // view when it has an id, else of its parent's key and its place.
    std::uint64_t enter(const ElementId* id);
    // Starts an element at a slot of its own choosing under the element with the key
    // `parent` (list items).
    std::uint64_t enter_slot(std::uint64_t parent, std::uint64_t slot);
    std::uint64_t enter_view(EntityId view);
    void leave();
    // Takes a place among the parent's children for an element that needs no key (it
    // keeps no state and has no children): the places after it stay as they were.
    void pass_over() { ++keys_.back().next_child; }
    std::uint64_t view() const { return views_.empty() ? 0 : views_.back(); }
    void push_view(std::uint64_t view) { views_.push_back(view); }
    void pop_view() { views_.pop_back(); }

    // --- Inherited text style ---

    const ResolvedTextStyle& text_style() const { return text_styles_.back(); }
    // Answers whether anything was pushed (then pop it).
    bool push_text_style(const TextStyleRefinement& refinement);
    void pop_text_style() { text_styles_.pop_back(); }

    // --- Clipping (logical pixels) ---

    Bounds<float> content_mask() const { return masks_.back(); }
    void push_content_mask(Bounds<float> mask);
    void pop_content_mask() { masks_.pop_back(); }

    // --- Pointer ---

    void insert_hitbox(std::uint64_t key, Bounds<float> bounds, bool occludes);
    bool is_hovered(std::uint64_t key) const;

    // --- Key dispatch ---

    std::int32_t dispatch_node() const { return nodes_.back(); }
    std::int32_t push_dispatch_node();
    void pop_dispatch_node() { nodes_.pop_back(); }

    // --- Painting ---

    void paint_quad(const PaintQuad& quad);
    void paint_underline(Bounds<float> bounds, Hsla color, float thickness, bool wavy);
    // Paints glyphs [begin, end) of the layout (counted across its runs), moved left by
    // x_shift, with the decorations; origin is the top left of a line `line_height` high.
    Result<void> paint_glyphs(const LineLayout& layout, std::size_t begin, std::size_t end, float x_shift,
                              std::span<const TextDecorationRun> decorations, Point<float> origin,
                              float line_height);

    // --- The element tree's record (when the window records it) ---

    bool recording() const { return frame.tree.has_value(); }
    std::optional<std::size_t> push_debug_node(ElementDebugNode node);
    void pop_debug_node(std::optional<std::size_t> node);

    // --- What can be left unpainted ---

    // Whether an element may leave out its paint where none of it can show: the window
    // skips what is hidden, and neither an element tree nor an accessibility tree, which
    // take in hidden elements too, is being made.
    bool skips_hidden() const { return frames.skip_hidden && !recording() && !access; }
    // Whether nothing painted within `reach` can show in the content mask, which lies in
    // the window: the two are apart by more than a pixel, which covers the sums that put
    // each primitive in device pixels.
    bool hidden(const Bounds<float>& reach) const {
        const Bounds<float>& mask = masks_.back();
        return reach.origin.x > mask.origin.x + mask.size.width + 1 ||
               reach.origin.x + reach.size.width < mask.origin.x - 1 ||
               reach.origin.y > mask.origin.y + mask.size.height + 1 ||
               reach.origin.y + reach.size.height < mask.origin.y - 1;
    }
    // Set by an element's prepaint that paints nothing but primitives (no handlers,
    // focus, scrolling, cursors or views, neither in it nor in its children): the element
    // and the area its primitives can reach. An element that calls a child's prepaint
    // clears `reach_owner` first and takes the reach only from that child.
    const Element* reach_owner = nullptr;
    Bounds<float> reach{};
    // How far from its origin any glyph of the font may ink, in ems: the font's box of
    // all its glyphs plus an em for what rastering adds (antialiasing, made-up bold and
    // slant); infinite when the font gives no box. The last font asked is kept.
    float ink_reach(FontId font);

  private:
    struct KeyScope {
        std::uint64_t key = 0;
        std::uint32_t next_child = 0;
    };
    std::vector<KeyScope> keys_;
    std::vector<std::uint64_t> views_;
    std::vector<ResolvedTextStyle> text_styles_;
    std::vector<Bounds<float>> masks_;
    std::vector<std::int32_t> nodes_;
    std::vector<std::size_t> debug_stack_;
    // paint_glyphs' lists, kept from call to call.
    struct GlyphRef {
        FontId font;
        const ShapedGlyph* glyph;
    };
    std::vector<GlyphRef> glyph_scratch_;
    std::uint32_t reach_font_ = 0;
    float reach_ems_ = -1;
    std::vector<std::size_t> decoration_scratch_;
    // The glyphs this frame found in the atlas: their raster bounds and tiles, so that
    // painting one again asks neither the shaper nor the atlas (a slot per hash, the
    // last glyph of that hash wins).
    struct PaintedGlyph {
        RenderGlyphParams params;
        Bounds<std::int32_t> raster{};
        AtlasTile tile{};
        bool used = false;
    };
    std::vector<PaintedGlyph> painted_glyphs_;
};

// Key hashing shared by the elements.
std::uint64_t mix_key(std::uint64_t seed, std::uint64_t value);
std::uint64_t key_of_id(std::uint64_t view, const ElementId& id);

}  // namespace vela::detail
