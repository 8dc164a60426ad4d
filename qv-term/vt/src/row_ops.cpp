#include "row_ops.h"

#include "qv-base/utf.h"

#include <limits>
#include <unordered_map>

namespace qv::term::detail {

namespace {

constexpr std::size_t max_extras = std::numeric_limits<std::uint16_t>::max();

// Room for one more extra: rows whose cells were rewritten many times drop what is
// no longer used first.
void make_room(Row& row) {
    if (row.extras.size() >= 2 * row.cells.size() + 8 || row.extras.size() >= max_extras) {
        compact_extras(row);
    }
}

}  // namespace

void blank_row(Row& row, int columns, Color bg) {
    row.cells.assign(static_cast<std::size_t>(columns), blank_cell(bg));
    row.extras.clear();
    row.wrapped = false;
}

CellExtra& own_extra(Row& row, std::size_t column) {
    make_room(row);
    Cell& cell = row.cells[column];
    CellExtra copy;
    if (cell.extra != 0) copy = row.extras[cell.extra - 1];
    row.extras.push_back(std::move(copy));
    cell.extra = static_cast<std::uint16_t>(row.extras.size());
    return row.extras.back();
}

std::uint16_t link_extra(Row& row, const std::shared_ptr<const Hyperlink>& link) {
    if (!row.extras.empty()) {
        const CellExtra& last = row.extras.back();
        if (last.link == link && last.combining.empty()) return static_cast<std::uint16_t>(row.extras.size());
    }
    make_room(row);
    row.extras.push_back(CellExtra{{}, link});
    return static_cast<std::uint16_t>(row.extras.size());
}

void copy_cell(Row& dst, std::size_t column, const Row& src, const Cell& cell) {
    Cell& out = dst.cells[column];
    out = cell;
    if (cell.extra == 0) return;
    const CellExtra& e = src.extras[cell.extra - 1];
    if (e.combining.empty() && e.link) {
        out.extra = link_extra(dst, e.link);
        return;
    }
    make_room(dst);
    dst.extras.push_back(e);
    out.extra = static_cast<std::uint16_t>(dst.extras.size());
}

namespace {

// Points the cells at copies of the extras they use, taken from `from`, in order.
void renumber(std::vector<Cell>& cells, const std::vector<CellExtra>& from, std::vector<CellExtra>& to) {
    to.clear();
    std::unordered_map<std::uint16_t, std::uint16_t> renumbered;
    for (Cell& c : cells) {
        if (c.extra == 0) continue;
        auto [it, added] = renumbered.try_emplace(c.extra, 0);
        if (added) {
            to.push_back(from[c.extra - 1]);
            it->second = static_cast<std::uint16_t>(to.size());
        }
        c.extra = it->second;
    }
}

}  // namespace

void copy_extras(Row& dst, const Row& src) {
    renumber(dst.cells, src.extras, dst.extras);
}

void compact_extras(Row& row) {
    if (row.extras.empty()) return;
    std::vector<CellExtra> old;
    old.swap(row.extras);
    renumber(row.cells, old, row.extras);
}

void append_cell_text(std::string& out, const Row& row, const Cell& cell) {
    if (cell.has(cell_flag::wide_spacer | cell_flag::leading_wide_spacer)) return;
    if (cell.ch == 0) {
        out += ' ';
    } else {
        qv::base::append_utf8(out, cell.ch);
    }
    for (char32_t c : row.combining(cell))
        qv::base::append_utf8(out, c);
}

}  // namespace qv::term::detail
