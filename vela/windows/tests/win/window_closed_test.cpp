// Under Wine: work that reaches a window after it is gone leaves the window alone, and
// says nothing.

#include "win/windows_window.h"

#include "vela/log_capture.h"
#include "vela/scene.h"

#include "window_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::test_support;

namespace {

std::vector<std::string> errors_in(const std::vector<CapturedLogRecord>& records) {
    std::vector<std::string> errors;
    for (const auto& record : records)
        if (record.level == LogLevel::error)
            errors.push_back(record.file + ":" + std::to_string(record.line) + ": " + record.message);
    return errors;
}

HWND plain_window() {
    return CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 40, nullptr, nullptr,
                           GetModuleHandleW(nullptr), nullptr);
}

}  // namespace

// The vertical-sync tick reads the handles before the main thread has dropped a window
// that was just destroyed.
TEST(WindowRedraw, AWindowDestroyedSinceItsHandleWasReadIsLeftOutQuietly) {
    HWND gone = plain_window();
    HWND live = plain_window();
    ASSERT_TRUE(gone && live);
    ASSERT_TRUE(DestroyWindow(gone));
    ASSERT_TRUE(ValidateRect(live, nullptr));
    ScopedLogCapture log;
    const HWND handles[] = {gone, live};
    invalidate_windows(handles);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(live, &update, FALSE)) << "the window after the gone one is still asked";
    EXPECT_EQ(errors_in(log.take()), std::vector<std::string>{});
    DestroyWindow(live);
}

TEST(WindowTasks, TasksOfAWindowClosedBeforeTheyRunLeaveItAlone) {
    struct Case {
        const char* name;
        bool show;
        std::function<void(PlatformWindow&)> operate;
    };
    const Case cases[] = {
        // A hidden window's first activation would apply its placement.
        {"activate", false, [](PlatformWindow& window) { window.activate(); }},
        {"resize", true,
         [](PlatformWindow& window) {
             window.resize({300, 150});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WindowOptions options = shown();
        options.show = c.show;
        with_window(
            [&](WindowsPlatform&, PlatformWindow& window) {
                HWND hwnd = hwnd_of(window);
                ScopedLogCapture log;
                c.operate(window);
                SendMessageW(hwnd, WM_CLOSE, 0, 0);
                ASSERT_FALSE(IsWindow(hwnd));
                (void)pump_until([] { return false; }, std::chrono::milliseconds(100));
                EXPECT_EQ(errors_in(log.take()), std::vector<std::string>{});
            },
            options);
    }
}

// Showing or hiding starts a check of the hidden status that runs later; the window may be
// closed by then.
TEST(WindowTasks, AWindowClosedBeforeItsHiddenCheckRunsReportsNothing) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        std::vector<bool> reports;
        window.set_hidden_status_callback([&](bool hidden) { reports.push_back(hidden); });
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_FALSE(IsWindow(hwnd));
        (void)pump_until([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(reports, std::vector<bool>{});
    });
}

// The framework may still call a window's operations after the user closed it, until it
// hears of the close and drops the window. None of them reaches the dead handle (which the
// system may have given to another window by then); the queries answer as for no window.
TEST(WindowClosed, OperationsOnAWindowTheUserClosedLeaveTheHandleAlone) {
    with_window([](WindowsPlatform& platform, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        WindowBounds open_bounds = window.window_bounds();
        ScopedLogCapture log;
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        ASSERT_FALSE(IsWindow(hwnd));

        window.set_title("after the close");
        window.minimize();
        window.zoom();
        window.toggle_fullscreen();
        window.activate();
        window.request_attention();
        window.resize({300, 150});
        window.set_background_appearance(WindowBackgroundAppearance::transparent);
        window.update_ime_position({{10, 20}, {2, 15}});
        window.draw(Scene{});
        EXPECT_EQ(window.mouse_position(), (Point<float>{0, 0}));
        EXPECT_FALSE(window.window_handle());
        EXPECT_EQ(window.raw_window_handle(), nullptr);
        EXPECT_FALSE(window.is_active());
        EXPECT_TRUE(window.is_hidden());
        EXPECT_FALSE(window.is_maximized());
        EXPECT_FALSE(window.is_fullscreen());
        EXPECT_EQ(window.window_bounds(), open_bounds);
        EXPECT_EQ(window.background_appearance(), WindowBackgroundAppearance::transparent);
        (void)pump_until([] { return false; }, std::chrono::milliseconds(100));
        EXPECT_EQ(errors_in(log.take()), std::vector<std::string>{});
        EXPECT_TRUE(pump_until([&] { return platform.window_list_handles().empty(); }));
    });
}

// A framework that saves where a window was when the user closed it asks afterwards: the
// answer is the one the window gave while it lived, not its client area (a minimized
// window's lies off-screen, a maximized one's covers the screen).
TEST(WindowClosed, AClosedWindowReportsTheBoundsItHadWhenItClosed) {
    struct Case {
        const char* name;
        int show;
        WindowBounds::State state;
    };
    const Case cases[] = {
        {"restored", SW_SHOWNORMAL, WindowBounds::State::windowed},
        {"minimized", SW_MINIMIZE, WindowBounds::State::windowed},
        {"maximized", SW_MAXIMIZE, WindowBounds::State::maximized},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        with_window([&](WindowsPlatform&, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            ShowWindow(hwnd, c.show);
            (void)pump_until([] { return false; }, std::chrono::milliseconds(100));
            WindowBounds open = window.window_bounds();
            EXPECT_EQ(open.state, c.state);
            ScopedLogCapture log;
            SendMessageW(hwnd, WM_CLOSE, 0, 0);
            ASSERT_FALSE(IsWindow(hwnd));
            EXPECT_EQ(window.window_bounds(), open);
            EXPECT_EQ(errors_in(log.take()), std::vector<std::string>{});
        });
    }
}
