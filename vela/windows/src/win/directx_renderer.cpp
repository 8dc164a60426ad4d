// One window's renderer: its swap chain, targets, composition tree, frames and rebuild
// after a device loss.

#include "directx_renderer.h"

#include "directx_atlas_d3d.h"
#include "directx_renderer_parts.h"
#include "vela/log.h"
#include "vela/windows/driver_version.h"
#include "vela/windows/gpu_description.h"
#include "vela/windows/scene_drawing.h"
#include "win_error.h"

namespace vela {

namespace {

// Gives one window its swap chain and render targets, presents frames into it, and rebuilds both
// when the size or the device changes. new_directx_renderer builds devices, atlas, resources,
// global elements, pipelines and the optional composition tree in that order, starting at 1 by 1
// pixel until resize_swap_chain sets the real size. draw_frame draws and then presents.
// handle_device_lost releases the window's old objects, repeats the construction on new devices
// and sets skip_draws. The context mutex comes with the devices and is not recursive, so where it
// is taken relative to other calls matters.
constexpr const char* directx_renderer_log_target = "vela_windows::directx_renderer";

// Copies references, so the renderer shares the device, the context and its mutex with other
// holders of the record.
Result<DirectXRendererDevices> make_renderer_devices(const DirectXDevices& devices, bool composition) {
    DirectXRendererDevices out;
    out.adapter = devices.adapter;
    out.dxgi_factory = devices.dxgi_factory;
    out.device = devices.device;
    out.device_context = devices.device_context;
    out.context_mutex = devices.context_mutex;
    if (composition) {
        // The DXGI device is needed just to create the DirectComposition device, so a renderer
        // without composition does not ask for it.
        HRESULT hr = out.device.As(&out.dxgi_device);
        if (FAILED(hr)) return fail(hresult_error(hr).context("Creating DXGI device"));
        if (!out.dxgi_device) return fail(Error("no IDXGIDevice").context("Creating DXGI device"));
    }
    ComPtr<ID3DUserDefinedAnnotation> annotation;
    // Annotations are optional: without the interface the field stays null and
    // Backend::annotations_active returns false.
    if (SUCCEEDED(out.device_context.As(&annotation))) out.annotation = annotation;
    return out;
}

// Creates what depends on the window's size: the back buffer's view, the path textures and the
// viewport. The swap chain must exist already, with buffers of this width and height. This takes
// no lock, so resize_swap_chain can call it while holding the context mutex.
Result<void> create_size_targets(const DirectXRendererDevices& devices, DirectXResources& resources,
                                 std::uint32_t width, std::uint32_t height) {
    ID3D11Device* device = devices.device.Get();
    ComPtr<ID3D11Texture2D> render_target;
    HRESULT hr = resources.swap_chain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                                 reinterpret_cast<void**>(render_target.GetAddressOf()));
    if (FAILED(hr)) return fail(hresult_error(hr));
    ComPtr<ID3D11RenderTargetView> render_target_view;
    hr = device->CreateRenderTargetView(render_target.Get(), nullptr, &render_target_view);
    if (FAILED(hr)) return fail(hresult_error(hr));

    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    // This single-sample texture is both the destination of the path resolve and a texture that
    // shaders read, hence the two bind flags.
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> path_texture;
    hr = device->CreateTexture2D(&desc, nullptr, &path_texture);
    if (FAILED(hr)) return fail(hresult_error(hr));
    ComPtr<ID3D11ShaderResourceView> path_srv;
    hr = device->CreateShaderResourceView(path_texture.Get(), nullptr, &path_srv);
    if (FAILED(hr)) return fail(hresult_error(hr));

    // The same description now makes the four-sample texture that paths are drawn into. Shaders do
    // not read it directly, so it needs no shader resource flag; size and format must match for
    // ResolveSubresource.
    desc.SampleDesc.Count = 4;
    desc.SampleDesc.Quality = D3D11_STANDARD_MULTISAMPLE_PATTERN;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> msaa_texture;
    hr = device->CreateTexture2D(&desc, nullptr, &msaa_texture);
    if (FAILED(hr)) return fail(hresult_error(hr));
    ComPtr<ID3D11RenderTargetView> msaa_view;
    hr = device->CreateRenderTargetView(msaa_texture.Get(), nullptr, &msaa_view);
    if (FAILED(hr)) return fail(hresult_error(hr));

    // Reached only when each object was created, so a failure above does not leave a mixture of
    // old and new targets.
    resources.render_target = std::move(render_target);
    resources.render_target_view = std::move(render_target_view);
    resources.path_intermediate_texture = std::move(path_texture);
    resources.path_intermediate_srv = std::move(path_srv);
    resources.path_intermediate_msaa_texture = std::move(msaa_texture);
    resources.path_intermediate_msaa_view = std::move(msaa_view);
    resources.viewport =
        D3D11_VIEWPORT{0, 0, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    return {};
}

// `composition` turns false when the system has no composition swap chains (E_NOTIMPL,
// as on some remote and virtual displays): the window then gets the swap chain of a
// renderer without DirectComposition, and the log one warning.
Result<DirectXResources> create_resources(const DirectXRendererDevices& devices, HWND hwnd,
                                          std::uint32_t width, std::uint32_t height, bool& composition) {
    DXGI_SWAP_CHAIN_DESC1 desc{};
    desc.Width = width;
    desc.Height = height;
    desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    desc.Stereo = FALSE;
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    // resize_swap_chain passes the same count, format and flags to ResizeBuffers, so change them
    // together.
    desc.BufferCount = 3;
    // Flip-model swap chains cannot be multisampled, which is why SampleDesc.Count is 1 and paths
    // use a multisampled texture of their own.
    desc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL;
    desc.Flags = 0;
    DirectXResources resources;
    HRESULT hr;
    if (composition) {
        // Composition swap chains accept no scaling mode but stretch. Premultiplied alpha lets
        // what lies behind the window show where a frame stays transparent.
        desc.Scaling = DXGI_SCALING_STRETCH;
        desc.AlphaMode = DXGI_ALPHA_MODE_PREMULTIPLIED;
        hr = devices.dxgi_factory->CreateSwapChainForComposition(devices.device.Get(), &desc, nullptr,
                                                                 &resources.swap_chain);
        if (hr == E_NOTIMPL) {
            VELA_LOG_WARN(directx_renderer_log_target,
                          "Direct Composition is not available (" + hresult_error(hr).to_string() +
                              "); the window presents through its own swap chain.");
            composition = false;
        }
    }
    // A second test rather than an else, because the branch above may just have turned composition
    // off. Its E_NOTIMPL is then replaced by the result of this attempt.
    if (!composition) {
        desc.Scaling = DXGI_SCALING_NONE;
        // Alpha is ignored here, so the window stays opaque even where begin_frame cleared to
        // transparent.
        desc.AlphaMode = DXGI_ALPHA_MODE_IGNORE;
        hr = devices.dxgi_factory->CreateSwapChainForHwnd(devices.device.Get(), hwnd, &desc, nullptr, nullptr,
                                                          &resources.swap_chain);
        if (SUCCEEDED(hr) && resources.swap_chain) {
            // Turns off DXGI's own Alt+Enter switch to full screen. A failure here fails the whole
            // creation through hr.
            hr = devices.dxgi_factory->MakeWindowAssociation(hwnd, DXGI_MWA_NO_ALT_ENTER);
        }
    }
    if (FAILED(hr)) return fail(hresult_error(hr));
    if (!resources.swap_chain) return fail("no swap chain was created");
    if (auto targets = create_size_targets(devices, resources, width, height); !targets) {
        return fail(std::move(targets.error()));
    }
    D3D11_RASTERIZER_DESC raster{};
    raster.FillMode = D3D11_FILL_SOLID;
    // Without culling, triangles are drawn whichever way their vertices wind.
    raster.CullMode = D3D11_CULL_NONE;
    raster.FrontCounterClockwise = FALSE;
    raster.DepthClipEnable = TRUE;
    raster.ScissorEnable = FALSE;
    raster.MultisampleEnable = TRUE;
    raster.AntialiasedLineEnable = FALSE;
    ComPtr<ID3D11RasterizerState> state;
    hr = devices.device->CreateRasterizerState(&raster, &state);
    if (FAILED(hr)) return fail(hresult_error(hr));
    std::lock_guard lock(*devices.context_mutex);
    // Set once per device, as Backend does not touch the rasterizer state. The context holds its
    // own reference, so the local pointer may go.
    devices.device_context->RSSetState(state.Get());
    return resources;
}

// Links the window to a target, the target to a root visual and the visual to the swap chain. The
// caller must keep the returned state, since releasing the target takes the content off the
// window.
Result<DirectCompositionState> create_composition(const DirectXRendererDevices& devices, HWND hwnd,
                                                  IDXGISwapChain1* swap_chain) {
    DirectCompositionState state;
    HRESULT hr = DCompositionCreateDevice(devices.dxgi_device.Get(), __uuidof(IDCompositionDevice),
                                          reinterpret_cast<void**>(state.composition_device.GetAddressOf()));
    // TRUE puts the visual tree above the window's child windows.
    if (SUCCEEDED(hr))
        hr = state.composition_device->CreateTargetForHwnd(hwnd, TRUE, &state.composition_target);
    if (SUCCEEDED(hr)) hr = state.composition_device->CreateVisual(&state.composition_visual);
    if (FAILED(hr)) return fail(hresult_error(hr).context("Creating DirectComposition"));
    hr = state.composition_visual->SetContent(swap_chain);
    if (SUCCEEDED(hr)) hr = state.composition_target->SetRoot(state.composition_visual.Get());
    // DirectComposition batches changes, so neither the content nor the root takes effect before
    // this commit.
    if (SUCCEEDED(hr)) hr = state.composition_device->Commit();
    if (FAILED(hr)) return fail(hresult_error(hr).context("Setting swap chain for DirectComposition"));
    return state;
}

class DxgiDriverSources final : public GpuDriverSources {
  public:
    // The adapter is borrowed and must outlive this object; query_gpu_specs keeps it on the stack
    // while devices_ holds the reference.
    explicit DxgiDriverSources(IDXGIAdapter1* adapter) : adapter_(adapter) {}
    Result<AdapterDescription> adapter_description() override {
        DXGI_ADAPTER_DESC1 desc{};
        HRESULT hr = adapter_->GetDesc1(&desc);
        if (FAILED(hr)) return fail(hresult_error(hr));
        return AdapterDescription{
            std::u16string(reinterpret_cast<const char16_t*>(desc.Description), std::size(desc.Description)),
            desc.VendorId, desc.Flags};
    }
    Result<std::uint64_t> user_mode_driver_version() override {
        LARGE_INTEGER version{};
        HRESULT hr = adapter_->CheckInterfaceSupport(__uuidof(IDXGIDevice), &version);
        if (FAILED(hr)) return fail(hresult_error(hr));
        return static_cast<std::uint64_t>(version.QuadPart);
    }
    Result<std::string> amd_driver_version(std::string_view library) override {
        // Without the vela:: prefix the name would find this method and call itself.
        return vela::amd_driver_version(library);
    }
    Result<std::string> nvidia_driver_version(std::string_view library) override {
        return vela::nvidia_driver_version(library);
    }

  private:
    IDXGIAdapter1* adapter_;
};

}  // namespace

Result<std::unique_ptr<DirectXRenderer>> new_directx_renderer(HWND hwnd, const DirectXDevices& devices,
                                                              RendererOptions options) {
    bool composition = !options.disable_direct_composition;
    if (!composition) VELA_LOG_INFO(directx_renderer_log_target, "Direct Composition is disabled.");
    std::unique_ptr<DirectXRenderer> renderer(new DirectXRenderer());
    renderer->hwnd_ = hwnd;
    renderer->options_ = options;
    auto renderer_devices = make_renderer_devices(devices, composition);
    if (!renderer_devices)
        return fail(std::move(renderer_devices.error()).context("Creating DirectX devices"));
    renderer->atlas_ = std::make_shared<DirectXAtlas>(d3d_atlas_gpu(devices));
    // May turn composition to false, so the later steps test the variable and not the options.
    auto resources = create_resources(*renderer_devices, hwnd, 1, 1, composition);
    if (!composition) renderer_devices->dxgi_device.Reset();
    if (!resources) return fail(std::move(resources.error()).context("Creating DirectX resources"));
    auto globals = new_global_elements(renderer_devices->device.Get());
    if (!globals) return fail(std::move(globals.error()).context("Creating DirectX global elements"));
    auto pipelines = new_render_pipelines(renderer_devices->device.Get());
    if (!pipelines) return fail(std::move(pipelines.error()).context("Creating DirectX render pipelines"));
    // Comes after create_resources because the visual needs the finished swap chain as its
    // content.
    if (composition) {
        auto state = create_composition(*renderer_devices, hwnd, resources->swap_chain.Get());
        if (!state) return fail(std::move(state.error()));
        renderer->composition_ = std::move(*state);
    }
    // Stored after the last step that can fail; an earlier error destroys the half-built renderer
    // on return.
    renderer->devices_ = std::move(*renderer_devices);
    renderer->resources_ = std::move(*resources);
    renderer->globals_ = std::move(*globals);
    renderer->pipelines_ = std::move(*pipelines);
    renderer->text_params_ = text_rendering_params();
    return renderer;
}

DirectXRenderer::~DirectXRenderer() = default;

Result<void> DirectXRenderer::draw_frame(const Scene& scene, std::uint8_t background_appearance) {
    // handle_device_lost sets this flag; a skipped frame counts as success and presents nothing.
    if (skip_draws) return {};
    if (auto drawn = draw_scene(scene, background_appearance); !drawn) return drawn;
    // Locked after draw_scene has returned, because the backend's methods take the same mutex and
    // would deadlock under it.
    std::lock_guard lock(*devices_->context_mutex);
    // Sync interval 0 presents without waiting for a vertical blank. A removed or reset device can
    // show up as a failure here.
    HRESULT hr = resources_->swap_chain->Present(0, 0);
    if (FAILED(hr)) return fail(hresult_error(hr).context("Presenting swap chain failed"));
    return {};
}

Result<void> DirectXRenderer::resize_swap_chain(std::int32_t width, std::int32_t height) {
    // Sizes below 1 become 1, so 0 by 0 gives a 1 by 1 target. ResizeBuffers would read a zero as
    // the window's client size, and textures cannot be empty.
    auto w = static_cast<std::uint32_t>(width < 1 ? 1 : width);
    auto h = static_cast<std::uint32_t>(height < 1 ? 1 : height);
    if (w == width_ && h == height_) return {};
    // Stored before the device is touched, so handle_device_lost rebuilds at the size last asked
    // for.
    width_ = w;
    height_ = h;
    if (!devices_) return fail("devices missing");
    std::lock_guard lock(*devices_->context_mutex);
    // ResizeBuffers fails while back buffer references remain, so the context's binding goes first
    // and then the renderer's texture and view.
    devices_->device_context->OMSetRenderTargets(0, nullptr, nullptr);
    if (!resources_) return fail("resources missing");
    resources_->render_target.Reset();
    resources_->render_target_view.Reset();
    HRESULT hr = resources_->swap_chain->ResizeBuffers(3, w, h, DXGI_FORMAT_B8G8R8A8_UNORM, 0);
    if (FAILED(hr)) return fail(hresult_error(hr).context("Failed to resize swap chain"));
    // Also replaces the path textures and the viewport, which must keep the swap chain's new size.
    if (auto targets = create_size_targets(*devices_, *resources_, w, h); !targets) return targets;
    ID3D11RenderTargetView* views[] = {resources_->render_target_view.Get()};
    devices_->device_context->OMSetRenderTargets(1, views, nullptr);
    return {};
}

Result<void> DirectXRenderer::handle_device_lost(const DirectXDevices& devices) {
    // Dropped first, because a window takes one flip-model swap chain at a time and the new one
    // could be refused while the old lives.
    resources_.reset();
    if (devices_) {
        std::lock_guard lock(*devices_->context_mutex);
        devices_->device_context->OMSetRenderTargets(0, nullptr, nullptr);
        // Destruction is deferred while the context still refers to objects; clearing its state
        // and flushing lets the old swap chain really go.
        devices_->device_context->ClearState();
        devices_->device_context->Flush();
    }
    // Follows what the window actually used, not options_, so one that fell back to its own swap
    // chain does not try composition again.
    bool composition = composition_.has_value();
    // A window accepts one topmost composition target, so the old one has to go before
    // create_composition runs.
    composition_.reset();
    // The lock's scope has ended, so the mutex is not released while held. If a later step fails,
    // devices_ stays empty and draw_scene reports missing devices.
    devices_.reset();
    auto renderer_devices = make_renderer_devices(devices, composition);
    if (!renderer_devices)
        return fail(std::move(renderer_devices.error()).context("Recreating DirectX devices"));
    auto resources = create_resources(*renderer_devices, hwnd_, width_, height_, composition);
    if (!resources) return fail(std::move(resources.error()).context("Creating DirectX resources"));
    auto globals = new_global_elements(renderer_devices->device.Get());
    if (!globals) return fail(std::move(globals.error()).context("Creating DirectXGlobalElements"));
    auto pipelines = new_render_pipelines(renderer_devices->device.Get());
    if (!pipelines) return fail(std::move(pipelines.error()).context("Creating DirectXRenderPipelines"));
    std::optional<DirectCompositionState> state;
    if (composition) {
        auto made = create_composition(*renderer_devices, hwnd_, resources->swap_chain.Get());
        if (!made) return fail(std::move(made.error()));
        state = std::move(*made);
    }
    // The atlas object stays the same for its other holders and gets a new GPU side. This waits
    // until the steps that return errors have passed.
    atlas_->atlas_handle_device_lost(d3d_atlas_gpu(devices));
    {
        // The inner scope releases the lock before renderer_devices is moved from.
        std::lock_guard lock(*renderer_devices->context_mutex);
        ID3D11RenderTargetView* views[] = {resources->render_target_view.Get()};
        renderer_devices->device_context->OMSetRenderTargets(1, views, nullptr);
    }
    devices_ = std::move(*renderer_devices);
    resources_ = std::move(*resources);
    globals_ = std::move(*globals);
    pipelines_ = std::move(*pipelines);
    composition_ = std::move(state);
    // draw_frame does nothing while this is set, even though the new objects are ready.
    skip_draws = true;
    return {};
}

Result<GpuSpecs> DirectXRenderer::query_gpu_specs() {
    if (!devices_) return fail("devices missing");
    DxgiDriverSources sources(devices_->adapter.Get());
    return describe_gpu(sources);
}

}  // namespace vela
