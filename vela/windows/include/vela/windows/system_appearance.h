#pragma once
// The system's light or dark appearance, told by the colour of its foreground text.

#include "vela/backend/window.h"
#include "vela/error.h"

#include <cstdint>

namespace vela {

// Light text (2 × red + 5 × green + blue above 1024) means a dark appearance.
WindowAppearance appearance_from_foreground(std::uint8_t red, std::uint8_t green, std::uint8_t blue);

#ifdef _WIN32
// Reads the foreground colour from the system's UI settings object.
Result<WindowAppearance> system_appearance();
// Whether the system hides scroll bars while they are not used (UI settings).
Result<bool> system_auto_hide_scrollbars();
#endif

}  // namespace vela
