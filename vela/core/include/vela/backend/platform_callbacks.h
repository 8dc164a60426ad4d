#pragma once
// The callbacks record a platform keeps for the framework.

#include "vela/backend/callback_slot.h"

#include <string>

namespace vela {

// The callbacks a platform keeps for the framework, one entry each; the platform's
// setter of the same name fills an entry, and the platform runs it when the event comes.
struct PlatformCallbacks {
    // The session or the main thread's loop ends; true asks to end the process at once.
    CallbackSlot<bool()> quit;
    // A dock-menu action was chosen, with the action's full name.
    CallbackSlot<void(std::string action)> menu_action;
    CallbackSlot<void()> keyboard_layout_changed;
    CallbackSlot<void()> suspend;
    CallbackSlot<void()> resume;
    CallbackSlot<void()> displays_changed;
};

}  // namespace vela
