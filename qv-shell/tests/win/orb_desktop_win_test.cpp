// The orb's desktop operations on the system: the mouse button poll, the monitor under the
// cursor with its origin, and the monitor nearest a point far off the screen.

#include "desktop/window_ops.h"
#include "orb/orb_view.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace orb_desktop_win_test {
namespace {

TEST(OrbDesktopWin, TheButtonPollAndTheMonitors) {
    auto desktop = qv::shell::ui::orb::orb_desktop();
    // Nobody holds a button in the test session.
    EXPECT_FALSE(desktop->primary_button_down());

    const LONG screen_w = GetSystemMetrics(SM_CXSCREEN);
    const LONG screen_h = GetSystemMetrics(SM_CYSCREEN);
    auto cursor = desktop->cursor_monitor_info();
    ASSERT_TRUE(cursor) << cursor.error().message;
    EXPECT_EQ(cursor->left, 0);
    EXPECT_EQ(cursor->top, 0);
    EXPECT_EQ(cursor->width, screen_w);
    EXPECT_EQ(cursor->height, screen_h);

    HWND window = CreateWindowExW(0, L"STATIC", L"orb", WS_POPUP, 10, 20, 72, 72, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    const auto handle = reinterpret_cast<qv::shell::NativeHandle>(window);
    auto nearest = desktop->monitor_rect_near(handle, 5000, 5000);
    ASSERT_TRUE(nearest) << nearest.error().message;
    EXPECT_EQ(*nearest, (qv::shell::LogicalRect{0, 0, screen_w, screen_h}));

    auto rect = desktop->native_window_rect(handle);
    ASSERT_TRUE(rect) << rect.error().message;
    EXPECT_EQ(*rect, (qv::shell::LogicalRect{10, 20, 72, 72}));
    ASSERT_TRUE(desktop->move_native_window(handle, 30, 40, 400, 172));
    RECT place{};
    GetWindowRect(window, &place);
    EXPECT_EQ(place.left, 30);
    EXPECT_EQ(place.bottom - place.top, 172);
    DestroyWindow(window);
}

}  // namespace
}  // namespace orb_desktop_win_test
