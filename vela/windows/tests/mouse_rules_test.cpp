// Tests of click counting and wheel amounts.

#include "vela/windows/mouse_rules.h"

#include <gtest/gtest.h>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// Sets the time and distance limits by hand, so results do not depend on the machine's mouse
// settings.
ClickState click_state(std::chrono::steady_clock::time_point created) {
    ClickState state;
    state.last_press = created;
    state.double_click_time = 500ms;
    state.double_click_size = {4, 4};
    return state;
}

}  // namespace

TEST(ClickCount, PressesCloseInTimeAndPlaceCountUp) {
    // The state is created ten seconds before the first press, far outside the 500 ms limit, so
    // that press starts at 1.
    auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    auto state = click_state(t0 - 10s);
    EXPECT_EQ(state.update(MouseButton::left, {10, 10}, t0), 1u);
    EXPECT_EQ(state.update(MouseButton::left, {12, 10}, t0 + 300ms), 2u);
    // Time is measured from the previous press, not from the first: 600 ms after the start is only
    // 300 ms after the second press, so the count goes on to 3.
    EXPECT_EQ(state.update(MouseButton::left, {12, 12}, t0 + 600ms), 3u);
    // Another button starts again.
    EXPECT_EQ(state.update(MouseButton::right, {12, 12}, t0 + 700ms), 1u);
    EXPECT_EQ(state.update(MouseButton::back, {12, 12}, t0 + 800ms), 1u);
    EXPECT_EQ(state.update(MouseButton::forward, {12, 12}, t0 + 900ms), 1u);
}

TEST(ClickCount, TheRectangleIncludesItsEdgeAndTheTimeDoesNot) {
    auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    auto state = click_state(t0 - 10s);
    EXPECT_EQ(state.update(MouseButton::left, {10, 10}, t0), 1u);
    // Both axes differ by exactly 4, the limit, and the press still counts.
    EXPECT_EQ(state.update(MouseButton::left, {14, 6}, t0 + 100ms), 2u);
    // From x 14 to 19 is 5, one past the limit, so counting restarts.
    EXPECT_EQ(state.update(MouseButton::left, {19, 6}, t0 + 200ms), 1u);
    // Same place, but 700 - 200 = 500 ms is exactly the limit, and that is already too late.
    EXPECT_EQ(state.update(MouseButton::left, {19, 6}, t0 + 700ms), 1u);
    EXPECT_EQ(state.count, 1u);
    // A press that restarts the count is still stored, as the base for the next comparison.
    EXPECT_EQ(state.last_position, (Point<std::int32_t>{19, 6}));
}

TEST(ClickCount, EachAxisHasItsOwnDistance) {
    auto t0 = std::chrono::steady_clock::time_point{} + 10s;
    auto state = click_state(t0 - 10s);
    state.double_click_size = {2, 8};
    EXPECT_EQ(state.update(MouseButton::left, {10, 10}, t0), 1u);
    EXPECT_EQ(state.update(MouseButton::left, {10, 18}, t0 + 100ms), 2u);
    // The x distance of 5 is over its limit of 2, though it would be within the 8 allowed for y.
    EXPECT_EQ(state.update(MouseButton::left, {15, 18}, t0 + 200ms), 1u);
    // Compared with the press at x 15, the distance is 2 and counts; from the first press at x 10
    // it would be 7.
    EXPECT_EQ(state.update(MouseButton::left, {17, 18}, t0 + 300ms), 2u);
}

TEST(WheelDelta, NotchesTimesTheSetting) {
    // Both settings are 3 here, so only the cases with 5 lines and 2 characters below show which
    // setting is used.
    WheelSettings settings{.characters_per_notch = 3, .lines_per_notch = 3};
    EXPECT_EQ(vertical_wheel_delta(120, false, settings), (Point<float>{0, 3}));
    EXPECT_EQ(vertical_wheel_delta(120, true, settings), (Point<float>{3, 0}));
    EXPECT_EQ(vertical_wheel_delta(-240, false, settings), (Point<float>{0, -6}));
    // A third of a notch gives 40 / 120 * 3 = 1 line, so the division must keep fractions: whole
    // notches alone would give 0.
    EXPECT_EQ(vertical_wheel_delta(40, false, settings), (Point<float>{0, 1}));
    EXPECT_EQ(vertical_wheel_delta(120, false, {.characters_per_notch = 3, .lines_per_notch = 5}),
              (Point<float>{0, 5}));
    // A tilt to the right scrolls the other way than Shift with the wheel forward.
    EXPECT_EQ(horizontal_wheel_delta(120, settings), (Point<float>{-3, 0}));
    EXPECT_EQ(horizontal_wheel_delta(-120, {.characters_per_notch = 2, .lines_per_notch = 3}),
              (Point<float>{2, 0}));
}
