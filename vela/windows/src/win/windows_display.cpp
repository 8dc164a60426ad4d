// Monitors enumerated and described: bounds, work area, scale and refresh interval.

#include "windows_display.h"

#include "vela/log.h"
#include "vela/windows/display_rules.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <shellscalingapi.h>

#include <cstdio>

namespace vela {

namespace {

std::string bounds_text(Bounds<float> b) {
    char text[128];
    std::snprintf(text, sizeof text, "Bounds { origin: (%g, %g), size: (%g, %g) }", b.origin.x, b.origin.y,
                  b.size.width, b.size.height);
    return text;
}

std::optional<MONITORINFOEXW> monitor_info(HMONITOR monitor) {
    MONITORINFOEXW info{};
    // GetMonitorInfoW tells MONITORINFOEXW from the shorter MONITORINFO by this size; without it
    // the device name would not be filled in.
    info.cbSize = sizeof info;
    if (!GetMonitorInfoW(monitor, &info)) {
        log_error(display_log_target, last_error());
        return std::nullopt;
    }
    return info;
}

std::u16string_view device_name(const MONITORINFOEXW& info) {
    std::u16string_view name(reinterpret_cast<const char16_t*>(info.szDevice), CCHDEVICENAME);
    // The array has a fixed length, so the name is cut at the first null. If there is none, find
    // gives npos and substr keeps the whole array.
    return name.substr(0, name.find(u'\0'));
}

}  // namespace

std::string WindowsDisplay::debug_text() const {
    char head[160];
    std::snprintf(head, sizeof head, "WindowsDisplay { handle: %p, display_id: %llu, scale_factor: %g, ",
                  static_cast<void*>(handle), static_cast<unsigned long long>(display_id), scale_factor);
    char physical_text[96];
    std::snprintf(physical_text, sizeof physical_text, "(%d, %d, %d, %d)", physical.origin.x,
                  physical.origin.y, physical.size.width, physical.size.height);
    return std::string(head) + "bounds: " + bounds_text(logical) +
           ", visible_bounds: " + bounds_text(visible) + ", physical_bounds: " + physical_text +
           ", uuid: " + identifier.to_string() + " }";
}

// Asks the system on each call, by the monitor's device name, so a changed display mode shows up
// without a new WindowsDisplay. None means that the monitor or its mode could not be read, or that
// no real rate is known.
std::optional<std::chrono::nanoseconds> WindowsDisplay::refresh_interval() const {
    auto info = monitor_info(handle);
    if (!info) return std::nullopt;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    if (!EnumDisplaySettingsW(info->szDevice, ENUM_CURRENT_SETTINGS, &mode)) return std::nullopt;
    // Windows reports 0 or 1 for the hardware's default rate, which is not a frequency; this check
    // also keeps 0 out of the division below.
    if (mode.dmDisplayFrequency <= 1) return std::nullopt;
    // Integer division drops the fraction: 60 Hz gives 16,666,666 ns and 144 Hz gives 6,944,444
    // ns.
    return std::chrono::nanoseconds(1'000'000'000 / mode.dmDisplayFrequency);
}

Bounds<float> WindowsDisplay::default_window_bounds() const {
    return default_window_bounds_on(logical);
}

std::optional<WindowsDisplay> display_from_handle(HMONITOR monitor) {
    auto info = monitor_info(monitor);
    if (!info) return std::nullopt;
    WindowsDisplay display;
    // The identifier is derived from the device name, so the same name gives the same UUID on
    // every call, whereas display_id follows the monitor handle.
    display.identifier = uuid_v5_dns(utf16_to_utf8(device_name(*info)));
    UINT dpi_x = 0, dpi_y = 0;
    if (HRESULT hr = GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &dpi_x, &dpi_y); FAILED(hr)) {
        log_error(display_log_target, hresult_error(hr));
        return std::nullopt;
    }
    // 96 dpi is a scale of 1, so 144 dpi gives 1.5.
    display.scale_factor = float(dpi_x) / 96.0f;
    const RECT& m = info->rcMonitor;
    const RECT& w = info->rcWork;
    // RECT holds edges while Bounds holds an origin and a size: a monitor from left 1920 to right
    // 4480 becomes x 1920 and width 2560. Left and top may be negative for a monitor placed before
    // the primary one.
    display.physical = {{m.left, m.top}, {m.right - m.left, m.bottom - m.top}};
    display.logical = logical_bounds(m.left, m.top, m.right - m.left, m.bottom - m.top, display.scale_factor);
    // The work area leaves out the taskbar and docked toolbars, and uses the same scale as the
    // full bounds.
    display.visible = logical_bounds(w.left, w.top, w.right - w.left, w.bottom - w.top, display.scale_factor);
    display.handle = monitor;
    display.display_id = reinterpret_cast<std::uintptr_t>(monitor);
    return display;
}

std::optional<WindowsDisplay> primary_monitor() {
    // The primary monitor has its top left corner at (0, 0) in virtual screen coordinates, so the
    // point finds it.
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    if (!monitor) {
        VELA_LOG_ERROR(display_log_target, "can not find the primary monitor: " + last_error().to_string());
        return std::nullopt;
    }
    return display_from_handle(monitor);
}

std::vector<std::shared_ptr<WindowsDisplay>> enumerate_displays() {
    std::vector<HMONITOR> monitors;
    monitors.reserve(4);
    // EnumDisplayMonitors calls this before it returns, so the pointer to the local vector stays
    // valid. Returning TRUE continues to the next monitor.
    auto gather = [](HMONITOR monitor, HDC, LPRECT, LPARAM data) -> BOOL {
        reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
        return TRUE;
    };
    // A failure is logged, and the monitors gathered up to then are still described.
    if (!EnumDisplayMonitors(nullptr, nullptr, gather, reinterpret_cast<LPARAM>(&monitors)))
        log_error(display_log_target, last_error());
    std::vector<std::shared_ptr<WindowsDisplay>> displays;
    // A monitor that cannot be described is left out, so the result may be shorter than the list
    // of handles, or empty.
    for (HMONITOR monitor : monitors)
        if (auto display = display_from_handle(monitor))
            displays.push_back(std::make_shared<WindowsDisplay>(*display));
    return displays;
}

}  // namespace vela
