#pragma once
// The renderer's own records that reach the shaders: the two constant buffers, the path
// records built per batch and the colour-glyph layer's parameters. The primitive records
// are the scene's (vela/scene.h), uploaded byte for byte.

#include "vela/geometry.h"
#include "vela/scene.h"

#include <cstddef>
#include <cstdint>

namespace vela {

// Constant buffer b0.
struct GlobalParams {
    float gamma_ratios[4] = {0, 0, 0, 0};
    float global_viewport_size[2] = {0, 0};
    float grayscale_enhanced_contrast = 0;
    float subpixel_enhanced_contrast = 0;
    std::uint32_t is_bgr = 0;
    std::uint32_t global_pad[3] = {0, 0, 0};
};

// Constant buffer b1: instanced vertex shaders read record batch_start_index + instance.
struct BatchParams {
    std::uint32_t batch_start_index = 0;
    std::uint32_t batch_pad[3] = {0, 0, 0};
};

// One per path vertex, read by vertex id.
struct PathVertexInstance {
    Point<float> xy_position{};
    Point<float> st_position{};
    Background color{};
    // The path's bounds clipped to its content mask.
    Bounds<float> bounds{};
};

struct PathSpriteInstance {
    Bounds<float> bounds{};
};

// The colour-glyph layer shader's constant buffer.
struct GlyphLayerTextureParams {
    Bounds<std::int32_t> bounds{};
    float run_color[4] = {0, 0, 0, 0};
    float gamma_ratios[4] = {0, 0, 0, 0};
    float grayscale_enhanced_contrast = 0;
    float pad[3] = {0, 0, 0};
};

static_assert(sizeof(GlobalParams) == 48);
static_assert(offsetof(GlobalParams, global_viewport_size) == 16);
static_assert(offsetof(GlobalParams, grayscale_enhanced_contrast) == 24);
static_assert(offsetof(GlobalParams, subpixel_enhanced_contrast) == 28);
static_assert(offsetof(GlobalParams, is_bgr) == 32);
static_assert(offsetof(GlobalParams, global_pad) == 36);
static_assert(sizeof(BatchParams) == 16);
static_assert(sizeof(PathVertexInstance) == 104);
static_assert(offsetof(PathVertexInstance, st_position) == 8);
static_assert(offsetof(PathVertexInstance, color) == 16);
static_assert(offsetof(PathVertexInstance, bounds) == 88);
static_assert(sizeof(PathSpriteInstance) == 16);
static_assert(sizeof(GlyphLayerTextureParams) == 64);
static_assert(offsetof(GlyphLayerTextureParams, run_color) == 16);
static_assert(offsetof(GlyphLayerTextureParams, gamma_ratios) == 32);
static_assert(offsetof(GlyphLayerTextureParams, grayscale_enhanced_contrast) == 48);

}  // namespace vela
