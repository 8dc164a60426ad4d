// The SendInput paste: when a shell window (taskbar, menu, our own host) is in front, the focus
// goes back to the window the dictation started in, with the thread inputs joined while
// another thread owns the front, and is checked up to 15 times; an elevated window is refused.
// Also the shell-window test and the window in front at a dictation's start.

#include "qv-base/utf.h"
#include "qv-dictation/deliver.h"
#include "qv-dictation/pipeline.h"

#include <array>
#include <thread>

namespace qv::dictation {

namespace {

constexpr std::string_view shell_classes[] = {
    "#32768",  // menus
    "Shell_TrayWnd",
    "Shell_SecondaryTrayWnd",
    "TaskListThumbnailWnd",
    "NotifyIconOverflowWindow",
    "XamlExplorerHostIslandWindow",
    "TopLevelWindowForOverflowXamlIsland",
    "TolvaneHost",  // our own hidden host window
};

constexpr int focus_checks = 15;
constexpr auto focus_check_pause = std::chrono::milliseconds(20);
constexpr auto after_focus = std::chrono::milliseconds(60);

class SystemForegroundWindows final : public ForegroundWindows {
  public:
    explicit SystemForegroundWindows(std::shared_ptr<WindowSystem> windows) : windows_(std::move(windows)) {}
    std::optional<std::uintptr_t> window_in_front() override {
        std::optional<WindowHandle> front = windows_->foreground_window();
        if (!front || is_shell_window(*windows_, *front)) return std::nullopt;
        return front;
    }

  private:
    std::shared_ptr<WindowSystem> windows_;
};

}  // namespace

std::optional<std::string> window_class_name(WindowSystem& windows, WindowHandle window) {
    std::array<char16_t, 80> buffer{};
    const std::size_t units = windows.class_name(window, buffer);
    if (units == 0) return std::nullopt;
    return base::utf16_to_utf8_lossy(std::u16string_view(buffer.data(), std::min(units, buffer.size() - 1)));
}

bool is_shell_window(WindowSystem& windows, WindowHandle window) {
    std::optional<std::string> name = window_class_name(windows, window);
    if (!name) return false;
    for (std::string_view shell : shell_classes) {
        if (*name == shell) return true;
    }
    return false;
}

bool is_shell_window(WindowHandle window) {
    return is_shell_window(*system_window_system(), window);
}

std::shared_ptr<ForegroundWindows> foreground_windows(std::shared_ptr<WindowSystem> windows) {
    return std::make_shared<SystemForegroundWindows>(windows ? std::move(windows) : system_window_system());
}

SendInputPaste::SendInputPaste(SendInputRig rig) : rig_(std::move(rig)) {
    if (!rig_.windows) rig_.windows = system_window_system();
    if (!rig_.remembered_window) rig_.remembered_window = [] { return dictation_window(); };
}

void SendInputPaste::sleep(std::chrono::nanoseconds length) {
    if (rig_.sleep) {
        rig_.sleep(length);
    } else {
        std::this_thread::sleep_for(length);
    }
}

base::Status SendInputPaste::paste(bool with_shift) {
    if (auto focused = hand_focus_back(); !focused) return focused;
    if (auto allowed = check_elevation(); !allowed) return allowed;
    return send_paste_keystrokes(with_shift, rig_.send_input);
}

// Only a shell window in front sends the focus back: any other window in front is where
// the user wants the text now, even when it is not the one the dictation started in.
base::Status SendInputPaste::hand_focus_back() {
    WindowSystem& windows = *rig_.windows;
    const std::optional<WindowHandle> front = windows.foreground_window();
    if (front && !is_shell_window(windows, *front)) return {};

    const std::optional<WindowHandle> target = rig_.remembered_window();
    if (!target || !windows.is_window(*target)) {
        return base::fail(
            "the window in front is the taskbar or a menu, and the window the dictation started in is not "
            "known any more");
    }
    const std::uint32_t front_thread = front ? windows.window_owner(*front).thread : 0;
    const std::uint32_t own_thread = windows.current_thread_id();
    // Windows lets a thread move the focus only while it shares the input of the thread
    // in front.
    if (front_thread != 0 && front_thread != own_thread) {
        const bool attached = windows.attach_thread_input(own_thread, front_thread, true);
        windows.bring_window_to_top(*target);
        windows.set_foreground_window(*target);
        if (attached) windows.attach_thread_input(own_thread, front_thread, false);
    } else {
        windows.bring_window_to_top(*target);
        windows.set_foreground_window(*target);
    }
    for (int check = 1;; ++check) {
        if (windows.foreground_window() == target) break;
        sleep(focus_check_pause);
        if (check == focus_checks)
            return base::fail("Windows would not give the focus back to the window the dictation started in");
    }
    sleep(after_focus);
    return {};
}

base::Status SendInputPaste::check_elevation() {
    WindowSystem& windows = *rig_.windows;
    const std::optional<WindowHandle> front = windows.foreground_window();
    if (!front) return {};
    const std::uint32_t process = windows.window_owner(*front).process;
    if (process == 0) return {};
    if (windows.own_process_elevated().value_or(false)) return {};
    switch (windows.process_elevation(process)) {
        case ProcessElevation::cannot_open:
        case ProcessElevation::elevated:
            return base::fail(
                "the window in front runs as administrator, and Windows does not let a normal program type "
                "into it");
        case ProcessElevation::unknown:
        case ProcessElevation::not_elevated:
            break;
    }
    return {};
}

}  // namespace qv::dictation
