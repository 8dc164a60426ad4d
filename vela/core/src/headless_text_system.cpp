// The text system without fonts: fixed metrics and glyphs, and a line layout of one
// glyph per character.

#include "vela/backend/headless_text_system.h"

#include "utf8.h"

namespace vela {

namespace {

// Answers text queries from constants and arithmetic, so results depend on the characters and the
// font size, not on a font. Characters map to one of two glyph ids, and the id doubles as a width
// in cells of 600 units: advance multiplies by it, and layout_line steps by the same widths. The
// methods keep no state, so they can be called in any order.
constexpr GlyphId narrow_glyph = 1;
constexpr GlyphId wide_glyph = 2;

bool outside_basic_plane(char32_t character) {
    return character > 0xFFFF;
}

}  // namespace

Result<void> HeadlessTextSystem::add_fonts(std::vector<FontData>) {
    return {};
}

std::vector<std::string> HeadlessTextSystem::all_font_names() {
    return {};
}

Result<FontId> HeadlessTextSystem::font_id(const Font&) {
    return FontId{1};
}

FontMetrics HeadlessTextSystem::font_metrics(FontId) {
    return FontMetrics{
        .units_per_em = 1000,
        .ascent = 1025,
        .descent = -275,
        .line_gap = 0,
        .underline_position = -95,
        .underline_thickness = 60,
        .cap_height = 698,
        .x_height = 516,
        .bounding_box = {{-260, -245}, {1501, 1364}},
    };
}

Result<Bounds<float>> HeadlessTextSystem::typographic_bounds(FontId, GlyphId) {
    return Bounds<float>{{54, 0}, {392, 528}};
}

Result<Size<float>> HeadlessTextSystem::advance(FontId, GlyphId glyph) {
    // Glyph 1 advances 600 units and glyph 2 1200, at 1000 to the em; renumbering the glyphs would
    // change widths here but not in layout_line.
    return Size<float>{static_cast<float>(glyph) * 600, 0};
}

std::optional<GlyphId> HeadlessTextSystem::glyph_for_char(FontId, char32_t character) {
    return outside_basic_plane(character) ? wide_glyph : narrow_glyph;
}

Result<Bounds<std::int32_t>> HeadlessTextSystem::glyph_raster_bounds(const RenderGlyphParams&) {
    return Bounds<std::int32_t>{};
}

Result<Bitmap> HeadlessTextSystem::rasterize_glyph(const RenderGlyphParams&,
                                                   Bounds<std::int32_t> raster_bounds) {
    // The bitmap takes the size asked for but holds no pixel data.
    return Bitmap{raster_bounds.size, {}};
}

LineLayout HeadlessTextSystem::layout_line(std::string_view text, float font_size, std::span<const FontRun>) {
    // At font size 10 a narrow glyph takes 6 and a wide one 12, matching advance.
    const float em_advance = 600 * font_size / 1000;
    LineLayout layout;
    layout.font_size = font_size;
    layout.ascent = 1.025f * font_size;
    layout.descent = -0.275f * font_size;
    layout.len = text.size();

    ShapedRun run{FontId{0}, {}};
    float x = 0;
    for (std::size_t at = 0; at < text.size();) {
        auto character = detail::decode_utf8(text, at);
        bool wide = outside_basic_plane(character.value);
        // The index is a byte offset: after a four-byte character at 0, the next glyph has index
        // 4.
        run.glyphs.push_back({wide ? wide_glyph : narrow_glyph, {x, 0}, at, wide});
        x += wide ? 2 * em_advance : em_advance;
        at += character.length;
    }
    // Empty text gives no run and width 0, yet keeps its ascent and descent.
    if (!run.glyphs.empty()) layout.runs.push_back(std::move(run));
    layout.width = x;
    return layout;
}

TextRenderingMode HeadlessTextSystem::text_rendering_mode() {
    return TextRenderingMode::grayscale;
}

}  // namespace vela
