#include "qv-term/palette.h"

namespace qv::term {

namespace {

std::uint8_t cube_level(int c) {
    return static_cast<std::uint8_t>(c == 0 ? 0 : 55 + 40 * c);
}

}  // namespace

Rgb color_table_value(const Palette& palette, std::uint8_t index) {
    if (index < 16) return palette[index];
    if (index < 232) {
        int j = index - 16;
        return Rgb{cube_level(j / 36), cube_level((j / 6) % 6), cube_level(j % 6)};
    }
    auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
    return Rgb{grey, grey, grey};
}

Rgb resolve_color_index(const Palette& palette, int entry, const ColorOverrides& overrides) {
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

}  // namespace qv::term
