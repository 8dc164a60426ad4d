// The point-to-cell mapping (clamped to the last row and column), which half of a cell a
// point falls in, and the wheel's lines: pixel deltas gather their fractions across events.

#include "qv-term/grid_layout.h"

#include <cmath>

namespace qv::term {

namespace {

int clamp_index(double value, std::uint64_t count) {
    if (count == 0) return 0;
    auto last = static_cast<double>(count - 1);
    return static_cast<int>(value > last ? last : value);
}

}  // namespace

std::optional<GridCell> cell_at_point(const GridLayout& layout, float x, float y) {
    if (!(layout.cell_width > 0) || !(layout.cell_height > 0)) return std::nullopt;
    if (x < layout.origin_x || y < layout.origin_y) return std::nullopt;
    double col = std::floor((double(x) - layout.origin_x) / layout.cell_width);
    double row = std::floor((double(y) - layout.origin_y) / layout.cell_height);
    return GridCell{clamp_index(col, layout.columns), clamp_index(row, layout.rows)};
}

Side side_of_point(const GridLayout& layout, float x) {
    if (!(layout.cell_width > 0)) return Side::left;
    double pos = (double(x) - layout.origin_x) / layout.cell_width;
    double frac = pos - std::floor(pos);
    return frac >= 0.5 ? Side::right : Side::left;
}

int WheelLines::add_lines(double lines) {
    return static_cast<int>(std::round(lines));
}

int WheelLines::add_pixels(double pixels, double cell_height) {
    if (!(cell_height > 0)) {
        remainder_ = 0;
        return 0;
    }
    remainder_ += pixels / cell_height;
    double whole = std::trunc(remainder_);
    remainder_ -= whole;
    return static_cast<int>(whole);
}

}  // namespace qv::term
