#pragma once
// Colours as the framework keeps them and as the shaders read them, and the conversion
// from the RGB values that designs and settings give.

#include <cstdint>

namespace vela {

// Hue (0 to 1 for a full turn), saturation, lightness and alpha, each 0 to 1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;

    // The same colour with its alpha multiplied by `factor`.
    Hsla opacity(float factor) const { return Hsla{h, s, l, a * factor}; }
    bool is_transparent() const { return a <= 0; }
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

// Red, green, blue and alpha, each 0 to 1.
struct Rgba {
    float r = 0;
    float g = 0;
    float b = 0;
    float a = 0;
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

Hsla to_hsla(Rgba color);
Rgba to_rgba(Hsla color);

// An opaque colour from 0xRRGGBB.
Hsla rgb(std::uint32_t hex);
// A colour from 0xRRGGBBAA.
Hsla rgba(std::uint32_t hex);
inline Hsla hsla(float h, float s, float l, float a) {
    return Hsla{h, s, l, a};
}
inline Hsla transparent() {
    return Hsla{};
}
inline Hsla black() {
    return Hsla{0, 0, 0, 1};
}
inline Hsla white() {
    return Hsla{0, 0, 1, 1};
}

}  // namespace vela
