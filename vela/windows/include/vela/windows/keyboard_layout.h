#pragma once
// The active keyboard layout on Windows (Windows only).

#include "vela/backend/keyboard.h"
#include "vela/error.h"

#include <string>

namespace vela {

struct WindowsKeyboardLayout final : KeyboardLayout {
    std::string layout_id;
    std::string layout_name;
    WindowsKeyboardLayout(std::string id, std::string name)
        : layout_id(std::move(id)), layout_name(std::move(name)) {}
    std::string id() const override { return layout_id; }
    std::string name() const override { return layout_name; }
};

// The active layout's id (such as "00000409") and its display name from the registry.
Result<WindowsKeyboardLayout> keyboard_layout_name();

}  // namespace vela
