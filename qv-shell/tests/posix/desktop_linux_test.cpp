// What the program's tray, shortcuts, notifications and window helpers do on Linux,
// where none of them exists.

#include "desktop/notify.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "desktop/window_ops.h"
#include "../switches_support.h"
#include "qv-base/log_capture.h"
#include "qv-config/settings.h"

#include <gtest/gtest.h>

using namespace qv::shell;

namespace {

// Checks that the desktop helpers answer on Linux with a set message or an empty result. Tray and
// notification calls are judged by their results and the captured log, shortcuts by the events
// passed to a callback, and window calls by the message in this constant. The log capture is
// emptied right before a call whose records are compared as a whole list.
const std::string no_windows = "native windows are not available on Linux";

// Applies the default shortcuts and returns the reported events. The callback writes to a local
// vector, so the result relies on the events arriving before apply_shortcuts returns.
std::vector<ShortcutEvent> apply_and_collect(bool skip = false) {
    std::vector<ShortcutEvent> events;
    apply_shortcuts(qv::config::resolve_shortcuts(qv::config::Shortcuts{}).bindings,
                    [&events](ShortcutEvent e) { events.push_back(std::move(e)); }, skip);
    return events;
}

TEST(DesktopLinux, NoTrayAndNothingShown) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    auto [app, rx] = app_command_channel();
    auto tray = create_tray(app);
    ASSERT_FALSE(tray);
    EXPECT_EQ(tray.error().message, "the tray is not available on Linux");
    // The failed create_tray must not leave a process host behind.
    EXPECT_EQ(process_host().existing(), nullptr);

    capture->take();
    notify("Dictation stopped at the 5-minute limit", "Nothing was heard in the recording.",
           NotificationKind::Info);
    EXPECT_EQ(
        capture->take(),
        (std::vector<qv::base::CapturedRecord>{
            {qv::base::LogLevel::info, "qv_shell::notify",
             "no notification shown (no tray): Dictation stopped at the 5-minute limit: Nothing was heard in "
             "the recording."}}));

    capture->take();
    // A tray that cannot start is not an error to the caller: the launch reports "failed" and logs
    // one warning that wraps create_tray's message.
    TrayLaunch launch = launch_tray(app, false);
    EXPECT_EQ(launch.status, "failed");
    EXPECT_EQ(
        capture->take(),
        (std::vector<qv::base::CapturedRecord>{{qv::base::LogLevel::warn, "qv_shell::tray",
                                                "tray not started: the tray is not available on Linux"}}));
}

TEST(DesktopLinux, ShortcutsSayTheyAreNotAvailable) {
    auto events = apply_and_collect();
    // Stops here on an empty list, because events[0] is read next.
    ASSERT_EQ(events.size(), 1u);
    const auto& outcome = std::get<shortcut::Registered>(events[0]);
    EXPECT_EQ(outcome.backend, "skipped");
    ASSERT_EQ(outcome.reports.size(), 5u);
    for (const auto& r : outcome.reports) {
        EXPECT_EQ(r.state, ShortcutState::off);
        EXPECT_EQ(r.detail, "global shortcuts are not available on Linux");
    }
    EXPECT_EQ(process_host().existing(), nullptr);

    // The switch wins over the platform's answer: the detail names the switch instead of Linux.
    events = apply_and_collect(qv::shell::testing::switches_of({{"QV_SKIP_SHORTCUTS", "1"}}).skip_shortcuts);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(std::get<shortcut::Registered>(events[0]).reports[0].detail, "skipped: QV_SKIP_SHORTCUTS=1");
}

TEST(DesktopLinux, NoNativeWindows) {
    EXPECT_EQ(cursor_monitor_info().error().message, no_windows);
    EXPECT_EQ(native_window_rect(0x10).error().message, no_windows);
    EXPECT_EQ(move_native_window(0x10, 0, 0, 10, 10).error().message, no_windows);
    EXPECT_EQ(bring_to_front(0x10).error().message, no_windows);
    EXPECT_EQ(make_window_topmost(0x10, true).error().message, no_windows);
    // Flags have no error to carry the message, so they come back empty.
    EXPECT_TRUE(native_window_flags(0x10).empty());
    EXPECT_EQ(system_window_ops()->available().error().message, no_windows);
    EXPECT_FALSE(start_overlay_to_front(system_window_ops(), 0x10, true));
}

}  // namespace
