// Fullscreen under Wine: entering covers the display without a frame and keeps what
// leaving restores; a window not yet shown enters it at its first activation.

#include "vela/log_capture.h"
#include "win/windows_window.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

using namespace vela;
using namespace vela::test_support;

namespace {

bool same(RECT a, RECT b) {
    return EqualRect(&a, &b) != FALSE;
}

// The whole monitor the window is on (Xvfb's 1280 x 1024 screen under Wine).
RECT monitor_rect(HWND hwnd) {
    MONITORINFO info{};
    // GetMonitorInfoW fails unless cbSize is set first; info would then stay all zero, and no
    // window could match the returned rectangle.
    info.cbSize = sizeof info;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTOPRIMARY), &info);
    return info.rcMonitor;
}

}  // namespace

TEST(WindowFullscreen, TogglingEntersAndLeavesFullscreen) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        // Style, outer rectangle and bounds are taken before the first toggle, as they are what
        // leaving fullscreen has to bring back exactly.
        LONG_PTR style = GetWindowLongPtrW(hwnd, GWL_STYLE);
        RECT before = outer_rect(hwnd);
        WindowBounds windowed = window.window_bounds();
        ASSERT_EQ(windowed.state, WindowBounds::State::windowed);
        // The property is there while the window is windowed, gone in fullscreen and back after
        // leaving, so it is checked in all three places.
        EXPECT_NE(GetPropW(hwnd, L"NonRudeHWND"), nullptr);

        window.toggle_fullscreen();
        EXPECT_FALSE(window.is_fullscreen());  // a task, not inside the call
        ASSERT_TRUE(pump_until([&] { return window.is_fullscreen(); }));
        // The flag and the rectangle are waited for separately, so the test does not depend on
        // both changing in the same step.
        ASSERT_TRUE(pump_until([&] { return same(outer_rect(hwnd), monitor_rect(hwnd)); }));
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & WS_OVERLAPPEDWINDOW, 0);
        EXPECT_EQ(GetPropW(hwnd, L"NonRudeHWND"), nullptr);
        EXPECT_FALSE(window.is_maximized());
        // In fullscreen the state changes but the bounds stay the windowed ones: they are the
        // rectangle to restore, not the one the window covers now.
        EXPECT_EQ(window.window_bounds(), (WindowBounds{WindowBounds::State::fullscreen, windowed.bounds}));

        window.toggle_fullscreen();
        ASSERT_TRUE(pump_until([&] { return !window.is_fullscreen(); }));
        ASSERT_TRUE(pump_until([&] { return same(outer_rect(hwnd), before); }));
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE), style);
        EXPECT_NE(GetPropW(hwnd, L"NonRudeHWND"), nullptr);
        EXPECT_EQ(window.window_bounds(), windowed);
    });
}

TEST(WindowFullscreen, AHiddenWindowEntersFullscreenAtItsFirstActivation) {
    WindowOptions hidden = shown();
    hidden.show = false;
    with_window(
        [](WindowsPlatform&, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            window.toggle_fullscreen();
            (void)pump_until([] { return false; }, std::chrono::milliseconds(50));
            // The pumping above gives the toggle's task time to run, so a false here means that
            // the request is held until activation, not that it was never reached.
            EXPECT_FALSE(window.is_fullscreen());
            EXPECT_FALSE(IsWindowVisible(hwnd));
            window.activate();
            ASSERT_TRUE(pump_until([&] { return window.is_fullscreen() && IsWindowVisible(hwnd); }));
            EXPECT_TRUE(pump_until([&] { return same(outer_rect(hwnd), monitor_rect(hwnd)); }));
        },
        hidden);
}

TEST(WindowFullscreen, AWindowClosedBeforeTheTaskRunsIsLeftAlone) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        ScopedLogCapture log;
        window.toggle_fullscreen();
        // SendMessageW returns only after the close is handled, and nothing has pumped since the
        // toggle, so the window is gone while the toggle's task is still waiting.
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_FALSE(IsWindow(hwnd));
        (void)pump_until([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_FALSE(window.is_fullscreen());
        // The late task may log at lower levels; only an error record fails the test.
        for (const auto& record : log.take())
            EXPECT_FALSE(record.level == LogLevel::error)
                << record.file << ":" << record.line << ": " << record.message;
    });
}
