// Colours to RGB: the 16 palette colours, the 6x6x6 cube and the grey ramp of the
// 256-colour table, the program's overrides first, the named colours, and dim colours
// at two thirds of each channel, never dimmed twice.

#include "qv-term/palette.h"

namespace qv::term {

namespace {

// Two entry points turn a colour reference into RGB: resolve_cell_color for a cell's Color with
// its flags, and resolve_color_index for a bare entry number. Both try the override first and
// share color_table_value for the 256-colour table; the palette itself is never changed. The cube
// levels for 0 to 5 are 0, 95, 135, 175, 215 and 255, so the first step is wider than the others.
std::uint8_t cube_level(int c) {
    return static_cast<std::uint8_t>(c == 0 ? 0 : 55 + 40 * c);
}

}  // namespace

Rgb color_table_value(const Palette& palette, std::uint8_t index) {
    if (index < 16) return palette[index];
    if (index < 232) {
        // The offset is read as three base-6 digits: index 110 gives j = 94, digits 2, 3 and 4,
        // and so the colour 135, 175, 215.
        int j = index - 16;
        return Rgb{cube_level(j / 36), cube_level((j / 6) % 6), cube_level(j % 6)};
    }
    // The ramp runs from 8 at index 232 to 238 at index 255, so the sum fits a byte.
    auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return Rgb{grey, grey, grey};
}

Rgb resolve_color_index(const Palette& palette, int entry, const ColorOverrides& overrides) {
    // The sign is tested before the cast, since a negative entry would become a huge index.
    if (entry >= 0 && static_cast<std::size_t>(entry) < overrides.size() && overrides[entry])
        return *overrides[entry];
    if (entry >= 0 && entry <= 255) return color_table_value(palette, static_cast<std::uint8_t>(entry));
    switch (entry) {
        case named::background:
            return palette[palette_entry::background];
        case named::cursor:
            return palette[palette_entry::cursor];
        default:
            return palette[palette_entry::foreground];
    }
}

Rgb dim_color(Rgb c) {
    // 43692 / 65536 lies just above two thirds, so the shift does not cut exact results one short:
    // 255 gives 170, where a factor of 43690 would give 169.
    auto dim = [](std::uint8_t v) { return static_cast<std::uint8_t>((std::uint32_t(v) * 43692u) >> 16); };
    return Rgb{dim(c.r), dim(c.g), dim(c.b)};
}

Rgb resolve_cell_color(const Palette& palette, Color color, const ColorOverrides& overrides,
                       std::uint16_t flags) {
    bool already_dim = false;
    Rgb rgb;
    switch (color.kind()) {
        case Color::Kind::rgb:
            rgb = color.rgb();
            break;
        case Color::Kind::indexed: {
            const auto& o = overrides[color.index()];
            rgb = o ? *o : color_table_value(palette, color.index());
            break;
        }
        case Color::Kind::named: {
            const std::uint16_t n = color.named_number();
            // Settled before the override is looked up, so an override of a dim colour is also
            // used as given when the cell carries the dim flag.
            already_dim = (n >= named::dim_black && n <= named::dim_black + 7) || n == named::dim_foreground;
            if (n < overrides.size() && overrides[n]) {
                rgb = *overrides[n];
            } else if (n == named::foreground || n == named::bright_foreground) {
                rgb = palette[palette_entry::foreground];
            } else if (n == named::background) {
                rgb = palette[palette_entry::background];
            } else if (n == named::cursor) {
                rgb = palette[palette_entry::cursor];
            } else if (n >= named::dim_black && n <= named::dim_black + 7) {
                rgb = dim_color(palette[n - named::dim_black]);
            } else if (n == named::dim_foreground) {
                rgb = dim_color(palette[palette_entry::foreground]);
            } else {
                // Numbers above 15 that matched no case above end at entry 15.
                rgb = palette[n < 15 ? n : 15];
            }
            break;
        }
    }
    if ((flags & cell_flag::dim) != 0 && !already_dim) rgb = dim_color(rgb);
    return rgb;
}

}  // namespace qv::term
