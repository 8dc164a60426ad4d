// The in-memory atlas: tiles packed into textures by kind, their pixels, and textures
// released with their last tile.

#include "vela/headless/memory_atlas.h"

#include "vela/log.h"

#include <algorithm>
#include <string>

namespace vela {

std::int32_t bytes_per_pixel(AtlasTextureKind kind) {
    return kind == AtlasTextureKind::monochrome ? 1 : 4;
}

// The lock is held from the lookup to the insert, so two threads asking for the same key cannot
// both build it. It is also held while build runs, so a builder must not call back into this
// atlas.
Result<std::optional<AtlasTile>> MemoryAtlas::get_or_insert_tile(const AtlasKey& key,
                                                                 AtlasTileBuilder build) {
    std::lock_guard lock(mutex_);
    if (auto tile = textures_.find(key)) return tile;
    auto built = build();
    if (!built) return fail(std::move(built.error()));
    // A builder may succeed with nothing to draw. That is an empty optional, not an error, and
    // nothing is inserted under the key.
    if (!*built) return std::optional<AtlasTile>();
    const Bitmap& bitmap = **built;
    auto make = [](AtlasTextureKind kind, Size<std::int32_t> size) -> Result<Texture> {
        // Each factor is widened before multiplying, because the product in 32-bit integers would
        // overflow for large textures: 32768 by 32768 is already 2^30 pixels, four times that in
        // bytes. The pixels start at zero.
        auto bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) *
                     static_cast<std::size_t>(bytes_per_pixel(kind));
        return Texture{kind, size, std::vector<std::uint8_t>(bytes, 0)};
    };
    auto upload = [](Texture& texture, const AtlasTile& tile, const Bitmap& pixels) {
        auto bpp = static_cast<std::size_t>(bytes_per_pixel(texture.kind));
        auto width = static_cast<std::size_t>(std::max(tile.bounds.size.width, 0));
        auto height = static_cast<std::size_t>(std::max(tile.bounds.size.height, 0));
        std::size_t required = bpp * width * height;
        // This check keeps the copy below from reading past the end of the bitmap. The upload
        // cannot report failure, so after the log line the tile is still inserted and returned,
        // without its pixels.
        if (pixels.bytes.size() < required) {
            VELA_LOG_ERROR("vela_headless::atlas",
                           "the tile's pixels are " + std::to_string(pixels.bytes.size()) +
                               " bytes but its " + std::to_string(width) + "x" + std::to_string(height) +
                               " region needs " + std::to_string(required) + "; they were not stored");
            return;
        }
        auto row = bpp * width;
        auto stride = bpp * static_cast<std::size_t>(texture.size.width);
        for (std::size_t y = 0; y < height; ++y) {
            // Source rows lie back to back, while rows in the texture are a whole stride apart.
            // With 4 bytes per pixel, a texture 256 wide and a tile at (8, 2), row 1 starts at (2
            // + 1) * 1024 + 8 * 4 = 3104.
            auto from = pixels.bytes.begin() + static_cast<std::ptrdiff_t>(y * row);
            auto to = (static_cast<std::size_t>(tile.bounds.origin.y) + y) * stride +
                      static_cast<std::size_t>(tile.bounds.origin.x) * bpp;
            std::copy(from, from + static_cast<std::ptrdiff_t>(row),
                      texture.pixels.begin() + static_cast<std::ptrdiff_t>(to));
        }
    };
    auto tile = textures_.insert(key, bitmap, make, upload);
    if (!tile) return fail(std::move(tile.error()));
    return std::optional<AtlasTile>(*tile);
}

void MemoryAtlas::remove_tile(const AtlasKey& key) {
    std::lock_guard lock(mutex_);
    textures_.remove(key);
}

// The reverse of the upload: rows are picked out of the texture by the same offsets and joined
// without gaps, so the result has the layout a builder delivers. An id whose texture is not found
// gives nullopt.
std::optional<Bitmap> MemoryAtlas::pixels(const AtlasTile& tile) const {
    std::lock_guard lock(mutex_);
    const Texture* texture = textures_.texture(tile.texture_id);
    if (!texture) return std::nullopt;
    auto bpp = static_cast<std::size_t>(bytes_per_pixel(texture->kind));
    auto width = static_cast<std::size_t>(std::max(tile.bounds.size.width, 0));
    auto height = static_cast<std::size_t>(std::max(tile.bounds.size.height, 0));
    // The size is taken over as the tile has it, but the loop uses the clamped width and height,
    // so a negative size gives no bytes.
    Bitmap bitmap{tile.bounds.size, {}};
    auto stride = bpp * static_cast<std::size_t>(texture->size.width);
    for (std::size_t y = 0; y < height; ++y) {
        auto from = (static_cast<std::size_t>(tile.bounds.origin.y) + y) * stride +
                    static_cast<std::size_t>(tile.bounds.origin.x) * bpp;
        auto begin = texture->pixels.begin() + static_cast<std::ptrdiff_t>(from);
        bitmap.bytes.insert(bitmap.bytes.end(), begin, begin + static_cast<std::ptrdiff_t>(width * bpp));
    }
    return bitmap;
}

std::optional<Size<std::int32_t>> MemoryAtlas::texture_size(AtlasTextureId id) const {
    std::lock_guard lock(mutex_);
    const Texture* texture = textures_.texture(id);
    if (!texture) return std::nullopt;
    return texture->size;
}

std::size_t MemoryAtlas::tile_count() const {
    std::lock_guard lock(mutex_);
    return textures_.tile_count();
}

std::size_t MemoryAtlas::slot_count(AtlasTextureKind kind) const {
    std::lock_guard lock(mutex_);
    return textures_.slot_count(kind);
}

}  // namespace vela
