// The orb on the framework's Windows platform with its real view: every opening shows its
// first frame on the screen.

#include "orb/orb_window.h"
#include "shell_on_the_app.h"
#include "vela/application.h"
#include "vela/windows/make_windows_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <string>

namespace orb_window_win_test {
namespace {

using namespace std::chrono_literals;
using shell_on_the_app::ShellOnTheApp;

// The orb is this thread's only visible tool window.
HWND find_orb() {
    HWND found = nullptr;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) -> BOOL {
            if (!IsWindowVisible(hwnd) || !(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW))
                return TRUE;
            *reinterpret_cast<HWND*>(out) = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

COLORREF screen_pixel(HWND hwnd, POINT p) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    COLORREF c = GetPixel(screen, origin.x + p.x, origin.y + p.y);
    ReleaseDC(nullptr, screen);
    return c;
}

// Under Wine the orb opened again after the first showed a black square: its only frame
// was presented as the window was shown and never reached the screen.
TEST(OrbWin, EveryOpeningShowsTheOrbsFirstFrame) {
    auto platform = vela::make_windows_platform(false, shell_on_the_app::wine_platform_options());
    ASSERT_TRUE(platform) << platform.error().to_string();
    std::string seen;
    {
        vela::Application application(std::move(*platform));
        application.set_headless(true);
        application.set_launch_windowing_mode(vela::WindowingMode::headless());
        std::unique_ptr<ShellOnTheApp> on;
        application.run([&](vela::App& cx) {
            qv::shell::WindowViews views = vela_host_fixture::fake_views();
            views.factory(qv::shell::WindowKind::orb) = qv::shell::ui::orb::orb_window_factory(
                {qv::shell::ui::orb::orb_desktop(), [] { return 0ull; }});
            on = std::make_unique<ShellOnTheApp>(cx, false, std::move(views));
            cx.spawn([&](vela::App& app) -> vela::Async<void> {
                  for (int opening = 1; opening <= 3; ++opening) {
                      on->side->show_orb(qv::dictation::phase::Idle{});
                      co_await on->until(
                          app, [&] { return on->side->slot(qv::shell::WindowKind::orb).has_value(); });
                      // The idle orb's grey circle, left of its glyph.
                      COLORREF circle = 0;
                      for (int turn = 0; turn < 100 && circle != RGB(0x6B, 0x72, 0x80); ++turn) {
                          co_await app.timer(15ms);
                          if (HWND orb = find_orb()) circle = screen_pixel(orb, {14, 36});
                      }
                      char line[64];
                      std::snprintf(line, sizeof line, "opening %d: %06lx\n", opening,
                                    static_cast<unsigned long>(circle));
                      seen += line;
                      on->side->close_orb();
                      co_await on->until(app, [&] { return find_orb() == nullptr; });
                  }
                  on.reset();
                  app.quit();
              }).detach();
        });
    }
    EXPECT_EQ(seen, "opening 1: 80726b\nopening 2: 80726b\nopening 3: 80726b\n");
}

}  // namespace
}  // namespace orb_window_win_test
