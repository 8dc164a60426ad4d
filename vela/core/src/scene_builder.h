#pragma once
// Builds a frame's scene: records in device pixels, each with a draw order that keeps
// whatever overlaps in the order it was painted, then the batches. Primitives that do
// not overlap may share an order, so the renderer draws them in one batch.

#include "vela/scene.h"

#include <cstdint>
#include <vector>

namespace vela::detail {

class SceneBuilder {
  public:
    // Starts a scene for a viewport of this size (device pixels).
    void begin(Scene& scene, Size<float> viewport);
    // Each answers false when the primitive lies outside its content mask and is left out.
    bool insert(Quad quad);
    bool insert(Underline underline);
    bool insert_monochrome(MonochromeSprite sprite);
    bool insert_subpixel(SubpixelSprite sprite);
    bool insert(PolychromeSprite sprite);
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

// The overlap of two rectangles; an empty size when they do not overlap.
Bounds<float> intersect(const Bounds<float>& a, const Bounds<float>& b);
bool is_empty(const Bounds<float>& bounds);

}  // namespace vela::detail
