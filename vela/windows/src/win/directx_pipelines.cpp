// The renderer's Direct3D pipelines: shaders, blend states, constant and instance
// buffers, and the scene backend that draws with them.

#include "directx_atlas_d3d.h"
#include "directx_renderer_parts.h"
#include "shader_compiler.h"
#include "vela/windows/scene_drawing.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <cstring>

namespace vela {

namespace {

// Builds the GPU objects that do not depend on the window's size and draws a scene with them.
// new_render_pipelines makes one DirectXPipeline per entry of pipeline_table, and Backend finds it
// again by the numeric value of its kind. DirectXRenderer::draw_scene runs the shared scene
// drawing over a Backend, which fills buffers, sets state and draws on the immediate context. The
// methods agree on fixed slots: the sampled texture is shader resource 0, the instance records are
// shader resource 1, and the global and batch constants are constant buffers 0 and 1.
Result<ComPtr<ID3D11Buffer>> constant_buffer(ID3D11Device* device, UINT bytes) {
    D3D11_BUFFER_DESC desc{};
    // Direct3D 11 takes constant buffer sizes in multiples of 16 bytes, so GlobalParams and
    // BatchParams must be padded to that: 32 is accepted, 20 is refused.
    desc.ByteWidth = bytes;
    // Dynamic usage with CPU write access is what lets Backend::write map the buffer with
    // WRITE_DISCARD.
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Buffer> buffer;
    HRESULT hr = device->CreateBuffer(&desc, nullptr, &buffer);
    if (FAILED(hr)) return fail(hresult_error(hr));
    return buffer;
}

D3D11_BLEND_DESC blend_description(BlendKind kind) {
    D3D11_BLEND_DESC desc{};
    desc.AlphaToCoverageEnable = FALSE;
    // With independent blending off, the settings of render target 0 are the ones that count.
    desc.IndependentBlendEnable = FALSE;
    auto& target = desc.RenderTarget[0];
    target.BlendEnable = TRUE;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    switch (kind) {
        // Colour is weighted by source alpha here: 1.0 at alpha 0.25 over 0.2 gives 0.25 + 0.15 =
        // 0.4. Alpha is summed, so 0.25 over 0.5 stores 0.75, and a UNORM target clamps the sum at
        // 1.
        case BlendKind::straight_alpha:
            target.SrcBlend = D3D11_BLEND_SRC_ALPHA;
            target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
            target.SrcBlendAlpha = D3D11_BLEND_ONE;
            target.DestBlendAlpha = D3D11_BLEND_ONE;
            break;
        // The source colour already contains its alpha, so it is added unscaled. Alpha follows the
        // same formula: 0.25 over 0.5 stores 0.25 + 0.375 = 0.625.
        case BlendKind::premultiplied:
            target.SrcBlend = D3D11_BLEND_ONE;
            target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
            target.SrcBlendAlpha = D3D11_BLEND_ONE;
            target.DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
            break;
        // Colour blends as for premultiplied, but alpha is summed: 0.25 over 0.5 stores 0.75.
        case BlendKind::path_sprite:
            target.SrcBlend = D3D11_BLEND_ONE;
            target.DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
            target.SrcBlendAlpha = D3D11_BLEND_ONE;
            target.DestBlendAlpha = D3D11_BLEND_ONE;
            break;
        // The pixel shader's second output weighs red, green and blue separately: white over black
        // with weights 1, 0.5 and 0 gives 1, 0.5 and 0. The write mask leaves out alpha, so the
        // target keeps its own and the alpha factors above have no effect.
        case BlendKind::dual_source:
            target.SrcBlend = D3D11_BLEND_SRC1_COLOR;
            target.DestBlend = D3D11_BLEND_INV_SRC1_COLOR;
            target.SrcBlendAlpha = D3D11_BLEND_ONE;
            target.DestBlendAlpha = D3D11_BLEND_ZERO;
            target.RenderTargetWriteMask =
                D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE;
            break;
    }
    return desc;
}

// Compiles both stages from the one shader that the table names for this kind. A failure in the
// pixel stage leaves the vertex shader set, so the caller has to drop the pipeline, as
// new_render_pipelines does.
Result<void> create_shaders(ID3D11Device* device, DirectXPipeline& pipeline) {
    auto shader = pipeline_info(pipeline.kind).shader;
    auto vertex = compile_shader(shader, ShaderStage::vertex);
    if (!vertex) return fail(std::move(vertex.error()));
    HRESULT hr = device->CreateVertexShader(vertex->data(), vertex->size(), nullptr, &pipeline.vertex_shader);
    if (FAILED(hr)) return fail(hresult_error(hr));
    auto pixel = compile_shader(shader, ShaderStage::fragment);
    if (!pixel) return fail(std::move(pixel.error()));
    hr = device->CreatePixelShader(pixel->data(), pixel->size(), nullptr, &pipeline.pixel_shader);
    if (FAILED(hr)) return fail(hresult_error(hr));
    return {};
}

}  // namespace

Result<DirectXGlobalElements> new_global_elements(ID3D11Device* device) {
    DirectXGlobalElements globals;
    auto global = constant_buffer(device, sizeof(GlobalParams));
    if (!global) return fail(std::move(global.error()));
    auto batch = constant_buffer(device, sizeof(BatchParams));
    if (!batch) return fail(std::move(batch.error()));
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressV = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    desc.MipLODBias = 0;
    // A linear filter ignores the anisotropy limit, and the comparison function matters only to
    // comparison filters.
    desc.MaxAnisotropy = 1;
    desc.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    desc.MinLOD = 0;
    desc.MaxLOD = D3D11_FLOAT32_MAX;
    HRESULT hr = device->CreateSamplerState(&desc, &globals.sampler);
    if (FAILED(hr)) return fail(hresult_error(hr));
    globals.global_params_buffer = std::move(*global);
    globals.batch_params_buffer = std::move(*batch);
    return globals;
}

// Capacity counts records, not bytes: 512 records of 64 bytes ask for 32768 bytes. The product
// must fit the 32-bit ByteWidth.
Result<void> create_instance_buffer(ID3D11Device* device, DirectXPipeline& pipeline, std::uint64_t capacity) {
    const auto& info = pipeline_info(pipeline.kind);
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = static_cast<UINT>(capacity * info.record_bytes);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    desc.StructureByteStride = info.record_bytes;
    ComPtr<ID3D11Buffer> buffer;
    HRESULT hr = device->CreateBuffer(&desc, nullptr, &buffer);
    if (FAILED(hr)) return fail(hresult_error(hr));
    ComPtr<ID3D11ShaderResourceView> view;
    // A null description makes the view cover the whole buffer, with the element size taken from
    // StructureByteStride.
    hr = device->CreateShaderResourceView(buffer.Get(), nullptr, &view);
    if (FAILED(hr)) return fail(hresult_error(hr));
    // Stored once both objects exist, so a failure leaves the pipeline's buffer, view and size as
    // they were.
    pipeline.buffer = std::move(buffer);
    pipeline.view = std::move(view);
    pipeline.buffer_size = capacity;
    return {};
}

Result<std::vector<DirectXPipeline>> new_render_pipelines(ID3D11Device* device) {
    std::vector<DirectXPipeline> pipelines;
    // Pushing in table order sets the indices that Backend::pipeline uses, so the entry at
    // position n must be the kind whose value is n.
    for (const auto& info : pipeline_table) {
        DirectXPipeline pipeline;
        pipeline.kind = info.kind;
        auto blend = blend_description(info.blend);
        HRESULT hr = device->CreateBlendState(&blend, &pipeline.blend_state);
        if (FAILED(hr)) return fail(hresult_error(hr));
        if (auto made = create_shaders(device, pipeline); !made) return fail(std::move(made.error()));
        if (auto made = create_instance_buffer(device, pipeline, info.initial_capacity); !made) {
            return fail(std::move(made.error()));
        }
        pipelines.push_back(std::move(pipeline));
    }
    return pipelines;
}

// The scene drawing's device work on the renderer's objects. Every call on the immediate
// context holds the devices' context lock.
class DirectXRenderer::Backend final : public SceneBackend {
  public:
    explicit Backend(DirectXRenderer& renderer) : r_(renderer) {}

    bool has_devices() const override { return r_.devices_.has_value(); }
    bool has_resources() const override { return r_.resources_.has_value(); }
    bool has_batch_buffer() const override { return r_.globals_.batch_params_buffer != nullptr; }

    // The devices and the buffer must exist, since write goes straight to the context.
    Result<void> write_global_params(const GlobalParams& params) override {
        return write(r_.globals_.global_params_buffer.Get(), &params, sizeof(params));
    }

    Result<void> begin_frame(std::uint8_t appearance) override {
        if (!r_.resources_ || !r_.resources_->render_target_view) return fail("missing render target view");
        const float white[4] = {1, 1, 1, 1};
        const float transparent[4] = {0, 0, 0, 0};
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        // Appearance 0 starts from opaque white, other values from full transparency.
        context->ClearRenderTargetView(r_.resources_->render_target_view.Get(),
                                       appearance == 0 ? white : transparent);
        ID3D11RenderTargetView* views[] = {r_.resources_->render_target_view.Get()};
        // Bound again for each frame, because presenting a flip-model swap chain unbinds its back
        // buffer from the context.
        context->OMSetRenderTargets(1, views, nullptr);
        context->RSSetViewports(1, &r_.resources_->viewport);
        ID3D11Buffer* vertex_buffers[] = {r_.globals_.global_params_buffer.Get(),
                                          r_.globals_.batch_params_buffer.Get()};
        // The vertex stage gets both constant buffers, while the pixel stage gets just the first,
        // the global parameters.
        context->VSSetConstantBuffers(0, 2, vertex_buffers);
        context->PSSetConstantBuffers(0, 1, vertex_buffers);
        return {};
    }

    std::uint64_t buffer_size(PipelineKind kind) const override { return pipeline(kind).buffer_size; }

    // Makes the new buffer before touching the old one, so a failure keeps the pipeline usable;
    // shaders and blend state stay. Old records are not copied, and the new view reaches the
    // shaders only through a later set_pipeline.
    Result<void> replace_buffer(PipelineKind kind, std::uint64_t capacity) override {
        DirectXPipeline grown;
        grown.kind = kind;
        if (auto made = create_instance_buffer(r_.devices_->device.Get(), grown, capacity); !made)
            return made;
        auto& current = pipeline(kind);
        current.buffer = std::move(grown.buffer);
        current.view = std::move(grown.view);
        current.buffer_size = capacity;
        return {};
    }

    Result<void> write_records(PipelineKind kind, const void* records, std::size_t bytes) override {
        // No size check follows: bytes must not exceed buffer_size times the kind's record size,
        // so a larger batch needs replace_buffer first.
        return write(pipeline(kind).buffer.Get(), records, bytes);
    }

    Result<void> write_batch_params(const BatchParams& params) override {
        return write(r_.globals_.batch_params_buffer.Get(), &params, sizeof(params));
    }

    void set_pipeline(PipelineKind kind, Topology topology) override {
        auto& p = pipeline(kind);
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        ID3D11ShaderResourceView* views[] = {p.view.Get()};
        // Backend binds no vertex buffer; the shaders reach the instance records through this
        // view.
        context->VSSetShaderResources(1, 1, views);
        context->PSSetShaderResources(1, 1, views);
        context->IASetPrimitiveTopology(topology == Topology::triangle_list
                                            ? D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST
                                            : D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(p.vertex_shader.Get(), nullptr, 0);
        context->PSSetShader(p.pixel_shader.Get(), nullptr, 0);
        // A null blend factor stands for ones, and the full mask lets all samples of the
        // multisampled path target be written.
        context->OMSetBlendState(p.blend_state.Get(), nullptr, 0xffffffff);
    }

    void bind_atlas_texture(const AtlasGpuTexture& texture) override {
        // The cast holds only for textures made by the Direct3D atlas GPU, so one from another
        // AtlasGpu must not be passed.
        bind_texture(static_cast<const D3DAtlasTexture&>(texture).view());
    }

    void bind_path_texture() override { bind_texture(r_.resources_->path_intermediate_srv.Get()); }

    void draw(std::uint32_t vertices, std::uint32_t instances) override {
        std::lock_guard lock(mutex());
        r_.devices_->device_context->DrawInstanced(vertices, instances, 0, 0);
    }

    // Redirects drawing to the cleared multisampled target until end_paths. The viewport stays
    // valid because create_size_targets gives both targets the same size.
    void begin_paths() override {
        const float clear[4] = {0, 0, 0, 0};
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        context->ClearRenderTargetView(r_.resources_->path_intermediate_msaa_view.Get(), clear);
        ID3D11RenderTargetView* views[] = {r_.resources_->path_intermediate_msaa_view.Get()};
        context->OMSetRenderTargets(1, views, nullptr);
    }

    void end_paths() override {
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        // Averages the four samples of each pixel into the texture that bind_path_texture samples:
        // opaque white on one sample of four becomes 0.25 in every channel.
        context->ResolveSubresource(r_.resources_->path_intermediate_texture.Get(), 0,
                                    r_.resources_->path_intermediate_msaa_texture.Get(), 0,
                                    DXGI_FORMAT_B8G8R8A8_UNORM);
        ID3D11RenderTargetView* views[] = {r_.resources_->render_target_view.Get()};
        // Returns to the window's target without clearing it, so what was drawn before begin_paths
        // stays.
        context->OMSetRenderTargets(1, views, nullptr);
    }

    std::shared_ptr<AtlasGpuTexture> texture_view(AtlasTextureId id) override {
        return r_.atlas_->texture_view(id);
    }

    // Guards the event calls: begin_event and end_event use annotation without a null check, so
    // call them only after this returned true.
    bool annotations_active() override {
        if (!r_.devices_ || !r_.devices_->annotation) return false;
        std::lock_guard lock(mutex());
        return r_.devices_->annotation->GetStatus() != FALSE;
    }

    void begin_event(std::string_view name) override {
        auto wide = utf8_to_utf16(name);
        std::lock_guard lock(mutex());
        r_.devices_->annotation->BeginEvent(reinterpret_cast<const wchar_t*>(wide.c_str()));
    }

    void end_event() override {
        std::lock_guard lock(mutex());
        r_.devices_->annotation->EndEvent();
    }

  private:
    // This mutex is not recursive, so code already holding it must not call write, bind_texture or
    // another method that locks.
    std::mutex& mutex() const { return *r_.devices_->context_mutex; }
    DirectXPipeline& pipeline(PipelineKind kind) const {
        return r_.pipelines_[static_cast<std::size_t>(kind)];
    }

    Result<void> write(ID3D11Buffer* buffer, const void* data, std::size_t bytes) {
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // WRITE_DISCARD gives fresh memory while draws already queued keep the old contents.
        // Nothing carries over, so each write must supply all the data its draws will read.
        HRESULT hr = context->Map(buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        if (FAILED(hr)) return fail(hresult_error(hr));
        std::memcpy(mapped.pData, data, bytes);
        context->Unmap(buffer, 0);
        return {};
    }

    void bind_texture(ID3D11ShaderResourceView* view) {
        auto* context = r_.devices_->device_context.Get();
        std::lock_guard lock(mutex());
        ID3D11SamplerState* samplers[] = {r_.globals_.sampler.Get()};
        context->PSSetSamplers(0, 1, samplers);
        ID3D11ShaderResourceView* views[] = {view};
        context->VSSetShaderResources(0, 1, views);
        context->PSSetShaderResources(0, 1, views);
    }

    DirectXRenderer& r_;
};

// The backend refers to this renderer without owning it and must be dropped first.
std::unique_ptr<SceneBackend> DirectXRenderer::scene_backend() {
    return std::make_unique<Backend>(*this);
}

Result<void> DirectXRenderer::draw_scene(const Scene& scene, std::uint8_t background_appearance) {
    if (!devices_) return fail("devices missing");
    Backend backend(*this);
    // The vela:: prefix is needed because the member of the same name hides the free function.
    // Presenting is left to draw_frame.
    return vela::draw_scene(backend, scene, text_params_, frame_size(), background_appearance);
}

}  // namespace vela
