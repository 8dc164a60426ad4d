// Colour conversions between RGB and HSL, and colours made from hexadecimal RGB values.

#include "vela/color.h"

#include <algorithm>
#include <cmath>

namespace vela {

// Converts colours both ways between RGB and HSL, with hue as a fraction of a full turn. Towards
// HSL, the strongest channel picks the sector of the hue; on the way back, each channel is rebuilt
// from two levels and a shifted hue. Packed hexadecimal values are split into bytes and then take
// the first conversion.
Hsla to_hsla(Rgba color) {
    float r = std::clamp(color.r, 0.0f, 1.0f);
    float g = std::clamp(color.g, 0.0f, 1.0f);
    float b = std::clamp(color.b, 0.0f, 1.0f);
    float max = std::max({r, g, b});
    float min = std::min({r, g, b});
    float l = (max + min) / 2;
    float delta = max - min;
    if (delta == 0) return Hsla{0, 0, l, color.a};
    float s = l > 0.5f ? delta / (2 - max - min) : delta / (max + min);
    float h = 0;
    if (max == r) {
        // Adding 6 keeps the hue from going negative: red 1, green 0, blue 0.5 gives -0.5 + 6 =
        // 5.5, a hue of about 0.917.
        h = (g - b) / delta + (g < b ? 6 : 0);
    } else if (max == g) {
        h = (b - r) / delta + 2;
    } else {
        h = (r - g) / delta + 4;
    }
    return Hsla{h / 6, s, l, color.a};
}

namespace {

float hue_channel(float p, float q, float t) {
    if (t < 0) t += 1;
    if (t > 1) t -= 1;
    if (t < 1.0f / 6) return p + (q - p) * 6 * t;
    if (t < 0.5f) return q;
    if (t < 2.0f / 3) return p + (q - p) * (2.0f / 3 - t) * 6;
    return p;
}

float channel(std::uint32_t hex, int shift) {
    return static_cast<float>((hex >> shift) & 0xFF) / 255.0f;
}

}  // namespace

Rgba to_rgba(Hsla color) {
    float s = std::clamp(color.s, 0.0f, 1.0f);
    float l = std::clamp(color.l, 0.0f, 1.0f);
    if (s == 0) return Rgba{l, l, l, color.a};
    // Hue wraps, so -0.25 becomes 0.75, and the third added or taken away below needs at most one
    // correction in hue_channel.
    float h = color.h - std::floor(color.h);
    float q = l < 0.5f ? l * (1 + s) : l + s - l * s;
    float p = 2 * l - q;
    return Rgba{hue_channel(p, q, h + 1.0f / 3), hue_channel(p, q, h), hue_channel(p, q, h - 1.0f / 3),
                color.a};
}

Hsla rgb(std::uint32_t hex) {
    return to_hsla(Rgba{channel(hex, 16), channel(hex, 8), channel(hex, 0), 1});
}

// Alpha is the lowest byte: 0xFF000080 is red with alpha 128/255, about 0.5.
Hsla rgba(std::uint32_t hex) {
    return to_hsla(Rgba{channel(hex, 24), channel(hex, 16), channel(hex, 8), channel(hex, 0)});
}

}  // namespace vela
