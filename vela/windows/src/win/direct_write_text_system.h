#pragma once
// The text system on DirectWrite (Windows only): fonts added from memory or installed,
// matched from the framework's descriptions, lines laid out into positioned glyphs with
// their byte offsets, and glyphs rasterised on the CPU, colour glyphs on the GPU.

#include "directx_devices.h"
#include "vela/backend/text_system.h"
#include "vela/windows/recovery_retry.h"

#include <array>
#include <functional>
#include <memory>
#include <optional>

struct ID3D11BlendState;
struct ID3D11VertexShader;
struct ID3D11PixelShader;
struct ID3D11SamplerState;
struct ID3D11ShaderResourceView;
struct ID3D11Texture2D;
struct IDWriteFontFace;

namespace vela {

// The Direct3D objects that composite colour glyphs' layers.
struct TextGpuState {
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> device_context;
    std::shared_ptr<std::mutex> context_mutex;
    ComPtr<ID3D11BlendState> blend_state;
    ComPtr<ID3D11VertexShader> vertex_shader;
    ComPtr<ID3D11PixelShader> pixel_shader;
    ComPtr<ID3D11SamplerState> sampler;
};

Result<TextGpuState> new_text_gpu_state(const DirectXDevices& devices);

// One colour layer of a colour glyph, its mask on the GPU.
struct GlyphLayerTexture {
    ComPtr<ID3D11ShaderResourceView> view;
    ComPtr<ID3D11Texture2D> texture;
    std::array<float, 4> color{};
    // Relative to the glyph bitmap's top-left.
    Bounds<std::int32_t> bounds{};
};

class DirectWriteTextSystem final : public TextSystem {
  public:
    struct Impl;
    explicit DirectWriteTextSystem(std::unique_ptr<Impl> impl);
    ~DirectWriteTextSystem() override;

    Result<void> add_fonts(std::vector<FontData> fonts) override;
    std::vector<std::string> all_font_names() override;
    Result<FontId> font_id(const Font& font) override;
    FontMetrics font_metrics(FontId font) override;
    Result<Bounds<float>> typographic_bounds(FontId font, GlyphId glyph) override;
    Result<Size<float>> advance(FontId font, GlyphId glyph) override;
    std::optional<GlyphId> glyph_for_char(FontId font, char32_t character) override;
    Result<Bounds<std::int32_t>> glyph_raster_bounds(const RenderGlyphParams& params) override;
    Result<Bitmap> rasterize_glyph(const RenderGlyphParams& params,
                                   Bounds<std::int32_t> raster_bounds) override;
    LineLayout layout_line(std::string_view text, float font_size, std::span<const FontRun> runs) override;
    LineLayout layout_grid_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                                float advance) override;
    TextRenderingMode text_rendering_mode() override;

    // Builds the GPU state anew (with retries after device loss); the old state stays
    // when every attempt fails.
    Result<void> update_text_gpu_state(const DirectXDevices& devices);
    // Headless: colour glyphs fall back to black coverage.
    void drop_text_gpu_state();

    // The layers of a colour glyph over its raster bounds, each uploaded as a texture.
    Result<std::vector<GlyphLayerTexture>> color_glyph_layers(const RenderGlyphParams& params,
                                                              Bounds<std::int32_t> raster_bounds);

    // Test seams.
    void set_gpu_state_factory(std::function<Result<TextGpuState>(const DirectXDevices&)> factory);
    void set_recovery_sleep(RecoverySleep sleep);
    bool has_text_gpu_state();
    // Whether the glyph's pixels are held, ready for its next rasterisation.
    bool holds_glyph_pixels(const RenderGlyphParams& params);
    // Whether lines of printable ASCII in one font may take the text analyser's road
    // (on by default), grid lines without the font's placements; how many lines took it.
    void set_simple_lines(bool on);
    std::size_t lines_laid_out_simply();
    // Hands a glyph run of the face (one glyph per UTF-16 unit of the text, advances
    // of 1) to the text renderer as a layout would; answers the runs collected.
    Result<std::vector<ShapedRun>> collect_glyph_run_for_test(IDWriteFontFace* face, std::u16string_view text,
                                                              std::span<const std::uint16_t> glyphs);

  private:
    LineLayout lay_out_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                            std::optional<float> grid_advance);
    std::unique_ptr<Impl> impl_;
};

// `devices` may be none: the GPU state then comes later through update_text_gpu_state.
Result<std::shared_ptr<DirectWriteTextSystem>> new_direct_write_text_system(const DirectXDevices* devices);

}  // namespace vela
