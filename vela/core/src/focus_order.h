#pragma once
// The keys that move the keyboard focus when nothing in the window took them, and the keys
// that press the focused control.

#include "vela/div.h"
#include "vela/keystroke.h"

#include <vector>

namespace vela {
class Window;
}

namespace vela::detail {

// Tab and Shift+Tab: the next or previous element that tracks a focus handle. Answers
// whether the key moved the focus.
bool move_focus_by_key(Window& window, const Keystroke& keystroke);

// Runs a box's click handlers as a click at its centre would: what a key or a screen
// reader pressing the box does.
void click_centre(std::vector<ClickHandler>& handlers, Bounds<float> bounds, Window& window, App& cx);

// A key event reaching a stop of the Tab key (Div::focusable) on its way to the focus: while
// the box holds the focus, Space pressed and released on it, or Enter where `press` allows
// it, clicks it; the keys go no further.
void press_by_key(const PlatformInput& input, FocusId focus, KeyPress press, std::vector<ClickHandler>& handlers,
                  Bounds<float> bounds, Window& window, App& cx);

}  // namespace vela::detail
