// The debug operations on the framework's Windows platform with real windows: the overlay
// made a topmost tool window, the open windows with their native handles and places, and
// an "above" still waiting for its pause when the app ends.

#include "debug/debug_commands.h"
#include "desktop/window_ops.h"
#include "qv-base/json.h"
#include "qv-base/log_capture.h"
#include "shell_on_the_app.h"
#include "vela/application.h"
#include "vela/log_capture.h"
#include "vela/windows/make_windows_platform.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <optional>

namespace debug_windows_win_test {
namespace {

using namespace std::chrono_literals;
using qv::base::json::Value;
namespace proto = qv::proto;

// A value that cannot be written becomes a marker text, so a failure message can still be built
// from it.
std::string written(const Value& value) {
    return qv::base::json::write(value).value_or("(not written)");
}

using shell_on_the_app::ShellOnTheApp;

// Holds one debug command's reply. Polling moves the reply out of the channel once and keeps it in
// answer, so later polls stay true and the caller can read it at leisure.
struct Asked {
    qv::base::ReplyReceiver<proto::Response> waiter;
    std::optional<proto::Response> answer;
    // False means no reply has been taken, whether the channel is still open or already closed.
    // Telling those two apart needs the error of try_recv itself, which the end of the test reads.
    bool poll() {
        if (!answer)
            if (auto got = waiter.try_recv()) answer = std::move(*got);
        return answer.has_value();
    }
};

// Runs one operation and returns the receiving end of its reply. The answer may be there at once,
// as the test expects of "windows", or only after a pause, as with "above", so the caller chooses
// between a single poll and a wait through until.
Asked ask(ShellOnTheApp& on, vela::App& cx, const std::string& op) {
    auto [tx, waiter] = qv::base::reply_channel<proto::Response>();
    qv::shell::run_debug_command(
        qv::shell::DebugContext{*on.shell, *on.side, cx, qv::shell::system_window_ops()}, op, Value(),
        qv::shell::ReplyTo<proto::Response>(std::move(tx)));
    return Asked{std::move(waiter), std::nullopt};
}

TEST(DebugCommandsWin, TheOverlayAboveAndTheWindowsWithNativeHandles) {
    vela::WindowsPlatformOptions options = shell_on_the_app::wine_platform_options();
    vela::ScopedLogCapture vela_logs;
    // Throws away what earlier tests logged, so that the text printed on a failure belongs to this
    // run.
    qv::base::capture_logs()->take();
    auto platform = vela::make_windows_platform(false, options);
    ASSERT_TRUE(platform) << platform.error().to_string();

    // Failures are noted here and reported after the run: the ASSERT macros leave through a plain
    // return, which a coroutine does not allow. The values below are likewise copied out because
    // the shell and the application are gone when they are checked.
    std::optional<std::string> failure;
    std::optional<Value> windows;
    std::optional<proto::Response> above;
    Asked at_quit;
    std::optional<std::uint64_t> overlay_xid;
    std::string before_above;
    std::unique_ptr<ShellOnTheApp> on;
    {
        vela::Application application(std::move(*platform));
        // As the program starts: headless, windowed once a window is asked for.
        application.set_headless(true);
        application.set_launch_windowing_mode(vela::WindowingMode::headless());
        application.run([&](vela::App& cx) {
            on = std::make_unique<ShellOnTheApp>(cx);
            // One more "above" when the app quits: its pause never ends.
            cx.on_quit([&](vela::App& app) {
                  // Asked while the shell still exists, since the command takes references to it
                  // and to its window side.
                  at_quit = ask(*on, app, "above");
                  // An empty poll takes nothing from the channel, so the check after the run can
                  // still read how it closed. An earlier failure is kept and not overwritten.
                  if (!failure && at_quit.poll()) failure = "the last \"above\" answered at once";
                  on->side->hide_overlay();
                  // The waiting loop that normally handles posted commands no longer does so here,
                  // so whatever hiding the overlay posted is handled by hand before the shell
                  // goes.
                  on->handle_posted();
                  // The pointer outlives the application's block, so it is reset here, while the
                  // app that the shell's window host was built on is still alive.
                  on.reset();
              }).detach();
            cx.spawn([&](vela::App& app) -> vela::Async<void> {
                  on->side->summon_overlay(std::nullopt);
                  if (!co_await on->until(app, [&] { return on->side->overlay_slot().has_value(); })) {
                      failure = "the overlay did not open";
                  } else {
                      if (auto native = on->side->overlay_slot()->native) overlay_xid = *native;
                      // Listed before the flags are changed, and polled just once: a late or
                      // refused answer leaves windows empty and fails the assertion after the run.
                      auto listed = ask(*on, app, "windows");
                      if (listed.poll() && listed.answer->ok) windows = listed.answer->data;
                      // The overlay opens topmost: take both flags off first, so that
                      // what "above" reports is what it set.
                      if (overlay_xid) {
                          HWND overlay_window =
                              reinterpret_cast<HWND>(static_cast<std::uintptr_t>(*overlay_xid));
                          // Leaving the topmost band takes this call, as writing the style bits
                          // alone does not restack a window. The zeros are ignored because of the
                          // no-move and no-size flags.
                          SetWindowPos(overlay_window, HWND_NOTOPMOST, 0, 0, 0, 0,
                                       SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                          // Clears just the two bits, 0x8 and 0x80, and writes the other extended
                          // styles back as they were.
                          SetWindowLongPtrW(overlay_window, GWL_EXSTYLE,
                                            GetWindowLongPtrW(overlay_window, GWL_EXSTYLE) &
                                                ~static_cast<LONG_PTR>(WS_EX_TOPMOST | WS_EX_TOOLWINDOW));
                          // Each flag still reported adds its name and a space, so a leftover
                          // topmost flag would give "topmost " and an empty string means both are
                          // off.
                          for (const std::string& flag : qv::shell::native_window_flags(
                                   *qv::shell::system_window_ops(),
                                   static_cast<qv::shell::NativeHandle>(*overlay_xid)))
                              before_above += flag + " ";
                      }
                      auto topmost = ask(*on, app, "above");
                      if (!co_await on->until(app, [&] { return topmost.poll(); }))
                          failure = "\"above\" did not answer";
                      else
                          above = topmost.answer;
                  }
                  // Reached on failure too, otherwise run would not return. Quitting also sets off
                  // the callback above with its last "above".
                  app.quit();
              }).detach();
        });
    }
    // Comes before the other checks, because an overlay that did not open also leaves their values
    // empty and would hide the real reason.
    if (failure) {
        std::string logged;
        for (const auto& record : qv::base::capture_logs()->take())
            logged += record.target + ": " + record.message + "\n";
        for (const auto& record : vela_logs.take())
            logged += record.target + ": " + record.message + "\n";
        FAIL() << *failure << "\n" << logged;
    }

    ASSERT_TRUE(overlay_xid) << "the overlay has no native handle";
    ASSERT_TRUE(windows);
    ASSERT_TRUE(windows->is_array()) << written(*windows);
    ASSERT_EQ(windows->get_array().size(), 1u) << written(*windows);
    const Value& overlay = windows->get_array()[0];
    EXPECT_EQ(overlay.find("kind")->get_string(), "overlay");
    ASSERT_TRUE(overlay.find("xid")->as_u64()) << written(overlay);
    // The listing and the window side's slot must name the same window.
    EXPECT_EQ(*overlay.find("xid")->as_u64(), *overlay_xid);
    const Value* geometry = overlay.find("geometry");
    ASSERT_TRUE(geometry && geometry->is_object()) << written(overlay);
    for (const char* key : {"x", "y", "w", "h"})
        EXPECT_TRUE(geometry->find(key) != nullptr) << key << " in " << written(*geometry);
    // A missing or non-numeric width counts as 0 and fails as well.
    EXPECT_GT(geometry->find("w")->as_i64().value_or(0), 0) << written(*geometry);

    EXPECT_EQ(before_above, "") << "the overlay kept these flags before \"above\"";
    ASSERT_TRUE(above);
    ASSERT_TRUE(above->ok) << above->error.value_or("");
    EXPECT_EQ(above->data.find("result")->get_string(), "the overlay is a topmost tool window now");
    // Compared as text, so the order of the flags counts too.
    EXPECT_EQ(written(*above->data.find("state")), R"(["topmost","toolwindow"])");

    // The app ended during the last one's pause: its reply channel closed unanswered.
    auto last = at_quit.waiter.try_recv();
    ASSERT_FALSE(last.has_value()) << "answered " << last->error.value_or("ok");
    EXPECT_EQ(last.error(), qv::base::RecvError::disconnected);
}

}  // namespace
}  // namespace debug_windows_win_test
