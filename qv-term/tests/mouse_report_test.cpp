// Mouse reports over a table of modes and events (each encoding, the 223 limit of the
// default one, motion and drags, the wheel), and the grid layout's cell and side of a
// point and its wheel lines from line and pixel deltas.

#include "qv-term/mouse_report.h"
#include "qv-term/grid_layout.h"

#include "qv-term/vt/terminal.h"

#include <gtest/gtest.h>

namespace {

using qv::term::encode_mouse_report;
using B = qv::term::MouseButtonIndex;
using K = qv::term::MouseReportKind;
using M = qv::term::MouseReportModifiers;
namespace mode = qv::term::mode;

// Checks the path of a pointer event from window pixels to the bytes a program reads, in separate
// pieces. encode_mouse_report is given cells and mode bits directly, and the mode bits decide both
// whether an event is reported and in which form. The grid tests cover the step before it, from a
// point to a cell and a side, and WheelLines, which turns wheel deltas into whole lines and keeps
// a fraction between pixel calls.
constexpr std::uint32_t click = mode::mouse_report_click;
constexpr std::uint32_t sgr = click | mode::sgr_mouse;

TEST(MouseReport, EncodingsAndFilters) {
    struct Case {
        const char* what;
        std::uint32_t modes;
        B button;
        K kind;
        // Cells count from 0 here and from 1 in the report, so column 9, row 4 is written as 10;5.
        int column, row;
        M mods;
        std::optional<std::string> bytes;
    };
    // The button number is left 0, middle 1, right 2, none 3, wheel from 64, plus shift 4, alt 8,
    // ctrl 16 and motion 32: ctrl+right is 2 + 16 = 18. The default form adds 32 to each value and
    // sends one byte, so column 222 gives 222 + 1 + 32 = 255 and column 223 no longer fits. Under
    // 1005 that 256 becomes the two bytes c4 80. A default release sends 3 for whichever button,
    // while sgr keeps the button and ends in m.
    const Case cases[] = {
        {"no mouse mode", 0, B::left, K::press, 0, 0, {}, std::nullopt},
        {"sgr press", sgr, B::left, K::press, 0, 0, {}, "\x1b[<0;1;1M"},
        {"sgr release", sgr, B::left, K::release, 0, 0, {}, "\x1b[<0;1;1m"},
        {"default press", click, B::left, K::press, 0, 0, {}, "\x1b[M\x20\x21\x21"},
        {"default release", click, B::left, K::release, 0, 0, {}, "\x1b[M\x23\x21\x21"},
        {"ctrl+right sgr", sgr, B::right, K::press, 9, 4, M{.ctrl = true}, "\x1b[<18;10;5M"},
        {"shift+alt+middle", sgr, B::middle, K::press, 0, 0, M{.shift = true, .alt = true}, "\x1b[<13;1;1M"},
        {"column 222 still fits", click, B::left, K::press, 222, 0, {}, "\x1b[M\x20\xff\x21"},
        {"column 223 is dropped", click, B::left, K::press, 223, 0, {}, std::nullopt},
        {"row 223 is dropped", click, B::left, K::press, 0, 223, {}, std::nullopt},
        {"column 223 under 1005",
         click | mode::utf8_mouse,
         B::left,
         K::press,
         223,
         0,
         {},
         "\x1b[M\x20\xc4\x80\x21"},
        {"1005 caps at 2047",
         click | mode::utf8_mouse,
         B::left,
         K::press,
         5000,
         0,
         {},
         "\x1b[M\x20\xdf\xbf\x21"},
        {"column 300 under sgr", sgr, B::left, K::press, 299, 0, {}, "\x1b[<0;300;1M"},
        {"motion without button, 1003",
         sgr | mode::mouse_motion,
         B::none,
         K::motion,
         0,
         0,
         {},
         "\x1b[<35;1;1M"},
        {"motion without button, 1002", sgr | mode::mouse_drag, B::none, K::motion, 0, 0, {}, std::nullopt},
        {"motion without button, 1000", sgr, B::none, K::motion, 0, 0, {}, std::nullopt},
        {"drag under 1002", sgr | mode::mouse_drag, B::left, K::motion, 1, 1, {}, "\x1b[<32;2;2M"},
        {"drag under 1000", sgr, B::left, K::motion, 1, 1, {}, std::nullopt},
        {"drag under 1002 alone", mode::mouse_drag, B::left, K::motion, 0, 0, {}, "\x1b[M\x40\x21\x21"},
        {"wheel up", sgr, B::wheel_up, K::press, 0, 0, {}, "\x1b[<64;1;1M"},
        {"wheel down, default", click, B::wheel_down, K::press, 0, 0, {}, "\x1b[M\x61\x21\x21"},
        {"wheel right", sgr, B::wheel_right, K::press, 0, 0, {}, "\x1b[<67;1;1M"},
        {"wheel release never", sgr, B::wheel_up, K::release, 0, 0, {}, std::nullopt},
        {"wheel motion under 1000", sgr, B::wheel_up, K::motion, 0, 0, {}, std::nullopt},
        {"wheel motion under 1002",
         sgr | mode::mouse_drag,
         B::wheel_up,
         K::motion,
         0,
         0,
         {},
         "\x1b[<96;1;1M"},
        {"release of right, default", click, B::right, K::release, 2, 3, {}, "\x1b[M\x23\x23\x24"},
        {"release of right, sgr", sgr, B::right, K::release, 2, 3, {}, "\x1b[<2;3;4m"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode_mouse_report(c.modes, c.button, c.kind, c.column, c.row, c.mods), c.bytes) << c.what;
    }
}

TEST(GridLayout, CellAndSideOfAPoint) {
    using qv::term::cell_at_point;
    using qv::term::GridCell;
    using qv::term::Side;
    // With these sizes the first cell covers x from 4 up to 12 and y from 4 up to 21, the ends not
    // included.
    const qv::term::GridLayout layout{
        .origin_x = 4, .origin_y = 4, .cell_width = 8, .cell_height = 17, .columns = 80, .rows = 24};
    EXPECT_EQ(cell_at_point(layout, 4, 4), (GridCell{0, 0}));
    EXPECT_EQ(cell_at_point(layout, 11.9f, 20.9f), (GridCell{0, 0}));
    EXPECT_EQ(cell_at_point(layout, 12, 21), (GridCell{1, 1}));
    // Points past the right or bottom edge are held to the last cell, whereas points before the
    // origin give no cell at all.
    EXPECT_EQ(cell_at_point(layout, 5000, 5000), (GridCell{79, 23}));
    EXPECT_EQ(cell_at_point(layout, 3.9f, 10), std::nullopt);
    EXPECT_EQ(cell_at_point(layout, 10, 3.9f), std::nullopt);
    EXPECT_EQ(cell_at_point(qv::term::GridLayout{}, 1, 1), std::nullopt);
    // With no columns or rows the last index would be -1; the cell must still come out as 0, 0.
    qv::term::GridLayout empty_grid = layout;
    empty_grid.columns = 0;
    empty_grid.rows = 0;
    EXPECT_EQ(cell_at_point(empty_grid, 100, 100), (GridCell{0, 0}));

    // The first cell's middle is at 4 + 8 / 2 = 8. That point already counts as right, and 12
    // starts the next cell on its left side.
    EXPECT_EQ(qv::term::side_of_point(layout, 4), Side::left);
    EXPECT_EQ(qv::term::side_of_point(layout, 7.9f), Side::left);
    EXPECT_EQ(qv::term::side_of_point(layout, 8), Side::right);
    EXPECT_EQ(qv::term::side_of_point(layout, 12), Side::left);

    qv::term::GridLayout scrolled = layout;
    scrolled.display_offset = 5;
    EXPECT_EQ(qv::term::grid_line_of_row(scrolled, 2), -3);
}

TEST(GridLayout, WheelLinesFromLinesAndPixels) {
    // One object serves the whole test, so the order of calls matters: each pixel step starts from
    // the remainder left by the one before.
    qv::term::WheelLines wheel;
    // Line deltas are rounded to the nearest whole number, halves away from zero, and what
    // rounding drops is not saved.
    EXPECT_EQ(wheel.add_lines(2.5), 3);
    EXPECT_EQ(wheel.add_lines(-2.5), -3);
    EXPECT_EQ(wheel.add_lines(0.4), 0);
    // Half a line twice: nothing, then one line.
    EXPECT_EQ(wheel.add_pixels(8.5, 17), 0);
    EXPECT_EQ(wheel.add_pixels(8.5, 17), 1);
    EXPECT_DOUBLE_EQ(wheel.remainder(), 0);
    // -40 / 17 is about -2.35: the whole part, cut towards zero, is returned, and -6 / 17 stays
    // for the next call.
    EXPECT_EQ(wheel.add_pixels(-40, 17), -2);
    EXPECT_NEAR(wheel.remainder(), -6.0 / 17, 1e-9);
    // Line deltas leave the remainder alone.
    EXPECT_EQ(wheel.add_lines(1), 1);
    EXPECT_NEAR(wheel.remainder(), -6.0 / 17, 1e-9);
    // A cell height of 0 cannot be divided by, so the result is no lines, and the old remainder is
    // cleared too.
    EXPECT_EQ(wheel.add_pixels(100, 0), 0);
    EXPECT_DOUBLE_EQ(wheel.remainder(), 0);
}

}  // namespace
