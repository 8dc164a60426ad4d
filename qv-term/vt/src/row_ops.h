#pragma once
// Helpers for rows and the side table of their cells' extras.

#include "qv-term/vt/cell.h"

#include <cstddef>
#include <memory>

namespace qv::term::detail {

inline Cell blank_cell(Color bg) {
    Cell c;
    c.bg = bg;
    return c;
}

// Makes the row `columns` blank cells in the background colour, not wrapped.
void blank_row(Row& row, int columns, Color bg);

// A writable extra of its own for the cell at `column` (combining characters are
// added to it); a shared or absent one is copied first.
CellExtra& own_extra(Row& row, std::size_t column);

// The extra index (1-based) for a cell that carries only this link, shared with the
// row's last extra when that is the same.
std::uint16_t link_extra(Row& row, const std::shared_ptr<const Hyperlink>& link);

// Copies the cell into dst at `column`, taking its extra along from src.
void copy_cell(Row& dst, std::size_t column, const Row& src, const Cell& cell);

// dst's cells were copied from src: give dst the extras they use, renumbered.
void copy_extras(Row& dst, const Row& src);

// Drops extras no cell refers to any more.
void compact_extras(Row& row);

// Text of a cell: nothing for a wide character's spacer, a space for an empty cell,
// else the character and its combining characters.
void append_cell_text(std::string& out, const Row& row, const Cell& cell);

}  // namespace qv::term::detail
