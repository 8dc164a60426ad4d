// Native window placement through WindowOps, in logical pixels at the monitor's or the
// window's DPI and saturated to 32 bits: the monitor under the pointer or near a point,
// moving, the topmost and tool-window styles, and bringing a window to the front by sharing
// the foreground thread's input. The overlay's settle thread retries and yields to a newer one.

#include "desktop/window_ops.h"
#include "qv-base/log.h"
#include "qv-os/thread.h"

#include <atomic>
#include <cmath>
#include <limits>

namespace qv::shell {

namespace {

// Each operation comes twice: the full form works on a given WindowOps and checks available()
// before it touches a window, and the short form runs the same code on system_window_ops(). Sizes
// and positions read from the system are divided by a scale of DPI / 96, those handed to it are
// multiplied, and both pass through saturate. start_overlay_to_front takes a number from
// settle_generation, the one shared state, and starts a thread whose attempts go through
// bring_to_front until the window is in front, the number is outdated or the attempts run out.
constexpr std::string_view window_placement_log_target = "qv_shell";

// Every start takes the next number; a settle thread gives up once it is not the newest.
std::atomic<std::uint64_t> settle_generation{0};

// The pauses before giving up add up to 5 + 7 * 60 = 425 ms, to which the time of the window calls
// is added.
constexpr auto first_pause = std::chrono::milliseconds(5);
constexpr auto attempt_pause = std::chrono::milliseconds(60);
constexpr int settle_attempts = 8;

// Rounds halves away from zero (2.5 gives 3, -2.5 gives -3). The limits are tested before the cast
// because casting a double outside the 32-bit range is undefined behaviour; infinities end at the
// limits too.
std::int32_t saturate(double value) {
    // NaN compares false with both limits and would otherwise reach the cast.
    if (std::isnan(value)) return 0;
    double rounded = std::round(value);
    if (rounded <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
        return std::numeric_limits<std::int32_t>::min();
    if (rounded >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(rounded);
}

// True only when the window is seen in front afterwards: a successful bring_to_front is not taken
// as proof, so the foreground window is read again. The topmost style is set anew on each attempt,
// and its failure does not end the attempt.
bool settle_attempt(WindowOps& ops, NativeHandle window, bool topmost) {
    if (topmost) {
        (void)ops.set_window_pos(window, InsertAfter::topmost, 0, 0, 0, 0,
                                 swp::framechanged | swp::noactivate | swp::nomove | swp::nosize);
    }
    return bring_to_front(ops, window) && ops.get_foreground_window() == window;
}

void settle_overlay(WindowOps& ops, std::uint64_t generation, NativeHandle window, bool topmost) {
    ops.sleep(first_pause);
    for (int n = 1; n <= settle_attempts; ++n) {
        if (n > 1) ops.sleep(attempt_pause);
        // Checked after the pause and before the window is touched, so a start made during the
        // pause stops this thread. An attempt already under way still finishes.
        if (settle_generation.load(std::memory_order_acquire) != generation) return;
        if (settle_attempt(ops, window, topmost)) {
            QV_LOG_INFO(window_placement_log_target, "overlay in front after {} attempt(s)", n);
            return;
        }
    }
    QV_LOG_WARN(window_placement_log_target,
                "Windows did not bring the overlay to the front (it may be behind another window)");
}

}  // namespace

// 144 DPI gives 1.5. An unknown DPI of 0 counts as 96, so the result is never zero and to_logical
// can divide by it.
double dpi_scale(std::uint32_t dpi) {
    return dpi == 0 ? 1.0 : static_cast<double>(dpi) / 96.0;
}

std::int32_t to_logical(double physical, double scale) {
    return saturate(physical / scale);
}

base::Result<CursorMonitor> cursor_monitor_info(WindowOps& ops) {
    if (auto ok = ops.available(); !ok) return std::unexpected(ok.error());
    auto pointer = ops.get_cursor_pos();
    if (!pointer) return base::fail("GetCursorPos failed");
    auto dpi = ops.get_dpi_for_monitor(ops.monitor_from_point(*pointer));
    // A monitor without a known DPI is measured at scale 1.0, while a missing rectangle below
    // fails the call.
    const double scale = dpi ? dpi_scale(*dpi) : 1.0;
    auto rect = ops.get_monitor_rect(ops.monitor_from_point(*pointer));
    if (!rect) return base::fail("GetMonitorInfoW failed");
    CursorMonitor info;
    info.x = to_logical(pointer->x, scale);
    info.y = to_logical(pointer->y, scale);
    // The subtraction is done in double, where two 32-bit edges cannot overflow. Edges 1920 and
    // 4480 at scale 1.25 give 2560 / 1.25 = 2048; the lower bound of 1 keeps a tiny or empty
    // monitor from having no width.
    info.width = std::max(1, to_logical(static_cast<double>(rect->right) - rect->left, scale));
    info.height = std::max(1, to_logical(static_cast<double>(rect->bottom) - rect->top, scale));
    info.left = to_logical(rect->left, scale);
    info.top = to_logical(rect->top, scale);
    return info;
}

base::Result<LogicalRect> monitor_rect_near(WindowOps& ops, NativeHandle window, std::int32_t x,
                                            std::int32_t y) {
    if (auto ok = ops.available(); !ok) return std::unexpected(ok.error());
    // Two scales are in play: the window's turns the given point into physical pixels to find the
    // monitor, and that monitor's own turns its rectangle back. With a window at 144 DPI, x = 1000
    // looks up physical 1500; if the monitor there has 96 DPI, its width of 1920 stays 1920.
    const double window_scale = dpi_scale(ops.get_dpi_for_window(window));
    const NativeHandle monitor =
        ops.monitor_from_point(HostPoint{saturate(x * window_scale), saturate(y * window_scale)});
    auto dpi = ops.get_dpi_for_monitor(monitor);
    const double scale = dpi ? dpi_scale(*dpi) : 1.0;
    auto rect = ops.get_monitor_rect(monitor);
    if (!rect) return base::fail("GetMonitorInfoW failed");
    return LogicalRect{to_logical(rect->left, scale), to_logical(rect->top, scale),
                       std::max(1, to_logical(static_cast<double>(rect->right) - rect->left, scale)),
                       std::max(1, to_logical(static_cast<double>(rect->bottom) - rect->top, scale))};
}

bool primary_button_down(WindowOps& ops) {
    if (!ops.available()) return false;
    // The key state follows the physical buttons, so with swapped buttons the primary one is the
    // right.
    const std::int32_t button = ops.get_system_metrics(sm_swapbutton) != 0 ? vk_rbutton : vk_lbutton;
    // The top bit means the key is down now and makes the value negative; the low bit alone leaves
    // it positive and does not count.
    return ops.get_async_key_state(button) < 0;
}

// Unlike the monitor functions, this keeps an empty width or height as 0.
base::Result<LogicalRect> native_window_rect(WindowOps& ops, NativeHandle window) {
    if (auto ok = ops.available(); !ok) return std::unexpected(ok.error());
    auto rect = ops.get_window_rect(window);
    if (!rect) return base::fail("GetWindowRect failed");
    const double scale = dpi_scale(ops.get_dpi_for_window(window));
    return LogicalRect{to_logical(rect->left, scale), to_logical(rect->top, scale),
                       to_logical(static_cast<double>(rect->right) - rect->left, scale),
                       to_logical(static_cast<double>(rect->bottom) - rect->top, scale)};
}

base::Status move_native_window(WindowOps& ops, NativeHandle window, std::int32_t x, std::int32_t y,
                                std::int32_t width, std::int32_t height) {
    if (auto ok = ops.available(); !ok) return ok;
    // The scale is the one the window has before the move: x = -100 at 144 DPI becomes -150.
    const double scale = dpi_scale(ops.get_dpi_for_window(window));
    if (!ops.set_window_pos(window, InsertAfter::none, saturate(x * scale), saturate(y * scale),
                            saturate(width * scale), saturate(height * scale),
                            swp::nozorder | swp::noactivate)) {
        return base::fail("SetWindowPos failed");
    }
    return {};
}

// Success is judged by set_foreground_window alone; the result of bring_window_to_top is ignored.
base::Status bring_to_front(WindowOps& ops, NativeHandle window) {
    if (auto ok = ops.available(); !ok) return ok;
    const NativeHandle foreground = ops.get_foreground_window();
    // Without a foreground window the thread stays 0, which selects the plain path below, as does
    // a foreground window of the calling thread.
    const std::uint32_t foreground_thread = foreground != 0 ? ops.get_window_thread_id(foreground) : 0;
    const std::uint32_t current = ops.current_thread_id();
    bool brought = false;
    if (foreground_thread != 0 && foreground_thread != current) {
        // Windows lets a thread take the foreground while it shares the input of the
        // thread that has it.
        const bool attached = ops.attach_thread_input(current, foreground_thread, true);
        (void)ops.bring_window_to_top(window);
        brought = ops.set_foreground_window(window);
        // Undone only if the attach succeeded, and after the foreground call that relies on it;
        // left out, the two threads would go on sharing their input state.
        if (attached) (void)ops.attach_thread_input(current, foreground_thread, false);
    } else {
        (void)ops.bring_window_to_top(window);
        brought = ops.set_foreground_window(window);
    }
    if (!brought) return base::fail("Windows would not bring the window to the front");
    return {};
}

base::Status make_window_topmost(WindowOps& ops, NativeHandle window, bool tool_window) {
    if (auto ok = ops.available(); !ok) return ok;
    // The style changes before set_window_pos, whose framechanged flag makes Windows apply it.
    // Swapping appwindow for toolwindow takes the window off the taskbar; the other style bits are
    // kept.
    if (tool_window) {
        const std::uint32_t style = ops.get_ex_style(window);
        ops.set_ex_style(window, (style & ~ex_style::appwindow) | ex_style::toolwindow);
    }
    // The zeros are placeholders: nomove and nosize leave position and size as they are.
    if (!ops.set_window_pos(window, InsertAfter::topmost, 0, 0, 0, 0,
                            swp::framechanged | swp::noactivate | swp::nomove | swp::nosize)) {
        return base::fail(base::format("SetWindowPos failed ({})", ops.last_error()));
    }
    return {};
}

// An empty list means either that none of the three styles is set or that the window operations
// are unavailable.
std::vector<std::string> native_window_flags(WindowOps& ops, NativeHandle window) {
    std::vector<std::string> flags;
    if (!ops.available()) return flags;
    const std::uint32_t style = ops.get_ex_style(window);
    if (style & ex_style::topmost) flags.emplace_back("topmost");
    if (style & ex_style::toolwindow) flags.emplace_back("toolwindow");
    if (style & ex_style::noactivate) flags.emplace_back("noactivate");
    return flags;
}

// The caller must join or detach the returned thread, since destroying a joinable std::thread ends
// the program. The thread holds its own share of `ops`, so the caller may drop its pointer.
std::optional<std::thread> start_overlay_to_front(std::shared_ptr<WindowOps> ops, NativeHandle window,
                                                  bool topmost) {
    if (!ops || !ops->available()) return std::nullopt;
    // fetch_add returns the old value, so the 1 added makes this thread's number equal the stored
    // one. From here an older settle thread gives up, even if the new thread then fails to start.
    const std::uint64_t generation = settle_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
    auto thread = os::start_thread("win-settle", [ops, generation, window, topmost] {
        settle_overlay(*ops, generation, window, topmost);
    });
    if (!thread) return std::nullopt;
    return std::move(*thread);
}

// Returns at once and reports nothing to the caller; the outcome shows only in the log.
void start_overlay_to_front(NativeHandle window, bool topmost) {
    if (auto thread = start_overlay_to_front(system_window_ops(), window, topmost)) thread->detach();
}

base::Result<CursorMonitor> cursor_monitor_info() {
    return cursor_monitor_info(*system_window_ops());
}
base::Result<LogicalRect> monitor_rect_near(NativeHandle window, std::int32_t x, std::int32_t y) {
    return monitor_rect_near(*system_window_ops(), window, x, y);
}
bool primary_button_down() {
    return primary_button_down(*system_window_ops());
}
base::Result<LogicalRect> native_window_rect(NativeHandle window) {
    return native_window_rect(*system_window_ops(), window);
}
base::Status move_native_window(NativeHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                std::int32_t height) {
    return move_native_window(*system_window_ops(), window, x, y, width, height);
}
base::Status bring_to_front(NativeHandle window) {
    return bring_to_front(*system_window_ops(), window);
}
base::Status make_window_topmost(NativeHandle window, bool tool_window) {
    return make_window_topmost(*system_window_ops(), window, tool_window);
}
std::vector<std::string> native_window_flags(NativeHandle window) {
    return native_window_flags(*system_window_ops(), window);
}

}  // namespace qv::shell
