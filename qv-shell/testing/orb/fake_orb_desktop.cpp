// The fake orb desktop: the cursor's monitor and the monitor near a point are the
// nearest of its monitors by squared distance to their edges, each call is recorded, and
// moves change its one window's rectangle.

#include "orb/fake_orb_desktop.h"

#include "qv-base/format.h"

#include <limits>

namespace qv::shell::ui::orb {

namespace {

// Picks a monitor for a point and tracks one window's rectangle, driven by public fields that a
// test sets directly and reads back. This function gives the distance along one axis, nearest
// combines both axes, and the two monitor queries build their answers on that. Calls are recorded
// before any failure is decided, so failed ones appear too. Nothing here locks, so the test and
// the code it drives must not use it at the same time.
std::int64_t distance_on(std::int64_t value, std::int64_t start, std::int64_t length) {
    if (value < start) return start - value;
    // The end is exclusive: for start 0 and length 1920, 1919 lies inside and 1920 is 1 away.
    if (value >= start + length) return value - (start + length - 1);
    return 0;
}

}  // namespace

// Null when there are no monitors. The pointer leads into monitors, so it is good only until that
// list changes.
const LogicalRect* FakeOrbDesktop::nearest(std::int32_t x, std::int32_t y) const {
    const LogicalRect* best = nullptr;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (const LogicalRect& m : monitors) {
        const std::int64_t dx = distance_on(x, m.x, m.width);
        const std::int64_t dy = distance_on(y, m.y, m.height);
        // Squared in 64 bits, since a distance of 50000 already gives 2500000000, too big for a
        // signed 32-bit number.
        const std::int64_t d = dx * dx + dy * dy;
        // Strictly less, so on a tie or an overlap the monitor listed first wins.
        if (d < best_distance) {
            best = &m;
            best_distance = d;
        }
    }
    return best;
}

std::vector<std::string> FakeOrbDesktop::take_moves() {
    std::vector<std::string> moves;
    for (auto& call : calls)
        if (call.starts_with("move ")) moves.push_back(std::move(call));
    calls.clear();
    return moves;
}

base::Result<CursorMonitor> FakeOrbDesktop::cursor_monitor_info() {
    calls.emplace_back("cursor");
    if (cursor_fails) return base::fail("GetCursorPos failed");
    const LogicalRect* monitor = nearest(cursor.x, cursor.y);
    if (!monitor) return base::fail("GetMonitorInfoW failed");
    // Size goes before position here, the reverse of LogicalRect's order.
    return CursorMonitor{cursor.x, cursor.y, monitor->width, monitor->height, monitor->x, monitor->y};
}

base::Result<LogicalRect> FakeOrbDesktop::native_window_rect(NativeHandle) {
    calls.emplace_back("rect");
    if (rect_fails) return base::fail("GetWindowRect failed");
    return window;
}

base::Status FakeOrbDesktop::move_native_window(NativeHandle, std::int32_t x, std::int32_t y,
                                                std::int32_t width, std::int32_t height) {
    calls.push_back(base::format("move {} {} {} {}", x, y, width, height));
    if (move_fails) return base::fail("SetWindowPos failed");
    // Reached only on success, so a failed move leaves the rectangle as it was.
    window = LogicalRect{x, y, width, height};
    return {};
}

base::Result<LogicalRect> FakeOrbDesktop::monitor_rect_near(NativeHandle, std::int32_t x, std::int32_t y) {
    calls.push_back(base::format("monitor near {} {}", x, y));
    const LogicalRect* monitor = monitor_fails ? nullptr : nearest(x, y);
    if (!monitor) return base::fail("GetMonitorInfoW failed");
    return *monitor;
}

bool FakeOrbDesktop::primary_button_down() {
    calls.emplace_back("button");
    return button_down;
}

}  // namespace qv::shell::ui::orb
