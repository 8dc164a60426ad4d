#pragma once
// One window's renderer (Windows only): a flip-model swap chain with the targets that
// depend on the window's size, the frame's constant buffers and sampler, the eight
// pipelines, the window's sprite atlas and, unless switched off, a DirectComposition tree
// that shows the swap chain with per-pixel transparency.

#include "directx_devices.h"
#include "vela/backend/window.h"
#include "vela/error.h"
#include "vela/scene.h"
#include "vela/windows/directx_atlas.h"
#include "vela/windows/pipelines.h"
#include "vela/windows/text_rendering_params.h"

#include <d3d11_1.h>
#include <dcomp.h>
#include <windows.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela {

struct DirectXRendererDevices {
    ComPtr<IDXGIAdapter1> adapter;
    ComPtr<IDXGIFactory6> dxgi_factory;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> device_context;
    std::shared_ptr<std::mutex> context_mutex;
    // With DirectComposition only.
    ComPtr<IDXGIDevice> dxgi_device;
    // Absent when the context does not offer it.
    ComPtr<ID3DUserDefinedAnnotation> annotation;
};

struct DirectXResources {
    ComPtr<IDXGISwapChain1> swap_chain;
    ComPtr<ID3D11Texture2D> render_target;
    ComPtr<ID3D11RenderTargetView> render_target_view;
    ComPtr<ID3D11Texture2D> path_intermediate_texture;
    ComPtr<ID3D11ShaderResourceView> path_intermediate_srv;
    ComPtr<ID3D11Texture2D> path_intermediate_msaa_texture;
    ComPtr<ID3D11RenderTargetView> path_intermediate_msaa_view;
    D3D11_VIEWPORT viewport{};
};

struct DirectXGlobalElements {
    ComPtr<ID3D11Buffer> global_params_buffer;
    ComPtr<ID3D11Buffer> batch_params_buffer;
    ComPtr<ID3D11SamplerState> sampler;
};

struct DirectXPipeline {
    PipelineKind kind{};
    ComPtr<ID3D11VertexShader> vertex_shader;
    ComPtr<ID3D11PixelShader> pixel_shader;
    ComPtr<ID3D11BlendState> blend_state;
    ComPtr<ID3D11Buffer> buffer;
    std::uint64_t buffer_size = 0;
    ComPtr<ID3D11ShaderResourceView> view;
};

struct DirectCompositionState {
    ComPtr<IDCompositionDevice> composition_device;
    ComPtr<IDCompositionTarget> composition_target;
    ComPtr<IDCompositionVisual> composition_visual;
};

struct RendererOptions {
    bool disable_direct_composition = false;
};

class DirectXRenderer;
class SceneBackend;

// A renderer of 1 x 1 for the window; the window sizes it on WM_SIZE.
Result<std::unique_ptr<DirectXRenderer>> new_directx_renderer(HWND hwnd, const DirectXDevices& devices,
                                                              RendererOptions options);

class DirectXRenderer {
  public:
    ~DirectXRenderer();
    DirectXRenderer(const DirectXRenderer&) = delete;
    DirectXRenderer& operator=(const DirectXRenderer&) = delete;

    // Draws the scene and presents it; nothing while draws are skipped.
    Result<void> draw_frame(const Scene& scene, std::uint8_t background_appearance);
    // Draws the scene without presenting it.
    Result<void> draw_scene(const Scene& scene, std::uint8_t background_appearance);
    Result<void> resize_swap_chain(std::int32_t width, std::int32_t height);
    // Rebuilds everything on fresh devices; draws are skipped afterwards until the window
    // clears skip_draws.
    Result<void> handle_device_lost(const DirectXDevices& devices);
    Result<GpuSpecs> query_gpu_specs();

    const std::shared_ptr<DirectXAtlas>& atlas() const { return atlas_; }
    bool skip_draws = false;

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    const std::optional<DirectXRendererDevices>& devices() const { return devices_; }
    const std::optional<DirectXResources>& resources() const { return resources_; }
    const std::vector<DirectXPipeline>& pipelines() const { return pipelines_; }
    bool uses_direct_composition() const { return composition_.has_value(); }
    // The device work of drawing a scene on this renderer's objects, for the scene drawing;
    // valid while the renderer lives.
    std::unique_ptr<SceneBackend> scene_backend();
    // The swap chain's size as the scene drawing takes it.
    Size<float> frame_size() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }

  private:
    friend Result<std::unique_ptr<DirectXRenderer>> new_directx_renderer(HWND, const DirectXDevices&,
                                                                         RendererOptions);
    class Backend;
    DirectXRenderer() = default;

    HWND hwnd_ = nullptr;
    RendererOptions options_;
    std::shared_ptr<DirectXAtlas> atlas_;
    std::optional<DirectXRendererDevices> devices_;
    std::optional<DirectXResources> resources_;
    DirectXGlobalElements globals_;
    std::vector<DirectXPipeline> pipelines_;
    std::optional<DirectCompositionState> composition_;
    TextRenderingParams text_params_;
    std::uint32_t width_ = 1;
    std::uint32_t height_ = 1;
};

}  // namespace vela
