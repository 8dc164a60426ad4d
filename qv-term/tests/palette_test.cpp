#include "qv-term/palette.h"

#include <gtest/gtest.h>

namespace {

using qv::term::ColorOverrides;
using qv::term::Palette;
using qv::term::Rgb;

// Every entry different, so that a wrong index shows.
Palette test_palette() {
    Palette p;
    for (std::size_t i = 0; i < p.size(); ++i)
        p[i] = Rgb{static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(100 + i),
                   static_cast<std::uint8_t>(200 + i)};
    return p;
}

TEST(Palette, TheTwoHundredFiftySixColourTable) {
    const Palette palette = test_palette();
    struct Case {
        int index;
        Rgb rgb;
    };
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
    const Palette palette = test_palette();
    ColorOverrides none{};
    ColorOverrides some{};
    some[1] = Rgb{1, 2, 3};
    some[200] = Rgb{4, 5, 6};
    some[257] = Rgb{7, 8, 9};
    some[262] = Rgb{10, 11, 12};
    struct Case {
        int entry;
        const ColorOverrides* overrides;
        Rgb rgb;
    };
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

}  // namespace
