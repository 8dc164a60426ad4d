#pragma once
// Small system routines the windows share (Windows only): the dark-mode frame and the
// accent of a window, the mouse-wheel settings and the system cursors. The system
// appearance is in system_appearance.h, the driver versions in driver_version.h.

#include "vela/backend/window.h"
#include "vela/windows/mouse_rules.h"

#include <windows.h>

#include <cstdint>
#include <optional>

namespace vela {

// DWMWA_USE_IMMERSIVE_DARK_MODE on or off by the appearance; a failure is logged.
void set_dark_mode_frame(HWND window, WindowAppearance appearance);

// The build number RtlGetVersion reports; none when it cannot be read.
std::optional<std::uint32_t> windows_build_number();

// The window's accent policy (state 4 blurs); nothing before Windows 10 build 17763.
void set_window_accent(HWND window, std::uint32_t accent_state);

// Reads both values again; one that can't be read stays as it was (logged).
void refresh_wheel_settings(WheelSettings& settings);

// A system cursor by resource id (IDC_ARROW is 32512), loaded once per process; none
// when it can't be loaded (logged).
std::optional<HCURSOR> load_system_cursor(std::uint16_t resource_id);

}  // namespace vela
