#pragma once
// The orb's desktop for tests: monitors, a cursor, the mouse button and one window's
// rectangle as numbers in logical pixels; every call recorded, and each kind of call
// able to fail.

#include "orb/orb_view.h"

#include <string>
#include <vector>

namespace qv::shell::ui::orb {

class FakeOrbDesktop final : public OrbDesktop {
  public:
    // The monitors' whole rectangles; one 1920 x 1080 monitor at the origin at first.
    std::vector<LogicalRect> monitors{LogicalRect{0, 0, 1920, 1080}};
    OrbPoint cursor;
    bool button_down = false;
    // The rectangle native_window_rect reads (of any window).
    LogicalRect window;
    bool cursor_fails = false;
    bool rect_fails = false;
    bool move_fails = false;
    bool monitor_fails = false;
    // "cursor", "rect", "move x y w h", "monitor near x y", "button".
    std::vector<std::string> calls;

    // The moves recorded since the last call, and forgets them with the other calls.
    std::vector<std::string> take_moves();

    base::Result<CursorMonitor> cursor_monitor_info() override;
    base::Result<LogicalRect> native_window_rect(NativeHandle window) override;
    base::Status move_native_window(NativeHandle window, std::int32_t x, std::int32_t y, std::int32_t width,
                                    std::int32_t height) override;
    base::Result<LogicalRect> monitor_rect_near(NativeHandle window, std::int32_t x, std::int32_t y) override;
    bool primary_button_down() override;

  private:
    // The monitor holding the point, else the nearest one.
    const LogicalRect* nearest(std::int32_t x, std::int32_t y) const;
};

}  // namespace qv::shell::ui::orb
