// Linux has no notification area, no global hotkeys and no native windows in this
// program: each says so, and nothing pretends to work.

#include "desktop/shortcut_registration.h"
#include "desktop/shortcuts.h"
#include "desktop/tray.h"
#include "desktop/window_ops.h"

namespace qv::shell {

namespace {

// Stands in for the desktop layer on Linux by giving every request a fixed negative answer. Window
// calls return empty, zero or false without touching the system, and the reason is given only by
// available(). The tray fails with an error text, while shortcuts are answered through the
// callback with one "off" report per binding. Nothing here starts a thread or waits.
constexpr std::string_view no_windows = "native windows are not available on Linux";

// Keeps no state, so one object can serve all callers. A caller that needs the reason for a
// refusal must ask available(), because last_error() stays 0 even after a failed call.
class LinuxWindowOps final : public WindowOps {
  public:
    base::Status available() override { return base::fail(std::string(no_windows)); }
    std::optional<HostPoint> get_cursor_pos() override { return std::nullopt; }
    NativeHandle monitor_from_point(HostPoint) override { return 0; }
    std::optional<std::uint32_t> get_dpi_for_monitor(NativeHandle) override { return std::nullopt; }
    std::optional<PhysicalRect> get_monitor_rect(NativeHandle) override { return std::nullopt; }
    std::optional<PhysicalRect> get_window_rect(NativeHandle) override { return std::nullopt; }
    std::uint32_t get_dpi_for_window(NativeHandle) override { return 0; }
    bool set_window_pos(NativeHandle, InsertAfter, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                        std::uint32_t) override {
        return false;
    }
    std::uint32_t last_error() override { return 0; }
    NativeHandle get_foreground_window() override { return 0; }
    std::uint32_t get_window_thread_id(NativeHandle) override { return 0; }
    std::uint32_t current_thread_id() override { return 0; }
    bool attach_thread_input(std::uint32_t, std::uint32_t, bool) override { return false; }
    bool bring_window_to_top(NativeHandle) override { return false; }
    bool set_foreground_window(NativeHandle) override { return false; }
    std::uint32_t get_ex_style(NativeHandle) override { return 0; }
    void set_ex_style(NativeHandle, std::uint32_t) override {}
    std::int32_t get_system_metrics(std::int32_t) override { return 0; }
    std::int16_t get_async_key_state(std::int32_t) override { return 0; }
    // Returns at once, so a loop that polls with this sleep gets no pause from it.
    void sleep(std::chrono::milliseconds) override {}
};

}  // namespace

// The pointer is null here, so it must be tested before use.
std::shared_ptr<HostPlatform> system_host_platform() {
    return nullptr;
}

std::shared_ptr<WindowOps> system_window_ops() {
    // Built on the first call and then shared; C++ makes this initialisation happen once even when
    // threads race to it.
    static const auto ops = std::make_shared<LinuxWindowOps>();
    return ops;
}

// The sender is dropped unused. launch_tray turns this error into a warning and the status
// "failed".
base::Result<Tray> create_tray(AppSender) {
    return base::fail("the tray is not available on Linux");
}

ShortcutRegistration apply_shortcuts(const std::vector<config::ShortcutBinding>& bindings,
                                     ShortcutCallback callback, bool skip) {
    auto [registration, wrapped] = detail::begin_registration(std::move(callback));
    if (detail::skip_requested(skip, bindings, wrapped)) return registration;
    // Runs on the caller's thread before the registration is returned, so the callback must not
    // rely on already holding it. No clean-up is stored, which leaves stop_registration only the
    // flag to set.
    wrapped(shortcut::Registered{
        "skipped", detail::off_reports(bindings, "global shortcuts are not available on Linux")});
    return registration;
}

}  // namespace qv::shell
