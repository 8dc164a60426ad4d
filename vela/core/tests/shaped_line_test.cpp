// Positions in a shaped line whose text runs both ways: the caret before each character
// and the character under a point.

#include "vela/text_layout.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <vector>

using namespace vela;

namespace {

// "ab", three right-to-left characters of two bytes each (bytes 2, 4, 6), "c": each glyph
// ten wide, the right-to-left ones listed left to right as they stand, the last first.
ShapedLine both_ways(bool ends_right_to_left) {
    LineLayout layout;
    layout.font_size = 10;
    ShapedRun ab{FontId{0}, {{1, {0, 0}, 0}, {2, {10, 0}, 1}}};
    ShapedRun rtl{FontId{0}, {{3, {20, 0}, 6}, {4, {30, 0}, 4}, {5, {40, 0}, 2}}};
    rtl.right_to_left = true;
    layout.runs = {ab, rtl};
    layout.width = 50;
    layout.len = 8;
    if (!ends_right_to_left) {
        layout.runs.push_back(ShapedRun{FontId{0}, {{6, {50, 0}, 8}}});
        layout.width = 60;
        layout.len = 9;
    }
    ShapedLine line;
    line.layout = std::make_shared<const LineLayout>(std::move(layout));
    return line;
}

}  // namespace

// A right-to-left character's caret stands at its glyph's right edge, so the run's first
// character is at the run's right end; past the text, the caret ends the last character.
TEST(ShapedLine, CaretsInRightToLeftTextStandAtTheCharactersStarts) {
    struct Case {
        bool ends_right_to_left;
        std::size_t index;
        float x;
    };
    const Case cases[] = {
        {false, 0, 0},  {false, 1, 10}, {false, 2, 50}, {false, 3, 40}, {false, 4, 40},
        {false, 6, 30}, {false, 8, 50}, {false, 9, 60}, {true, 2, 50},   {true, 6, 30},
        // The text ends with its leftmost right-to-left character: the caret is left of it.
        {true, 8, 20},
    };
    for (const Case& c : cases) {
        ShapedLine line = both_ways(c.ends_right_to_left);
        EXPECT_FLOAT_EQ(line.x_for_index(c.index), c.x)
            << "index " << c.index << (c.ends_right_to_left ? ", the text ends right to left" : "");
    }
}

TEST(ShapedLine, APointIsOverTheCharacterOfTheGlyphItFallsOn) {
    ShapedLine line = both_ways(false);
    const std::pair<float, std::size_t> cases[] = {{5, 0}, {15, 1}, {25, 6}, {35, 4}, {45, 2}, {55, 8}, {61, 9}};
    for (auto [x, index] : cases)
        EXPECT_EQ(line.index_for_x(x), index) << "x " << x;
}
