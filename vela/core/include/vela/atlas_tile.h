#pragma once
// Where an atlas keeps one tile: the record the atlas answers and the sprite records
// carry to the shaders unchanged.

#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace vela {

// The kind of texture a tile lives in.
enum class AtlasTextureKind : std::uint32_t {
    // One byte per pixel: glyphs without subpixel rendering, SVG renderings.
    monochrome = 0,
    // Four bytes per pixel in colour: emoji, images.
    polychrome = 1,
    // Four bytes per pixel of subpixel coverage: glyphs with subpixel rendering.
    subpixel = 2,
};

// "monochrome", "polychrome" or "subpixel".
std::string_view texture_kind_name(AtlasTextureKind kind);

struct AtlasTextureId {
    // The texture's slot among the textures of its kind.
    std::uint32_t index = 0;
    AtlasTextureKind kind = AtlasTextureKind::monochrome;
    friend bool operator==(const AtlasTextureId&, const AtlasTextureId&) = default;
};

struct AtlasTile {
    AtlasTextureId texture_id{};
    // The packer's allocation inside that texture.
    std::uint32_t tile_id = 0;
    std::uint32_t padding = 0;
    // Texels: the tile's top-left corner in the texture and its size.
    Bounds<std::int32_t> bounds{};
    friend bool operator==(const AtlasTile&, const AtlasTile&) = default;
};

static_assert(sizeof(AtlasTile) == 32);
static_assert(offsetof(AtlasTile, texture_id) == 0);
static_assert(offsetof(AtlasTile, texture_id) + offsetof(AtlasTextureId, kind) == 4);
static_assert(offsetof(AtlasTile, tile_id) == 8);
static_assert(offsetof(AtlasTile, padding) == 12);
static_assert(offsetof(AtlasTile, bounds) == 16);
static_assert(offsetof(AtlasTile, bounds) + offsetof(Bounds<std::int32_t>, size) == 24);

}  // namespace vela
