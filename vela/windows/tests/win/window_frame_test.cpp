// Under Wine: the client area of a window without a title bar reaches its top edge, the
// other sides keep the system's frame, and the picture covers the whole client area.

#include "win/windows_window.h"

#include "window_test_support.h"
#include "wine_window_frames.h"

#include <gtest/gtest.h>

using namespace vela;
using namespace vela::test_support;

namespace {

struct Frame {
    RECT outer;
    POINT origin;
    RECT client;
};

Frame frame_of(HWND hwnd) {
    Frame f{outer_rect(hwnd), {0, 0}, {}};
    ClientToScreen(hwnd, &f.origin);
    GetClientRect(hwnd, &f.client);
    return f;
}

WindowOptions with_titlebar(std::optional<TitlebarOptions> titlebar) {
    WindowOptions options = shown();
    options.titlebar = titlebar;
    return options;
}

// What the system computes for the window's style, without the window's own shaping.
RECT system_client(HWND hwnd, RECT proposed) {
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = params.rgrc[1] = params.rgrc[2] = proposed;
    DefWindowProcW(hwnd, WM_NCCALCSIZE, TRUE, reinterpret_cast<LPARAM>(&params));
    return params.rgrc[0];
}

RECT window_client(HWND hwnd, RECT proposed, WPARAM wparam) {
    NCCALCSIZE_PARAMS params{};
    params.rgrc[0] = params.rgrc[1] = params.rgrc[2] = proposed;
    SendMessageW(hwnd, WM_NCCALCSIZE, wparam, reinterpret_cast<LPARAM>(&params));
    return params.rgrc[0];
}

}  // namespace

TEST(WindowFrame, WithoutATitleBarTheClientAreaReachesTheTopEdge) {
    struct Case {
        const char* what;
        std::optional<TitlebarOptions> titlebar;
        bool hidden;
    };
    const Case cases[] = {
        {"no title-bar options", std::nullopt, true},
        {"a transparent title bar", TitlebarOptions{.title = "t", .appears_transparent = true}, true},
        {"the system's title bar", TitlebarOptions{.title = "t"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        with_window(
            [&](WindowsPlatform&, PlatformWindow& window) {
                HWND hwnd = hwnd_of(window);
                auto core = window_core(hwnd);
                ASSERT_TRUE(core);
                Frame f = frame_of(hwnd);
                // The requested client size, whatever the frame.
                EXPECT_EQ(f.client.right, 200);
                EXPECT_EQ(f.client.bottom, 100);
                std::int32_t left = f.origin.x - f.outer.left;
                std::int32_t right = f.outer.right - (f.origin.x + 200);
                std::int32_t top = f.origin.y - f.outer.top;
                std::int32_t bottom = f.outer.bottom - (f.origin.y + 100);
                // The sizing borders stay on the other three sides.
                EXPECT_GT(left, 0);
                EXPECT_EQ(right, left);
                EXPECT_EQ(bottom, left);
                if (c.hidden)
                    EXPECT_EQ(top, 0);
                else
                    EXPECT_GT(top, bottom);
                // The frame the window measured at creation is the one it has.
                EXPECT_EQ(core->border_offset, (Point<std::int32_t>{left + right, top + bottom}));
                // The swap chain has the client area's size, caption rows included.
                DXGI_SWAP_CHAIN_DESC1 chain{};
                ASSERT_TRUE(core->renderer && core->renderer->resources());
                ASSERT_TRUE(SUCCEEDED(core->renderer->resources()->swap_chain->GetDesc1(&chain)));
                EXPECT_EQ(chain.Width, 200u);
                EXPECT_EQ(chain.Height, 100u);
            },
            with_titlebar(c.titlebar));
    }
}

TEST(WindowFrame, AMaximizedWindowWithoutATitleBarKeepsItsTopOnTheMonitor) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        ShowWindow(hwnd, SW_MAXIMIZE);
        ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
        Frame f = frame_of(hwnd);
        UINT dpi = GetDpiForWindow(hwnd);
        EXPECT_EQ(f.origin.y - f.outer.top,
                  GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi));
        MONITORINFO info{};
        info.cbSize = sizeof info;
        ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info));
        EXPECT_EQ(f.origin.y, info.rcWork.top);
        EXPECT_EQ(f.origin.y + f.client.bottom, info.rcWork.bottom);

        ShowWindow(hwnd, SW_RESTORE);
        ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) == FALSE; }));
        f = frame_of(hwnd);
        EXPECT_EQ(f.origin.y, f.outer.top);
    });
}

// Only a proposed rectangle of a window without a title bar is shaped; every other
// calculation is the system's.
TEST(WindowFrame, OnlyProposedRectanglesOfAWindowWithoutATitleBarAreShaped) {
    const RECT proposed{100, 100, 500, 400};
    with_window([&](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        RECT system = system_client(hwnd, proposed);
        ASSERT_GT(system.top, proposed.top) << "the system's frame has a top";
        RECT shaped = window_client(hwnd, proposed, TRUE);
        EXPECT_EQ(shaped.top, proposed.top);
        EXPECT_EQ(shaped.left, system.left);
        EXPECT_EQ(shaped.right, system.right);
        EXPECT_EQ(shaped.bottom, system.bottom);
        // Without the rectangles (the calculation at creation) the system answers.
        RECT plain = window_client(hwnd, proposed, FALSE);
        RECT expected = proposed;
        DefWindowProcW(hwnd, WM_NCCALCSIZE, FALSE, reinterpret_cast<LPARAM>(&expected));
        EXPECT_TRUE(EqualRect(&plain, &expected));
    });
    with_window(
        [&](WindowsPlatform&, PlatformWindow& window) {
            HWND hwnd = hwnd_of(window);
            RECT client = window_client(hwnd, proposed, TRUE);
            RECT system = system_client(hwnd, proposed);
            EXPECT_TRUE(EqualRect(&client, &system));
            EXPECT_GT(client.top, proposed.top);
        },
        with_titlebar(TitlebarOptions{.title = "t"}));
}

// A maximized window keeps its maximized state when it goes fullscreen; its frame is then
// the system's, not shaped like a maximized window's.
TEST(WindowFrame, AFullscreenWindowsFrameIsTheSystems) {
    const RECT proposed{0, 0, 1280, 1024};
    with_window([&](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        ShowWindow(hwnd, SW_MAXIMIZE);
        ASSERT_TRUE(pump_until([&] { return IsZoomed(hwnd) != FALSE; }));
        window.toggle_fullscreen();
        ASSERT_TRUE(pump_until([&] { return window.is_fullscreen(); }));
        ASSERT_TRUE(IsZoomed(hwnd));
        UINT dpi = GetDpiForWindow(hwnd);
        ASSERT_GT(GetSystemMetricsForDpi(SM_CXFRAME, dpi) + GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi),
                  0);
        RECT client = window_client(hwnd, proposed, TRUE);
        RECT system = system_client(hwnd, proposed);
        EXPECT_TRUE(EqualRect(&client, &system));
        EXPECT_EQ(client.top, proposed.top);
    });
}

// Fullscreen has no frame at all; leaving it computes the frame without a title bar again
// (fullscreen is over by then), so the client area reaches the top edge as before.
TEST(WindowFrame, LeavingFullscreenGivesBackTheFrameWithoutATitleBar) {
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        const Frame before = frame_of(hwnd);
        ASSERT_EQ(before.origin.y, before.outer.top);

        window.toggle_fullscreen();
        ASSERT_TRUE(pump_until([&] { return window.is_fullscreen(); }));
        Frame f = frame_of(hwnd);
        EXPECT_EQ(f.origin.x, f.outer.left);
        EXPECT_EQ(f.origin.y, f.outer.top);
        EXPECT_EQ(f.client.right, f.outer.right - f.outer.left);
        EXPECT_EQ(f.client.bottom, f.outer.bottom - f.outer.top);

        window.toggle_fullscreen();
        ASSERT_TRUE(pump_until([&] { return !window.is_fullscreen(); }));
        f = frame_of(hwnd);
        EXPECT_TRUE(EqualRect(&f.outer, &before.outer));
        EXPECT_EQ(f.origin.y, f.outer.top);
        EXPECT_EQ(f.origin.x, before.origin.x);
        EXPECT_EQ(f.client.right, 200);
        EXPECT_EQ(f.client.bottom, 100);
    });
}

// The picture covers the client area up to the window's top edge: the screen's row at the
// top of the window rectangle shows it, not a caption.
TEST(WindowFrame, ThePictureReachesTheTopEdgeOfAWindowWithoutATitleBar) {
    ASSERT_TRUE(wine_draws_whole_windows()) << wine_decorated_hint();
    with_window([](WindowsPlatform&, PlatformWindow& window) {
        HWND hwnd = hwnd_of(window);
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        window.set_request_frame_callback([&](RequestFrameOptions) { window.draw(Scene{}); });
        InvalidateRect(hwnd, nullptr, FALSE);
        // The window's top edge in client coordinates: 0 when the client area reaches it.
        Frame f = frame_of(hwnd);
        LONG top_edge = f.outer.top - f.origin.y;
        EXPECT_TRUE(pump_until([&] {
            return client_pixels_are(hwnd, {{0, top_edge}, {100, top_edge}, {199, top_edge}, {100, 99}}, 255);
        })) << "window top "
            << f.outer.top << ", client top " << f.origin.y;
    });
}
