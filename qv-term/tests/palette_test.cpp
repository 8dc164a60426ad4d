// Colour resolution: the 256-colour table, a program's colour query answered from its
// override or the palette, and cell colours by kind with overrides and the dim flag
// (dim colours never dimmed twice, bold never brightened).

#include "qv-term/palette.h"

#include "palette_support.h"

#include <gtest/gtest.h>

namespace {

using qv::term::ColorOverrides;
using qv::term::Palette;
using qv::term::Rgb;

// Checks how a colour index becomes an RGB value, against a palette whose entries all differ.
// color_table_value covers the 256 indexed colours; resolve_color_index and resolve_cell_color go
// further, to the named entries from 256 up, and let an override win over the palette. The two
// part ways on dim entries: a query is answered with an undimmed colour, while a cell gets the
// dimmed one.
TEST(Palette, TheTwoHundredFiftySixColourTable) {
    const Palette palette = qv::term::testing::distinct_palette();
    struct Case {
        // An int prints as a number in the failure message, where a std::uint8_t would print as a
        // character; the call casts it back.
        int index;
        Rgb rgb;
    };
    // Entries 0 to 15 come from the palette and the rest are computed. From 16 the index is 16 +
    // 36r + 6g + b over the levels 0, 95, 135, 175, 215, 255: 110 - 16 = 94 = 2 * 36 + 3 * 6 + 4,
    // which gives 135, 175, 215. From 232 the greys are 8 + 10 per step, so 255 is 8 + 230 = 238.
    const Case cases[] = {
        {0, palette[0]},    {9, palette[9]},     {15, palette[15]},      {16, {0, 0, 0}},
        {17, {0, 0, 95}},   {21, {0, 0, 255}},   {22, {0, 95, 0}},       {52, {95, 0, 0}},
        {124, {175, 0, 0}}, {196, {255, 0, 0}},  {110, {135, 175, 215}}, {231, {255, 255, 255}},
        {232, {8, 8, 8}},   {233, {18, 18, 18}}, {255, {238, 238, 238}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::color_table_value(palette, static_cast<std::uint8_t>(c.index)), c.rgb) << c.index;
    }
}

TEST(Palette, AQueryIsAnsweredFromTheOverrideElseThePalette) {
    const Palette palette = qv::term::testing::distinct_palette();
    ColorOverrides none{};
    ColorOverrides some{};
    some[1] = Rgb{1, 2, 3};
    some[200] = Rgb{4, 5, 6};
    // Overrides are indexed by the same entry numbers as queries, so they reach past the
    // 256-colour table: 257 is the background and 262 is dim yellow.
    some[257] = Rgb{7, 8, 9};
    some[262] = Rgb{10, 11, 12};
    struct Case {
        int entry;
        const ColorOverrides* overrides;
        Rgb rgb;
    };
    // Foreground, background and cursor, entries 256 to 258, are stored at palette positions 16 to
    // 18. Indexed colour 16 is something else, the computed black, so the two numberings must not
    // be mixed. Entry 196 has no override in some and falls back to the table.
    const Case cases[] = {
        {1, &none, palette[1]},
        {1, &some, {1, 2, 3}},
        {196, &some, {255, 0, 0}},
        {200, &some, {4, 5, 6}},
        {256, &none, palette[16]},
        {257, &none, palette[17]},
        {257, &some, {7, 8, 9}},
        {258, &none, palette[18]},
        // The dim colours and the bright and dim foregrounds answer the plain foreground,
        // never dimmed.
        {259, &none, palette[16]},
        {262, &none, palette[16]},
        {262, &some, {10, 11, 12}},
        {267, &none, palette[16]},
        {268, &none, palette[16]},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::resolve_color_index(palette, c.entry, *c.overrides), c.rgb) << c.entry;
    }
}

TEST(Palette, CellColoursFromTheirKindTheOverridesAndTheDimFlag) {
    using qv::term::Color;
    namespace cell_flag = qv::term::cell_flag;
    const Palette palette = qv::term::testing::distinct_palette();
    ColorOverrides none{};
    ColorOverrides some{};
    some[1] = Rgb{1, 2, 3};
    some[257] = Rgb{7, 8, 9};
    // The override is for dim green itself, entry 261; plain green, entry 2, has none.
    some[261] = Rgb{30, 60, 90};
    // Expected values made with this call follow dim_color whatever it does. The real numbers are
    // fixed only by the white row and by the last check of the test.
    auto dim = [](Rgb c) { return qv::term::dim_color(c); };
    struct Case {
        const char* what;
        Color color;
        const ColorOverrides* overrides;
        std::uint16_t flags;
        Rgb rgb;
    };
    // Named dim colours map back to their base, 261 to entry 2 and 262 to entry 3, and are dimmed
    // once whether or not the flag is set as well. An override for the dim entry is taken as it
    // is, even with the flag. Named values with no meaning of their own, such as 100 and 300, end
    // at entry 15.
    const Case cases[] = {
        {"indexed 16", Color::from_index(16), &none, 0, {0, 0, 0}},
        {"indexed 21", Color::from_index(21), &none, 0, {0, 0, 255}},
        {"indexed 196", Color::from_index(196), &none, 0, {255, 0, 0}},
        {"indexed 231", Color::from_index(231), &none, 0, {255, 255, 255}},
        {"indexed 232", Color::from_index(232), &none, 0, {8, 8, 8}},
        {"indexed 255", Color::from_index(255), &none, 0, {238, 238, 238}},
        {"indexed 3", Color::from_index(3), &none, 0, palette[3]},
        {"named 2 dimmed", Color::from_named(2), &none, cell_flag::dim, dim(palette[2])},
        {"dim green", Color::from_named(261), &none, 0, dim(palette[2])},
        {"dim green with the dim flag", Color::from_named(261), &none, cell_flag::dim, dim(palette[2])},
        {"dim yellow", Color::from_named(262), &none, 0, dim(palette[3])},
        {"white rgb dimmed", Color::from_rgb({255, 255, 255}), &none, cell_flag::dim, {170, 170, 170}},
        {"rgb", Color::from_rgb({10, 20, 30}), &some, 0, {10, 20, 30}},
        {"bold does not brighten", Color::from_named(1), &none, qv::term::cell_flag::bold, palette[1]},
        {"indexed 1 overridden", Color::from_index(1), &some, 0, {1, 2, 3}},
        {"named 1 overridden", Color::from_named(1), &some, 0, {1, 2, 3}},
        {"foreground", Color::from_named(256), &none, 0, palette[16]},
        {"bright foreground", Color::from_named(267), &none, 0, palette[16]},
        {"dim foreground", Color::from_named(268), &none, 0, dim(palette[16])},
        {"dim foreground with the dim flag", Color::from_named(268), &none, cell_flag::dim, dim(palette[16])},
        {"background", Color::from_named(257), &none, 0, palette[17]},
        {"background overridden", Color::from_named(257), &some, 0, {7, 8, 9}},
        {"cursor", Color::from_named(258), &none, 0, palette[18]},
        {"an overridden dim colour is not dimmed again",
         Color::from_named(261),
         &some,
         cell_flag::dim,
         {30, 60, 90}},
        {"named 100 falls to entry 15", Color::from_named(100), &none, 0, palette[15]},
        {"named 300 falls to entry 15", Color::from_named(300), &none, 0, palette[15]},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::resolve_cell_color(palette, c.color, *c.overrides, c.flags), c.rgb) << c.what;
    }
    // Dimming keeps two thirds of each channel and cuts the fraction: 255 gives 170, 3 gives 2,
    // and 1 gives 0.
    EXPECT_EQ(dim(Rgb{255, 3, 1}), (Rgb{170, 2, 0}));
}

}  // namespace
