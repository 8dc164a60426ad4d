// Row helpers: blanking, trimming trailing blank cells by comparing bytes eight cells at a
// time, and the side table of extras (combining marks, hyperlinks). A run of cells under
// one link shares one entry, and a row compacts its table once it has grown well past
// its cell count.

#include "row_ops.h"

#include "qv-base/utf.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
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

const Cell blank_block[blank_block_cells] = {};

void store_ascii(Cell* out, const char* p, std::size_t n, const Cell& pen) {
    // A cell is two words: the second is the pen's for every cell, the first the pen's
    // with the character in it. Built once, they are stored straight from registers.
    static_assert(sizeof(Cell) == 2 * sizeof(std::uint64_t) && std::is_trivially_copyable_v<Cell>);
    Cell blank_ch = pen;
    blank_ch.ch = 0;
    std::uint64_t words[2];
    std::memcpy(words, &blank_ch, sizeof words);
    constexpr int ch_shift = std::endian::native == std::endian::little ? 0 : 32;
    auto* bytes = reinterpret_cast<unsigned char*>(out);
    auto store = [&](std::size_t i) {
        const std::uint64_t first = words[0] | std::uint64_t{static_cast<unsigned char>(p[i])} << ch_shift;
        std::memcpy(bytes + i * sizeof(Cell), &first, sizeof first);
        std::memcpy(bytes + i * sizeof(Cell) + sizeof first, &words[1], sizeof first);
    };
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) {
        store(i);
        store(i + 1);
        store(i + 2);
        store(i + 3);
    }
    for (; i < n; ++i)
        store(i);
}

std::size_t trimmed_length(std::span<const Cell> cells) {
    static_assert(std::has_unique_object_representations_v<Cell>);
    std::size_t len = cells.size();
    // A block at a time, then cell by cell.
    constexpr std::size_t step = 8;
    while (len >= step && std::memcmp(&cells[len - step], blank_block, step * sizeof(Cell)) == 0)
        len -= step;
    while (len > 0 && std::memcmp(&cells[len - 1], blank_block, sizeof(Cell)) == 0)
        --len;
    return len;
}

void blank_row_written(Row& row, std::size_t written) {
    Cell* out = row.cells.data();
    std::size_t left = std::min(written, row.cells.size());
    while (left > 0) {
        const std::size_t n = std::min(left, blank_block_cells);
        std::memcpy(out, blank_block, n * sizeof(Cell));
        out += n;
        left -= n;
    }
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

void renumber_extras(std::span<Cell> cells, std::span<const CellExtra> from, std::vector<CellExtra>& to) {
    to.clear();
    std::unordered_map<std::uint16_t, std::uint16_t> renumbered;
    for (Cell& c : cells) {
        if (c.extra == 0) continue;
        auto [it, added] = renumbered.try_emplace(c.extra, 0);
        if (added) {
            to.push_back(from[c.extra - 1u]);
            it->second = static_cast<std::uint16_t>(to.size());
        }
        c.extra = it->second;
    }
}

Row to_row(const LineView& line) {
    Row row;
    row.cells.assign(line.cells.begin(), line.cells.end());
    row.extras.assign(line.extras.begin(), line.extras.end());
    row.wrapped = line.wrapped;
    return row;
}

void compact_extras(Row& row) {
    if (row.extras.empty()) return;
    std::vector<CellExtra> old;
    old.swap(row.extras);
    renumber_extras(row.cells, old, row.extras);
}

void append_cell_text(std::string& out, const LineView& line, const Cell& cell) {
    if (cell.has(cell_flag::wide_spacer | cell_flag::leading_wide_spacer)) return;
    if (cell.ch == 0) {
        out += ' ';
    } else {
        qv::base::append_utf8(out, cell.ch);
    }
    for (char32_t c : line.combining(cell))
        qv::base::append_utf8(out, c);
}

}  // namespace qv::term::detail
