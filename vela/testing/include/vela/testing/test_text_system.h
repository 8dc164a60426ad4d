#pragma once
// A text system for tests: the headless one's metrics and layout, with the installed
// font families the test gives (the headless one knows none), glyphs that cover pixels
// (the headless one's raster bounds are empty, so nothing of its text reaches the
// atlas), a rendering mode the test sets, and glyphs the test makes fail to raster.

#include "vela/backend/headless_text_system.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace vela {

class TestTextSystem : public HeadlessTextSystem {
  public:
    TestTextSystem() = default;
    explicit TestTextSystem(std::vector<std::string> families) : families_(std::move(families)) {}

    void set_font_names(std::vector<std::string> families);
    std::vector<std::string> all_font_names() override;
    // How many times the family list was asked for.
    int font_name_queries() const;

    // A glyph covers its advance in width and the font's ascent and descent in height,
    // in device pixels, from the baseline origin up, unless the test gave it its ink.
    Result<Bounds<std::int32_t>> glyph_raster_bounds(const RenderGlyphParams& params) override;
    // The glyph inks these bounds, in ems from its baseline origin (y down), wherever
    // its advance and the font's ascent and descent end.
    void set_glyph_ink(GlyphId glyph, Bounds<float> ems);
    // Pixels of the glyph's id, one byte per pixel of a monochrome glyph and four of a
    // subpixel or emoji one. A glyph marked failing answers an error.
    Result<Bitmap> rasterize_glyph(const RenderGlyphParams& params,
                                   Bounds<std::int32_t> raster_bounds) override;
    TextRenderingMode text_rendering_mode() override;

    void set_rendering_mode(TextRenderingMode mode);
    // Rasterising the glyph answers "cannot rasterize glyph {id}: the test made it fail".
    void fail_glyph(GlyphId glyph);
    // How many glyphs were rasterised.
    int rasterized() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> families_;
    int queries_ = 0;
    int rasterized_ = 0;
    TextRenderingMode mode_ = TextRenderingMode::grayscale;
    std::set<GlyphId> failing_;
    std::map<GlyphId, Bounds<float>> inks_;
};

}  // namespace vela
