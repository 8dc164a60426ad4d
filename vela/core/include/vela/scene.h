#pragma once
// The scene: what one frame of a window draws. Eight lists of primitives, in device
// pixels, and the batches that draw them in order. The primitive records have exactly
// the byte layout the GPU renderer uploads (little-endian, 4-byte alignment, no padding
// but the fields named pad), so a scene needs no conversion; the static_asserts below
// keep every field where the shaders read it.

#include "vela/atlas_tile.h"
#include "vela/color.h"
#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vela {

enum class BackgroundTag : std::uint32_t {
    solid = 0,
    linear_gradient = 1,
    pattern_slash = 2,
    checkerboard = 3
};

enum class ColorSpace : std::uint32_t { srgb = 0, oklab = 1 };

struct LinearColorStop {
    Hsla color{};
    // 0 to 1.
    float percentage = 0;
};

struct Background {
    BackgroundTag tag = BackgroundTag::solid;
    ColorSpace color_space = ColorSpace::srgb;
    Hsla solid{};
    float gradient_angle_or_pattern_height = 0;
    LinearColorStop colors[2]{};
    std::uint32_t pad = 0;
};

enum class BorderStyle : std::uint32_t { solid = 0, dashed = 1 };

struct Quad {
    std::uint32_t order = 0;
    BorderStyle border_style = BorderStyle::solid;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
    Background background{};
    Hsla border_color{};
    Corners<float> corner_radii{};
    Edges<float> border_widths{};
};

struct Shadow {
    std::uint32_t order = 0;
    float blur_radius = 0;
    Bounds<float> bounds{};
    Corners<float> corner_radii{};
    Bounds<float> content_mask{};
    Hsla color{};
    Bounds<float> element_bounds{};
    Corners<float> element_corner_radii{};
    // Non-zero for a shadow inside its element.
    std::uint32_t inset = 0;
    std::uint32_t pad = 0;
};

struct Underline {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
    Hsla color{};
    float thickness = 0;
    // Non-zero for a wavy line.
    std::uint32_t wavy = 0;
};

// Moves each corner p of a sprite to
//   (rotation_scale[0][0] * p.x + rotation_scale[0][1] * p.y + translation[0],
//    rotation_scale[1][0] * p.x + rotation_scale[1][1] * p.y + translation[1]).
// The shader reads the four floats as a 2 x 2 matrix stored column by column and
// multiplies the point, as a row, by it; rotation_scale[i] is that matrix's column i.
struct TransformationMatrix {
    float rotation_scale[2][2] = {{1, 0}, {0, 1}};
    float translation[2] = {0, 0};
};

struct MonochromeSprite {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
    Hsla color{};
    AtlasTile tile{};
    TransformationMatrix transformation{};
};

// Subpixel glyphs use the monochrome record; their tiles hold subpixel coverage.
using SubpixelSprite = MonochromeSprite;

struct PolychromeSprite {
    std::uint32_t order = 0;
    std::uint32_t pad = 0;
    // Non-zero to draw in grey.
    std::uint32_t grayscale = 0;
    float opacity = 1;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
    Corners<float> corner_radii{};
    AtlasTile tile{};
};

struct PathVertex {
    Point<float> xy_position{};
    // The curve parameters of the vertex.
    Point<float> st_position{};
    // The path's content mask, repeated; the renderer clips with the path's own.
    Bounds<float> content_mask{};
};

struct Path {
    std::uint32_t order = 0;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
    Background fill{};
    std::vector<PathVertex> vertices{};
};

// A region the platform fills from a surface of its own.
struct PaintSurface {
    std::uint32_t order = 0;
    Bounds<float> bounds{};
    Bounds<float> content_mask{};
};

// The eight lists, in the order the scene holds them.
enum class PrimitiveKind : std::uint8_t {
    shadows,
    quads,
    paths,
    underlines,
    monochrome_sprites,
    subpixel_sprites,
    polychrome_sprites,
    surfaces,
};

bool is_sprite_kind(PrimitiveKind kind);

// A run of one kind's records, [start, end) in that kind's list; sprites of one batch
// all come from one atlas texture.
struct PrimitiveBatch {
    PrimitiveKind kind = PrimitiveKind::quads;
    std::uint32_t start = 0;
    std::uint32_t end = 0;
    // Sprite batches only.
    AtlasTextureId texture{};

    // Names the batch for debugging tools: "quads [0, 3)", "monochrome sprites [0, 2)
    // in texture 0 (monochrome)".
    std::string display_text() const;
    friend bool operator==(const PrimitiveBatch&, const PrimitiveBatch&) = default;
};

struct Scene {
    std::vector<Shadow> shadows{};
    std::vector<Quad> quads{};
    std::vector<Path> paths{};
    std::vector<Underline> underlines{};
    std::vector<MonochromeSprite> monochrome_sprites{};
    std::vector<SubpixelSprite> subpixel_sprites{};
    std::vector<PolychromeSprite> polychrome_sprites{};
    std::vector<PaintSurface> surfaces{};
    // In drawing order.
    std::vector<PrimitiveBatch> batches{};

    void clear();
};

// Byte layouts.
static_assert(sizeof(Bounds<float>) == 16 && offsetof(Bounds<float>, size) == 8);
static_assert(sizeof(Corners<float>) == 16 && offsetof(Corners<float>, top_left) == 0 &&
              offsetof(Corners<float>, top_right) == 4 && offsetof(Corners<float>, bottom_right) == 8 &&
              offsetof(Corners<float>, bottom_left) == 12);
static_assert(sizeof(Edges<float>) == 16 && offsetof(Edges<float>, top) == 0 &&
              offsetof(Edges<float>, right) == 4 && offsetof(Edges<float>, bottom) == 8 &&
              offsetof(Edges<float>, left) == 12);
static_assert(sizeof(Hsla) == 16 && offsetof(Hsla, h) == 0 && offsetof(Hsla, s) == 4 &&
              offsetof(Hsla, l) == 8 && offsetof(Hsla, a) == 12);

static_assert(sizeof(LinearColorStop) == 20);
static_assert(offsetof(LinearColorStop, color) == 0);
static_assert(offsetof(LinearColorStop, percentage) == 16);

static_assert(sizeof(Background) == 72);
static_assert(offsetof(Background, tag) == 0);
static_assert(offsetof(Background, color_space) == 4);
static_assert(offsetof(Background, solid) == 8);
static_assert(offsetof(Background, gradient_angle_or_pattern_height) == 24);
static_assert(offsetof(Background, colors) == 28);
static_assert(offsetof(Background, colors) + sizeof(LinearColorStop) == 48);
static_assert(offsetof(Background, pad) == 68);

static_assert(sizeof(TransformationMatrix) == 24);
static_assert(offsetof(TransformationMatrix, rotation_scale) == 0);
static_assert(offsetof(TransformationMatrix, translation) == 16);

static_assert(sizeof(Quad) == 160);
static_assert(offsetof(Quad, order) == 0);
static_assert(offsetof(Quad, border_style) == 4);
static_assert(offsetof(Quad, bounds) == 8);
static_assert(offsetof(Quad, content_mask) == 24);
static_assert(offsetof(Quad, background) == 40);
static_assert(offsetof(Quad, border_color) == 112);
static_assert(offsetof(Quad, corner_radii) == 128);
static_assert(offsetof(Quad, border_widths) == 144);

static_assert(sizeof(Shadow) == 112);
static_assert(offsetof(Shadow, order) == 0);
static_assert(offsetof(Shadow, blur_radius) == 4);
static_assert(offsetof(Shadow, bounds) == 8);
static_assert(offsetof(Shadow, corner_radii) == 24);
static_assert(offsetof(Shadow, content_mask) == 40);
static_assert(offsetof(Shadow, color) == 56);
static_assert(offsetof(Shadow, element_bounds) == 72);
static_assert(offsetof(Shadow, element_corner_radii) == 88);
static_assert(offsetof(Shadow, inset) == 104);
static_assert(offsetof(Shadow, pad) == 108);

static_assert(sizeof(Underline) == 64);
static_assert(offsetof(Underline, order) == 0);
static_assert(offsetof(Underline, pad) == 4);
static_assert(offsetof(Underline, bounds) == 8);
static_assert(offsetof(Underline, content_mask) == 24);
static_assert(offsetof(Underline, color) == 40);
static_assert(offsetof(Underline, thickness) == 56);
static_assert(offsetof(Underline, wavy) == 60);

static_assert(sizeof(MonochromeSprite) == 112);
static_assert(offsetof(MonochromeSprite, order) == 0);
static_assert(offsetof(MonochromeSprite, pad) == 4);
static_assert(offsetof(MonochromeSprite, bounds) == 8);
static_assert(offsetof(MonochromeSprite, content_mask) == 24);
static_assert(offsetof(MonochromeSprite, color) == 40);
static_assert(offsetof(MonochromeSprite, tile) == 56);
static_assert(offsetof(MonochromeSprite, transformation) == 88);

static_assert(sizeof(PolychromeSprite) == 96);
static_assert(offsetof(PolychromeSprite, order) == 0);
static_assert(offsetof(PolychromeSprite, pad) == 4);
static_assert(offsetof(PolychromeSprite, grayscale) == 8);
static_assert(offsetof(PolychromeSprite, opacity) == 12);
static_assert(offsetof(PolychromeSprite, bounds) == 16);
static_assert(offsetof(PolychromeSprite, content_mask) == 32);
static_assert(offsetof(PolychromeSprite, corner_radii) == 48);
static_assert(offsetof(PolychromeSprite, tile) == 64);

static_assert(sizeof(PathVertex) == 32);
static_assert(offsetof(PathVertex, xy_position) == 0);
static_assert(offsetof(PathVertex, st_position) == 8);
static_assert(offsetof(PathVertex, content_mask) == 16);

}  // namespace vela
