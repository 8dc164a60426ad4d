#pragma once
// Window placement helpers for the app's native windows (the overlay, the orb): the
// monitor under the pointer, a window's rectangle in logical pixels, moving without
// activating, bringing to the front against the focus rules, keeping on top, and the
// short thread "win-settle" that keeps trying to bring the overlay in front.
//
// The helpers run over WindowOps, the Windows window-management calls as a table of
// operations: the Win32 one on Windows, one that refuses every call on Linux, and a
// recording fake for the tests (fake_window_ops.h). Pixel values are in the app's
// logical pixels: physical pixels over the DPI / 96.

#include "desktop/host_platform.h"
#include "qv-base/result.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::shell {

struct PhysicalRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const PhysicalRect&, const PhysicalRect&) = default;
};

// SetWindowPos flags and insert-after positions the helpers use.
namespace swp {
inline constexpr std::uint32_t nosize = 0x0001;
inline constexpr std::uint32_t nomove = 0x0002;
inline constexpr std::uint32_t nozorder = 0x0004;
inline constexpr std::uint32_t noactivate = 0x0010;
inline constexpr std::uint32_t framechanged = 0x0020;
}  // namespace swp
enum class InsertAfter : std::uint8_t { none, topmost };

// The system metric and virtual keys of the mouse button poll.
inline constexpr std::int32_t sm_swapbutton = 23;
inline constexpr std::int32_t vk_lbutton = 0x01;
inline constexpr std::int32_t vk_rbutton = 0x02;

namespace ex_style {
inline constexpr std::uint32_t topmost = 0x00000008;
inline constexpr std::uint32_t toolwindow = 0x00000080;
inline constexpr std::uint32_t appwindow = 0x00040000;
inline constexpr std::uint32_t noactivate = 0x08000000;
}  // namespace ex_style

class WindowOps {
  public:
    virtual ~WindowOps() = default;

    // Whether this system has native windows; the helpers fail with its error first.
    virtual base::Status available() = 0;

    virtual std::optional<HostPoint> get_cursor_pos() = 0;
    // MonitorFromPoint with MONITOR_DEFAULTTONEAREST.
    virtual NativeHandle monitor_from_point(HostPoint point) = 0;
    // GetDpiForMonitor's effective horizontal DPI; none when the call failed.
    virtual std::optional<std::uint32_t> get_dpi_for_monitor(NativeHandle monitor) = 0;
    // GetMonitorInfoW's rcMonitor; none when the call failed.
    virtual std::optional<PhysicalRect> get_monitor_rect(NativeHandle monitor) = 0;
    virtual std::optional<PhysicalRect> get_window_rect(NativeHandle window) = 0;
    virtual std::uint32_t get_dpi_for_window(NativeHandle window) = 0;
    virtual bool set_window_pos(NativeHandle window, InsertAfter after, std::int32_t x, std::int32_t y,
                                std::int32_t w, std::int32_t h, std::uint32_t flags) = 0;
    virtual std::uint32_t last_error() = 0;
    virtual NativeHandle get_foreground_window() = 0;
    virtual std::uint32_t get_window_thread_id(NativeHandle window) = 0;
    virtual std::uint32_t current_thread_id() = 0;
    virtual bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) = 0;
    virtual bool bring_window_to_top(NativeHandle window) = 0;
    virtual bool set_foreground_window(NativeHandle window) = 0;
    virtual std::uint32_t get_ex_style(NativeHandle window) = 0;
    virtual void set_ex_style(NativeHandle window, std::uint32_t style) = 0;
    // GetSystemMetrics and GetAsyncKeyState, for the primary mouse button's poll.
    virtual std::int32_t get_system_metrics(std::int32_t index) = 0;
    virtual std::int16_t get_async_key_state(std::int32_t virtual_key) = 0;
    // The settle thread's pauses go through here, so tests can step them.
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// The system's: Win32 on Windows; on Linux every call fails with "native windows are not
// available on Linux".
std::shared_ptr<WindowOps> system_window_ops();

struct CursorMonitor {
    std::int32_t x = 0, y = 0;           // the pointer
    std::int32_t width = 0, height = 0;  // the whole monitor under it, at least 1
    std::int32_t left = 0, top = 0;      // that monitor's origin
    friend bool operator==(const CursorMonitor&, const CursorMonitor&) = default;
};

struct LogicalRect {
    std::int32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const LogicalRect&, const LogicalRect&) = default;
};

base::Result<CursorMonitor> cursor_monitor_info(WindowOps& ops);
// The whole rectangle of the monitor nearest to the point (logical pixels at the
// window's scale), in that monitor's logical pixels; "GetMonitorInfoW failed".
base::Result<LogicalRect> monitor_rect_near(WindowOps& ops, NativeHandle window, std::int32_t x,
                                            std::int32_t y);
// Whether the primary mouse button is held now: the right one when the buttons are
// swapped, else the left.
bool primary_button_down(WindowOps& ops);
base::Result<LogicalRect> native_window_rect(WindowOps& ops, NativeHandle window);
base::Status move_native_window(WindowOps& ops, NativeHandle window, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height);
base::Status bring_to_front(WindowOps& ops, NativeHandle window);
// With tool_window the window also leaves the taskbar.
base::Status make_window_topmost(WindowOps& ops, NativeHandle window, bool tool_window);
// "topmost", "toolwindow", "noactivate", those that are set, in that order.
std::vector<std::string> native_window_flags(WindowOps& ops, NativeHandle window);

// The same on the system's operations.
base::Result<CursorMonitor> cursor_monitor_info();
base::Result<LogicalRect> monitor_rect_near(NativeHandle window, std::int32_t x, std::int32_t y);
bool primary_button_down();
base::Result<LogicalRect> native_window_rect(NativeHandle window);
base::Status move_native_window(NativeHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height);
base::Status bring_to_front(NativeHandle window);
base::Status make_window_topmost(NativeHandle window, bool tool_window);
std::vector<std::string> native_window_flags(NativeHandle window);

// Starts "win-settle", which tries for a moment to bring the overlay to the front (and
// keep it on top with `topmost`); a newer call makes older threads give up. Never waits;
// a thread that cannot start, or a system without native windows, leaves it undone.
void start_overlay_to_front(NativeHandle window, bool topmost);
// The same on other operations; the thread is handed back (tests join it), none when it
// did not start.
std::optional<std::thread> start_overlay_to_front(std::shared_ptr<WindowOps> ops, NativeHandle window,
                                                  bool topmost);

// Physical to logical pixels at the scale (halves away from zero, saturated to 32 bits,
// 0 for what is not a number), and the scale of a DPI (1.0 for 0).
std::int32_t to_logical(double physical, double scale);
double dpi_scale(std::uint32_t dpi);

}  // namespace qv::shell
