// Row helpers: blanking and moving cells and trimming trailing blank cells a word at a
// time, and the side table of extras (combining marks, hyperlinks). A run of cells under
// one link shares one entry, and a row compacts its table once it has grown well past
// its cell count.

#include "row_ops.h"

#include "qv-base/utf.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <type_traits>
#include <limits>
#include <unordered_map>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::term::detail {

namespace {

// Calls f(i) for each i below n, unrolled four times.
template <class F>
void four_at_a_time(std::size_t n, F f) {
    std::size_t i = 0;
    for (; n - i >= 4; i += 4) {
        f(i);
        f(i + 1);
        f(i + 2);
        f(i + 3);
    }
    for (; i < n; ++i)
        f(i);
}

constexpr std::size_t max_extras = std::numeric_limits<std::uint16_t>::max();

// Room for one more extra: rows whose cells were rewritten many times drop what is
// no longer used first.
void make_room(Row& row) {
    if (row.extras.size() >= 2 * row.cells.size() + 8 || row.extras.size() >= max_extras) {
        compact_extras(row);
    }
}

}  // namespace

void end_line(Row& row) {
    if (!row.wrapped) return;
    row.wrapped = false;
    if (!row.cells.empty() && row.cells.back().has(cell_flag::leading_wide_spacer))
        row.cells.back() = blank_cell(row.cells.back().bg);
}

void blank_row(Row& row, int columns, Color bg) {
    row.cells.assign(static_cast<std::size_t>(columns), blank_cell(bg));
    row.extras.clear();
    row.wrapped = false;
}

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
    four_at_a_time(n, store);
}

bool pack_narrow(const Cell* cells, std::size_t n, unsigned char* out) {
    if (n == 0) return true;
    Cell pen = cells[0];
    pen.ch = 0;
    pen.extra = 0;
#if defined(__SSE2__)
    // Every cell xor the pen must leave nothing but the low byte of the character;
    // the characters' low bytes are packed down, sixteen or four at a time. A line whose
    // length is not a multiple takes its last sixteen or four cells again, overlapping.
    const __m128i pen_v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&pen));
    const __m128i outside = _mm_set_epi32(-1, -1, -1, ~0xFF);  // all but the character's low byte
    const __m128i zero = _mm_setzero_si128();
    auto chars_of_four = [&](std::size_t k, __m128i& differs) {
        auto load = [&](std::size_t c) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(cells + c)); };
        const __m128i a = load(k), b = load(k + 1), c = load(k + 2), d = load(k + 3);
        differs = _mm_or_si128(differs, _mm_or_si128(_mm_or_si128(_mm_xor_si128(a, pen_v), _mm_xor_si128(b, pen_v)),
                                                     _mm_or_si128(_mm_xor_si128(c, pen_v), _mm_xor_si128(d, pen_v))));
        return _mm_unpacklo_epi64(_mm_unpacklo_epi32(a, b), _mm_unpacklo_epi32(c, d));
    };
    auto all_inside = [&](__m128i differs) {
        return _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(differs, outside), zero)) == 0xFFFF;
    };
    auto sixteen = [&](std::size_t k) {
        __m128i differs = zero;
        const __m128i q0 = chars_of_four(k, differs), q1 = chars_of_four(k + 4, differs);
        const __m128i q2 = chars_of_four(k + 8, differs), q3 = chars_of_four(k + 12, differs);
        if (!all_inside(differs)) return false;
        const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(q0, q1), _mm_packs_epi32(q2, q3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + k), bytes);
        return true;
    };
    auto four = [&](std::size_t k) {
        __m128i differs = zero;
        const __m128i q = chars_of_four(k, differs);
        if (!all_inside(differs)) return false;
        const std::int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(q, zero), zero));
        std::memcpy(out + k, &bytes, sizeof bytes);
        return true;
    };
    const std::size_t step = n >= 16 ? 16 : n >= 4 ? 4 : 0;
    if (step > 0) {
        auto part = [&](std::size_t k) { return step == 16 ? sixteen(k) : four(k); };
        std::size_t i = 0;
        for (; n - i >= step; i += step) {
            if (!part(i)) return false;
        }
        return i == n || part(n - step);
    }
#endif
    std::uint32_t differs = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Cell& c = cells[i];
        differs |= (c.ch & ~char32_t{0xFF}) | (c.fg.bits() ^ pen.fg.bits()) | (c.bg.bits() ^ pen.bg.bits()) |
                   static_cast<std::uint32_t>(c.flags ^ pen.flags) | c.extra;
        out[i] = static_cast<unsigned char>(c.ch);
    }
    return differs == 0;
}

void unpack_narrow(Cell* out, const unsigned char* bytes, std::size_t n, const Cell& pen) {
    store_ascii(out, reinterpret_cast<const char*>(bytes), n, pen);
}

namespace {

// The default blank as two words, to compare and store cells a word at a time.
static_assert(sizeof(Cell) == 2 * sizeof(std::uint64_t) && std::has_unique_object_representations_v<Cell>);
constexpr auto blank_words = std::bit_cast<std::array<std::uint64_t, 2>>(Cell{});

bool is_blank_at(const Cell* cells, std::size_t i) {
    std::uint64_t w[2];
    std::memcpy(w, cells + i, sizeof w);
    return ((w[0] ^ blank_words[0]) | (w[1] ^ blank_words[1])) == 0;
}

}  // namespace

std::size_t trimmed_length(std::span<const Cell> cells) {
    const Cell* c = cells.data();
    std::size_t len = cells.size();
    // Four cells at a time, then cell by cell.
    while (len >= 4 && is_blank_at(c, len - 1) && is_blank_at(c, len - 2) && is_blank_at(c, len - 3) &&
           is_blank_at(c, len - 4))
        len -= 4;
    while (len > 0 && is_blank_at(c, len - 1))
        --len;
    return len;
}

void blank_row_written(Row& row, std::size_t written) {
    // Stored a word at a time: a block copy is slow to start for the few cells a line has.
    const std::size_t n = std::min(written, row.cells.size());
    auto* out = reinterpret_cast<unsigned char*>(row.cells.data());
    auto store = [out](std::size_t i) {
        std::memcpy(out + i * sizeof(Cell), blank_words.data(), sizeof(Cell));
    };
    four_at_a_time(n, store);
    row.extras.clear();
    row.wrapped = false;
}

void move_cells_out(Cell* out, Cell* from, std::size_t n) {
    auto* to = reinterpret_cast<unsigned char*>(out);
    auto* at = reinterpret_cast<unsigned char*>(from);
    auto move = [&](std::size_t i) {
        std::memcpy(to + i * sizeof(Cell), at + i * sizeof(Cell), sizeof(Cell));
        std::memcpy(at + i * sizeof(Cell), blank_words.data(), sizeof(Cell));
    };
    four_at_a_time(n, move);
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
