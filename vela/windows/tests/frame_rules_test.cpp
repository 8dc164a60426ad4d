// Tests of the client area of a window that draws its own frame.

#include "vela/windows/frame_rules.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(FrameRules, OnlyAWindowWithoutATitleBarShapesItsFrameWhenRectanglesAreProposed) {
    struct Case {
        const char* what;
        bool hide_title_bar, proposes, fullscreen, expected;
    };
    const Case cases[] = {
        {"no title bar, proposed rectangle", true, true, false, true},
        {"no title bar, the creation's calculation", true, false, false, false},
        {"no title bar, fullscreen", true, true, true, false},
        {"the system's title bar", false, true, false, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(shapes_own_frame(c.hide_title_bar, c.proposes, c.fullscreen), c.expected) << c.what;
}

TEST(FrameRules, TheTopFrameAndCaptionBecomeClientAreaTheOtherSidesStay) {
    // A restored window at 96 DPI: frame 8 (4 + 4 padded), caption 23.
    WindowRect window{100, 50, 516, 389};
    WindowRect system{108, 81, 508, 381};
    EXPECT_EQ(client_without_title_bar(window, system, false, {4, 4}), (WindowRect{108, 50, 508, 381}));
    // The metrics only count when maximized.
    EXPECT_EQ(client_without_title_bar(window, system, false, {6, 4}), (WindowRect{108, 50, 508, 381}));
}

TEST(FrameRules, AMaximizedWindowKeepsItsTopOnTheMonitor) {
    struct Case {
        const char* what;
        WindowRect window, system;
        FrameMetrics metrics;
        WindowRect expected;
    };
    const Case cases[] = {
        // A 1920 x 1040 work area: the window reaches 8 pixels past each edge.
        {"96 DPI", {-8, -8, 1928, 1048}, {0, 23, 1920, 1040}, {4, 4}, {0, 0, 1920, 1040}},
        // 144 DPI: frame 6 plus 6 padded, the window reaches 12 pixels past the edges.
        {"144 DPI", {-12, -12, 1932, 1052}, {0, 33, 1920, 1040}, {6, 6}, {0, 0, 1920, 1040}},
        // No padded border (older systems): only the frame.
        {"no padded border", {-4, -4, 1924, 1044}, {0, 19, 1920, 1040}, {4, 0}, {0, 0, 1920, 1040}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(client_without_title_bar(c.window, c.system, true, c.metrics), c.expected) << c.what;
}
