#pragma once
// The text system of a platform without fonts or GPU: fixed metrics, one glyph for
// characters of the Basic Multilingual Plane and another (twice as wide, an emoji) for
// all others. Its line layout reports the descent negative.

#include "vela/backend/text_system.h"

namespace vela {

class HeadlessTextSystem : public TextSystem {
  public:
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
    TextRenderingMode text_rendering_mode() override;
};

}  // namespace vela
