// The program's own UI platform on Windows: launched off the display, the shell's first
// window connects it and opens a real Win32 window, and the display is released again
// after the last window has closed; a run with no display builds its windows without one.

#include "app/ui_platform.h"
#include "qv-base/log_capture.h"
#include "shell/shell_status.h"
#include "shell_on_the_app.h"
#include "vela/application.h"
#include "vela/headless/headless_platform.h"
#include "vela/log_capture.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace ui_platform_win_test {
namespace {

using namespace std::chrono_literals;
using shell_on_the_app::ShellOnTheApp;

HWND hwnd_of(std::uint32_t native) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(native));
}

// What the run saw at each step.
struct Seen {
    std::optional<std::string> failure;
    std::string backend;
    bool connected_at_launch = true;
    bool app_headless = false;
    vela::WindowingMode mode_at_launch = vela::WindowingMode::windowed();
    bool connected_while_open = false;
    vela::WindowingMode mode_while_open = vela::WindowingMode::headless();
    std::optional<std::uint32_t> native;
    bool real_window = false;
    bool visible = false;
    bool connected_after_close = true;
    vela::WindowingMode mode_after_close = vela::WindowingMode::windowed();
    bool window_gone = false;
    bool connected_again = false;
    // The run got to its end (an application that quit with its last window does not).
    bool finished = false;
};

// Runs the program's platform as run_shell does, summons the overlay through the window
// side, then hides it and waits for the display's release, and summons it once more.
Seen summon_then_hide(std::unique_ptr<vela::Platform> platform, bool headless_run,
                      std::uint64_t release_after_secs) {
    Seen seen;
    vela::Application application(std::move(platform));
    qv::shell::launch_off_the_display(application);
    std::unique_ptr<ShellOnTheApp> on;
    application.run([&](vela::App& cx) {
        on = std::make_unique<ShellOnTheApp>(cx, headless_run);
        on->shell->settings.overlay.release_after_secs = release_after_secs;
        on->shell->settings.memory.trim_after_close = false;
        seen.backend = std::string(qv::shell::window_backend_text(*on->shell));
        seen.connected_at_launch = on->side->display_connected();
        seen.app_headless = cx.is_headless();
        seen.mode_at_launch = cx.windowing_mode();
        cx.spawn([&](vela::App& app) -> vela::Async<void> {
              on->side->summon_overlay(std::nullopt);
              if (!co_await on->until(app, [&] { return on->side->overlay_slot().has_value(); })) {
                  seen.failure = "the overlay did not open";
              } else {
                  seen.connected_while_open = on->side->display_connected();
                  seen.mode_while_open = app.windowing_mode();
                  seen.native = on->side->overlay_slot()->native;
                  if (seen.native) {
                      seen.real_window = IsWindow(hwnd_of(*seen.native));
                      seen.visible = IsWindowVisible(hwnd_of(*seen.native));
                  }
                  on->side->hide_overlay();
                  bool settled = co_await on->until(app, [&] {
                      return !on->side->display_switching() && !on->side->display_connected() &&
                             !(seen.native && IsWindow(hwnd_of(*seen.native)));
                  });
                  if (!settled && !headless_run) seen.failure = "the display was not released";
                  seen.connected_after_close = on->side->display_connected();
                  seen.mode_after_close = app.windowing_mode();
                  seen.window_gone = !(seen.native && IsWindow(hwnd_of(*seen.native)));
                  // The next summon finds the application still running and connects again.
                  on->side->summon_overlay(std::nullopt);
                  if (!co_await on->until(app, [&] { return on->side->overlay_slot().has_value(); })) {
                      seen.failure = "the overlay did not open again";
                  } else {
                      seen.connected_again = on->side->display_connected();
                      on->side->hide_overlay();
                  }
              }
              seen.finished = true;
              on.reset();
              app.quit();
          }).detach();
    });
    return seen;
}

std::string logged(vela::ScopedLogCapture& vela_logs) {
    std::string lines;
    for (const auto& record : qv::base::capture_logs()->take())
        lines += record.target + ": " + record.message + "\n";
    for (const auto& record : vela_logs.take())
        lines += record.target + ": " + record.message + "\n";
    return lines;
}

// At once (the Win32 window is still closing through the message loop then) and after a
// second.
TEST(UiPlatformWin, TheFirstWindowConnectsTheDisplayAndTheLastReleasesIt) {
    for (std::uint64_t release_after_secs : {0, 1}) {
        SCOPED_TRACE(release_after_secs);
        vela::ScopedLogCapture vela_logs;
        qv::base::capture_logs()->take();
        auto platform = qv::shell::make_ui_platform(false, shell_on_the_app::wine_platform_options());
        ASSERT_TRUE(platform) << platform.error().message;
        ASSERT_TRUE(vela::is_windows_platform(**platform));

        Seen seen = summon_then_hide(std::move(*platform), false, release_after_secs);
        ASSERT_TRUE(seen.finished) << logged(vela_logs);
        ASSERT_FALSE(seen.failure) << *seen.failure << "\n" << logged(vela_logs);

        EXPECT_EQ(seen.backend, "win32");
        // Off the display at launch, in this process's session while the overlay is open.
        EXPECT_FALSE(seen.connected_at_launch);
        EXPECT_TRUE(seen.app_headless) << "the application would end with its last window";
        EXPECT_TRUE(seen.mode_at_launch.is_headless());
        EXPECT_TRUE(seen.connected_while_open);
        EXPECT_EQ(seen.mode_while_open, qv::shell::program_windowed_mode());
        ASSERT_TRUE(seen.native) << "the overlay has no native handle";
        EXPECT_TRUE(seen.real_window);
        EXPECT_TRUE(seen.visible);
        // Released after the last window.
        EXPECT_FALSE(seen.connected_after_close);
        EXPECT_TRUE(seen.mode_after_close.is_headless());
        EXPECT_TRUE(seen.window_gone);
        EXPECT_TRUE(seen.connected_again);
    }
}

// What the program itself calls, with the system's own options.
TEST(UiPlatformWin, TheProgramsMakerGivesTheWindowsPlatformUnlessTheRunHasNoDisplay) {
    {
        auto platform = qv::shell::make_ui_platform(false);
        ASSERT_TRUE(platform) << platform.error().message;
        EXPECT_TRUE(vela::is_windows_platform(**platform));
    }
    auto platform = qv::shell::make_ui_platform(true);
    ASSERT_TRUE(platform) << platform.error().message;
    EXPECT_NE(dynamic_cast<vela::HeadlessPlatform*>(platform->get()), nullptr);
}

TEST(UiPlatformWin, ARunWithoutADisplayBuildsItsWindowsWithoutConnecting) {
    vela::ScopedLogCapture vela_logs;
    qv::base::capture_logs()->take();
    auto platform = qv::shell::make_ui_platform(true, shell_on_the_app::wine_platform_options());
    ASSERT_TRUE(platform) << platform.error().message;
    ASSERT_NE(dynamic_cast<vela::HeadlessPlatform*>(platform->get()), nullptr);

    Seen seen = summon_then_hide(std::move(*platform), true, 0);
    ASSERT_TRUE(seen.finished) << logged(vela_logs);
    ASSERT_FALSE(seen.failure) << *seen.failure << "\n" << logged(vela_logs);

    EXPECT_EQ(seen.backend, "headless");
    EXPECT_FALSE(seen.connected_while_open);
    EXPECT_TRUE(seen.mode_while_open.is_headless());
    EXPECT_FALSE(seen.native) << "a window without a display has no Win32 handle";
    EXPECT_FALSE(seen.connected_after_close);
    EXPECT_FALSE(seen.connected_again);
}

}  // namespace
}  // namespace ui_platform_win_test
