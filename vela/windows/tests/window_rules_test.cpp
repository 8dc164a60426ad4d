// Tests of a window's portable rules: styles, pixel conversions, geometry and hit
// tests.

#include "vela/windows/window_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vela;

// Each row fixes the exact bits, so a stray extra flag fails as well as a missing one. The rows
// differ by few inputs, so the bits can be read off by comparison: losing both resizable and
// minimizable takes the style from 0xF0000 to 0x80000, and minimizable alone puts 0x20000 back,
// giving 0xA0000.
TEST(WindowStyles, ComeFromTheKindAndTheFlags) {
    struct Case {
        const char* what;
        WindowKind kind;
        bool resizable, minimizable, no_composition;
        WindowStyles expected;
    };
    // Turning no_composition off adds 0x200000 to the extended style, for normal and tool windows
    // alike. A tool window keeps style 0 even though its rows ask for resizable and minimizable.
    const Case cases[] = {
        {"resizable, minimizable normal window", WindowKind::normal, true, true, true, {0xF0000, 0x40000}},
        {"with DirectComposition", WindowKind::normal, true, true, false, {0xF0000, 0x240000}},
        {"fixed size, no minimize box", WindowKind::normal, false, false, true, {0x80000, 0x40000}},
        {"fixed size, minimizable", WindowKind::normal, false, true, true, {0xA0000, 0x40000}},
        {"tool window", WindowKind::tool_window, true, true, true, {0, 0x88}},
        {"tool window with DirectComposition", WindowKind::tool_window, true, true, false, {0, 0x200088}},
        {"dialog", WindowKind::dialog, true, false, true, {0x80C00000 | 0xD0000, 0x1}},
    };
    for (const auto& c : cases) {
        auto styles = window_styles(c.kind, c.resizable, c.minimizable, c.no_composition);
        EXPECT_EQ(styles.style, c.expected.style) << c.what;
        EXPECT_EQ(styles.extended, c.expected.extended) << c.what;
    }
}

// Converting a NaN or out-of-range floating-point value to an integer with a plain cast is
// undefined in C++, so these inputs need defined results: NaN becomes 0, and 1e12 stops at the
// 32-bit limit.
TEST(PixelConversion, TruncatesOrRoundsAndSaturates) {
    EXPECT_EQ(truncate_to_i32(2.9), 2);
    EXPECT_EQ(truncate_to_i32(-2.9), -2);
    EXPECT_EQ(truncate_to_i32(std::nan("")), 0);
    EXPECT_EQ(truncate_to_i32(1e12), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(truncate_to_i32(-1e12), std::numeric_limits<std::int32_t>::min());
    // Halves round away from zero in both directions; rounding to even would give 2 and -2 here.
    EXPECT_EQ(round_to_i32(2.5), 3);
    EXPECT_EQ(round_to_i32(-2.5), -3);
    EXPECT_EQ(round_to_i32(2.49), 2);
}

TEST(WindowGeometry, MinimumSizePlacementAndRestoreRectangle) {
    // The scale applies to the client size but not to the frame, which is already in device
    // pixels: 400 x 1.5 + 16 = 616 and 300 x 1.5 + 39 = 489.
    EXPECT_EQ(min_track_size({400, 300}, 1.5f, {16, 39}), (Point<std::int32_t>{616, 489}));
    WindowRect rect = placement_rect({{100, 100}, {800, 600}}, 1.5f, {16, 39});
    // The client area scales to 150, 150, 1350, 1050, then the frame is split around it: 8 on the
    // left and right, 19 on top and 20 below.
    EXPECT_EQ(rect, (WindowRect{142, 131, 1358, 1070}));
    // The restore rectangle gives the client bounds back.
    EXPECT_EQ(restore_bounds(rect, {16, 39}, 1.5f), (Bounds<float>{{100, 100}, {800, 600}}));
    // An odd frame puts its larger half on the right and bottom.
    EXPECT_EQ(placement_rect({{0, 0}, {10, 10}}, 1.0f, {7, 3}), (WindowRect{-3, -1, 14, 12}));
}

namespace {

// Leaves maximized, resizable and the other flags at their defaults, which the tests below rely on
// to mean a restored, resizable window. The frame and border of 4 each make the top band reach
// down to y = 8.
WindowHitTest custom_title_bar(std::optional<WindowControlArea> area, Point<std::int32_t> point) {
    WindowHitTest test;
    test.area = area;
    test.hide_title_bar = true;
    test.client_point = point;
    test.frame_x = 4;
    test.frame_y = 4;
    test.padded_border = 4;
    test.window_width = 800;
    return test;
}

}  // namespace

TEST(WindowHitTest, TheTopBandOfACustomTitleBarResizesOnlyWhenRestored) {
    // The point lies in both the close button and the resize band. The band wins while the window
    // is restored; maximized, the button gets the point.
    auto over_close = custom_title_bar(WindowControlArea::close, {700, 2});
    EXPECT_EQ(window_hit_test(over_close), ht_top);
    over_close.maximized = true;
    EXPECT_EQ(window_hit_test(over_close), ht_close);

    EXPECT_EQ(window_hit_test(custom_title_bar(std::nullopt, {0, 0})), ht_topleft);
    // The right corner: width - 1 - 2 x (frame y + border) = 783.
    EXPECT_EQ(window_hit_test(custom_title_bar(std::nullopt, {783, 8})), ht_topright);
    // One pixel left of the corner is the plain top edge again. y = 8 is still inside the band,
    // and y = 9 below is the first row outside it.
    EXPECT_EQ(window_hit_test(custom_title_bar(std::nullopt, {782, 8})), ht_top);
    // Below the band: the framework's answer, or the system's own.
    EXPECT_EQ(window_hit_test(custom_title_bar(WindowControlArea::drag, {100, 9})), ht_caption);
    EXPECT_EQ(window_hit_test(custom_title_bar(std::nullopt, {100, 9})), std::nullopt);
    // A window that cannot be resized has no band, so the same point reaches the button.
    auto fixed = custom_title_bar(WindowControlArea::close, {700, 2});
    fixed.resizable = false;
    EXPECT_EQ(window_hit_test(fixed), ht_close);
}

TEST(WindowHitTest, ButtonsTheWindowLacksFallBackToTheCaption) {
    struct Case {
        const char* what;
        WindowControlArea area;
        bool movable, resizable, minimizable;
        std::optional<std::int32_t> expected;
    };
    const Case cases[] = {
        {"drag on a movable window", WindowControlArea::drag, true, true, true, ht_caption},
        {"drag on a fixed window", WindowControlArea::drag, false, true, true, std::nullopt},
        {"close", WindowControlArea::close, false, false, false, ht_close},
        {"maximize on a resizable window", WindowControlArea::maximize, true, true, true, ht_maxbutton},
        {"maximize, not resizable, movable", WindowControlArea::maximize, true, false, true, ht_caption},
        {"maximize, not resizable, not movable", WindowControlArea::maximize, false, false, true, ht_nowhere},
        {"minimize on a minimizable window", WindowControlArea::minimize, true, true, true, ht_minbutton},
        {"minimize, not minimizable, movable", WindowControlArea::minimize, true, true, false, ht_caption},
        {"minimize, not minimizable, not movable", WindowControlArea::minimize, false, true, false,
         ht_nowhere},
    };
    for (const auto& c : cases) {
        WindowHitTest test;
        test.area = c.area;
        test.movable = c.movable;
        test.resizable = c.resizable;
        test.minimizable = c.minimizable;
        // hide_title_bar is not set here, so y = 2 is no resize band and the area alone decides,
        // even in the resizable rows.
        test.client_point = {50, 2};
        EXPECT_EQ(window_hit_test(test), c.expected) << c.what;
    }
}

TEST(CaptionButtons, OnlyAReleaseOverThePressedButtonActs) {
    using Action = CaptionButtons::Action;
    CaptionButtons buttons;
    // press returns whether it took the press. A caption hit and a press with false as first
    // argument are both refused and leave nothing pending, so the release over close finds no
    // press to match.
    EXPECT_FALSE(buttons.press(true, ht_caption));
    EXPECT_FALSE(buttons.press(false, ht_close));
    EXPECT_EQ(buttons.release(true, ht_close, true, true, false), std::nullopt);

    EXPECT_TRUE(buttons.press(true, ht_close));
    EXPECT_EQ(buttons.release(true, ht_caption, true, true, false), std::nullopt);
    // The pending button went with that release.
    EXPECT_EQ(buttons.release(true, ht_close, true, true, false), std::nullopt);
    // A release of another button over it does nothing, and also ends the press.
    EXPECT_TRUE(buttons.press(true, ht_close));
    EXPECT_EQ(buttons.release(false, ht_close, true, true, false), std::nullopt);
    EXPECT_EQ(buttons.release(true, ht_close, true, true, false), std::nullopt);

    struct Case {
        std::int32_t code;
        bool resizable, minimizable, maximized;
        Action expected;
    };
    // Action::nothing differs from the nullopt above: the release did match its press, but the
    // window's flags rule the action out. For the maximize button, maximized chooses between
    // maximize and restore.
    const Case cases[] = {
        {ht_close, false, false, false, Action::close},
        {ht_maxbutton, true, true, false, Action::maximize},
        {ht_maxbutton, true, true, true, Action::restore},
        {ht_maxbutton, false, true, false, Action::nothing},
        {ht_minbutton, true, true, false, Action::minimize},
        {ht_minbutton, true, false, false, Action::nothing},
    };
    // One CaptionButtons object serves the whole table, which works because a release ends the
    // pending press and leaves nothing for the next row.
    for (const auto& c : cases) {
        EXPECT_TRUE(buttons.press(true, c.code));
        EXPECT_EQ(buttons.release(true, c.code, c.resizable, c.minimizable, c.maximized), c.expected)
            << c.code;
    }
}
