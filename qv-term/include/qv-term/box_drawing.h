#pragma once
// Box-drawing lines and block elements drawn as rectangles snapped to device pixels, so
// that neighbouring cells meet without gaps whatever the font.

#include <optional>
#include <vector>

namespace qv::term {

// Logical pixels; alpha 0 to 1 (below 1 only for the shades).
struct BoxRect {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
    float alpha = 1;

    friend bool operator==(const BoxRect&, const BoxRect&) = default;
};

// A cell's bounds in logical pixels.
struct CellBounds {
    float x = 0;
    float y = 0;
    float width = 0;
    float height = 0;
};

// Appends the rectangle with these edges in device pixels: each edge rounded, clipped to
// the rounded cell box, and left out when nothing remains.
void push_box_rect(std::vector<BoxRect>& out, const CellBounds& cell, float scale, double x0, double y0,
                   double x1, double y1);

// The rectangles of a handled character (the block elements U+2580 to U+259F and the
// light, heavy and double lines of eleven shapes), possibly none of them; none at all
// for any other character, which the font draws.
std::optional<std::vector<BoxRect>> box_drawing_rects(char32_t ch, const CellBounds& cell, float scale);

}  // namespace qv::term
