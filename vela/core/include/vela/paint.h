#pragma once
// What a canvas paints besides text: quads, in logical pixels of the window.

#include "vela/color.h"
#include "vela/geometry.h"

namespace vela {

// A rectangle with a fill, rounded corners and a border inside its bounds.
struct PaintQuad {
    Bounds<float> bounds{};
    Corners<float> corner_radii{};
    Hsla background{};
    Edges<float> border_widths{};
    Hsla border_color{};
    bool dashed_border = false;
};

inline PaintQuad fill(Bounds<float> bounds, Hsla color) {
    return PaintQuad{bounds, {}, color, {}, {}, false};
}

inline PaintQuad outline(Bounds<float> bounds, Hsla color, float width = 1) {
    return PaintQuad{bounds, {}, {}, {width, width, width, width}, color, false};
}

}  // namespace vela
