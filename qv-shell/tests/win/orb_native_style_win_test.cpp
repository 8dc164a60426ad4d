// The orb's style change on a real Win32 window.

#include "orb/orb_native_style.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace orb_native_style_win_test {
namespace {

TEST(OrbNativeStyleWin, ARealWindowBecomesAToolWindowOnTopThatIsNeverActivated) {
    // Created with the app-window style so that its removal can be seen, and without WS_VISIBLE,
    // so it does not appear on the screen.
    HWND window = CreateWindowExW(WS_EX_APPWINDOW, L"STATIC", L"orb", WS_POPUP, 10, 20, 72, 72, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(window, nullptr);
    qv::shell::apply_orb_native_style(window);
    auto style = static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    EXPECT_EQ(style & WS_EX_APPWINDOW, 0u);
    EXPECT_NE(style & WS_EX_NOACTIVATE, 0u);
    EXPECT_NE(style & WS_EX_TOOLWINDOW, 0u);
    EXPECT_NE(style & WS_EX_TOPMOST, 0u);
    RECT place{};
    GetWindowRect(window, &place);
    // The style change must leave the place alone: left is still 10 and the width still 72, as
    // created.
    EXPECT_EQ(place.left, 10);
    EXPECT_EQ(place.right - place.left, 72);
    DestroyWindow(window);
}

}  // namespace
}  // namespace orb_native_style_win_test
