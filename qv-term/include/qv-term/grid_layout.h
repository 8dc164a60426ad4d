#pragma once
// Where the last frame put the cells, and how the pointer and the wheel map onto them.

#include "qv-term/vt/terminal.h"

#include <cstdint>
#include <optional>

namespace qv::term {

// What the last paint laid out: the first cell's origin (padding included), the cell
// size in logical pixels, the grid's columns and rows, the display offset and the
// window's scale. All zero before the first paint.
struct GridLayout {
    float origin_x = 0;
    float origin_y = 0;
    float cell_width = 0;
    float cell_height = 0;
    std::uint64_t columns = 0;
    std::uint64_t rows = 0;
    std::uint64_t display_offset = 0;
    float scale = 0;

    friend bool operator==(const GridLayout&, const GridLayout&) = default;
};

struct GridCell {
    int column = 0;
    int row = 0;

    friend bool operator==(const GridCell&, const GridCell&) = default;
};

// The cell under a point, clamped to the last column and row; none left of or above the
// origin, or while a cell size is not above zero.
std::optional<GridCell> cell_at_point(const GridLayout& layout, float x, float y);

// Right when the point lies in the right half of its cell.
Side side_of_point(const GridLayout& layout, float x);

// The grid line shown at a row (negative lines lie in the history).
inline int grid_line_of_row(const GridLayout& layout, int row) {
    return row - static_cast<int>(layout.display_offset);
}

// Turns wheel deltas into whole lines: a delta in lines is rounded (halves away from
// zero); one in pixels is divided by the cell height and its fraction kept for the next
// event. Positive is towards the history.
class WheelLines {
  public:
    int add_lines(double lines);
    // With a cell height of zero or less the remainder is reset and nothing scrolls.
    int add_pixels(double pixels, double cell_height);
    double remainder() const { return remainder_; }

  private:
    double remainder_ = 0;
};

}  // namespace qv::term
