// What a window does when the system's settings change and when the platform hands it
// new DirectX devices after device loss.

#include "fatal.h"
#include "platform_utilities.h"
#include "vela/log.h"
#include "vela/windows/system_appearance.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"
#include "windows_window.h"

namespace vela {

namespace {

// A settings name: none when it is not valid UTF-16 (an unpaired surrogate would come
// back from the round trip as U+FFFD).
std::optional<std::string> settings_name(std::u16string_view text) {
    std::string name = utf16_to_utf8(text);
    if (utf8_to_utf16(name) != text) return std::nullopt;
    return name;
}

// Handles a change named by a string instead of an SPI number; lparam then points to
// null-terminated UTF-16. Missing, unreadable and unrelated names are answered with 0, while none
// is returned when the appearance cannot be read or the callback's invoke reports failure.
std::optional<LRESULT> on_named_setting_change(WindowCore& core, LPARAM lparam) {
    const auto* text = reinterpret_cast<const char16_t*>(lparam);
    if (!text || !*text) return 0;
    auto name = settings_name(text);
    if (!name) {
        VELA_LOG_ERROR(events_log_target, "system settings name is not valid UTF-16");
        return 0;
    }
    VELA_LOG_INFO(events_log_target, "System settings changed: " + *name);
    if (*name != "ImmersiveColorSet") return 0;
    // A function set on the core takes the place of the system query.
    auto appearance = core.system_appearance ? core.system_appearance() : system_appearance();
    if (!appearance) {
        log_error(events_log_target,
                  std::move(appearance.error())
                      .context("unable to get system appearance when handling ImmersiveColorSet"));
        return std::nullopt;
    }
    // Windows can broadcast ImmersiveColorSet several times for one change, so an unchanged
    // appearance ends here without another callback.
    if (*appearance == core.appearance) return 0;
    // Stored before the callback runs, so code that reads core.appearance from inside it sees the
    // new value.
    core.appearance = *appearance;
    if (!core.callbacks.appearance_changed.invoke()) return std::nullopt;
    set_dark_mode_frame(core.hwnd, core.appearance);
    return 0;
}

}  // namespace

std::optional<LRESULT> on_setting_change(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    if (wparam == 0) return on_named_setting_change(core, lparam);
    switch (wparam) {
        case SPI_SETDOUBLECLKWIDTH:
            // The message says which setting changed but not its value, so the new one is read
            // back from the system.
            core.clicks.double_click_size.width = GetSystemMetrics(SM_CXDOUBLECLK);
            break;
        case SPI_SETDOUBLECLKHEIGHT:
            core.clicks.double_click_size.height = GetSystemMetrics(SM_CYDOUBLECLK);
            break;
        case SPI_SETDOUBLECLICKTIME:
            core.clicks.double_click_time = std::chrono::milliseconds(GetDoubleClickTime());
            break;
        default:
            break;
    }
    // Runs for any nonzero wparam, including those the switch leaves alone.
    measure_border_offset(core);
    if (wparam == SPI_SETWHEELSCROLLLINES || wparam == SPI_SETWHEELSCROLLCHARS)
        refresh_wheel_settings(core.wheel);
    return 0;
}

LRESULT on_new_devices(WindowCore& core, const DirectXDevices& devices) {
    if (!core.renderer || core.renderer_borrowed) {
        VELA_LOG_ERROR(events_log_target, "the renderer is in use while new devices arrive");
        return 0;
    }
    // Marks the renderer as taken while recovery retries and sleeps; a nested call would stop at
    // the check above instead of touching a half-rebuilt renderer.
    core.renderer_borrowed = true;
    auto handled = retry_handle_device_lost(*core.renderer, devices, recovery_attempts, core.recovery_sleep);
    core.renderer_borrowed = false;
    if (!handled)
        stop_program(events_log_target,
                     "Device lost: " +
                         std::move(handled.error()).context(std::string(recovery_failed_text)).to_string());
    // What was drawn with the lost devices is gone, so a frame is requested even if nothing in the
    // window changed.
    core.pending_forced_frame = true;
    return 0;
}

}  // namespace vela
