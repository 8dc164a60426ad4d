#pragma once
// Builds a frame's scene: records in device pixels, each with a draw order that keeps
// whatever overlaps in the order it was painted, then the batches. Primitives that do
// not overlap may share an order, so the renderer draws them in one batch.

#include "vela/scene.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vela::detail {

class SceneBuilder {
  public:
    // Starts a scene for a viewport of this size (device pixels).
    void begin(Scene& scene, Size<float> viewport);
    // Each answers false when the primitive lies outside its content mask and is left out.
    bool insert(const Quad& quad);
    bool insert(const Underline& underline);
    // A quad of a solid background, made in its place in the list from its parts (a record
    // made whole first is zeroed by a string instruction slower to start, then copied).
    bool insert_quad(const Bounds<float>& bounds, const Bounds<float>& mask, BorderStyle border_style,
                     const Hsla& background, const Hsla& border_color, const Corners<float>& corner_radii,
                     const Edges<float>& border_widths) {
        std::uint32_t order = 0;
        if (!place(bounds, mask, order)) return false;
        scene_->quads.emplace_back(
            order, border_style, bounds, mask,
            Background{BackgroundTag::solid, ColorSpace::srgb, background, 0.0f, {}, 0u}, border_color,
            corner_radii, border_widths);
        return true;
    }
    // A line's glyphs: sprites of whole pixels in one content mask, painted one after
    // another. Each run of sprites of one kind takes one order, the one a primitive
    // covering them all would take: nothing painted between them overlaps them, and
    // among themselves they keep their painted order by their places in the list (a
    // batch draws its records in list order). end_glyphs() ends the line; so does any
    // other insert or finish(). Each sprite is made in its place in the list from the
    // glyph's parts, the rest of the record at its defaults; the placing is here, so that
    // a line's painting does it in line.
    bool insert_glyph(const Bounds<float>& bounds, const Bounds<float>& mask, const Hsla& color,
                      const AtlasTile& tile, bool subpixel) {
        const auto kind = subpixel ? PrimitiveKind::subpixel_sprites : PrimitiveKind::monochrome_sprites;
        std::vector<MonochromeSprite>& records =
            subpixel ? scene_->subpixel_sprites : scene_->monochrome_sprites;
        if (!join_glyph_run(bounds, mask, static_cast<int>(kind), records.size())) return false;
        records.emplace_back(0u, 0u, bounds, mask, color, tile, TransformationMatrix{});
        return true;
    }
    bool insert_glyph(const Bounds<float>& bounds, const Bounds<float>& mask, const AtlasTile& tile) {
        std::vector<PolychromeSprite>& records = scene_->polychrome_sprites;
        const auto kind = PrimitiveKind::polychrome_sprites;
        if (!join_glyph_run(bounds, mask, static_cast<int>(kind), records.size())) return false;
        records.emplace_back(0u, 0u, 0u, 1.0f, bounds, mask, Corners<float>{}, tile);
        return true;
    }
    void end_glyphs() {
        if (run_kind_ != no_run) close_run();
    }
    // Whether anything within the bounds could show: they meet the mask and the viewport.
    bool may_show(const Bounds<float>& bounds, const Bounds<float>& mask) const;
    // Sorts each list by order and makes the batches.
    void finish();

  private:
    // The part of the bounds within the mask and the viewport.
    Bounds<float> visible_part(const Bounds<float>& bounds, const Bounds<float>& mask) const;
    bool place(const Bounds<float>& bounds, const Bounds<float>& mask, std::uint32_t& order);
    // An area by its edges.
    struct Edges {
        float x0, y0, x1, y1;
    };
    // One more than the highest order in the cells of the area (within the viewport),
    // which take it.
    std::uint32_t take_order(const Edges& area);
    // Whether a glyph's sprite of this kind shows, about to go at `index` of its list; if
    // it does, it joins the open run of its kind (opened here when none is).
    bool join_glyph_run(const Bounds<float>& bounds, const Bounds<float>& mask, int kind, std::size_t index) {
        if (run_kind_ != kind) open_run(mask, index);
        Edges area{bounds.origin.x, bounds.origin.y, bounds.origin.x + bounds.size.width,
                   bounds.origin.y + bounds.size.height};
        // A sprite wholly in sight shows whole; one that is not shows what every primitive
        // shows of itself.
        if (!(area.x0 >= clip_.x0 && area.y0 >= clip_.y0 && area.x1 <= clip_.x1 && area.y1 <= clip_.y1 &&
              area.x1 > area.x0 && area.y1 > area.y0) &&
            !visible_area(bounds, mask, area))
            return false;
        run_kind_ = kind;
        cover_ = {std::min(cover_.x0, area.x0), std::min(cover_.y0, area.y0), std::max(cover_.x1, area.x1),
                  std::max(cover_.y1, area.y1)};
        return true;
    }
    // Ends the open run and readies one in the mask, its sprites from `index` of their list
    // on; the first sprite that shows opens it.
    void open_run(const Bounds<float>& mask, std::size_t index);
    // Whether any of the bounds shows within the mask and the viewport, and the area that does.
    bool visible_area(const Bounds<float>& bounds, const Bounds<float>& mask, Edges& area) const;
    // Gives the run's sprites their order.
    void close_run();
    static constexpr int no_run = -1;

    Scene* scene_ = nullptr;
    Size<float> viewport_{};
    int columns_ = 1;
    int rows_ = 1;
    std::vector<std::uint32_t> cells_;
    // The open run of glyphs: its kind (no_run when none is open), where it starts in
    // that kind's list, its content mask within the viewport and the area of what shows
    // of its sprites.
    int run_kind_ = no_run;
    std::size_t run_start_ = 0;
    Edges clip_{};
    Edges cover_{};
};

// The overlap of two rectangles; an empty size when they do not overlap. (Here, so that
// each primitive's placing does its sums in line.)
inline Bounds<float> intersect(const Bounds<float>& a, const Bounds<float>& b) {
    float x0 = std::max(a.origin.x, b.origin.x);
    float y0 = std::max(a.origin.y, b.origin.y);
    float x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
    float y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
    return Bounds<float>{{x0, y0}, {std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)}};
}

inline bool is_empty(const Bounds<float>& bounds) {
    return !(bounds.size.width > 0) || !(bounds.size.height > 0);
}

}  // namespace vela::detail
