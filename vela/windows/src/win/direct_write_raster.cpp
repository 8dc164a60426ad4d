// Glyph rasterisation: plain glyphs by DirectWrite's glyph-run analysis on the CPU,
// colour glyphs layer by layer on the GPU; and the GPU state for the latter.

#include "direct_write_internal.h"

#include "shader_compiler.h"
#include "vela/log.h"
#include "vela/windows/direct_write_rules.h"
#include "vela/windows/shader_interface.h"
#include "vela/windows/text_rendering_params.h"

#include <cstring>
#include <mutex>

namespace vela {

// Builds the whole GPU state for colour glyphs or none of it: each failing step returns its error
// and the ComPtr members release what was already made. The device, context and mutex are taken
// over from devices, so the state has to be rebuilt whenever those are replaced.
Result<TextGpuState> new_text_gpu_state(const DirectXDevices& devices) {
    TextGpuState state;
    state.device = devices.device;
    state.device_context = devices.device_context;
    state.context_mutex = devices.context_mutex;
    if (!state.device || !state.device_context) return fail("devices missing");
    // Blending for premultiplied colour, where the result is source + destination * (1 - source
    // alpha), in the alpha channel too. Half-covered red (0.5, 0, 0, 0.5) over opaque blue (0, 0,
    // 1, 1) gives (0.5, 0, 0.5, 1). This lets the layers of one glyph stack in the target, and it
    // is why the pixels are unpremultiplied after the readback.
    D3D11_BLEND_DESC blend{};
    blend.RenderTarget[0].BlendEnable = TRUE;
    blend.RenderTarget[0].SrcBlend = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlend = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    blend.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC_ALPHA;
    blend.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    if (HRESULT hr = state.device->CreateBlendState(&blend, &state.blend_state); FAILED(hr))
        return fail(hresult_error(hr));
    // Point filtering keeps mask texels unblended, since a layer is drawn at its own pixel size.
    // The border colour stays zero from the initialiser, so a sample outside the mask reads as no
    // coverage instead of repeating the edge.
    D3D11_SAMPLER_DESC sampler{};
    sampler.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    sampler.AddressU = sampler.AddressV = sampler.AddressW = D3D11_TEXTURE_ADDRESS_BORDER;
    sampler.MaxAnisotropy = 1;
    sampler.ComparisonFunc = D3D11_COMPARISON_ALWAYS;
    if (HRESULT hr = state.device->CreateSamplerState(&sampler, &state.sampler); FAILED(hr))
        return fail(hresult_error(hr));
    // One shader source serves both stages and is compiled once for each. The bytecode is needed
    // just until the shader objects below exist.
    auto vertex = compile_shader(emoji_rasterization_shader, ShaderStage::vertex);
    if (!vertex) return fail(vertex.error());
    auto pixel = compile_shader(emoji_rasterization_shader, ShaderStage::fragment);
    if (!pixel) return fail(pixel.error());
    if (HRESULT hr = state.device->CreateVertexShader(vertex->data(), vertex->size(), nullptr,
                                                      &state.vertex_shader);
        FAILED(hr))
        return fail(hresult_error(hr));
    if (HRESULT hr =
            state.device->CreatePixelShader(pixel->data(), pixel->size(), nullptr, &state.pixel_shader);
        FAILED(hr))
        return fail(hresult_error(hr));
    return state;
}

// Replaces the GPU state after the devices are created or recreated. The exclusive lock is held
// across all the attempts, so glyph work under the shared lock waits until the outcome is known.
Result<void> DirectWriteTextSystem::update_text_gpu_state(const DirectXDevices& devices) {
    std::unique_lock guard(impl_->lock);
    // Runs once per attempt, with impl_->lock already held exclusively. An installed factory must
    // therefore not call back into methods of this class that take the lock.
    auto make = [&]() -> Result<TextGpuState> {
        if (impl_->gpu_state_factory) return impl_->gpu_state_factory(devices);
        return new_text_gpu_state(devices);
    };
    auto state = retry_recovery<TextGpuState>(recovery_attempts, recreate_text_gpu_state_context,
                                              impl_->recovery_sleep, make);
    if (!state) return fail(Error(std::string(recovery_failed_text), std::move(state.error())));
    // Reached only on success. When every attempt fails, the earlier state, if there was one,
    // stays in place; a caller that wants it gone has to use drop_text_gpu_state.
    impl_->state.gpu_state = std::move(*state);
    return {};
}

// Waits for glyph work under the shared lock to finish before the GPU objects are let go. From
// then on color_glyph_layers fails and rasterize_glyph draws emoji as black coverage, until an
// update succeeds.
void DirectWriteTextSystem::drop_text_gpu_state() {
    std::unique_lock guard(impl_->lock);
    impl_->state.gpu_state.reset();
}

// Takes effect at the next update_text_gpu_state and leaves the current state as it is. An empty
// function brings back new_text_gpu_state, because the update tests the factory before calling it.
void DirectWriteTextSystem::set_gpu_state_factory(
    std::function<Result<TextGpuState>(const DirectXDevices&)> factory) {
    std::unique_lock guard(impl_->lock);
    impl_->gpu_state_factory = std::move(factory);
}

void DirectWriteTextSystem::set_recovery_sleep(RecoverySleep sleep) {
    std::unique_lock guard(impl_->lock);
    impl_->recovery_sleep = std::move(sleep);
}

// The answer holds only for the moment of the call: the lock is released on return, and another
// thread may then drop or replace the state.
bool DirectWriteTextSystem::has_text_gpu_state() {
    std::shared_lock guard(impl_->lock);
    return impl_->state.gpu_state.has_value();
}

// Looks only at what is already kept and never analyses a glyph. Pixels are looked up by params
// together with their bounds, so the kept bounds have to be found first; a glyph kept with bounds
// but no bitmap gives false.
bool DirectWriteTextSystem::holds_glyph_pixels(const RenderGlyphParams& params) {
    auto bounds = impl_->rasters.bounds_of(params);
    return bounds && impl_->rasters.bitmap_of(params, *bounds).has_value();
}

namespace {

// Shared by the bounds and the pixel paths, so that both describe the same rendering of the glyph.
// Pixels asked for with other settings than the bounds might not fit the rectangle.
Result<ComPtr<IDWriteGlyphRunAnalysis>> create_glyph_run_analysis(IDWriteFactory5* factory,
                                                                  const FontInfo& font,
                                                                  const RenderGlyphParams& params) {
    // The run below only points at glyph, advance and offset, so these locals must live until the
    // analysis is created. DirectWrite glyph indices are 16 bits wide. The advance can be zero
    // because no second glyph follows that it would place.
    UINT16 glyph = static_cast<UINT16>(params.glyph_id);
    float advance = 0;
    DWRITE_GLYPH_OFFSET offset{};
    DWRITE_GLYPH_RUN run{};
    run.fontFace = font.face.Get();
    run.fontEmSize = params.font_size;
    run.glyphCount = 1;
    run.glyphIndices = &glyph;
    run.glyphAdvances = &advance;
    run.glyphOffsets = &offset;
    // The scale factor travels in this matrix alone. The DPI passed below therefore stays at 96;
    // raising it as well would apply the scale twice.
    DWRITE_MATRIX transform{params.scale_factor, 0, 0, params.scale_factor, 0, 0};
    DWRITE_RENDERING_MODE1 mode{};
    DWRITE_GRID_FIT_MODE grid_fit{};
    HRESULT hr = font.face->GetRecommendedRenderingMode(
        params.font_size, 96, 96, &transform, FALSE, DWRITE_OUTLINE_THRESHOLD_ANTIALIASED,
        DWRITE_MEASURING_MODE_NATURAL, nullptr, &mode, &grid_fit);
    if (FAILED(hr)) return fail(hresult_error(hr));
    // CreateGlyphRunAnalysis accepts only raster modes, but the recommendation can be outline
    // mode, as happens for very large glyphs. Without this swap such glyphs would fail.
    if (mode == DWRITE_RENDERING_MODE1_OUTLINE) mode = DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC;
    ComPtr<IDWriteGlyphRunAnalysis> analysis;
    // The cast picks the overload that takes a DWRITE_RENDERING_MODE1. The horizontal variant
    // counts quarter pixels and is divided by the scale because the transform multiplies it again:
    // variant 3 at scale 2 gives 0.375, which ends up as 0.75 of a device pixel.
    hr = static_cast<IDWriteFactory3*>(factory)->CreateGlyphRunAnalysis(
        &run, &transform, mode, DWRITE_MEASURING_MODE_NATURAL, grid_fit,
        params.subpixel_rendering ? DWRITE_TEXT_ANTIALIAS_MODE_CLEARTYPE
                                  : DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE,
        params.subpixel_variant.x * 0.25f / params.scale_factor,
        params.subpixel_variant.y / params.scale_factor, &analysis);
    if (FAILED(hr)) return fail(hresult_error(hr));
    return analysis;
}

// The analysis's coverage over the bounds: three bytes a pixel spread to four for
// ClearType, one otherwise.
Result<std::vector<std::uint8_t>> alpha_texture(IDWriteGlyphRunAnalysis* analysis, bool subpixel,
                                                Bounds<std::int32_t> bounds) {
    RECT rect{bounds.origin.x, bounds.origin.y, bounds.origin.x + bounds.size.width,
              bounds.origin.y + bounds.size.height};
    std::size_t pixels = std::size_t(bounds.size.width) * std::size_t(bounds.size.height);
    if (subpixel) {
        // The buffer gets its final size at once, though DirectWrite fills only the first three
        // quarters. A 10 by 4 glyph has 40 pixels: 160 bytes are allocated, 120 are offered to
        // CreateAlphaTexture, and the spreading then uses all 160.
        std::vector<std::uint8_t> bytes(pixels * 4, 0);
        HRESULT hr = analysis->CreateAlphaTexture(DWRITE_TEXTURE_CLEARTYPE_3x1, &rect, bytes.data(),
                                                  UINT32(pixels * 3));
        if (FAILED(hr)) return fail(hresult_error(hr));
        spread_cleartype_in_place(bytes, pixels);
        return bytes;
    }
    std::vector<std::uint8_t> bytes(pixels, 0);
    // The texture type has to match the antialiasing mode the analysis was created with: aliased
    // 1x1 for grayscale, ClearType 3x1 for subpixel. The subpixel argument must therefore equal
    // the params.subpixel_rendering used for the analysis.
    HRESULT hr = analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &rect, bytes.data(), UINT32(pixels));
    if (FAILED(hr)) return fail(hresult_error(hr));
    return bytes;
}

Result<std::vector<std::uint8_t>> rasterize_monochrome(IDWriteFactory5* factory, const FontInfo& font,
                                                       const RenderGlyphParams& params,
                                                       Bounds<std::int32_t> bounds) {
    auto analysis = create_glyph_run_analysis(factory, font, params);
    if (!analysis) return fail(analysis.error());
    return alpha_texture(analysis->Get(), params.subpixel_rendering, bounds);
}

// Composites the layers with the shaders and reads the result back as straight B, G, R, A.
Result<std::vector<std::uint8_t>> rasterize_color_layers(const TextGpuState& gpu,
                                                         const std::vector<GlyphLayerTexture>& layers,
                                                         Bounds<std::int32_t> bounds) {
    auto* device = gpu.device.Get();
    D3D11_TEXTURE2D_DESC target_desc{};
    target_desc.Width = UINT(bounds.size.width);
    target_desc.Height = UINT(bounds.size.height);
    target_desc.MipLevels = 1;
    target_desc.ArraySize = 1;
    // This format stores the bytes as B, G, R, A, the order the readback copies out unchanged.
    target_desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    target_desc.SampleDesc.Count = 1;
    target_desc.Usage = D3D11_USAGE_DEFAULT;
    target_desc.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> target;
    if (HRESULT hr = device->CreateTexture2D(&target_desc, nullptr, &target); FAILED(hr))
        return fail(hresult_error(hr));
    D3D11_RENDER_TARGET_VIEW_DESC view_desc{};
    view_desc.Format = DXGI_FORMAT_B8G8R8A8_UNORM;
    view_desc.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    ComPtr<ID3D11RenderTargetView> target_view;
    if (HRESULT hr = device->CreateRenderTargetView(target.Get(), &view_desc, &target_view); FAILED(hr))
        return fail(hresult_error(hr));
    // Dynamic and CPU-writable, since it is refilled for each layer. The struct must match the
    // constant buffer the shaders declare, and D3D11 wants its size to be a multiple of 16 bytes.
    D3D11_BUFFER_DESC buffer_desc{};
    buffer_desc.ByteWidth = sizeof(GlyphLayerTextureParams);
    buffer_desc.Usage = D3D11_USAGE_DYNAMIC;
    buffer_desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    buffer_desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ComPtr<ID3D11Buffer> params_buffer;
    if (HRESULT hr = device->CreateBuffer(&buffer_desc, nullptr, &params_buffer); FAILED(hr))
        return fail(hresult_error(hr));
    // The CPU cannot map the render target itself, so the result goes through a staging copy.
    // Starting from target_desc keeps size and format equal, which CopyResource requires.
    D3D11_TEXTURE2D_DESC staging_desc = target_desc;
    staging_desc.Usage = D3D11_USAGE_STAGING;
    staging_desc.BindFlags = 0;
    staging_desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ComPtr<ID3D11Texture2D> staging;
    if (HRESULT hr = device->CreateTexture2D(&staging_desc, nullptr, &staging); FAILED(hr))
        return fail(hresult_error(hr));
    const auto& rendering = text_rendering_params();
    std::size_t row_bytes = std::size_t(bounds.size.width) * 4;
    std::vector<std::uint8_t> bytes(row_bytes * std::size_t(bounds.size.height), 0);
    {
        // The immediate context must not be used by two threads at once, while creating resources
        // on the device above needs no such lock. The mutex stays held from the first state call
        // to the readback, or another user of the context could change the bindings between two
        // draws. It is taken after impl_->lock; keep that order.
        std::lock_guard context_guard(*gpu.context_mutex);
        auto* context = gpu.device_context.Get();
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(gpu.vertex_shader.Get(), nullptr, 0);
        context->PSSetShader(gpu.pixel_shader.Get(), nullptr, 0);
        ID3D11Buffer* buffers[] = {params_buffer.Get()};
        context->VSSetConstantBuffers(0, 1, buffers);
        context->PSSetConstantBuffers(0, 1, buffers);
        ID3D11RenderTargetView* targets[] = {target_view.Get()};
        context->OMSetRenderTargets(1, targets, nullptr);
        const float clear[4] = {0, 0, 0, 0};
        // A new texture has undefined contents, and the blending reads the target, so it has to
        // start out fully transparent.
        context->ClearRenderTargetView(target_view.Get(), clear);
        ID3D11SamplerState* samplers[] = {gpu.sampler.Get()};
        context->PSSetSamplers(0, 1, samplers);
        context->OMSetBlendState(gpu.blend_state.Get(), nullptr, 0xFFFFFFFF);
        // List order is paint order: each layer is blended over the ones before it.
        for (const auto& layer : layers) {
            D3D11_MAPPED_SUBRESOURCE mapped{};
            // Discarding hands out fresh memory for the buffer, so draws already queued keep the
            // colour of their own layer.
            if (HRESULT hr = context->Map(params_buffer.Get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
                FAILED(hr))
                return fail(hresult_error(hr));
            GlyphLayerTextureParams params;
            params.bounds = layer.bounds;
            std::memcpy(params.run_color, layer.color.data(), sizeof(params.run_color));
            std::memcpy(params.gamma_ratios, rendering.gamma_ratios.data(), sizeof(params.gamma_ratios));
            params.grayscale_enhanced_contrast = rendering.grayscale_enhanced_contrast;
            std::memcpy(mapped.pData, &params, sizeof(params));
            context->Unmap(params_buffer.Get(), 0);
            ID3D11ShaderResourceView* views[] = {layer.view.Get()};
            context->PSSetShaderResources(0, 1, views);
            // The viewport moves and sizes the quad to the layer's rectangle within the tile, so
            // the four vertices are the same for every layer. A layer at (3, 2) of size 8 by 6
            // covers columns 3 to 10 and rows 2 to 7.
            D3D11_VIEWPORT viewport{float(layer.bounds.origin.x),
                                    float(layer.bounds.origin.y),
                                    float(layer.bounds.size.width),
                                    float(layer.bounds.size.height),
                                    0,
                                    1};
            context->RSSetViewports(1, &viewport);
            context->Draw(4, 0);
        }
        context->CopyResource(staging.Get(), target.Get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Mapping for reading waits until the GPU has finished the draws and the copy.
        if (HRESULT hr = context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped); FAILED(hr))
            return fail(hresult_error(hr));
        // Copied row by row because the driver may pad its rows. At a width of 10 a row has 40
        // bytes; if RowPitch is 256, row 2 is read from offset 512 and written to offset 80.
        for (std::int32_t row = 0; row < bounds.size.height; ++row)
            std::memcpy(bytes.data() + std::size_t(row) * row_bytes,
                        static_cast<const std::uint8_t*>(mapped.pData) + std::size_t(row) * mapped.RowPitch,
                        row_bytes);
        context->Unmap(staging.Get(), 0);
    }
    unpremultiply_bgra(bytes);
    return bytes;
}

}  // namespace

// Gives the glyph's pixel rectangle relative to its baseline origin, and for plain glyphs keeps
// the pixels as well for the rasterize_glyph call that usually follows. Emoji skip the kept
// rasters in both directions, because their pixels come from colour layers and not from this
// analysis.
Result<Bounds<std::int32_t>> DirectWriteTextSystem::glyph_raster_bounds(const RenderGlyphParams& params) {
    const bool held = !params.is_emoji;
    if (held)
        if (auto bounds = impl_->rasters.bounds_of(params)) return *bounds;
    std::shared_lock guard(impl_->lock);
    const FontInfo* font = impl_->font(params.font_id);
    if (!font) return fail("unknown font id " + std::to_string(params.font_id.value));
    auto analysis = create_glyph_run_analysis(impl_->components.factory.Get(), *font, params);
    if (!analysis) return fail(analysis.error());
    RECT rect{};
    HRESULT hr = (*analysis)->GetAlphaTextureBounds(
        params.subpixel_rendering ? DWRITE_TEXTURE_CLEARTYPE_3x1 : DWRITE_TEXTURE_ALIASED_1x1, &rect);
    if (FAILED(hr)) return fail(hresult_error(hr));
    // An inverted rectangle becomes an empty one at the origin, so no negative width reaches the
    // size computed next.
    if (rect.right < rect.left) rect = RECT{};
    // From edges to origin and size: left 2, top -9, right 10, bottom 1 gives origin (2, -9) and
    // size 8 by 10. The negative top lies above the baseline.
    const Bounds<std::int32_t> bounds{{rect.left, rect.top},
                                      {rect.right - rect.left, rect.bottom - rect.top}};
    if (held) {
        // The pixels come from the same analysis now: the rasterisation that follows the
        // bounds then finds them instead of analysing the glyph a second time.
        HeldGlyphRaster raster{bounds, std::nullopt};
        // Glyphs without ink, such as a space, are kept with bounds alone. A failure to get the
        // pixels is not reported here either: the bounds are still good, and rasterize_glyph makes
        // the pixels itself when it finds none.
        if (bounds.size.width > 0 && bounds.size.height > 0) {
            if (auto bytes = alpha_texture(analysis->Get(), params.subpixel_rendering, bounds))
                raster.bitmap = Bitmap{bounds.size, std::move(*bytes)};
        }
        impl_->rasters.keep(params, std::move(raster));
    }
    return bounds;
}

// Takes the lock and hands over to the Impl version, which takes none. rasterize_glyph already
// holds the shared lock and calls that one directly, since the same thread must not lock a shared
// mutex twice.
Result<std::vector<GlyphLayerTexture>> DirectWriteTextSystem::color_glyph_layers(
    const RenderGlyphParams& params, Bounds<std::int32_t> bounds) {
    std::shared_lock guard(impl_->lock);
    return impl_->color_glyph_layers(params, bounds);
}

// Splits a colour glyph into one coverage mask, colour and rectangle per layer, each mask uploaded
// as a texture. The caller must hold impl_->lock, at least shared. One failing layer fails the
// whole glyph, so no partial glyph is returned.
Result<std::vector<GlyphLayerTexture>> DirectWriteTextSystem::Impl::color_glyph_layers(
    const RenderGlyphParams& params, Bounds<std::int32_t> bounds) {
    const auto& gpu = state.gpu_state;
    if (!gpu) return fail("rasterizing color glyphs needs a GPU, which headless mode has none of");
    const FontInfo* font = this->font(params.font_id);
    if (!font) return fail("unknown font id " + std::to_string(params.font_id.value));
    float scale = params.scale_factor;
    D2D1_POINT_2F origin{params.subpixel_variant.x * 0.25f / scale,
                         params.subpixel_variant.y * 0.25f / scale};
    DWRITE_MATRIX transform{scale, 0, 0, scale, 0, 0};
    UINT16 glyph = static_cast<UINT16>(params.glyph_id);
    float advance = float(bounds.size.width);
    // Moves the glyph so that the top left corner of bounds lands on (0, 0) of the tile. The
    // vertical offset counts upwards, unlike the bounds, hence the differing signs. With origin
    // (2, -9) and scale 2 the offset is (-1, -4.5): 2 pixels left and 9 pixels down.
    DWRITE_GLYPH_OFFSET offset{-float(bounds.origin.x) / scale, float(bounds.origin.y) / scale};
    DWRITE_GLYPH_RUN run{};
    run.fontFace = font->face.Get();
    run.fontEmSize = params.font_size;
    run.glyphCount = 1;
    run.glyphIndices = &glyph;
    run.glyphAdvances = &advance;
    run.glyphOffsets = &offset;
    auto* factory = components.factory.Get();
    ComPtr<IDWriteColorGlyphRunEnumerator1> enumerator;
    // A glyph without colour layers makes this call fail with DWRITE_E_NOCOLOR. That is the
    // ordinary way for such a glyph to reach the black fallback in rasterize_glyph.
    HRESULT hr = static_cast<IDWriteFactory4*>(factory)->TranslateColorGlyphRun(
        origin, &run, nullptr, DWRITE_GLYPH_IMAGE_FORMATS_COLR, DWRITE_MEASURING_MODE_NATURAL, &transform, 0,
        &enumerator);
    if (FAILED(hr)) return fail(hresult_error(hr));
    std::vector<GlyphLayerTexture> layers;
    BOOL more = FALSE;
    if (hr = enumerator->MoveNext(&more); FAILED(hr)) return fail(hresult_error(hr));
    while (more) {
        const DWRITE_COLOR_GLYPH_RUN1* color_run = nullptr;
        if (hr = enumerator->GetCurrentRun(&color_run); FAILED(hr)) return fail(hresult_error(hr));
        // Some DirectWrites report a COLR layer's format as 0.
        auto format = std::uint32_t(color_run->glyphImageFormat);
        // Runs in other formats are passed over without an error, so a glyph made up only of those
        // gives an empty list.
        if (format == 0 || format == 4 || format == 5) {
            ComPtr<IDWriteGlyphRunAnalysis> analysis;
            hr = static_cast<IDWriteFactory3*>(factory)->CreateGlyphRunAnalysis(
                &color_run->glyphRun, &transform, DWRITE_RENDERING_MODE1_NATURAL_SYMMETRIC,
                DWRITE_MEASURING_MODE_NATURAL, DWRITE_GRID_FIT_MODE_DEFAULT,
                DWRITE_TEXT_ANTIALIAS_MODE_GRAYSCALE, origin.x, origin.y, &analysis);
            if (FAILED(hr)) return fail(hresult_error(hr));
            RECT rect{};
            if (hr = analysis->GetAlphaTextureBounds(DWRITE_TEXTURE_ALIASED_1x1, &rect); FAILED(hr))
                return fail(hresult_error(hr));
            std::int32_t width = rect.right - rect.left, height = rect.bottom - rect.top;
            // A layer without ink has no area, and D3D11 cannot create a texture of zero width or
            // height, so it is left out.
            if (width >= 1 && height >= 1) {
                std::vector<std::uint8_t> mask(std::size_t(width) * std::size_t(height), 0);
                if (hr = analysis->CreateAlphaTexture(DWRITE_TEXTURE_ALIASED_1x1, &rect, mask.data(),
                                                      UINT32(mask.size()));
                    FAILED(hr))
                    return fail(hresult_error(hr));
                D3D11_TEXTURE2D_DESC desc{};
                desc.Width = UINT(width);
                desc.Height = UINT(height);
                desc.MipLevels = 1;
                desc.ArraySize = 1;
                desc.Format = DXGI_FORMAT_R8_UNORM;
                desc.SampleDesc.Count = 1;
                desc.Usage = D3D11_USAGE_DEFAULT;
                desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
                GlyphLayerTexture layer;
                if (hr = gpu->device->CreateTexture2D(&desc, nullptr, &layer.texture); FAILED(hr))
                    return fail(hresult_error(hr));
                if (hr = gpu->device->CreateShaderResourceView(layer.texture.Get(), nullptr, &layer.view);
                    FAILED(hr))
                    return fail(hresult_error(hr));
                {
                    // The upload goes through the shared immediate context and needs its mutex,
                    // but only for this one call. UpdateSubresource copies the data before it
                    // returns, so mask may go out of scope afterwards. The row pitch is the width
                    // because a mask pixel is one byte.
                    std::lock_guard context_guard(*gpu->context_mutex);
                    gpu->device_context->UpdateSubresource(layer.texture.Get(), 0, nullptr, mask.data(),
                                                           UINT(width), 0);
                }
                const auto& c = color_run->runColor;
                layer.color = {c.r, c.g, c.b, c.a};
                layer.bounds = {{rect.left, rect.top}, {width, height}};
                // The enumerator yields the bottom layer first, and rasterize_color_layers relies
                // on this order being kept.
                layers.push_back(std::move(layer));
            }
        }
        // color_run belongs to the enumerator and is not to be used after this step, so everything
        // needed from it has been copied by now.
        if (hr = enumerator->MoveNext(&more); FAILED(hr)) return fail(hresult_error(hr));
    }
    return layers;
}

// Expects the bounds that glyph_raster_bounds gave for the same params. Plain glyphs return
// coverage, one byte a pixel or four for subpixel rendering; emoji return four bytes a pixel on
// both of their paths.
Result<Bitmap> DirectWriteTextSystem::rasterize_glyph(const RenderGlyphParams& params,
                                                      Bounds<std::int32_t> bounds) {
    // Glyphs without ink are an error here, so callers have to check the bounds for emptiness
    // first.
    if (bounds.size.width == 0 || bounds.size.height == 0) return fail("glyph bounds are empty");
    Size<std::int32_t> size = bounds.size;
    std::shared_lock guard(impl_->lock);
    if (params.is_emoji) {
        // Any failure of the colour path is silent: the glyph falls back to black.
        auto layers = impl_->color_glyph_layers(params, bounds);
        if (layers) {
            // gpu_state holds a value here: the layers succeed only when it does, and the shared
            // lock held since then keeps out both update and drop.
            auto bytes = rasterize_color_layers(*impl_->state.gpu_state, *layers, bounds);
            if (bytes) return Bitmap{size, std::move(*bytes)};
        }
        // Black coverage, always grayscale: a colour tile holds 4 bytes per pixel.
        RenderGlyphParams plain = params;
        // With subpixel rendering off, alpha_texture returns the one byte per pixel that
        // coverage_as_black_bgra widens to four: 40 coverage bytes for a 10 by 4 glyph become 160.
        plain.subpixel_rendering = false;
        const FontInfo* font = impl_->font(params.font_id);
        if (!font) return fail("unknown font id " + std::to_string(params.font_id.value));
        auto coverage = rasterize_monochrome(impl_->components.factory.Get(), *font, plain, bounds);
        if (!coverage) return fail(coverage.error());
        return Bitmap{size, coverage_as_black_bgra(*coverage)};
    }
    // Usually succeeds right after glyph_raster_bounds. The code below handles pixels that are no
    // longer kept, were never obtained, or belong to other bounds.
    if (auto held = impl_->rasters.bitmap_of(params, bounds)) return std::move(*held);
    const FontInfo* font = impl_->font(params.font_id);
    if (!font) return fail("unknown font id " + std::to_string(params.font_id.value));
    auto bytes = rasterize_monochrome(impl_->components.factory.Get(), *font, params, bounds);
    if (!bytes) return fail(bytes.error());
    Bitmap bitmap{size, std::move(*bytes)};
    // Kept so that the next request for the same glyph and bounds can be answered without another
    // analysis.
    impl_->rasters.keep_pixels(params, bounds, bitmap);
    return bitmap;
}

}  // namespace vela
