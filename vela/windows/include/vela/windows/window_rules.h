#pragma once
// The portable rules of a window on Windows: its styles by kind, the conversions between
// logical and physical pixels, the sizes and rectangles its frame adds, and what the
// non-client area answers to hit tests and caption-button clicks.

#include "vela/backend/window.h"
#include "vela/geometry.h"
#include "vela/window_options.h"

#include <cstdint>
#include <optional>

namespace vela {

struct WindowStyles {
    std::uint32_t style = 0;
    std::uint32_t extended = 0;
    friend bool operator==(const WindowStyles&, const WindowStyles&) = default;
};

// Popup kinds never get here. Ordinary windows carry no caption of the system's: the
// framework draws its own.
WindowStyles window_styles(WindowKind kind, bool resizable, bool minimizable,
                           bool direct_composition_disabled);

// A float to a 32-bit integer: truncated toward zero, saturated, NaN as 0.
std::int32_t truncate_to_i32(double value);
// Rounded half away from zero, then as above.
std::int32_t round_to_i32(double value);

// The smallest outer size of a window: its minimum client size in physical pixels plus
// what its frame adds.
Point<std::int32_t> min_track_size(Size<float> min_size, float scale, Point<std::int32_t> border_offset);

struct WindowRect {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    friend bool operator==(const WindowRect&, const WindowRect&) = default;
};

// The outer rectangle that puts the client area on the logical bounds: the frame is split
// between the two sides of each axis.
WindowRect placement_rect(Bounds<float> bounds, float scale, Point<std::int32_t> border_offset);

// The client area that an outer (normal-position) rectangle holds, in logical pixels.
Bounds<float> restore_bounds(WindowRect normal, Point<std::int32_t> border_offset, float scale);

// Hit-test codes of the non-client area.
enum HitTestCode : std::int32_t {
    ht_nowhere = 0,
    ht_caption = 2,
    ht_minbutton = 8,
    ht_maxbutton = 9,
    ht_top = 12,
    ht_topleft = 13,
    ht_topright = 14,
    ht_close = 20,
};

struct WindowHitTest {
    // The framework's answer; none when it has no hit-test callback or answers none.
    std::optional<WindowControlArea> area;
    bool movable = true;
    bool resizable = true;
    bool minimizable = true;
    bool hide_title_bar = false;
    bool maximized = false;
    // The point in client pixels and the frame metrics for the window's DPI.
    Point<std::int32_t> client_point{};
    std::int32_t frame_x = 0;
    std::int32_t frame_y = 0;
    std::int32_t padded_border = 0;
    std::int32_t window_width = 0;
};

// The code a hit test answers; none gives the system's own answer (the sizing borders of
// the frame). A fullscreen window never gets here.
std::optional<std::int32_t> window_hit_test(const WindowHitTest& test);

// Caption buttons drawn by the framework: a left press on one is remembered and the
// matching release acts, so the system runs no caption tracking of its own.
class CaptionButtons {
  public:
    enum class Action : std::uint8_t { nothing, close, restore, maximize, minimize };

    // Answers true when the press was taken (answer 0), false for default processing.
    bool press(bool left_button, std::int32_t hit_code);
    // None for default processing; otherwise what to do, and the message answers 0.
    std::optional<Action> release(bool left_button, std::int32_t hit_code, bool resizable, bool minimizable,
                                  bool maximized_not_fullscreen);

  private:
    std::optional<std::int32_t> pending_;
};

}  // namespace vela
