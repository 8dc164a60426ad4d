#pragma once
// Modifier keys and keystrokes as the platform reports them and key bindings name them.

#include <optional>
#include <string>

namespace vela {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // The Windows key on Windows.
    bool platform = false;
    bool function = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

struct Capslock {
    bool on = false;
    friend bool operator==(const Capslock&, const Capslock&) = default;
};

struct Keystroke {
    Modifiers modifiers{};
    // The key's name: "a", "enter", "f5", "!" (a shifted key is named by what it types).
    std::string key{};
    // The text the key types, when it types any.
    std::optional<std::string> key_char{};
    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

// A binding's keystroke after the keyboard mapper: what to match, and what to show.
struct KeybindingKeystroke {
    Keystroke keystroke{};
    Modifiers display_modifiers{};
    std::string display_key{};
    friend bool operator==(const KeybindingKeystroke&, const KeybindingKeystroke&) = default;
};

}  // namespace vela
