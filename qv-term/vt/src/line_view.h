#pragma once
// How the readers of the grid see a line of the screen or of the history.

#include "qv-term/vt/cell.h"

#include <memory>
#include <span>
#include <string_view>

namespace qv::term::detail {

// A line of the screen or the history as the readers of the grid see it: its cells
// (a history line may be shorter than the screen is wide), their extras and its wrap.
struct LineView : CellExtrasOf<LineView> {
    std::span<const Cell> cells;
    std::span<const CellExtra> extras;
    bool wrapped = false;
    // The cells, when the line is not stored as cells and they were unpacked for it.
    std::shared_ptr<const Cell[]> unpacked;
};

inline LineView view_of(const Row& row) {
    return LineView{{}, row.cells, row.extras, row.wrapped, nullptr};
}

// A copy of a line as a row of its own.
Row to_row(const LineView& line);

}  // namespace qv::term::detail
