#pragma once
// The keyboard layout and the keyboard mapper a platform reports.

#include "vela/keystroke.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace vela {

class KeyboardLayout {
  public:
    virtual ~KeyboardLayout() = default;
    // The layout's identifier (on Windows eight hexadecimal digits, "00000409").
    virtual std::string id() const = 0;
    // Its display name.
    virtual std::string name() const = 0;
};

// Characters that a layout swaps for key bindings: each pair maps the character a
// binding names to the one the layout types on that key.
using KeyEquivalents = std::vector<std::pair<char32_t, char32_t>>;

// Rewrites a binding's keystroke, written for the US English layout, into the key the
// active layout uses.
class KeyboardMapper {
  public:
    virtual ~KeyboardMapper() = default;
    // The keystroke to match and the key and modifiers to display.
    virtual KeybindingKeystroke map_keystroke(Keystroke keystroke, bool use_key_equivalents) = 0;
    // The layout's key equivalents, where it has any.
    virtual std::optional<KeyEquivalents> key_equivalents() const = 0;
};

}  // namespace vela
