#pragma once
// The orb's native window on Windows: never activated, no taskbar button, always on top.

#include "desktop/window_ops.h"
#include "qv-base/result.h"

#include <cstdint>

namespace qv::shell {

// Extended style bits of a Win32 window that the orb changes.
inline constexpr std::uint32_t ex_style_no_activate = ex_style::noactivate;
inline constexpr std::uint32_t ex_style_app_window = ex_style::appwindow;
inline constexpr std::uint32_t ex_style_tool_window = ex_style::toolwindow;

// The placement flags of the topmost step: no size, no move, no activation, frame changed.
inline constexpr std::uint32_t orb_topmost_flags =
    swp::nosize | swp::nomove | swp::noactivate | swp::framechanged;
static_assert(orb_topmost_flags == 0x33);

// The orb's extended style made from the window's own: the no-activate, app-window and
// tool-window bits cleared, then no-activate and tool-window set.
constexpr std::uint32_t orb_extended_style(std::uint32_t style) {
    style &= ~(ex_style_no_activate | ex_style_app_window | ex_style_tool_window);
    return style | ex_style_no_activate | ex_style_tool_window;
}

// Applies the style to the window and makes it topmost without moving, sizing or
// activating it; the operations' error when native windows are not available or the
// placement failed.
base::Status apply_orb_native_style(WindowOps& ops, NativeHandle window);
// The same on the system's operations (nothing outside Windows).
void apply_orb_native_style(void* hwnd);

}  // namespace qv::shell
