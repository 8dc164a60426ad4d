#pragma once
// The orb's native window on Windows: never activated, no taskbar button, always on top.

#include <cstdint>

namespace qv::shell {

// Extended style bits of a Win32 window that the orb changes.
inline constexpr std::uint32_t ex_style_no_activate = 0x08000000;
inline constexpr std::uint32_t ex_style_app_window = 0x00040000;
inline constexpr std::uint32_t ex_style_tool_window = 0x00000080;

// The placement flags of the topmost step: no size, no move, no activation, frame changed.
inline constexpr std::uint32_t orb_topmost_flags = 0x33;

// The orb's extended style made from the window's own: the no-activate, app-window and
// tool-window bits cleared, then no-activate and tool-window set.
constexpr std::uint32_t orb_extended_style(std::uint32_t style) {
    style &= ~(ex_style_no_activate | ex_style_app_window | ex_style_tool_window);
    return style | ex_style_no_activate | ex_style_tool_window;
}

// Windows only: applies the style to the window and makes it topmost without moving,
// sizing or activating it. Elsewhere it does nothing.
void apply_orb_native_style(void* hwnd);

}  // namespace qv::shell
