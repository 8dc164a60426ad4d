// Box-drawing lines (light, heavy and double, for the eleven line shapes) and the block
// elements from U+2580 to U+259F as rectangles. Edges are rounded in device pixels and
// clipped to the cell, then turned back into logical pixels; the shades are the one
// rectangle with an alpha below 1.

#include "qv-term/box_drawing.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace qv::term {

namespace {

// Bits that combine into LineShape::arms, each naming a side the line reaches from the cell's
// centre. A corner such as U+250C is right | down.
enum Arm : unsigned { left = 1, right = 2, up = 4, down = 8 };
enum class Weight { light, heavy, dbl };

struct LineShape {
    char32_t light, heavy, dbl;
    unsigned arms;
};

constexpr std::array<LineShape, 11> line_shapes{{
    {U'\u2500', U'\u2501', U'\u2550', left | right},
    {U'\u2502', U'\u2503', U'\u2551', up | down},
    {U'\u250C', U'\u250F', U'\u2554', right | down},
    {U'\u2510', U'\u2513', U'\u2557', left | down},
    {U'\u2514', U'\u2517', U'\u255A', right | up},
    {U'\u2518', U'\u251B', U'\u255D', left | up},
    {U'\u251C', U'\u2523', U'\u2560', right | up | down},
    {U'\u2524', U'\u252B', U'\u2563', left | up | down},
    {U'\u252C', U'\u2533', U'\u2566', left | right | down},
    {U'\u2534', U'\u253B', U'\u2569', left | right | up},
    {U'\u253C', U'\u254B', U'\u256C', left | right | up | down},
}};

// Kept as unrounded doubles. Rounding waits until a rectangle's edges are known, so that no error
// builds up on the way.
struct Device {
    double x, y, w, h;  // the cell in device pixels
};

Device device_cell(const CellBounds& cell, float scale) {
    return Device{double(cell.x) * scale, double(cell.y) * scale, double(cell.width) * scale,
                  double(cell.height) * scale};
}

// The stroke is a tenth of the cell's width, doubled for heavy. In a 10 by 20 device pixel cell at
// 0,0 a light line has w = 1, vx = round(4.5) = 5 and hy = round(9.5) = 10. A heavy one has w = 2,
// vx = 4 and hy = 9.
void push_lines(std::vector<BoxRect>& out, const CellBounds& cell, float s, unsigned arms, Weight weight) {
    const Device d = device_cell(cell, s);
    // The minimum keeps lines visible in narrow cells: a width of 4 gives round(0.4) = 0, which
    // becomes 1.
    double w = std::max(std::round(d.w / 10), 1.0);
    if (weight == Weight::heavy) w *= 2;
    // vx and hy are the top left corner of the w by w square where the arms meet. They are rounded
    // once here, so that all arms share the same whole-pixel edges.
    const double vx = std::round(d.x + d.w / 2 - w / 2);
    const double hy = std::round(d.y + d.h / 2 - w / 2);
    const double right_edge = d.x + d.w;
    const double bottom_edge = d.y + d.h;
    if (weight != Weight::dbl) {
        // Each arm also covers the centre square, so corners join without a notch. The overlap
        // does not show because these rectangles have alpha 1.
        if (arms & left) push_box_rect(out, cell, s, d.x, hy, vx + w, hy + w);
        if (arms & right) push_box_rect(out, cell, s, vx, hy, right_edge, hy + w);
        if (arms & up) push_box_rect(out, cell, s, vx, d.y, vx + w, hy + w);
        if (arms & down) push_box_rect(out, cell, s, vx, hy, vx + w, bottom_edge);
        return;
    }
    // A double line is two strokes of width w with a gap of w between them. The arms stop at the
    // gap's edges, which leaves the middle open where arms cross.
    for (double y : {hy - w, hy + w}) {
        if (arms & left) push_box_rect(out, cell, s, d.x, y, vx, y + w);
        if (arms & right) push_box_rect(out, cell, s, vx + w, y, right_edge, y + w);
    }
    for (double x : {vx - w, vx + w}) {
        if (arms & up) push_box_rect(out, cell, s, x, d.y, x + w, hy);
        if (arms & down) push_box_rect(out, cell, s, x, hy + w, x + w, bottom_edge);
    }
    // Each side without an arm is closed by a stroke 3 * w long. For U+2550 the missing up and
    // down arms draw the two pieces that carry both strokes across the centre; for U+256C nothing
    // is closed.
    if (!(arms & left)) push_box_rect(out, cell, s, vx - w, hy - w, vx, hy + 2 * w);
    if (!(arms & right)) push_box_rect(out, cell, s, vx + w, hy - w, vx + 2 * w, hy + 2 * w);
    if (!(arms & up)) push_box_rect(out, cell, s, vx - w, hy - w, vx + 2 * w, hy);
    if (!(arms & down)) push_box_rect(out, cell, s, vx - w, hy + w, vx + 2 * w, hy + 2 * w);
}

// ch must lie in U+2580 to U+259F, which the caller checks: the last branch uses it as an index
// into masks without a test.
void push_blocks(std::vector<BoxRect>& out, const CellBounds& cell, float s, char32_t ch) {
    const Device d = device_cell(cell, s);
    const double x1 = d.x + d.w;
    const double y1 = d.y + d.h;
    if (ch == U'\u2580') {
        push_box_rect(out, cell, s, d.x, d.y, x1, d.y + d.h / 2);
    } else if (ch >= U'\u2581' && ch <= U'\u2588') {
        // n is the filled height in eighths, measured from the bottom. U+2584 gives 4, so the top
        // edge sits at half the height, and U+2588 gives 8, the full cell.
        double n = ch - U'\u2580';
        push_box_rect(out, cell, s, d.x, d.y + d.h * (1 - n / 8), x1, y1);
    } else if (ch >= U'\u2589' && ch <= U'\u258F') {
        // Here the code point rises as the block gets narrower: U+2589 gives 7 eighths and U+258F
        // gives 1.
        double n = U'\u2590' - ch;
        push_box_rect(out, cell, s, d.x, d.y, d.x + d.w * n / 8, y1);
    } else if (ch == U'\u2590') {
        push_box_rect(out, cell, s, d.x + d.w / 2, d.y, x1, y1);
    } else if (ch >= U'\u2591' && ch <= U'\u2593') {
        // Shades are pushed directly because push_box_rect sets alpha to 1. The alpha comes from
        // the code point: 0.25 for U+2591, 0.5 for U+2592 and 0.75 for U+2593.
        double l = std::round(d.x), t = std::round(d.y), r = std::round(x1), b = std::round(y1);
        if (r > l && b > t)
            out.push_back(BoxRect{float(l / s), float(t / s), float((r - l) / s), float((b - t) / s),
                                  float(ch - U'\u2590') * 0.25f});
    } else if (ch == U'\u2594') {
        push_box_rect(out, cell, s, d.x, d.y, x1, d.y + d.h / 8);
    } else if (ch == U'\u2595') {
        push_box_rect(out, cell, s, d.x + d.w * 7 / 8, d.y, x1, y1);
    } else {
        // Bits 0 to 3 are the top left, top right, bottom left and bottom right quarters: the low
        // bit of the index is the column, the next one the row. U+2599 has 13 = 1 + 4 + 8, which
        // is all but the top right.
        static constexpr std::array<unsigned, 10> masks{4, 8, 1, 13, 9, 7, 11, 2, 6, 14};
        unsigned mask = masks[ch - U'\u2596'];
        const double hw = d.w / 2, hh = d.h / 2;
        for (unsigned bit = 0; bit < 4; ++bit) {
            if (!(mask & (1u << bit))) continue;
            double qx = bit & 1, qy = bit >> 1;
            push_box_rect(out, cell, s, d.x + qx * hw, d.y + qy * hh, d.x + (qx + 1) * hw,
                          d.y + (qy + 1) * hh);
        }
    }
}

}  // namespace

void push_box_rect(std::vector<BoxRect>& out, const CellBounds& cell, float scale, double x0, double y0,
                   double x1, double y1) {
    const Device d = device_cell(cell, scale);
    const double bl = std::round(d.x), bt = std::round(d.y);
    const double br = std::round(d.x + d.w), bb = std::round(d.y + d.h);
    const double l = std::max(std::round(x0), bl), t = std::max(std::round(y0), bt);
    const double r = std::min(std::round(x1), br), b = std::min(std::round(y1), bb);
    // Parts that round or clip to nothing are dropped: U+2594 in a cell 3 device pixels high has
    // round(3 / 8) = 0 rows.
    if (!(r > l && b > t)) return;
    out.push_back(
        BoxRect{float(l / scale), float(t / scale), float((r - l) / scale), float((b - t) / scale), 1.0f});
}

// nullopt means the character is not one of those drawn here. An empty vector means that it is,
// but that the cell is too small to show any of it.
std::optional<std::vector<BoxRect>> box_drawing_rects(char32_t ch, const CellBounds& cell, float scale) {
    std::vector<BoxRect> out;
    if (ch >= U'\u2580' && ch <= U'\u259F') {
        push_blocks(out, cell, scale, ch);
        return out;
    }
    for (const LineShape& shape : line_shapes) {
        Weight weight;
        if (ch == shape.light)
            weight = Weight::light;
        else if (ch == shape.heavy)
            weight = Weight::heavy;
        else if (ch == shape.dbl)
            weight = Weight::dbl;
        else
            continue;
        push_lines(out, cell, scale, shape.arms, weight);
        return out;
    }
    return std::nullopt;
}

}  // namespace qv::term
