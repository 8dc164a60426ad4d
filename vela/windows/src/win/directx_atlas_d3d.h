#pragma once
// The atlas's textures on a Direct3D 11 device (Windows only).

#include "directx_devices.h"
#include "vela/windows/directx_atlas.h"

namespace vela {

class D3DAtlasTexture final : public AtlasGpuTexture {
  public:
    D3DAtlasTexture(ComPtr<ID3D11Texture2D> texture, ComPtr<ID3D11ShaderResourceView> view,
                    ComPtr<ID3D11DeviceContext> context, std::shared_ptr<std::mutex> context_mutex);
    void upload(Bounds<std::int32_t> region, std::span<const std::uint8_t> bytes,
                std::uint32_t row_pitch) override;
    bool has_view() const override { return view_ != nullptr; }
    ID3D11Texture2D* texture() const { return texture_.Get(); }
    ID3D11ShaderResourceView* view() const { return view_.Get(); }

  private:
    ComPtr<ID3D11Texture2D> texture_;
    ComPtr<ID3D11ShaderResourceView> view_;
    ComPtr<ID3D11DeviceContext> context_;
    std::shared_ptr<std::mutex> context_mutex_;
};

// Textures on the devices' device, uploaded through their immediate context.
std::unique_ptr<AtlasGpu> d3d_atlas_gpu(const DirectXDevices& devices);

}  // namespace vela
