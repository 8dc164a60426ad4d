#pragma once
// Tests under Wine: a windowed platform as the window tests need it, and pumping the main
// thread's messages until something holds.

#include "win/windows_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace vela::test_support {

// Wine has no DirectComposition.
inline std::unique_ptr<WindowsPlatform> window_test_platform() {
    _wputenv(L"VELA_DISABLE_DIRECT_COMPOSITION=1");
    WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    auto made = WindowsPlatform::create(false, options);
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : nullptr;
}

inline WindowOptions shown(Bounds<float> bounds = {{60, 60}, {200, 100}}) {
    WindowOptions options;
    options.bounds = WindowBounds{WindowBounds::State::windowed, bounds};
    return options;
}

// How long a test waits for what must happen: long enough for Wine on a machine under
// heavy load, as a passing test stops waiting the moment the condition holds.
inline constexpr std::chrono::milliseconds generous_wait{60000};

// Pumps the main thread's messages (and so its tasks) until the condition holds.
template <class F>
bool pump_until(F condition, std::chrono::milliseconds limit = generous_wait) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A window just shown draws its next three frames whole: tests of which frames are forced
// start past them (the window's frame callback set).
inline void draw_past_the_show(HWND hwnd) {
    for (int i = 0; i < 3; ++i)
        SendMessageW(hwnd, WM_PAINT, 0, 0);
}

// Ends the run however the launch callback leaves.
struct QuitAtEnd {
    WindowsPlatform& platform;
    ~QuitAtEnd() { platform.quit(); }
};

inline HWND hwnd_of(const PlatformWindow& window) {
    return static_cast<HWND>(window.raw_window_handle());
}

// The window's outer rectangle on the screen.
inline RECT outer_rect(HWND hwnd) {
    RECT rect{};
    GetWindowRect(hwnd, &rect);
    return rect;
}

// Runs the body inside a windowed platform's run, with one window opened by the options.
template <class F>
void with_window(F body, WindowOptions options = shown()) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, options);
        ASSERT_TRUE(opened) << opened.error().to_string();
        body(*platform, **opened);
    });
}

}  // namespace vela::test_support
