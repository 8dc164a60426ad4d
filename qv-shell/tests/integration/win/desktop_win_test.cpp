// The program's own host window under Windows: the tray icon in the notification area,
// the default shortcuts held against a second process, messages reaching the window.

#include "desktop/notify.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "qv-base/log_capture.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

using namespace qv::shell;
using namespace std::chrono_literals;
using qv::config::Action;

namespace {

template <class Condition>
bool within(std::chrono::milliseconds limit, Condition&& condition) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Whether the notification area knows the icon: changing its tooltip works only then.
bool icon_present(NativeHandle window) {
    NotifyIconData data;
    data.window = window;
    data.flags = nif::tip;
    data.tip = u"Tolvane - probe";
    return system_host_platform()->notify_icon(NotifyIconOp::modify, data);
}

// The probe's lines: action, state and detail, tab-separated.
std::vector<std::string> run_probe() {
    qv::os::Command command;
    command.program = qv::testing::program_dir() / "qv-shell-hotkey-probe.exe";
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::null();
    command.kill_on_close = true;
    auto child = qv::os::spawn(command);
    if (!child) {
        ADD_FAILURE() << child.error().message;
        return {};
    }
    auto out = child->take_stdout()->read_to_end();
    auto status = child->wait();
    EXPECT_TRUE(status && status->success());
    return out ? qv::testing::split_lines(*out) : std::vector<std::string>{};
}

shortcut::Registered wait_registered(qv::base::Receiver<ShortcutEvent>& events) {
    auto event = events.recv_timeout(10s);
    if (!event || !std::holds_alternative<shortcut::Registered>(*event)) {
        ADD_FAILURE() << "no registration outcome";
        return {};
    }
    return std::get<shortcut::Registered>(*event);
}

TEST(DesktopWindows, HostWindowTrayAndShortcuts) {
    auto* capture = qv::base::capture_logs();
    ASSERT_NE(capture, nullptr);
    capture->take();

    // The first window of a fresh Wine prefix waits until Wine's desktop process is up,
    // which can take longer than the host's 3 s: open a window here first.
    HWND first_window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(first_window, nullptr);
    DestroyWindow(first_window);

    auto [app, commands] = app_command_channel();
    TrayLaunch launch = launch_tray(app, false);
    ASSERT_TRUE(launch.tray);
    EXPECT_EQ(launch.status, "running");
    Tray& tray = *launch.tray;
    const NativeHandle window = tray.host().window();
    ASSERT_NE(window, 0u);
    HWND hwnd = reinterpret_cast<HWND>(window);
    EXPECT_EQ(FindWindowW(L"TolvaneHost", L"Tolvane"), hwnd);
    EXPECT_NE(GetWindowLongPtrW(hwnd, GWL_EXSTYLE) & WS_EX_TOOLWINDOW, 0);
    EXPECT_FALSE(IsWindowVisible(hwnd));

    // NIM_ADD went through: the icon is there.
    ASSERT_TRUE(within(3s, [&] { return icon_present(window); }));
    for (const auto& r : capture->take())
        EXPECT_NE(r.message, "the notification icon could not be added");

    NotifyIconData balloon;
    balloon.window = window;
    balloon.flags = nif::info;
    balloon.info_title = u"Tolvane";
    balloon.info = u"A balloon from the test";
    balloon.info_flags = 1;
    EXPECT_TRUE(system_host_platform()->notify_icon(NotifyIconOp::modify, balloon));
    notify("Tolvane", "A balloon through the host", NotificationKind::Info);

    // The five defaults register on the host window.
    auto bindings = qv::config::resolve_shortcuts(qv::config::Shortcuts{}).bindings;
    auto [events_tx, events] = qv::base::unbounded_channel<ShortcutEvent>();
    auto registration =
        apply_shortcuts(bindings, [tx = events_tx](ShortcutEvent e) { (void)tx.send(std::move(e)); });
    auto outcome = wait_registered(events);
    EXPECT_EQ(outcome.backend, "windows");
    ASSERT_EQ(outcome.reports.size(), 5u);
    for (const auto& r : outcome.reports)
        EXPECT_EQ(r.state, ShortcutState::registered) << (r.detail ? *r.detail : "");

    // Another process is refused every one of them while this one holds them.
    const std::string held[] = {"Ctrl+Space", "Win+Return", "Ctrl+Shift+Space", "Ctrl+Shift+Return",
                                "Ctrl+Win+Escape"};
    const char* actions[] = {"dictate", "overlay", "dictate-to-terminal", "dictate-and-send", "agent-stop"};
    auto lines = run_probe();
    ASSERT_EQ(lines.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(lines[i], std::string(actions[i]) + "\tfailed\tWindows refused " + held[i] +
                                ": another program already uses it (error 1409)");
    }

    // Messages reach the window procedure: a hotkey, a click on the icon.
    ASSERT_TRUE(PostMessageW(hwnd, WM_HOTKEY, 2, 0));
    auto pressed = events.recv_timeout(5s);
    ASSERT_TRUE(pressed);
    EXPECT_EQ(*pressed, ShortcutEvent{shortcut::Pressed{Action::overlay}});
    ASSERT_TRUE(PostMessageW(hwnd, WM_APP + 2, 0, WM_LBUTTONUP));
    auto clicked = commands.recv_timeout(5s);
    ASSERT_TRUE(clicked);
    EXPECT_EQ(*clicked, AppCommand{cmd::RunAction{Action::overlay}});

    // Removing the tray takes the icon and the hotkeys along. Wine 8 takes about 2 s over
    // NIM_DELETE, so here remove_tray may give up waiting (after its 0.8 s) before the
    // host thread acknowledges; the acknowledgement itself comes once the icon is gone.
    auto begun = std::chrono::steady_clock::now();
    remove_tray(tray);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 1500ms);
    EXPECT_TRUE(within(5s, [&] { return !icon_present(window); }));
    auto [ack, acknowledged] = qv::base::bounded_channel<std::monostate>(1);
    ASSERT_TRUE(tray.host().post(host_cmd::RemoveTray{ack}));
    EXPECT_TRUE(acknowledged.recv_timeout(5s));
    begun = std::chrono::steady_clock::now();
    remove_tray(tray);
    EXPECT_LT(std::chrono::steady_clock::now() - begun, 800ms);
    lines = run_probe();
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines)
        EXPECT_NE(line.find("\tregistered\t"), std::string::npos) << line;
    stop_registration(registration);
}

}  // namespace
