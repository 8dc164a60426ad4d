// The DirectWrite text system's portable rules: font arguments, clusters back to bytes,
// and pixels reshaped for the atlas.

#include "vela/windows/direct_write_rules.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vela {

// Plain computations around DirectWrite: font settings become the numbers it takes, glyph clusters
// are mapped back to byte offsets, and pixel buffers are rewritten for the atlas. The functions
// are independent and share no state. In typography_features, a ligature feature set to 0 is only
// remembered, and the three ligature tags are appended last with 0 or 1, so "kern" 1 and "liga" 0
// give kern 1, liga 0, clig 1, calt 1. Tags under four bytes are skipped and longer ones are cut
// to four.
std::vector<TypographyFeature> typography_features(std::span<const FontFeature> features) {
    constexpr std::string_view ligatures[] = {"liga", "clig", "calt"};
    bool off[3] = {false, false, false};
    std::vector<TypographyFeature> out;
    for (const auto& feature : features) {
        if (feature.tag.size() < 4) continue;
        std::string_view tag = std::string_view(feature.tag).substr(0, 4);
        if (feature.value == 0) {
            auto it = std::find(std::begin(ligatures), std::end(ligatures), tag);
            if (it != std::end(ligatures)) {
                off[it - std::begin(ligatures)] = true;
                continue;
            }
        }
        out.push_back({opentype_tag(tag), feature.value});
    }
    for (int i = 0; i < 3; ++i)
        out.push_back({opentype_tag(ligatures[i]), off[i] ? 0u : 1u});
    return out;
}

// Converting an out-of-range float to an integer is undefined, so the limits are tested before the
// cast. The literal 2147483647.0f rounds up to 2147483648, the first value that does not fit,
// which is why the test uses >=. In-range weights are truncated: 450.7 becomes 450.
std::int32_t saturated_font_weight(float weight) {
    if (std::isnan(weight)) return 0;
    if (weight >= 2147483647.0f) return std::numeric_limits<std::int32_t>::max();
    if (weight <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(weight);
}

std::uint32_t direct_write_style(FontStyle style) {
    switch (style) {
        case FontStyle::italic:
            return 2;
        case FontStyle::oblique:
            return 1;
        case FontStyle::normal:
            break;
    }
    return 0;
}

// Inverse of direct_write_style for 0, 1 and 2; other numbers read as normal.
FontStyle font_style_from_direct_write(std::uint32_t style) {
    switch (style) {
        case 2:
            return FontStyle::italic;
        case 1:
            return FontStyle::oblique;
        default:
            return FontStyle::normal;
    }
}

std::string ui_font_name_from(const std::optional<std::string>& icon_title_face) {
    return icon_title_face ? *icon_title_face : std::string(fallback_ui_font_name);
}

// The system alias is tested first and replaced by the caller's UI font; other names go through
// the alias table.
std::string matching_family_name(std::string_view family, std::string_view ui_font_name) {
    if (family == system_ui_font_alias) return std::string(ui_font_name);
    return std::string(resolve_family_alias(family));
}

// An absent setting is treated like 2 and gives subpixel rendering; other values give grayscale.
TextRenderingMode rendering_mode_for_smoothing(std::optional<std::uint32_t> smoothing_type) {
    return !smoothing_type || *smoothing_type == 2 ? TextRenderingMode::subpixel
                                                   : TextRenderingMode::grayscale;
}

// Steps to the very next float, so 16 becomes about 16.000002: a different value when compared,
// but no visible change. NaN and infinities are returned as they are.
float odd_run_font_size(float font_size) {
    if (std::isnan(font_size) || std::isinf(font_size)) return font_size;
    return std::nextafter(font_size, std::numeric_limits<float>::infinity());
}

// Gives each glyph the byte index of the text unit its cluster starts at. The map holds the first
// glyph of each unit's cluster, so equal neighbours form one cluster. With map {0, 0, 1}, three
// glyphs, position 0 and bytes {0, 1, 2}, units 0 and 1 yield one glyph at byte 0, unit 2 yields
// two at byte 2, and the result is {0, 2, 2}.
std::vector<std::size_t> cluster_byte_indices(std::span<const std::size_t> byte_of_unit,
                                              std::size_t text_position,
                                              std::span<const std::uint16_t> cluster_map,
                                              std::size_t glyph_count) {
    std::vector<std::size_t> out;
    out.reserve(glyph_count);
    // Units past the table take its last entry, or 0 if it is empty, so no lookup runs out of
    // range.
    auto byte_at = [&](std::size_t unit) {
        return unit < byte_of_unit.size() ? byte_of_unit[unit]
                                          : (byte_of_unit.empty() ? 0 : byte_of_unit.back());
    };
    std::size_t i = 0;
    while (i < cluster_map.size() && out.size() < glyph_count) {
        std::size_t next = i + 1;
        while (next < cluster_map.size() && cluster_map[next] == cluster_map[i])
            ++next;
        std::size_t end_glyph = next < cluster_map.size() ? cluster_map[next] : glyph_count;
        std::size_t first_glyph = cluster_map[i];
        // The comparison keeps the unsigned subtraction from wrapping when the next cluster does
        // not start at a later glyph.
        std::size_t count = end_glyph > first_glyph ? end_glyph - first_glyph : 0;
        count = std::min(count, glyph_count - out.size());
        out.insert(out.end(), count, byte_at(text_position + i));
        i = next;
    }
    return out;
}

std::optional<std::string_view> missing_glyph_run_array(bool has_indices, bool has_advances, bool has_offsets,
                                                        std::size_t string_length, bool has_cluster_map) {
    if (!has_indices) return "DirectWrite returned a null glyph indices array";
    if (!has_advances) return "DirectWrite returned a null glyph advances array";
    if (!has_offsets) return "DirectWrite returned a null glyph offsets array";
    // A run without text has no units to map, so a null cluster map is accepted there.
    if (string_length != 0 && !has_cluster_map) return "DirectWrite returned a null cluster map";
    return std::nullopt;
}

void spread_cleartype_in_place(std::span<std::uint8_t> pixels, std::size_t pixel_count) {
    pixel_count = std::min(pixel_count, pixels.size() / 4);
    // Three-byte pixels grow to four in the same buffer, so the walk goes from last to first.
    // Pixel 1 reads bytes 3 to 5 and writes 4 to 7; going forwards, it would overwrite pixel 2
    // before that was read.
    for (std::size_t p = pixel_count; p-- > 0;) {
        // All three channels are copied out first because the source and target of one pixel can
        // overlap.
        std::uint8_t r = pixels[p * 3], g = pixels[p * 3 + 1], b = pixels[p * 3 + 2];
        pixels[p * 4] = r;
        pixels[p * 4 + 1] = g;
        pixels[p * 4 + 2] = b;
        pixels[p * 4 + 3] = 0;
    }
}

// Divides colour by alpha: channel 64 at alpha 128 becomes 127.5, stored as 127. Alpha 0 is
// skipped to avoid dividing by zero, and the cap at 255 handles a channel larger than its alpha.
void unpremultiply_bgra(std::span<std::uint8_t> pixels) {
    for (std::size_t p = 0; p + 3 < pixels.size(); p += 4) {
        std::uint8_t alpha = pixels[p + 3];
        if (alpha == 0) continue;
        float ratio = 255.0f / float(alpha);
        for (std::size_t c = 0; c < 3; ++c)
            pixels[p + c] = static_cast<std::uint8_t>(std::min(255.0f, float(pixels[p + c]) * ratio));
    }
}

std::vector<std::uint8_t> coverage_as_black_bgra(std::span<const std::uint8_t> coverage) {
    std::vector<std::uint8_t> out(coverage.size() * 4, 0);
    for (std::size_t i = 0; i < coverage.size(); ++i)
        out[i * 4 + 3] = coverage[i];
    return out;
}

// Admits only a single run of printable ASCII that does not end in a space, where one byte is one
// UTF-16 unit. The length must also fit in 16 bits, so 65535 bytes pass and 65536 do not.
bool analyser_may_shape(std::string_view text, std::size_t runs, float font_size) {
    return runs == 1 && std::isfinite(font_size) && font_size > 0 && !text.empty() &&
           text.size() <= std::numeric_limits<std::uint16_t>::max() && text.back() != ' ' &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c <= 0x7e; });
}

}  // namespace vela
