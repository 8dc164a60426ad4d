#pragma once
// The callbacks record a platform keeps for the framework.

#include "vela/core/callback_slot.h"

#include <string>

namespace vela {

// The callbacks a platform keeps for the framework, one entry each, in order, with the
// position of the operation that stores it.
struct PlatformCallbacks {
    CallbackSlot<void()> stored_a;                       // 26
    CallbackSlot<bool()> quit;                           // 33
    CallbackSlot<void()> stored_b;                       // 34
    CallbackSlot<void(std::string action)> menu_action;  // 46
    CallbackSlot<void()> stored_c;                       // 47
    CallbackSlot<void()> stored_d;                       // 48
    CallbackSlot<void()> keyboard_layout_changed;        // 72
    CallbackSlot<void()> suspend;                        // 35
    CallbackSlot<void()> resume;                         // 36
    CallbackSlot<void()> displays_changed;               // 16
};

}  // namespace vela
