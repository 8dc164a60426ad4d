#pragma once
// Key messages of a window on Windows turned into the framework's key events: modifier
// changes reported once, key strokes named by the key (or by what a shifted key types),
// and characters assembled from UTF-16 units. The system's keyboard is reached through
// an interface, so the rules run with any layout.

#include "vela/input.h"
#include "vela/keystroke.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace vela {

using KeyState = std::array<std::uint8_t, 256>;

class KeyboardSystem {
  public:
    virtual ~KeyboardSystem() = default;
    // GetKeyboardState; none when it fails.
    virtual std::optional<KeyState> keyboard_state() = 0;
    // ToUnicode: the count of units written (negative for a dead key).
    virtual int to_unicode(std::uint32_t virtual_key, std::uint32_t scan_code, const KeyState& state,
                           char16_t* buffer, int size, std::uint32_t flags) = 0;
    // MapVirtualKeyW(key, MAPVK_VK_TO_CHAR).
    virtual std::uint32_t virtual_key_to_char(std::uint32_t virtual_key) = 0;
    // MapVirtualKeyW(key, MAPVK_VK_TO_VSC); 0 when the key has none.
    virtual std::uint32_t virtual_key_to_scan_code(std::uint32_t virtual_key) = 0;
};

// The character a key types without modifiers (letters lower-case), when it types one.
std::optional<std::string> key_char_for_virtual_key(KeyboardSystem& keyboard, std::uint32_t virtual_key);
// The text a key types with Shift, without disturbing a dead key in progress.
std::optional<std::string> key_to_text(KeyboardSystem& keyboard, std::uint32_t virtual_key,
                                       std::uint32_t scan_code);

struct BuiltKeyStroke {
    Keystroke keystroke;
    bool text_from_modifiers = false;
    friend bool operator==(const BuiltKeyStroke&, const BuiltKeyStroke&) = default;
};

// None when the key has no name.
std::optional<BuiltKeyStroke> build_key_stroke(KeyboardSystem& keyboard, std::uint32_t virtual_key,
                                               std::int64_t lparam, Modifiers modifiers);

// What a key message stands for, once the last reported modifiers are known.
struct KeyClassification {
    struct Nothing {};
    struct BuildStroke {};
    std::variant<Nothing, ModifiersChangedEvent, BuildStroke> result;
};

// The per-window memory of the modifier and Caps Lock states last reported.
class ModifierTracker {
  public:
    // What the key stands for against the states last reported; a change is remembered
    // only once it is reported.
    KeyClassification classify(std::uint32_t virtual_key, Modifiers modifiers, Capslock capslock) const;
    // The change that classify gave for this key reached the framework. One that found no
    // input callback (before one is installed, or while it runs) was reported to nobody,
    // and the next key of its kind reports the state again.
    void reported(std::uint32_t virtual_key, const ModifiersChangedEvent& change);
    // Activation forgets both, so the next change is reported whatever it is.
    void reset();

  private:
    std::optional<Modifiers> last_modifiers_;
    std::optional<Capslock> last_capslock_;
};

// WM_CHAR units into text; a high surrogate waits for its low half.
class CharacterAssembler {
  public:
    // None for default processing; otherwise the text to insert.
    std::optional<std::string> feed(char16_t unit);

  private:
    std::optional<char16_t> pending_high_;
};

inline constexpr std::string_view events_log_target = "vela_windows::events";

}  // namespace vela
