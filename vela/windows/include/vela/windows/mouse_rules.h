#pragma once
// Click counting and wheel amounts of a window on Windows.

#include "vela/geometry.h"
#include "vela/input.h"

#include <chrono>
#include <cstdint>

namespace vela {

// Presses of one button close together in time and place count up as one multi-click.
struct ClickState {
    std::chrono::steady_clock::time_point last_press{};
    std::chrono::nanoseconds double_click_time{};
    Point<std::int32_t> last_position{};
    std::uint32_t count = 0;
    // The largest distance per axis, physical pixels.
    Size<std::int32_t> double_click_size{};
    MouseButton last_button = MouseButton::left;

    // Counts a press at a client point (physical pixels) and answers its count.
    std::uint32_t update(MouseButton button, Point<std::int32_t> position,
                         std::chrono::steady_clock::time_point now);
};

// The system's wheel settings: characters and lines per notch.
struct WheelSettings {
    std::uint32_t characters_per_notch = 0;
    std::uint32_t lines_per_notch = 0;
};

// The delta of the vertical wheel, in lines, from the signed high word of wParam.
Point<float> vertical_wheel_delta(std::int16_t wheel, bool shift, WheelSettings settings);
// The delta of the horizontal wheel (a tilt), in lines.
Point<float> horizontal_wheel_delta(std::int16_t wheel, WheelSettings settings);

}  // namespace vela
