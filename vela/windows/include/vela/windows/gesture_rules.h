#pragma once
// Touchpad gestures: turning a manipulated viewport's content transform into scroll-wheel
// events in pixels (with touch phases) and pinch events. The viewport is never shown; its
// transform is only read, and brought back to identity after each gesture, so every
// gesture starts from scale 1 and offset (0, 0).

#include "vela/function_ref.h"
#include "vela/geometry.h"
#include "vela/input.h"
#include "vela/keystroke.h"

#include <vector>

namespace vela {

// Whether two transform values count as the same: |a - b| < max(|a|, |b|, 0.00001) x 0.00001.
bool gesture_values_equal(float a, float b);

// The viewport statuses the tracker reacts to (the system's numbering).
enum class ViewportStatus : int {
    building = 0,
    enabled = 1,
    disabled = 2,
    running = 3,
    inertia = 4,
    ready = 5,
    suspended = 6
};

// Where the pointer is when an event is queued: logical client position and modifiers.
struct GesturePointer {
    Point<float> position{};
    Modifiers modifiers{};
};

using GesturePointerReader = FunctionRef<GesturePointer()>;

class GestureTracker {
  public:
    enum class Gesture : std::uint8_t { none, scroll, pinch };

    // A content transform update: its scale and its translation in device pixels;
    // `window_scale` is the window's scale factor. Appends the events it produces.
    void content_updated(float scale, float offset_x, float offset_y, float window_scale,
                         GesturePointerReader pointer, std::vector<PlatformInput>& events);

    // A status change of the viewport. Answers whether the viewport must be zoomed back to
    // its identity transform (the gesture is over and it moved).
    bool status_changed(ViewportStatus current, ViewportStatus previous, GesturePointerReader pointer,
                        std::vector<PlatformInput>& events);

    // Closes the current gesture with its ended event.
    void end_gesture(GesturePointerReader pointer, std::vector<PlatformInput>& events);

    Gesture gesture() const { return gesture_; }

  private:
    float last_scale_ = 1;
    Point<float> last_offset_{};
    Gesture gesture_ = Gesture::none;
    bool scroll_begun_ = false;
};

}  // namespace vela
