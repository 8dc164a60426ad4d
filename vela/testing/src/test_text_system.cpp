// The test text system: the families, raster bounds, pixels and rendering mode the test
// gives.

#include "vela/testing/test_text_system.h"

#include <cmath>

namespace vela {

// Replaces the whole list and leaves the query count as it was.
void TestTextSystem::set_font_names(std::vector<std::string> families) {
    std::lock_guard lock(mutex_);
    families_ = std::move(families);
}

// Each call adds one to the count that font_name_queries reads, even when the list is empty.
std::vector<std::string> TestTextSystem::all_font_names() {
    std::lock_guard lock(mutex_);
    ++queries_;
    return families_;
}

int TestTextSystem::font_name_queries() const {
    std::lock_guard lock(mutex_);
    return queries_;
}

// Ink given through set_glyph_ink decides the box; a glyph without it gets one from its font's
// advance, ascent and descent.
Result<Bounds<std::int32_t>> TestTextSystem::glyph_raster_bounds(const RenderGlyphParams& params) {
    {
        // The lock covers only the ink path and is released before the font calls below.
        std::lock_guard lock(mutex_);
        auto ink = inks_.find(params.glyph_id);
        if (ink != inks_.end()) {
            const float pixels_per_em = params.font_size * params.scale_factor;
            const Bounds<float>& e = ink->second;
            // Near edges round down and far edges up, so the box covers all the ink. At 16 pixels
            // per em, x 0.1 and width 0.5 span 1.6 to 9.6, giving left 1 and width 9.
            auto left = static_cast<std::int32_t>(std::floor(e.origin.x * pixels_per_em));
            auto top = static_cast<std::int32_t>(std::floor(e.origin.y * pixels_per_em));
            auto right = static_cast<std::int32_t>(std::ceil((e.origin.x + e.size.width) * pixels_per_em));
            auto bottom = static_cast<std::int32_t>(std::ceil((e.origin.y + e.size.height) * pixels_per_em));
            return Bounds<std::int32_t>{{left, top}, {right - left, bottom - top}};
        }
    }
    auto advance = HeadlessTextSystem::advance(params.font_id, params.glyph_id);
    if (!advance) return fail(std::move(advance.error()));
    FontMetrics metrics = font_metrics(params.font_id);
    // Font units to device pixels: size 16 at scale 2 with 1000 units per em gives 0.032, so an
    // ascent of 800 becomes 26.
    const float pixels_per_unit = params.font_size * params.scale_factor / metrics.units_per_em;
    auto width = static_cast<std::int32_t>(std::ceil(advance->width * pixels_per_unit));
    auto ascent = static_cast<std::int32_t>(std::ceil(metrics.ascent * pixels_per_unit));
    // Descent is negative below the baseline, hence the sign change: -200 at 0.032 becomes 7 rows
    // under the baseline.
    auto descent = static_cast<std::int32_t>(std::ceil(-metrics.descent * pixels_per_unit));
    return Bounds<std::int32_t>{{0, -ascent}, {width, ascent + descent}};
}

Result<Bitmap> TestTextSystem::rasterize_glyph(const RenderGlyphParams& params,
                                               Bounds<std::int32_t> raster_bounds) {
    std::lock_guard lock(mutex_);
    if (failing_.contains(params.glyph_id))
        return fail("cannot rasterize glyph " + std::to_string(params.glyph_id) + ": the test made it fail");
    // Counted after the failure check, so a glyph made to fail does not add to rasterized().
    ++rasterized_;
    std::size_t bytes_per_pixel = params.is_emoji || params.subpixel_rendering ? 4 : 1;
    Bitmap bitmap;
    bitmap.size = raster_bounds.size;
    // Negative sides become 0 before the cast, which would otherwise wrap to a huge size. Every
    // byte holds the glyph id's low 8 bits: glyph 300 fills with 44.
    bitmap.bytes.assign(static_cast<std::size_t>(std::max(0, raster_bounds.size.width)) *
                            static_cast<std::size_t>(std::max(0, raster_bounds.size.height)) *
                            bytes_per_pixel,
                        static_cast<std::uint8_t>(params.glyph_id));
    return bitmap;
}

TextRenderingMode TestTextSystem::text_rendering_mode() {
    std::lock_guard lock(mutex_);
    return mode_;
}

void TestTextSystem::set_rendering_mode(TextRenderingMode mode) {
    std::lock_guard lock(mutex_);
    mode_ = mode;
}

void TestTextSystem::set_glyph_ink(GlyphId glyph, Bounds<float> ems) {
    std::lock_guard lock(mutex_);
    inks_[glyph] = ems;
}

// Affects rasterize_glyph only; glyph_raster_bounds still answers for the glyph.
void TestTextSystem::fail_glyph(GlyphId glyph) {
    std::lock_guard lock(mutex_);
    failing_.insert(glyph);
}

int TestTextSystem::rasterized() const {
    std::lock_guard lock(mutex_);
    return rasterized_;
}

}  // namespace vela
