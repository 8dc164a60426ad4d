#pragma once
// Colours as the framework keeps them and as the shaders read them.

namespace vela {

// Hue (0 to 1 for a full turn), saturation, lightness and alpha, each 0 to 1.
struct Hsla {
    float h = 0;
    float s = 0;
    float l = 0;
    float a = 0;
    friend bool operator==(const Hsla&, const Hsla&) = default;
};

}  // namespace vela
