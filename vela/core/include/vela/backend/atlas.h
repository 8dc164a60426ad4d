#pragma once
// The sprite atlas a platform window provides: bitmaps of glyphs, SVG renderings and
// images packed into textures, looked up by key.

#include "vela/atlas_tile.h"
#include "vela/backend/text_system.h"
#include "vela/error.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace vela {

struct RenderSvgParams {
    std::string path{};
    Size<std::int32_t> size{};
    friend bool operator==(const RenderSvgParams&, const RenderSvgParams&) = default;
};

struct RenderImageParams {
    std::uint64_t image_id = 0;
    std::size_t frame_index = 0;
    friend bool operator==(const RenderImageParams&, const RenderImageParams&) = default;
};

class AtlasKey {
  public:
    enum class Kind : std::uint8_t { glyph, svg, image };

    static AtlasKey for_glyph(const RenderGlyphParams& params);
    static AtlasKey for_svg(RenderSvgParams params);
    static AtlasKey for_image(const RenderImageParams& params);

    Kind kind() const { return kind_; }
    // The parameters of the key's own kind; the others are empty.
    const RenderGlyphParams& glyph() const { return glyph_; }
    const RenderSvgParams& svg() const { return svg_; }
    const RenderImageParams& image() const { return image_; }

    // The texture kind the tile goes into: a glyph's by its emoji and subpixel flags,
    // an SVG rendering monochrome, an image polychrome.
    AtlasTextureKind texture_kind() const;

    friend bool operator==(const AtlasKey& a, const AtlasKey& b);

  private:
    Kind kind_ = Kind::glyph;
    RenderGlyphParams glyph_;
    RenderSvgParams svg_;
    RenderImageParams image_;
};

struct AtlasKeyHash {
    std::size_t operator()(const AtlasKey& key) const;
};

// Makes a tile's pixels on a miss: an error, nothing (no tile), or the bitmap, at the
// texture kind's bytes per pixel.
using AtlasTileBuilder = std::move_only_function<Result<std::optional<Bitmap>>()>;

class PlatformAtlas {
  public:
    virtual ~PlatformAtlas() = default;
    // The key's tile; on a miss the builder makes the pixels and the tile is stored. An
    // error or an empty answer of the builder is answered and nothing is stored.
    virtual Result<std::optional<AtlasTile>> get_or_insert_tile(const AtlasKey& key,
                                                                AtlasTileBuilder build) = 0;
    // Forgets the key's tile; an unknown key does nothing.
    virtual void remove_tile(const AtlasKey& key) = 0;
};

}  // namespace vela
