#pragma once
// The cells of the grid and its rows. A cell is 16 bytes; what few cells carry beyond a
// character and its attributes (combining characters, a hyperlink) lives in a side table
// of its row.

#include "qv-term/vt/color.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qv::term {

namespace cell_flag {
inline constexpr std::uint16_t bold = 1 << 0;
inline constexpr std::uint16_t dim = 1 << 1;
inline constexpr std::uint16_t italic = 1 << 2;
inline constexpr std::uint16_t underline = 1 << 3;
inline constexpr std::uint16_t double_underline = 1 << 4;
inline constexpr std::uint16_t curly_underline = 1 << 5;
inline constexpr std::uint16_t dotted_underline = 1 << 6;
inline constexpr std::uint16_t dashed_underline = 1 << 7;
inline constexpr std::uint16_t inverse = 1 << 8;
inline constexpr std::uint16_t hidden = 1 << 9;
inline constexpr std::uint16_t strikeout = 1 << 10;
// The first cell of a character two cells wide; the second cell is its spacer.
inline constexpr std::uint16_t wide = 1 << 11;
inline constexpr std::uint16_t wide_spacer = 1 << 12;
// The empty last cell of a row whose next character was wide and moved to the next row.
inline constexpr std::uint16_t leading_wide_spacer = 1 << 13;

inline constexpr std::uint16_t any_underline =
    underline | double_underline | curly_underline | dotted_underline | dashed_underline;
// What the graphic rendition sets; the rest describes a cell's place in the grid.
inline constexpr std::uint16_t attributes =
    bold | dim | italic | any_underline | inverse | hidden | strikeout;
}  // namespace cell_flag

// An OSC 8 hyperlink: the program's identifier (may be empty) and the URI.
struct Hyperlink {
    std::string id;
    std::string uri;

    friend bool operator==(const Hyperlink&, const Hyperlink&) = default;
};

// Two cells carry the same link when they share it or their identifiers and URIs agree.
bool same_hyperlink(const Hyperlink* a, const Hyperlink* b);

struct Cell {
    char32_t ch = 0;  // 0: nothing written
    Color fg = default_foreground;
    Color bg = default_background;
    std::uint16_t flags = 0;
    std::uint16_t extra = 0;  // 1 + index into the row's extras, 0 for none

    bool has(std::uint16_t flag) const { return (flags & flag) != 0; }
    // A cell as erasing leaves it in the default colours.
    bool is_default_blank() const {
        return ch == 0 && flags == 0 && extra == 0 && fg == default_foreground && bg == default_background;
    }
};
static_assert(sizeof(Cell) == 16);

struct CellExtra {
    std::u32string combining;
    std::shared_ptr<const Hyperlink> link;
};

// How a line of cells (anything with its `extras`) reads what its cells carry beyond a
// character and its attributes.
template <class Line>
struct CellExtrasOf {
    const CellExtra* extra(const Cell& cell) const {
        return cell.extra == 0 ? nullptr : &static_cast<const Line&>(*this).extras[cell.extra - 1u];
    }
    std::u32string_view combining(const Cell& cell) const {
        const CellExtra* e = extra(cell);
        return e ? std::u32string_view(e->combining) : std::u32string_view();
    }
    const Hyperlink* hyperlink(const Cell& cell) const {
        const CellExtra* e = extra(cell);
        return e ? e->link.get() : nullptr;
    }
    std::shared_ptr<const Hyperlink> hyperlink_ptr(const Cell& cell) const {
        const CellExtra* e = extra(cell);
        return e ? e->link : nullptr;
    }
};

// One line of the grid. Rows of the screen have one cell per column; rows of the history
// end at their last written cell, and reading past the end gives blank cells.
struct Row : CellExtrasOf<Row> {
    std::vector<Cell> cells;
    std::vector<CellExtra> extras;
    bool wrapped = false;  // the program's output continued on the next row
};

}  // namespace qv::term
