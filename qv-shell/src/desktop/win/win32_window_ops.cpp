// The Windows window-management calls of the placement helpers.

#include "desktop/window_ops.h"

#include <windows.h>

#include <shellscalingapi.h>

#include <thread>

namespace qv::shell {

namespace {

// Carries out the WindowOps operations with Win32 calls for the placement helpers, casting handles
// and copying results into portable types. Queries for the pointer, a monitor or a rectangle
// return an empty optional on failure. Only set_window_pos records an error code, in a
// thread-local that last_error reads, so the two belong on one thread. The assertions keep the
// portable constants equal to the SDK's, since they are passed on unchanged.
static_assert(swp::nosize == SWP_NOSIZE && swp::nomove == SWP_NOMOVE && swp::nozorder == SWP_NOZORDER &&
              swp::noactivate == SWP_NOACTIVATE && swp::framechanged == SWP_FRAMECHANGED);
static_assert(ex_style::topmost == WS_EX_TOPMOST && ex_style::toolwindow == WS_EX_TOOLWINDOW &&
              ex_style::appwindow == WS_EX_APPWINDOW && ex_style::noactivate == WS_EX_NOACTIVATE);
// 4 bytes of size, two 16-byte rectangles and 4 bytes of flags make 40.
static_assert(sizeof(MONITORINFO) == 40);
static_assert(sm_swapbutton == SM_SWAPBUTTON && vk_lbutton == VK_LBUTTON && vk_rbutton == VK_RBUTTON);

thread_local DWORD window_ops_failed_with = 0;

HWND hwnd(NativeHandle window) {
    return reinterpret_cast<HWND>(window);
}

// Right and bottom lie just past the last pixel, so a width is right - left: edges 0 and 1920 make
// 1920 pixels.
PhysicalRect physical(const RECT& r) {
    return PhysicalRect{r.left, r.top, r.right, r.bottom};
}

class Win32WindowOps final : public WindowOps {
  public:
    base::Status available() override { return {}; }

    std::optional<HostPoint> get_cursor_pos() override {
        POINT pt{};
        if (!GetCursorPos(&pt)) return std::nullopt;
        return HostPoint{pt.x, pt.y};
    }

    // With the nearest-monitor default, a point outside every screen still gives a monitor and not
    // null.
    NativeHandle monitor_from_point(HostPoint point) override {
        return reinterpret_cast<NativeHandle>(
            MonitorFromPoint(POINT{point.x, point.y}, MONITOR_DEFAULTTONEAREST));
    }

    std::optional<std::uint32_t> get_dpi_for_monitor(NativeHandle monitor) override {
        UINT x = 0, y = 0;
        if (FAILED(GetDpiForMonitor(reinterpret_cast<HMONITOR>(monitor), MDT_EFFECTIVE_DPI, &x, &y)))
            return std::nullopt;
        // Windows reports equal values for both axes, so one is enough. At 150 % scaling it is
        // 144, and 144 / 96 gives the scale 1.5.
        return x;
    }

    std::optional<PhysicalRect> get_monitor_rect(NativeHandle monitor) override {
        MONITORINFO info{};
        // GetMonitorInfoW fails unless the size is filled in first.
        info.cbSize = sizeof(info);
        if (!GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &info)) return std::nullopt;
        // The whole monitor, taskbar included, in virtual-screen coordinates: a monitor left of
        // the primary one has a negative left edge.
        return physical(info.rcMonitor);
    }

    std::optional<PhysicalRect> get_window_rect(NativeHandle window) override {
        RECT r{};
        if (!GetWindowRect(hwnd(window), &r)) return std::nullopt;
        return physical(r);
    }

    // Gives 0 for an invalid window.
    std::uint32_t get_dpi_for_window(NativeHandle window) override { return GetDpiForWindow(hwnd(window)); }

    bool set_window_pos(NativeHandle window, InsertAfter after, std::int32_t x, std::int32_t y,
                        std::int32_t w, std::int32_t h, std::uint32_t flags) override {
        // A null insert-after handle is the same as HWND_TOP, so InsertAfter::none leaves the
        // stacking order alone only together with swp::nozorder.
        if (SetWindowPos(hwnd(window), after == InsertAfter::topmost ? HWND_TOPMOST : nullptr, x, y, w, h,
                         flags))
            return true;
        window_ops_failed_with = GetLastError();
        return false;
    }

    std::uint32_t last_error() override { return window_ops_failed_with; }

    NativeHandle get_foreground_window() override {
        return reinterpret_cast<NativeHandle>(GetForegroundWindow());
    }

    std::uint32_t get_window_thread_id(NativeHandle window) override {
        return GetWindowThreadProcessId(hwnd(window), nullptr);
    }

    std::uint32_t current_thread_id() override { return GetCurrentThreadId(); }

    // While attached, the two threads share input state such as the focus, so each successful
    // attach needs a matching call with attach false. Windows refuses to attach a thread to
    // itself.
    bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override {
        return AttachThreadInput(from, to, attach ? TRUE : FALSE) != FALSE;
    }

    bool bring_window_to_top(NativeHandle window) override { return BringWindowToTop(hwnd(window)) != FALSE; }

    bool set_foreground_window(NativeHandle window) override {
        return SetForegroundWindow(hwnd(window)) != FALSE;
    }

    // A failed call gives 0 too, which looks the same as a window without extended styles.
    std::uint32_t get_ex_style(NativeHandle window) override {
        return static_cast<std::uint32_t>(GetWindowLongPtrW(hwnd(window), GWL_EXSTYLE));
    }

    // Replaces the whole set of bits, so read the old style first and change only what is meant.
    // Cached frame data is refreshed only by a set_window_pos with swp::framechanged.
    void set_ex_style(NativeHandle window, std::uint32_t style) override {
        SetWindowLongPtrW(hwnd(window), GWL_EXSTYLE, static_cast<LONG_PTR>(style));
    }

    std::int32_t get_system_metrics(std::int32_t index) override { return GetSystemMetrics(index); }

    // The top bit means the key is down now, so a held key makes the signed result negative:
    // 0x8000 becomes -32768.
    std::int16_t get_async_key_state(std::int32_t virtual_key) override {
        return static_cast<std::int16_t>(GetAsyncKeyState(virtual_key));
    }

    void sleep(std::chrono::milliseconds duration) override { std::this_thread::sleep_for(duration); }
};

}  // namespace

std::shared_ptr<WindowOps> system_window_ops() {
    static const auto ops = std::make_shared<Win32WindowOps>();
    return ops;
}

}  // namespace qv::shell
