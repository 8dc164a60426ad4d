#pragma once
// Font descriptions, font ids and font metrics.

#include "vela/geometry.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

// A font as the text system that issued it numbers it.
struct FontId {
    std::uint32_t value = 0;
    friend bool operator==(const FontId&, const FontId&) = default;
};

using GlyphId = std::uint32_t;

enum class FontStyle : std::uint8_t { normal = 0, italic = 1, oblique = 2 };

// One OpenType feature setting: its four-letter tag ("calt") and value.
struct FontFeature {
    std::string tag{};
    std::uint32_t value = 0;
    friend bool operator==(const FontFeature&, const FontFeature&) = default;
};

struct Font {
    std::string family{};
    std::vector<FontFeature> features{};
    // Families to try, in order, for characters the font lacks.
    std::optional<std::vector<std::string>> fallbacks{};
    float weight = 400;
    FontStyle style = FontStyle::normal;

    // The description as one line, for messages ("Failed to select font: ...").
    std::string debug_text() const;
    friend bool operator==(const Font&, const Font&) = default;
};

struct FontHash {
    std::size_t operator()(const Font& font) const;
};

// In font design units. The descent is negative: a distance below the baseline.
struct FontMetrics {
    std::uint32_t units_per_em = 0;
    float ascent = 0;
    float descent = 0;
    float line_gap = 0;
    float underline_position = 0;
    float underline_thickness = 0;
    float cap_height = 0;
    float x_height = 0;
    Bounds<float> bounding_box{};
    friend bool operator==(const FontMetrics&, const FontMetrics&) = default;
};

// The family a text system looks up for a family name the framework uses as an alias:
// "monospace" is a fixed-width family that every Windows 10 has. Other names come back
// unchanged; ".SystemUIFont" is left to the text system, which knows the UI font.
std::string_view resolve_family_alias(std::string_view family);

}  // namespace vela
