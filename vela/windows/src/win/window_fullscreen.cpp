// Entering and leaving fullscreen, and the restore rectangle that `window_bounds` reports
// and fullscreen keeps.

#include "vela/log.h"
#include "win_error.h"
#include "windows_window.h"

namespace vela {

namespace {

// WS_OVERLAPPEDWINDOW's bits cleared: no caption, frame or system buttons while fullscreen.
constexpr LONG_PTR fullscreen_style_mask = LONG_PTR(0xFF30FFFF);

}  // namespace

// Uses the placement's normal position, which the system keeps while the window is maximized or
// minimized, so the answer is the size the window would return to.
Bounds<float> restore_rectangle(const WindowCore& core) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    if (!GetWindowPlacement(core.hwnd, &placement))
        log_error(window_log_target, last_error().context("failed to get window placement"));
    const RECT& r = placement.rcNormalPosition;
    return restore_bounds({r.left, r.top, r.right, r.bottom}, core.border_offset, core.scale_factor);
}

WindowBounds placement_bounds(const WindowCore& core) {
    // While fullscreen, the bounds saved on entry are reported, because the window's current
    // rectangle is that of the display.
    if (core.fullscreen_restore) return {WindowBounds::State::fullscreen, core.fullscreen_restore->bounds};
    WINDOWPLACEMENT placement{};
    placement.length = sizeof placement;
    GetWindowPlacement(core.hwnd, &placement);
    auto state = placement.showCmd == SW_SHOWMAXIMIZED ? WindowBounds::State::maximized
                                                       : WindowBounds::State::windowed;
    return {state, restore_rectangle(core)};
}

void toggle_fullscreen_task(WindowCore& core) {
    // Closed before the task ran: the handle may already name another window.
    if (core.destroyed) return;
    LONG_PTR style;
    RECT rect;
    // The exchange takes the saved state and empties the field in one step. A value means the
    // window is leaving fullscreen; none means it is entering, and the other branch fills the
    // field again.
    if (auto restore = std::exchange(core.fullscreen_restore, std::nullopt)) {
        style = restore->style;
        rect = restore->rect;
    } else {
        Bounds<float> bounds = restore_rectangle(core);
        LONG_PTR old_style = GetWindowLongPtrW(core.hwnd, GWL_STYLE);
        RECT outer{};
        if (!GetWindowRect(core.hwnd, &outer)) {
            log_error(window_log_target, last_error().context("failed to get window rect"));
            outer = {};
        }
        // Has to be saved before the style and position change below, as leaving fullscreen
        // restores exactly these values.
        core.fullscreen_restore = FullscreenRestore{old_style, outer, bounds};
        style = old_style & fullscreen_style_mask;
        const auto& physical = core.display.physical;
        rect = {physical.origin.x, physical.origin.y, physical.origin.x + physical.size.width,
                physical.origin.y + physical.size.height};
    }
    // The field now tells the new state: set after entering, empty after leaving. The property is
    // therefore absent in fullscreen and put back on the way out.
    if (core.fullscreen_restore) {
        if (!RemovePropW(core.hwnd, L"NonRudeHWND")) log_error(window_log_target, last_error());
    } else if (!SetPropW(core.hwnd, L"NonRudeHWND", reinterpret_cast<HANDLE>(1))) {
        log_error(window_log_target, last_error());
    }
    // The style goes first, because SWP_FRAMECHANGED in the next call makes the system work out
    // the frame again from the style it finds.
    SetWindowLongPtrW(core.hwnd, GWL_STYLE, style);
    if (!SetWindowPos(core.hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                      SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER))
        log_error(window_log_target, last_error());
}

}  // namespace vela
