#pragma once
// The keys that move the keyboard focus when nothing in the window took them.

#include "vela/core/keystroke.h"

namespace vela {
class Window;
}

namespace vela::detail {

// Tab and Shift+Tab: the next or previous element that tracks a focus handle. Answers
// whether the key moved the focus.
bool move_focus_by_key(Window& window, const Keystroke& keystroke);

}  // namespace vela::detail
