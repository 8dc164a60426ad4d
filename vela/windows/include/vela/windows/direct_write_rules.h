#pragma once
// The portable rules of the DirectWrite text system: how a font description becomes
// DirectWrite's arguments, how glyph clusters map back to bytes of the text, and how
// rasterised pixels are reshaped for the atlas.

#include "vela/backend/text_system.h"
#include "vela/font.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// One OpenType feature for a typography: the tag as DirectWrite numbers it (the four
// characters read little-endian) and its value.
struct TypographyFeature {
    std::uint32_t tag = 0;
    std::uint32_t value = 0;
    friend bool operator==(const TypographyFeature&, const TypographyFeature&) = default;
};

constexpr std::uint32_t opentype_tag(std::string_view four) {
    return std::uint32_t(std::uint8_t(four[0])) | std::uint32_t(std::uint8_t(four[1])) << 8 |
           std::uint32_t(std::uint8_t(four[2])) << 16 | std::uint32_t(std::uint8_t(four[3])) << 24;
}

// The features a font's typography holds, in the order they are added: the
// description's own (a tag text under four bytes is ignored; "liga", "clig" or "calt"
// at 0 only turns that kind off), then "liga", "clig" and "calt" at 1, or 0 when off.
std::vector<TypographyFeature> typography_features(std::span<const FontFeature> features);

// The weight as DirectWrite's integer: saturated, NaN as 0, fractions dropped.
std::int32_t saturated_font_weight(float weight);

// DWRITE_FONT_STYLE of a style (normal 0, italic 2, oblique 1), and back (an unknown
// value reads as normal).
std::uint32_t direct_write_style(FontStyle style);
FontStyle font_style_from_direct_write(std::uint32_t style);

inline constexpr std::string_view system_ui_font_alias = ".SystemUIFont";
inline constexpr std::string_view fallback_ui_font_name = "Segoe UI";

// The UI font: the icon-title font's face name, or "Segoe UI" when it could not be read.
std::string ui_font_name_from(const std::optional<std::string>& icon_title_face);

// The family to look for: ".SystemUIFont" is the UI font, other names go through the
// framework's alias resolution.
std::string matching_family_name(std::string_view family, std::string_view ui_font_name);

// Subpixel rendering when the system smooths fonts with ClearType (type 2) or the type
// cannot be read; grayscale otherwise.
TextRenderingMode rendering_mode_for_smoothing(std::optional<std::uint32_t> smoothing_type);

// The size of the odd runs of a line after the first: the next float above the size, so
// that DirectWrite never merges two adjacent runs (0 gives the smallest positive float;
// infinity and NaN stay).
float odd_run_font_size(float font_size);

// Whether a line may be shaped by the text analyser's road instead of a layout: one
// run at a size above 0, and printable ASCII only (one UTF-16 unit a character, no line
// breaks or tabs, one script with the blanks and signs around it), not ending in a blank
// (a layout draws no glyphs for a line's trailing blanks, or one for a line of nothing
// else), and no more characters than a cluster map of 16-bit glyph numbers can count.
bool analyser_may_shape(std::string_view text, std::size_t runs, float font_size);

// Byte index of every glyph of one glyph run. `byte_of_unit` maps each UTF-16 unit of
// the line to its character's byte offset (and, last, the line's length); the run's
// text starts at UTF-16 position `text_position`; `cluster_map` has one entry per code
// unit of the run. A cluster's glyphs all carry the byte of the cluster's first unit.
std::vector<std::size_t> cluster_byte_indices(std::span<const std::size_t> byte_of_unit,
                                              std::size_t text_position,
                                              std::span<const std::uint16_t> cluster_map,
                                              std::size_t glyph_count);

// What a glyph run handed to the text renderer lacks, as the renderer reports it: the
// glyph indices, advances or offsets, or the cluster map of a run that has text; none
// when it is whole.
std::optional<std::string_view> missing_glyph_run_array(bool has_indices, bool has_advances, bool has_offsets,
                                                        std::size_t string_length, bool has_cluster_map);

// Spreads a ClearType mask held as 3 bytes per pixel at the start of a buffer of
// 4 bytes per pixel into R, G, B, 0 per pixel, in place.
void spread_cleartype_in_place(std::span<std::uint8_t> pixels, std::size_t pixel_count);

// Straight alpha from premultiplied B, G, R, A pixels: each colour becomes
// min(255, c × (255 ÷ a)), truncated; pixels of alpha 0 stay.
void unpremultiply_bgra(std::span<std::uint8_t> pixels);

// A coverage mask as black pixels (0, 0, 0, coverage).
std::vector<std::uint8_t> coverage_as_black_bgra(std::span<const std::uint8_t> coverage);

}  // namespace vela
