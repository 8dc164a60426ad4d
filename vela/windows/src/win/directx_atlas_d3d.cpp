// The atlas's textures made and written on a Direct3D 11 device.

#include "directx_atlas_d3d.h"

#include "win_error.h"

namespace vela {

namespace {

// Makes the atlas's textures on a Direct3D 11 device and writes glyph or image regions into them.
// The factory function wraps the device in an AtlasGpu, whose create_texture picks the pixel
// format by kind and hands the new texture the device context and its mutex. Uploads then go
// straight through the texture, each under that shared mutex, because a device context must not be
// used by two threads at once.
DXGI_FORMAT format_of(AtlasTextureKind kind) {
    switch (kind) {
        case AtlasTextureKind::monochrome:
            return DXGI_FORMAT_R8_UNORM;
        case AtlasTextureKind::polychrome:
            return DXGI_FORMAT_B8G8R8A8_UNORM;
        case AtlasTextureKind::subpixel:
            break;
    }
    return DXGI_FORMAT_R8G8B8A8_UNORM;
}

class D3DAtlasGpu final : public AtlasGpu {
  public:
    explicit D3DAtlasGpu(const DirectXDevices& devices)
        : device_(devices.device), context_(devices.device_context), context_mutex_(devices.context_mutex) {}

    Result<std::shared_ptr<AtlasGpuTexture>> create_texture(AtlasTextureKind kind,
                                                            Size<std::int32_t> size) override {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = static_cast<UINT>(size.width);
        desc.Height = static_cast<UINT>(size.height);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.Format = format_of(kind);
        desc.SampleDesc.Count = 1;
        // Default usage lets UpdateSubresource write the texture later. No initial data is given,
        // so a region's content is undefined until its first upload.
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        ComPtr<ID3D11Texture2D> texture;
        HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &texture);
        if (FAILED(hr)) return fail(hresult_error(hr));
        ComPtr<ID3D11ShaderResourceView> view;
        hr = device_->CreateShaderResourceView(texture.Get(), nullptr, &view);
        if (FAILED(hr)) return fail(hresult_error(hr));
        return std::make_shared<D3DAtlasTexture>(std::move(texture), std::move(view), context_,
                                                 context_mutex_);
    }

  private:
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
    // Shared with each texture, so the mutex lives on even if a texture outlasts this object.
    std::shared_ptr<std::mutex> context_mutex_;
};

}  // namespace

D3DAtlasTexture::D3DAtlasTexture(ComPtr<ID3D11Texture2D> texture, ComPtr<ID3D11ShaderResourceView> view,
                                 ComPtr<ID3D11DeviceContext> context,
                                 std::shared_ptr<std::mutex> context_mutex)
    : texture_(std::move(texture)),
      view_(std::move(view)),
      context_(std::move(context)),
      context_mutex_(std::move(context_mutex)) {}

void D3DAtlasTexture::upload(Bounds<std::int32_t> region, std::span<const std::uint8_t> bytes,
                             std::uint32_t row_pitch) {
    // Right and bottom are exclusive: x 16 with width 8 covers columns 16 to 23 and gives right
    // 24. A 2D texture has a single depth slice, hence 0 and 1.
    D3D11_BOX box{static_cast<UINT>(region.origin.x),
                  static_cast<UINT>(region.origin.y),
                  0,
                  static_cast<UINT>(region.origin.x + region.size.width),
                  static_cast<UINT>(region.origin.y + region.size.height),
                  1};
    std::lock_guard lock(*context_mutex_);
    // The bytes are read during the call, so the span may end afterwards. Row_pitch is the
    // distance in bytes between the starts of two source rows.
    context_->UpdateSubresource(texture_.Get(), 0, &box, bytes.data(), row_pitch, 0);
}

std::unique_ptr<AtlasGpu> d3d_atlas_gpu(const DirectXDevices& devices) {
    return std::make_unique<D3DAtlasGpu>(devices);
}

}  // namespace vela
