// Box drawing checked in device pixels: each line weight and the double lines, stroke
// width following the cell width, every kind of block element, characters left to the
// font, and a row of cells at fractional scales covering each pixel exactly once.

#include "qv-term/box_drawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using qv::term::box_drawing_rects;
using qv::term::BoxRect;
using qv::term::CellBounds;

// Rectangles in device pixels, for comparing against whole numbers.
struct Px {
    int x0, y0, x1, y1;
    float alpha = 1;
    friend bool operator==(const Px&, const Px&) = default;
};

std::vector<Px> device(const std::vector<BoxRect>& rects, float s) {
    std::vector<Px> out;
    for (const BoxRect& r : rects) {
        out.push_back(Px{int(std::lround(r.x * s)), int(std::lround(r.y * s)),
                         int(std::lround((r.x + r.width) * s)), int(std::lround((r.y + r.height) * s)),
                         r.alpha});
    }
    return out;
}

std::vector<Px> rects_of(char32_t ch, CellBounds cell, float s = 1) {
    auto r = box_drawing_rects(ch, cell, s);
    EXPECT_TRUE(r.has_value()) << std::hex << static_cast<unsigned>(ch);
    return r ? device(*r, s) : std::vector<Px>{};
}

TEST(BoxDrawing, LinesAtTheirWeights) {
    const CellBounds cell{0, 0, 9, 18};
    // Light: W 1, vx 4, hy round(8.5) = 9; the left arm reaches across the centre.
    EXPECT_EQ(rects_of(U'\u2500', cell), (std::vector<Px>{{0, 9, 5, 10}, {4, 9, 9, 10}}));
    // Heavy: W 2, vx round(3.5) = 4, hy round(8) = 8.
    EXPECT_EQ(rects_of(U'\u2501', cell), (std::vector<Px>{{0, 8, 6, 10}, {4, 8, 9, 10}}));
    EXPECT_EQ(rects_of(U'\u2502', cell), (std::vector<Px>{{4, 0, 5, 10}, {4, 9, 5, 18}}));
    EXPECT_EQ(rects_of(U'\u250C', cell), (std::vector<Px>{{4, 9, 9, 10}, {4, 9, 5, 18}}));
    EXPECT_EQ(rects_of(U'\u253C', cell).size(), 4u);
}

TEST(BoxDrawing, StrokeWidthFollowsTheCellWidth) {
    auto height_of_first = [](char32_t ch, float width) {
        auto r = rects_of(ch, CellBounds{0, 0, width, 40});
        return r.empty() ? -1 : r[0].y1 - r[0].y0;
    };
    EXPECT_EQ(height_of_first(U'\u2500', 20), 2);
    EXPECT_EQ(height_of_first(U'\u2501', 20), 4);
    EXPECT_EQ(height_of_first(U'\u2500', 4), 1);
    EXPECT_EQ(height_of_first(U'\u2501', 4), 2);
}

TEST(BoxDrawing, DoubleLines) {
    const CellBounds cell{0, 0, 9, 18};
    // W 1, vx 4, hy 9: strokes at rows 8 and 10, columns 3 and 5.
    EXPECT_EQ(rects_of(U'\u2550', cell),
              (std::vector<Px>{
                  {0, 8, 4, 9},
                  {5, 8, 9, 9},
                  {0, 10, 4, 11},
                  {5, 10, 9, 11},
                  {3, 8, 6, 9},  // up and down are missing: the strokes run through
                  {3, 10, 6, 11},
              }));
    // Four separate corners: each arm has two strokes and nothing closes the middle.
    EXPECT_EQ(rects_of(U'\u256C', cell).size(), 8u);
    // The outer and inner corner of a top-left double corner.
    EXPECT_EQ(rects_of(U'\u2554', cell), (std::vector<Px>{
                                             {5, 8, 9, 9},
                                             {5, 10, 9, 11},
                                             {3, 10, 4, 18},
                                             {5, 10, 6, 18},
                                             {3, 8, 4, 11},
                                             {3, 8, 6, 9},
                                         }));
}

TEST(BoxDrawing, BlockElements) {
    struct Case {
        char32_t ch;
        CellBounds cell;
        std::vector<Px> rects;
    };
    const Case cases[] = {
        {U'\u2580', {0, 0, 9, 17}, {{0, 0, 9, 9}}},          // upper half: 8.5 rounds to 9
        {U'\u2584', {0, 0, 9, 17}, {{0, 9, 9, 17}}},         // lower half
        {U'\u2588', {0, 0, 9, 17}, {{0, 0, 9, 17}}},         // full block
        {U'\u2581', {0, 0, 8, 16}, {{0, 14, 8, 16}}},        // lower one eighth
        {U'\u258F', {0, 0, 8, 16}, {{0, 0, 1, 16}}},         // left one eighth
        {U'\u2589', {0, 0, 8, 16}, {{0, 0, 7, 16}}},         // left seven eighths
        {U'\u2590', {0, 0, 8, 16}, {{4, 0, 8, 16}}},         // right half
        {U'\u2594', {0, 0, 8, 16}, {{0, 0, 8, 2}}},          // upper one eighth
        {U'\u2595', {0, 0, 8, 16}, {{7, 0, 8, 16}}},         // right one eighth
        {U'\u2591', {0, 0, 8, 16}, {{0, 0, 8, 16, 0.25f}}},  // shades
        {U'\u2592', {0, 0, 8, 16}, {{0, 0, 8, 16, 0.5f}}},
        {U'\u2593', {0, 0, 8, 16}, {{0, 0, 8, 16, 0.75f}}},
        {U'\u2596', {0, 0, 8, 16}, {{0, 8, 4, 16}}},  // lower left quadrant
        {U'\u259A', {0, 0, 8, 16}, {{0, 0, 4, 8}, {4, 8, 8, 16}}},
        {U'\u259F', {0, 0, 8, 16}, {{4, 0, 8, 8}, {0, 8, 4, 16}, {4, 8, 8, 16}}},
        {U'\u2581', {0, 0, 8, 4}, {}},  // vanishes, still a list
    };
    for (const Case& c : cases) {
        EXPECT_EQ(rects_of(c.ch, c.cell), c.rects) << std::hex << static_cast<unsigned>(c.ch);
    }
}

TEST(BoxDrawing, OtherCharactersAreLeftToTheFont) {
    for (char32_t ch : {U'\u2504', U'\u2570', U'\u257F', U'\u25A0', U'a', U'\u254F'}) {
        EXPECT_FALSE(box_drawing_rects(ch, CellBounds{0, 0, 8, 16}, 1).has_value())
            << std::hex << unsigned(ch);
    }
}

TEST(BoxDrawing, NeighbouringLinesMeetWithoutGapOrOverlap) {
    for (float scale : {1.0f, 1.5f, 1.25f}) {
        const float cell_width = 8.0f;
        std::vector<int> covered(200, 0);
        for (int i = 0; i < 10; ++i) {
            auto rects = box_drawing_rects(U'\u2500', CellBounds{i * cell_width, 0, cell_width, 16}, scale);
            ASSERT_TRUE(rects);
            // The arms of one cell overlap across its centre; count each cell's columns once.
            std::vector<int> mine(200, 0);
            for (const Px& p : device(*rects, scale))
                for (int x = p.x0; x < p.x1; ++x)
                    mine[x] = 1;
            for (int x = 0; x < 200; ++x)
                covered[x] += mine[x];
        }
        const int end = int(std::lround(10 * cell_width * scale));
        for (int x = 0; x < end; ++x)
            EXPECT_EQ(covered[x], 1) << "scale " << scale << " x " << x;
        for (int x = end; x < 200; ++x)
            EXPECT_EQ(covered[x], 0) << "scale " << scale << " x " << x;
    }
}

}  // namespace
