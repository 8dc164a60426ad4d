// Font descriptions: their debug text, hash and the family aliases they resolve.

#include "vela/font.h"

#include "hash.h"

#include <charconv>

namespace vela {

namespace {

// Describes a font as debug text, hashes it and maps a generic family name to a real one.
// style_name and number_text serve Font::debug_text, while FontHash feeds the font's fields one
// after another into a single seed. Nothing here keeps state between calls.
std::string_view style_name(FontStyle style) {
    switch (style) {
        case FontStyle::normal:
            return "normal";
        case FontStyle::italic:
            return "italic";
        case FontStyle::oblique:
            return "oblique";
    }
    return "unknown";
}

std::string number_text(float value) {
    char buffer[32];
    // to_chars writes the shortest text that reads back as the same float, without a terminating
    // null, so the string is cut at `end`: 400.0f gives 400.
    auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    return std::string(buffer, end);
}

}  // namespace

std::string Font::debug_text() const {
    std::string out = "Font { family: \"" + family + "\", features: [";
    for (std::size_t i = 0; i < features.size(); ++i) {
        if (i) out += ", ";
        out += features[i].tag + "=" + std::to_string(features[i].value);
    }
    out += "], fallbacks: ";
    if (!fallbacks) {
        out += "none";
    } else {
        out += "[";
        for (std::size_t i = 0; i < fallbacks->size(); ++i) {
            if (i) out += ", ";
            out += "\"" + (*fallbacks)[i] + "\"";
        }
        out += "]";
    }
    out += ", weight: " + number_text(weight) + ", style: " + std::string(style_name(style)) + " }";
    return out;
}

std::size_t FontHash::operator()(const Font& font) const {
    std::size_t seed = detail::hash_text(font.family);
    for (const auto& feature : font.features) {
        detail::hash_mix(seed, detail::hash_text(feature.tag));
        detail::hash_mix(seed, feature.value);
    }
    // Mixed in by itself so that a missing fallback list and an empty one feed the seed
    // differently.
    detail::hash_mix(seed, font.fallbacks.has_value());
    if (font.fallbacks) {
        for (const auto& family : *font.fallbacks)
            detail::hash_mix(seed, detail::hash_text(family));
    }
    detail::hash_mix(seed, detail::hash_float(font.weight));
    detail::hash_mix(seed, static_cast<std::size_t>(font.style));
    return seed;
}

std::string_view resolve_family_alias(std::string_view family) {
    // Matches this exact spelling only; other names come back as the caller's own view, which
    // lives no longer than the caller's text.
    if (family == "monospace") return "Consolas";
    return family;
}

}  // namespace vela
