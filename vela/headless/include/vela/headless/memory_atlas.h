#pragma once
// The sprite atlas of a headless window: tiles packed into textures that live in
// memory, so that tests can look at the pixels a frame would sample.

#include "vela/backend/atlas.h"
#include "vela/backend/atlas_textures.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace vela {

class MemoryAtlas final : public PlatformAtlas {
  public:
    struct Texture {
        AtlasTextureKind kind = AtlasTextureKind::monochrome;
        Size<std::int32_t> size{};
        // Row by row at the kind's bytes per pixel.
        std::vector<std::uint8_t> pixels;
    };

    Result<std::optional<AtlasTile>> get_or_insert_tile(const AtlasKey& key, AtlasTileBuilder build) override;
    void remove_tile(const AtlasKey& key) override;

    // The pixels stored for the tile; none when its texture is gone.
    std::optional<Bitmap> pixels(const AtlasTile& tile) const;
    // The size of a texture; none when its slot is empty.
    std::optional<Size<std::int32_t>> texture_size(AtlasTextureId id) const;
    std::size_t tile_count() const;
    std::size_t slot_count(AtlasTextureKind kind) const;

  private:
    mutable std::mutex mutex_;
    mutable AtlasTextures<Texture> textures_;
};

// One byte a pixel for monochrome textures, four for the others.
std::int32_t bytes_per_pixel(AtlasTextureKind kind);

}  // namespace vela
