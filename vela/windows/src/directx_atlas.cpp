// The GPU sprite atlas: tiles looked up or made, uploaded into textures of their kind,
// and removed.

#include "vela/windows/directx_atlas.h"

#include "vela/log.h"

#include <algorithm>
#include <string>
#include <utility>

namespace vela {

// Keeps sprites in GPU textures and hands back the tile for each key. A lookup tries textures_
// first; on a miss the builder supplies pixels, their size and length are checked, and textures_
// places them through callbacks that create a texture on gpu_ and upload into it. One mutex guards
// both textures_ and gpu_, and each public operation holds it throughout. Monochrome texels take
// one byte and other kinds four, which sets both the length check and the row pitch.
std::uint32_t atlas_bytes_per_pixel(AtlasTextureKind kind) {
    return kind == AtlasTextureKind::monochrome ? 1 : 4;
}

DirectXAtlas::DirectXAtlas(std::unique_ptr<AtlasGpu> gpu) : gpu_(std::move(gpu)) {}

// The builder runs with the lock held, so two threads asking for the same new key cannot both
// build it. Failures from building, checking or placing come back as errors.
Result<std::optional<AtlasTile>> DirectXAtlas::get_or_insert_tile(const AtlasKey& key,
                                                                  AtlasTileBuilder build) {
    std::lock_guard lock(mutex_);
    if (auto tile = textures_.find(key)) return tile;
    auto built = build();
    if (!built) return fail(std::move(built.error()));
    // A builder may succeed with no bitmap: the answer is then an empty optional, not an error,
    // and nothing is stored, so the next request builds again.
    if (!*built) return std::optional<AtlasTile>();
    const Bitmap& bitmap = **built;
    auto kind = key.texture_kind();
    // A tile larger than the largest texture is refused before a texture is made for it.
    if (bitmap.size.width > atlas_max_texture_size || bitmap.size.height > atlas_max_texture_size) {
        return fail("failed to allocate");
    }
    // Short pixels would leave the tile's texels undefined (and the driver would read past
    // them): nothing is placed or stored for them.
    auto bpp = std::uint64_t{atlas_bytes_per_pixel(kind)};
    // Negative sizes are clamped to 0 before widening, since they would otherwise turn into huge
    // unsigned numbers. The 64-bit product is then exact: 10x10 at four bytes requires 400.
    auto width = static_cast<std::uint64_t>(std::max(bitmap.size.width, 0));
    auto height = static_cast<std::uint64_t>(std::max(bitmap.size.height, 0));
    std::uint64_t required = bpp * width * height;
    if (bitmap.bytes.size() < required) {
        std::string text = "DirectXAtlasTexture::upload: source slice is " +
                           std::to_string(bitmap.bytes.size()) + " bytes but the " +
                           std::to_string(bitmap.size.width) + "x" + std::to_string(bitmap.size.height) +
                           " region requires " + std::to_string(required) +
                           " bytes; skipping upload to avoid a driver over-read";
        VELA_LOG_ERROR("vela_windows::directx_atlas", text);
        return fail(std::move(text));
    }
    auto make = [this](AtlasTextureKind k,
                       Size<std::int32_t> size) -> Result<std::shared_ptr<AtlasGpuTexture>> {
        return gpu_->create_texture(k, size);
    };
    auto upload = [](std::shared_ptr<AtlasGpuTexture>& texture, const AtlasTile& tile, const Bitmap& pixels) {
        // Bytes from one source row to the next, with rows tightly packed: a width of 16 at four
        // bytes gives 64.
        auto pitch = atlas_bytes_per_pixel(tile.texture_id.kind) *
                     static_cast<std::uint32_t>(std::max(tile.bounds.size.width, 0));
        texture->upload(tile.bounds, pixels.bytes, pitch);
    };
    auto tile = textures_.insert(key, bitmap, make, upload);
    if (!tile) return fail(std::move(tile.error()));
    return std::optional<AtlasTile>(*tile);
}

void DirectXAtlas::remove_tile(const AtlasKey& key) {
    std::lock_guard lock(mutex_);
    textures_.remove(key);
}

// Null covers an unknown id, an empty slot and a texture without a view. The returned shared
// pointer keeps the texture alive after the lock is released, even if its tiles are removed
// meanwhile.
std::shared_ptr<AtlasGpuTexture> DirectXAtlas::texture_view(AtlasTextureId id) {
    std::lock_guard lock(mutex_);
    auto* texture = textures_.texture(id);
    if (texture == nullptr || !*texture || !(*texture)->has_view()) return nullptr;
    return *texture;
}

// Clears the lost device's textures before swapping in the new one, under one lock, so no caller
// sees old tiles beside the new device.
void DirectXAtlas::atlas_handle_device_lost(std::unique_ptr<AtlasGpu> gpu) {
    std::lock_guard lock(mutex_);
    textures_.clear();
    gpu_ = std::move(gpu);
}

}  // namespace vela
