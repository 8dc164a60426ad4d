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
    bool insert_monochrome(const MonochromeSprite& sprite);
    bool insert_subpixel(const SubpixelSprite& sprite);
    bool insert(const PolychromeSprite& sprite);
    // Whether anything within the bounds could show: they meet the mask and the viewport.
    bool may_show(const Bounds<float>& bounds, const Bounds<float>& mask) const;
    // Sorts each list by order and makes the batches.
    void finish();

  private:
    // The part of the bounds within the mask and the viewport.
    Bounds<float> visible_part(const Bounds<float>& bounds, const Bounds<float>& mask) const;
    bool place(const Bounds<float>& bounds, const Bounds<float>& mask, std::uint32_t& order);

    Scene* scene_ = nullptr;
    Size<float> viewport_{};
    int columns_ = 1;
    int rows_ = 1;
    std::vector<std::uint32_t> cells_;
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
