#pragma once
// The callbacks record a platform keeps for each window.

#include "vela/backend/callback_slot.h"
#include "vela/backend/window.h"
#include "vela/geometry.h"
#include "vela/input.h"

#include <optional>

namespace vela {

// The twelve callbacks a window reports through, in order.
struct WindowCallbacks {
    CallbackSlot<void(RequestFrameOptions)> request_frame;
    CallbackSlot<DispatchEventResult(PlatformInput)> input;
    CallbackSlot<void(bool active)> active_status;
    CallbackSlot<void(bool hidden)> hidden_status;
    CallbackSlot<void(bool hovered)> hover_status;
    CallbackSlot<void(Size<float> logical_size, float scale_factor)> resize;
    CallbackSlot<void()> moved;
    CallbackSlot<void()> display_changed;
    // False keeps the window open.
    CallbackSlot<bool()> should_close;
    CallbackSlot<std::optional<WindowControlArea>()> hit_test;
    // The window is being destroyed; called once.
    CallbackSlot<void()> close;
    CallbackSlot<void()> appearance_changed;
};

}  // namespace vela
