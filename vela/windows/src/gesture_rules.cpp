// Touchpad gestures: viewport transforms turned into scroll-wheel and pinch events.

#include "vela/windows/gesture_rules.h"

#include <algorithm>
#include <cmath>

namespace vela {

// Turns a viewport's absolute scale and offset into scroll and pinch events. content_updated
// compares each transform with the last one and emits the difference, opening a gesture if needed;
// status_changed closes the gesture and resets the tracker when the viewport is ready. Both share
// the current gesture and the last transform. Values are compared with a tolerance relative to the
// larger one, and its floor of 0.00001 lets two zeros count as equal.
bool gesture_values_equal(float a, float b) {
    return std::fabs(a - b) < std::max({std::fabs(a), std::fabs(b), 0.00001f}) * 0.00001f;
}

namespace {

PinchEvent pinch(const GesturePointer& pointer, float delta, TouchPhase phase) {
    return {.position = pointer.position, .delta = delta, .modifiers = pointer.modifiers, .phase = phase};
}

ScrollWheelEvent scroll(const GesturePointer& pointer, Point<float> delta, TouchPhase phase) {
    return {.position = pointer.position,
            .delta = {ScrollDelta::Unit::pixels, delta},
            .modifiers = pointer.modifiers,
            .touch_phase = phase};
}

}  // namespace

void GestureTracker::content_updated(float scale, float offset_x, float offset_y, float window_scale,
                                     GesturePointerReader pointer, std::vector<PlatformInput>& events) {
    // A zero stored as the last scale would make the next pinch step divide by zero.
    if (scale == 0) return;
    Point<float> offset{offset_x / window_scale, offset_y / window_scale};
    if (gesture_values_equal(scale, last_scale_) && gesture_values_equal(offset.x, last_offset_.x) &&
        gesture_values_equal(offset.y, last_offset_.y))
        return;
    GesturePointer where = pointer();
    if (!gesture_values_equal(scale, 1)) {
        if (gesture_ != Gesture::pinch) {
            // Closes a scroll in progress first, so its end event comes before the pinch starts.
            end_gesture(pointer, events);
            gesture_ = Gesture::pinch;
            events.push_back(pinch(where, 0, TouchPhase::started));
        }
        // The delta is relative to the previous step: going from 1.0 to 1.2 gives 0.2, then 1.2 to
        // 1.5 gives 0.25.
        events.push_back(pinch(where, scale / last_scale_ - 1, TouchPhase::moved));
    } else if (gesture_ == Gesture::pinch) {
        // A pinch never turns back into a scroll: translations within it are pinch steps.
        events.push_back(pinch(where, scale / last_scale_ - 1, TouchPhase::moved));
    } else {
        if (gesture_ == Gesture::none) {
            gesture_ = Gesture::scroll;
            scroll_begun_ = false;
        }
        // A scroll's start event already carries the first movement, unlike a pinch, which starts
        // with a separate zero delta.
        TouchPhase phase = scroll_begun_ ? TouchPhase::moved : TouchPhase::started;
        scroll_begun_ = true;
        events.push_back(scroll(where, {offset.x - last_offset_.x, offset.y - last_offset_.y}, phase));
    }
    last_scale_ = scale;
    last_offset_ = offset;
}

// Returns true only on becoming ready with a transform that had left scale 1 and offset 0.
bool GestureTracker::status_changed(ViewportStatus current, ViewportStatus previous,
                                    GesturePointerReader pointer, std::vector<PlatformInput>& events) {
    if (current == previous) return false;
    if (previous == ViewportStatus::inertia && current == ViewportStatus::running) {
        // A new contact during inertia.
        end_gesture(pointer, events);
        return false;
    }
    if (current != ViewportStatus::ready) return false;
    end_gesture(pointer, events);
    // Must be read before the reset below, which would make it false.
    bool moved = last_scale_ != 1 || last_offset_.x != 0 || last_offset_.y != 0;
    last_scale_ = 1;
    last_offset_ = {0, 0};
    return moved;
}

// Sends a zero-delta end event and clears the gesture, so a second call emits nothing. The pointer
// is read only when a gesture is open.
void GestureTracker::end_gesture(GesturePointerReader pointer, std::vector<PlatformInput>& events) {
    switch (gesture_) {
        case Gesture::scroll:
            events.push_back(scroll(pointer(), {0, 0}, TouchPhase::ended));
            break;
        case Gesture::pinch:
            events.push_back(pinch(pointer(), 0, TouchPhase::ended));
            break;
        case Gesture::none:
            break;
    }
    gesture_ = Gesture::none;
}

}  // namespace vela
