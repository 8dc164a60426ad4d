#pragma once
// How a scroll container moves, whoever asks: the wheel over it, or a client of the
// accessibility tree.

#include "vela/scroll.h"

#include <algorithm>

namespace vela::detail {

// Moves the content by `by` (positive: towards its end) along the axes the container
// scrolls, no further than its ends; answers whether it moved.
inline bool move_scroll(ScrollHandle::State& state, Point<float> by, bool horizontal, bool vertical) {
    const Point<float> before = state.offset;
    const float max_x = std::max(0.0f, state.content.width - state.viewport.width);
    const float max_y = std::max(0.0f, state.content.height - state.viewport.height);
    if (horizontal) state.offset.x = std::clamp(state.offset.x + by.x, 0.0f, max_x);
    if (vertical) state.offset.y = std::clamp(state.offset.y + by.y, 0.0f, max_y);
    return !(state.offset == before);
}

}  // namespace vela::detail
