#pragma once
// The window's sprite atlas on the GPU: glyphs, SVG renderings and images packed into
// textures by kind (0 monochrome R8, 1 polychrome B8G8R8A8, 2 subpixel R8G8B8A8), looked
// up by key. The bookkeeping is the framework's (atlas_textures.h); the textures come
// from an AtlasGpu, Direct3D in the program and a fake in tests.

#include "vela/backend/atlas.h"
#include "vela/backend/atlas_textures.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

namespace vela {

// One texture on the device, with its shader-resource view.
class AtlasGpuTexture {
  public:
    virtual ~AtlasGpuTexture() = default;
    // Copies rows of `row_pitch` bytes into the region.
    virtual void upload(Bounds<std::int32_t> region, std::span<const std::uint8_t> bytes,
                        std::uint32_t row_pitch) = 0;
    virtual bool has_view() const = 0;
};

// Makes textures on the atlas's device.
class AtlasGpu {
  public:
    virtual ~AtlasGpu() = default;
    // A texture of the kind's format and the size, with its view.
    virtual Result<std::shared_ptr<AtlasGpuTexture>> create_texture(AtlasTextureKind kind,
                                                                    Size<std::int32_t> size) = 0;
};

std::uint32_t atlas_bytes_per_pixel(AtlasTextureKind kind);

class DirectXAtlas final : public PlatformAtlas {
  public:
    explicit DirectXAtlas(std::unique_ptr<AtlasGpu> gpu);

    Result<std::optional<AtlasTile>> get_or_insert_tile(const AtlasKey& key, AtlasTileBuilder build) override;
    void remove_tile(const AtlasKey& key) override;

    // The texture of an id (a new reference), or none when its slot is empty or it has no
    // view.
    std::shared_ptr<AtlasGpuTexture> texture_view(AtlasTextureId id);
    // Forgets every tile and texture; later textures come from the new device.
    void atlas_handle_device_lost(std::unique_ptr<AtlasGpu> gpu);

  private:
    std::mutex mutex_;
    std::unique_ptr<AtlasGpu> gpu_;
    AtlasTextures<std::shared_ptr<AtlasGpuTexture>> textures_;
};

}  // namespace vela
