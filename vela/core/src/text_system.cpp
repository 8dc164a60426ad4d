// Font data, owned or borrowed, and the hash of glyph render parameters.

#include "vela/backend/text_system.h"

#include "hash.h"

#include <utility>

namespace vela {

// Keeps font bytes as a view with or without an owner behind it, hashes what a glyph is rendered
// with, and lays out fixed-pitch lines by overwriting the positions of an ordinary layout. A
// borrowed view has no owner, so its bytes must outlive the FontData.
FontData FontData::borrowed(std::span<const std::uint8_t> static_bytes) {
    FontData data;
    data.bytes_ = static_bytes;
    return data;
}

FontData FontData::owned(std::vector<std::uint8_t> bytes) {
    FontData data;
    // The vector is const once shared, so its storage cannot move and the view taken next stays
    // valid while the pointer is held.
    data.owned_ = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
    data.bytes_ = *data.owned_;
    return data;
}

std::size_t RenderGlyphParamsHash::operator()(const RenderGlyphParams& params) const {
    std::size_t seed = params.font_id.value;
    detail::hash_mix(seed, params.glyph_id);
    detail::hash_mix(seed, detail::hash_float(params.font_size));
    detail::hash_mix(seed, detail::hash_float(params.scale_factor));
    detail::hash_mix(seed, params.subpixel_variant.x);
    detail::hash_mix(seed, params.subpixel_variant.y);
    detail::hash_mix(seed, params.is_emoji);
    detail::hash_mix(seed, params.subpixel_rendering);
    return seed;
}

// The step carries on across runs: three glyphs at an advance of 8 stand at 0, 8 and 16, and the
// width becomes 24.
void place_at_advance(LineLayout& line, float advance) {
    float x = 0;
    for (ShapedRun& run : line.runs) {
        for (ShapedGlyph& glyph : run.glyphs) {
            glyph.position.x = x;
            x += advance;
        }
    }
    line.width = x;
}

LineLayout TextSystem::layout_grid_line(std::string_view text, float font_size, std::span<const FontRun> runs,
                                        float advance) {
    LineLayout line = layout_line(text, font_size, runs);
    place_at_advance(line, advance);
    return line;
}

}  // namespace vela
