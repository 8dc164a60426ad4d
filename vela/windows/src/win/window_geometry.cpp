// A window's size, position, display and scale kept in step with the system, and the
// frame of windows that draw their own title bar.

#include "vela/log.h"
#include "vela/windows/frame_rules.h"
#include "win_error.h"
#include "windows_window.h"

#include <windowsx.h>

namespace vela {

namespace {

// Keeps the shared record's logical size, origin, display and scale in step with what Windows
// reports, and moves or reframes the window when its scale or frame changes. Client sizes and
// positions come in physical pixels and are divided by the scale before they are stored, so the
// resize callback works in logical units. Handlers update the record before they invoke a
// callback, so a callback that reads the window sees the new state. Those that return an optional
// use none to leave the message to default processing.
bool contains(const Bounds<float>& bounds, Point<float> point) {
    return point.x >= bounds.origin.x && point.x <= bounds.origin.x + bounds.size.width &&
           point.y >= bounds.origin.y && point.y <= bounds.origin.y + bounds.size.height;
}

}  // namespace

void apply_window_size(WindowCore& core, std::int32_t width, std::int32_t height, float scale,
                       bool resize_renderer) {
    core.logical_size = {float(width) / scale, float(height) / scale};
    // The borrowed flag marks the renderer as in use. If a size change arrives while it is set,
    // the swap chain is left alone, but the logical size and the callback below still go ahead.
    if (resize_renderer && core.renderer && !core.renderer_borrowed) {
        core.renderer_borrowed = true;
        auto resized = core.renderer->resize_swap_chain(width, height);
        core.renderer_borrowed = false;
        if (!resized) {
            VELA_LOG_ERROR(events_log_target,
                           "Failed to resize renderer, invalidating devices: " + resized.error().to_string());
            if (core.device_lost) core.device_lost->store(true);
        }
    }
    core.callbacks.resize.invoke(core.logical_size, scale);
}

void measure_border_offset(WindowCore& core) {
    RECT window_rect, client_rect;
    if (!GetWindowRect(core.hwnd, &window_rect) || !GetClientRect(core.hwnd, &client_rect)) {
        log_error(events_log_target, last_error().context("unable to measure the window frame"));
        return;
    }
    // Both parts are in physical pixels: a window of 816 by 639 with a client area of 800 by 600
    // gives {16, 39}. Resizing adds this to a content size to get the outer size, so it must be
    // measured again when the scale changes.
    core.border_offset = {(window_rect.right - window_rect.left) - (client_rect.right - client_rect.left),
                          (window_rect.bottom - window_rect.top) - (client_rect.bottom - client_rect.top)};
}

// The display is looked up only when the window's centre has left the one it is on.
std::optional<LRESULT> on_window_moved(WindowCore& core, LPARAM lparam) {
    core.origin = {float(GET_X_LPARAM(lparam)) / core.scale_factor,
                   float(GET_Y_LPARAM(lparam)) / core.scale_factor};
    // The centre is in logical units like the display's bounds, so the origin has to be updated
    // first.
    Point<float> centre{core.origin.x + core.logical_size.width / 2,
                        core.origin.y + core.logical_size.height / 2};
    if (!contains(core.display.logical, centre)) {
        HMONITOR monitor = MonitorFromWindow(core.hwnd, MONITOR_DEFAULTTONULL);
        if (monitor && monitor != core.display.handle) {
            auto display = display_from_handle(monitor);
            if (!display) return std::nullopt;
            core.display = std::move(*display);
            core.callbacks.display_changed.invoke();
        }
    }
    core.callbacks.moved.invoke();
    return 0;
}

std::optional<LRESULT> on_display_change(WindowCore& core) {
    HMONITOR monitor = MonitorFromWindow(core.hwnd, MONITOR_DEFAULTTONULL);
    if (!monitor) {
        VELA_LOG_ERROR(events_log_target, "No monitor detected!");
        return std::nullopt;
    }
    auto display = display_from_handle(monitor);
    if (!display) return std::nullopt;
    core.display = std::move(*display);
    core.callbacks.display_changed.invoke();
    return 0;
}

LRESULT on_dpi_changed(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    bool fullscreen = core.fullscreen_restore.has_value();
    bool maximized = !fullscreen && IsZoomed(core.hwnd) != FALSE;
    // The new DPI is in the low word, and 96 is a scale of one: 144 gives 1.5.
    float scale = float(LOWORD(wparam)) / 96.0f;
    // The scale is stored before any SetWindowPos below, because that call sends size and move
    // messages straight back into this window, and their handlers divide by it.
    core.scale_factor = scale;
    measure_border_offset(core);
    if (core.direct_manipulation) core.direct_manipulation->set_scale_factor(scale);
    if (maximized) {
        HMONITOR monitor = MonitorFromWindow(core.hwnd, MONITOR_DEFAULTTONEAREST);
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (!GetMonitorInfoW(monitor, &info)) return 0;
        const RECT& work = info.rcWork;
        std::int32_t width = work.right - work.left, height = work.bottom - work.top;
        if (!SetWindowPos(core.hwnd, nullptr, work.left, work.top, width, height,
                          SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED))
            log_error(events_log_target,
                      last_error().context("unable to set maximized window position after dpi has changed"));
        // Applied directly, so the new scale reaches the renderer and the resize callback even if
        // the work area has the same pixel size as before and no WM_SIZE follows.
        apply_window_size(core, width, height, scale, true);
        return 0;
    }
    const auto* suggested = reinterpret_cast<const RECT*>(lparam);
    if (!SetWindowPos(core.hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                      suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE))
        log_error(events_log_target,
                  last_error().context("unable to set window position after dpi has changed"));
    return 0;
}

std::optional<LRESULT> on_nc_calc_size(WindowCore& core, WPARAM wparam, LPARAM lparam) {
    if (!shapes_own_frame(core.hide_title_bar, wparam != FALSE, core.fullscreen_restore.has_value()))
        return std::nullopt;
    auto* params = reinterpret_cast<NCCALCSIZE_PARAMS*>(lparam);
    // Copied first, because DefWindowProcW overwrites the same rectangle with the client area it
    // works out, and the shaping needs both.
    const RECT proposed = params->rgrc[0];
    LRESULT result = DefWindowProcW(core.hwnd, WM_NCCALCSIZE, wparam, lparam);
    RECT& client = params->rgrc[0];
    bool maximized = IsZoomed(core.hwnd) != FALSE;
    FrameMetrics metrics;
    if (maximized) {
        UINT dpi = GetDpiForWindow(core.hwnd);
        metrics = {GetSystemMetricsForDpi(SM_CXFRAME, dpi), GetSystemMetricsForDpi(SM_CXPADDEDBORDER, dpi)};
    }
    WindowRect shaped =
        client_without_title_bar({proposed.left, proposed.top, proposed.right, proposed.bottom},
                                 {client.left, client.top, client.right, client.bottom}, maximized, metrics);
    client = {shaped.left, shaped.top, shaped.right, shaped.bottom};
    return result;
}

void recompute_frame(WindowCore& core) {
    // Nothing moves or changes size; SWP_FRAMECHANGED makes the system send WM_NCCALCSIZE again,
    // which brings control to on_nc_calc_size.
    if (!SetWindowPos(core.hwnd, nullptr, 0, 0, 0, 0,
                      SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED |
                          SWP_NOCOPYBITS | SWP_NOOWNERZORDER | SWP_NOSENDCHANGING))
        log_error(events_log_target, last_error().context("unable to recompute the window frame"));
}

}  // namespace vela
