#pragma once
// The view's 20 colours and the rules that turn a colour entry into RGB: the 256-colour
// table and the answer to a program's colour query.

#include "qv-term/vt/cell.h"
#include "qv-term/vt/color.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace qv::term {

// Entries 0 to 15 the ANSI colours (0-7 normal, 8-15 bright), then the roles below.
using Palette = std::array<Rgb, 20>;

namespace palette_entry {
inline constexpr std::size_t foreground = 16;
inline constexpr std::size_t background = 17;
inline constexpr std::size_t cursor = 18;
inline constexpr std::size_t selection = 19;
}  // namespace palette_entry

// The 256-colour table: the palette's 16 colours, the 6x6x6 cube (levels 0, 95, 135,
// 175, 215, 255) and 24 greys from 8 to 238.
Rgb color_table_value(const Palette& palette, std::uint8_t index);

// The colour of an entry (0 to 268, numbered as ColorOverrides) as a program's query
// gets it: the program's override when it set one; else the table for 0 to 255, the
// palette's foreground, background and cursor for 256 to 258, and its foreground, never
// dimmed, for 259 to 268 (and any larger number).
Rgb resolve_color_index(const Palette& palette, int entry, const ColorOverrides& overrides);

// Two thirds of each channel, rounded down: (c * 43692) >> 16.
Rgb dim_color(Rgb color);

// The colour a cell paints with: a direct RGB value as it is; an index from the
// override, else the table; a named colour from the override, else the palette (the dim
// colours 259 to 266 and 268 dimmed). The dim flag (cell_flag::dim) dims the result,
// except for those already dim named colours.
Rgb resolve_cell_color(const Palette& palette, Color color, const ColorOverrides& overrides,
                       std::uint16_t flags);

}  // namespace qv::term
