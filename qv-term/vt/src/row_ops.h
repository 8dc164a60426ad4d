#pragma once
// Helpers for rows and the side table of their cells' extras.

#include "line_view.h"

#include "qv-term/vt/cell.h"

#include <cstddef>
#include <memory>
#include <span>
#include <vector>

namespace qv::term::detail {

inline Cell blank_cell(Color bg) {
    Cell c;
    c.bg = bg;
    return c;
}

// Writes one cell for each of the n ASCII characters at p: the character in the pen's
// colours and flags (the pen's own character is not used).
void store_ascii(Cell* out, const char* p, std::size_t n, const Cell& pen);

// True when the n cells hold characters below U+0100 (or nothing written) and share one set of
// attributes and colours without extras, so that a copy of the first cell and a byte per
// cell give them back (see unpack_narrow). Their bytes are then in out[0, n); otherwise
// out[0, n) is left with any bytes.
bool pack_narrow(const Cell* cells, std::size_t n, unsigned char* out);
// The n cells that pack_narrow packed: `pen` is the first cell packed.
void unpack_narrow(Cell* out, const unsigned char* bytes, std::size_t n, const Cell& pen);

// The number of cells left when the default blanks at the end are cut off.
std::size_t trimmed_length(std::span<const Cell> cells);

// Copies n cells to `out` and leaves default blanks where they were.
void move_cells_out(Cell* out, Cell* from, std::size_t n);

// A wrapped row no longer goes on onto the next one: the cell at its end that a wide
// character moved on from is an empty cell again. A row not wrapped is left alone (a wrap
// marks its row after the cell is set aside).
void end_line(Row& row);

// Makes the row `columns` blank cells in the background colour, not wrapped.
void blank_row(Row& row, int columns, Color bg);
// The same in the default colours, for a row whose cells from `written` on are default
// blanks already: only the cells before are rewritten.
void blank_row_written(Row& row, std::size_t written);

// A writable extra of its own for the cell at `column` (combining characters are
// added to it); a shared or absent one is copied first.
CellExtra& own_extra(Row& row, std::size_t column);

// The extra index (1-based) for a cell that carries only this link, shared with the
// row's last extra when that is the same.
std::uint16_t link_extra(Row& row, const std::shared_ptr<const Hyperlink>& link);

// Copies the cell into dst at `column`, taking its extra along from src.
void copy_cell(Row& dst, std::size_t column, const Row& src, const Cell& cell);

// The cells were copied from a line whose extras are `from`: `to` becomes the extras they
// use, in order, and the cells are renumbered to them.
void renumber_extras(std::span<Cell> cells, std::span<const CellExtra> from, std::vector<CellExtra>& to);

// Drops extras no cell refers to any more.
void compact_extras(Row& row);

// Text of a cell: nothing for a wide character's spacer, a space for an empty cell,
// else the character and its combining characters.
void append_cell_text(std::string& out, const LineView& line, const Cell& cell);

}  // namespace qv::term::detail
