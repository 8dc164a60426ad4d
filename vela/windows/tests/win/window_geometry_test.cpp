// Under Wine: the window's display follows its centre, and a display change and a DPI
// change reach it.

#include "win/windows_window.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <windowsx.h>

using namespace vela;
using namespace vela::test_support;

namespace {

// WM_MOVE carries the client area's top left corner in screen pixels, x in the low word and y in
// the high word. Sending the real position means that a move changes nothing by itself, so the
// outcome depends on the fields a test has altered in the core.
LPARAM client_origin(HWND hwnd) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    return MAKELPARAM(origin.x, origin.y);
}

}  // namespace

TEST(WindowMove, TheDisplayIsLookedUpOnlyWhenTheCentreLeavesIt) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        int moves = 0, display_changes = 0;
        window.set_moved_callback([&] { ++moves; });
        window.set_display_changed_callback([&] { ++display_changes; });
        // DEFAULTTONULL gives null for a window on no monitor instead of picking one, so the
        // comparison below is with the monitor the window is really on.
        HMONITOR monitor = MonitorFromWindow(hwnd, MONITOR_DEFAULTTONULL);
        ASSERT_EQ(core->display.handle, monitor);

        // The centre stays on the display.
        EXPECT_EQ(SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd)), 0);
        EXPECT_EQ(core->origin.x, float(GET_X_LPARAM(client_origin(hwnd))));
        EXPECT_EQ(moves, 1);

        // Off the display's bounds but on the same monitor: nothing changes.
        core->display.logical = {{5000, 5000}, {10, 10}};
        // The stored bounds now span 5000 to 5010 on both axes and cannot hold the centre, which
        // forces a look-up. It finds the same handle, so the display callback stays silent while
        // the moved callback still runs.
        SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd));
        EXPECT_EQ(display_changes, 0);
        EXPECT_EQ(moves, 2);

        // On another monitor than the stored display: the display is that monitor's.
        core->display.handle = nullptr;
        // The bounds are still the far-off ones from the step before, so the centre is outside
        // again and the look-up runs; this time the handle differs from the stored null.
        SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd));
        EXPECT_EQ(display_changes, 1);
        EXPECT_EQ(moves, 3);
        EXPECT_EQ(core->display.handle, monitor);
        EXPECT_EQ(window.display()->bounds(), (Bounds<float>{{0, 0}, {1280, 1024}}));
        // The look-up has stored the real bounds, 0 to 1280 by 0 to 1024, so the centre is inside
        // again and the count stays at 1.
        SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd));
        EXPECT_EQ(display_changes, 1);
    });
}

// The centre is the origin plus half the size, and a centre on an edge of the display's
// bounds is still on it.
TEST(WindowMove, TheCentreDecidesAndTheEdgesBelongToTheDisplay) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        int display_changes = 0;
        window.set_display_changed_callback([&] { ++display_changes; });
        // This move brings the core's origin up to date before it is read; the cases below are all
        // computed from it.
        SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd));
        Point<float> origin = core->origin;
        Size<float> size = core->logical_size;
        // Half of a size above 4 is more than 2, which keeps the centre outside the 1 x 1 box at
        // the origin in the third case.
        ASSERT_GT(size.width, 4.0f);
        ASSERT_GT(size.height, 4.0f);
        Point<float> centre{origin.x + size.width / 2, origin.y + size.height / 2};
        struct Case {
            const char* name;
            Bounds<float> display;
            bool looked_up;
        };
        // With a centre of (160, 110), the first box runs from (150, 100) to (160, 110) and the
        // second from (160, 110) to (170, 120), so the centre sits on a corner of each and counts
        // as inside. The last box ends at x = 159.5, half a unit short, while its y range of 105
        // to 115 holds the centre, so x alone decides.
        const Case cases[] = {
            {"right and bottom edges", {{centre.x - 10, centre.y - 10}, {10, 10}}, false},
            {"left and top edges", {centre, {10, 10}}, false},
            {"the origin only", {origin, {1, 1}}, true},
            {"just past the right edge", {{centre.x - 10.5f, centre.y - 5}, {10, 10}}, true},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            display_changes = 0;
            core->display.logical = c.display;
            // The stored display names no monitor: a look-up always finds another one.
            core->display.handle = nullptr;
            SendMessageW(hwnd, WM_MOVE, 0, client_origin(hwnd));
            EXPECT_EQ(display_changes, c.looked_up ? 1 : 0);
            // A skipped look-up leaves the null in place, so the handle has to agree with the
            // callback count.
            EXPECT_EQ(core->display.handle != nullptr, c.looked_up);
        }
    });
}

TEST(WindowMove, ADisplayChangeDescribesTheWindowsMonitorAgain) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        auto core = window_core(hwnd);
        ASSERT_TRUE(core);
        int display_changes = 0;
        window.set_display_changed_callback([&] { ++display_changes; });
        // Only the bounds are emptied and the handle is kept, so the change reported below comes
        // from describing the same monitor again, which a move would not report.
        core->display.logical = {};
        EXPECT_EQ(SendMessageW(hwnd, WM_DISPLAYCHANGE, 24, MAKELPARAM(1280, 1024)), 0);
        EXPECT_EQ(display_changes, 1);
        EXPECT_EQ(core->display.logical, (Bounds<float>{{0, 0}, {1280, 1024}}));
    });
}

TEST(WindowDpi, ANewScaleTakesTheSuggestedRectangle) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        // The message passes this rectangle by pointer; it can live on the stack because
        // SendMessageW returns only after the handler is done.
        RECT suggested{100, 120, 500, 420};
        EXPECT_EQ(
            SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested)), 0);
        // Both words of wParam hold the new DPI, and the scale is that over 96: 144 / 96 = 1.5.
        EXPECT_EQ(window.scale_factor(), 1.5f);
        EXPECT_TRUE(pump_until([&] {
            RECT now = outer_rect(hwnd);
            return EqualRect(&now, &suggested) != FALSE;
        }));
    });
}

TEST(WindowDpi, AMaximizedWindowKeepsCoveringTheWorkArea) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        ShowWindow(hwnd, SW_MAXIMIZE);
        ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
        std::vector<std::pair<Size<float>, float>> sizes;
        window.set_resize_callback([&](Size<float> size, float scale) { sizes.emplace_back(size, scale); });
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));
        // A small rectangle well away from the work area's edges: if a maximized window took the
        // suggestion, all four edge checks below would show it.
        RECT elsewhere{10, 10, 200, 200};
        EXPECT_EQ(
            SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(192, 192), reinterpret_cast<LPARAM>(&elsewhere)), 0);
        // Read without pumping, so the window must already be back on the work area when the
        // message returns.
        RECT now = outer_rect(hwnd);
        EXPECT_EQ(now.left, info.rcWork.left);
        EXPECT_EQ(now.top, info.rcWork.top);
        EXPECT_EQ(now.right, info.rcWork.right);
        EXPECT_EQ(now.bottom, info.rcWork.bottom);
        ASSERT_FALSE(sizes.empty());
        // At 192 DPI the scale is 2, so the logical size is half the work area in pixels, with
        // nothing taken off for a frame: 1280 x 1024 would give 640 x 512. The last report is
        // compared, as the change may cause several.
        float width = float(info.rcWork.right - info.rcWork.left) / 2;
        float height = float(info.rcWork.bottom - info.rcWork.top) / 2;
        EXPECT_EQ(sizes.back(), (std::pair<Size<float>, float>{{width, height}, 2.0f}));
    });
}
