// Click counting and wheel amounts.

#include "vela/windows/mouse_rules.h"

#include <cstdlib>

namespace vela {

// Counts presses that repeat close in time and place, and scales raw wheel amounts into scroll
// distances. Each press is compared with the one just before it, so a long run keeps counting.
std::uint32_t ClickState::update(MouseButton button, Point<std::int32_t> position,
                                 std::chrono::steady_clock::time_point now) {
    bool same = button == last_button && now - last_press < double_click_time &&
                std::abs(std::int64_t(position.x) - last_position.x) <= double_click_size.width &&
                std::abs(std::int64_t(position.y) - last_position.y) <= double_click_size.height;
    count = same ? count + 1 : 1;
    last_press = now;
    last_position = position;
    last_button = button;
    return count;
}

Point<float> vertical_wheel_delta(std::int16_t wheel, bool shift, WheelSettings settings) {
    // One notch is 120: a wheel value of 60 at 3 lines per notch scrolls 1.5 lines.
    float notches = float(wheel) / 120.0f;
    if (shift) return {notches * float(settings.characters_per_notch), 0};
    return {0, notches * float(settings.lines_per_notch)};
}

Point<float> horizontal_wheel_delta(std::int16_t wheel, WheelSettings settings) {
    return {-float(wheel) / 120.0f * float(settings.characters_per_notch), 0};
}

}  // namespace vela
