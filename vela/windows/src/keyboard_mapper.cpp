// The keyboard mapper: a binding's keystroke rewritten for the key of the active layout.

#include "vela/windows/keyboard_mapper.h"

#include "vela/log.h"

#include <array>

namespace vela {

namespace {

// Rewrites a binding's keystroke for the active layout. The constructor asks the layout what each
// listed key types alone and with Shift, and fills one table from character to key and two from
// key to character. map_keystroke finds the key, by US position or by character, then reads the
// other tables to get the character to match and the one to display. The tables describe the
// layout as it was at construction.
constexpr std::array<std::uint16_t, 24> layout_keys = {192, 189, 187, 219, 220, 221, 186, 222,
                                                       188, 190, 191, 226, 223, 193, 48,  49,
                                                       50,  51,  52,  53,  54,  55,  56,  57};

// Where the US layout types each character: (virtual key, needs Shift).
std::optional<std::pair<std::uint16_t, bool>> us_key(std::string_view key) {
    static constexpr struct {
        char plain, shifted;
        std::uint16_t vk;
    } table[] = {{'`', '~', 192},  {'1', '!', 49},  {'2', '@', 50},   {'3', '#', 51},  {'4', '$', 52},
                 {'5', '%', 53},   {'6', '^', 54},  {'7', '&', 55},   {'8', '*', 56},  {'9', '(', 57},
                 {'0', ')', 48},   {'-', '_', 189}, {'=', '+', 187},  {'[', '{', 219}, {']', '}', 221},
                 {'\\', '|', 220}, {';', ':', 186}, {'\'', '"', 222}, {',', '<', 188}, {'.', '>', 190},
                 {'/', '?', 191}};
    // Named keys such as "enter" are longer than one character and have no entry.
    if (key.size() != 1) return std::nullopt;
    for (const auto& entry : table) {
        // "1" gives {49, false} and "!" gives {49, true}.
        if (key[0] == entry.plain) return std::pair{entry.vk, false};
        if (key[0] == entry.shifted) return std::pair{entry.vk, true};
    }
    return std::nullopt;
}

std::string debug_text(const Keystroke& k) {
    auto flag = [](bool b) { return b ? "true" : "false"; };
    return std::string("Keystroke { modifiers: Modifiers { control: ") + flag(k.modifiers.control) +
           ", alt: " + flag(k.modifiers.alt) + ", shift: " + flag(k.modifiers.shift) +
           ", platform: " + flag(k.modifiers.platform) + ", function: " + flag(k.modifiers.function) +
           " }, key: \"" + k.key +
           "\", key_char: " + (k.key_char ? "Some(\"" + *k.key_char + "\")" : "None") + " }";
}

KeybindingKeystroke as_itself(Keystroke keystroke) {
    KeybindingKeystroke out;
    // The copies for display must be taken before the keystroke is moved from.
    out.display_key = keystroke.key;
    out.display_modifiers = keystroke.modifiers;
    out.keystroke = std::move(keystroke);
    return out;
}

}  // namespace

WindowsKeyboardMapper::WindowsKeyboardMapper(KeyboardSystem& keyboard) {
    for (std::uint16_t vk : layout_keys) {
        if (auto c = key_char_for_virtual_key(keyboard, vk)) {
            // If two keys type the same character, the later one in layout_keys wins. The digit
            // keys stand last and so take precedence over punctuation keys.
            characters_[*c] = {vk, false};
            unshifted_[vk] = *c;
        }
        std::uint32_t scan_code = keyboard.virtual_key_to_scan_code(vk);
        // Without a scan code the shifted character cannot be asked for, so the key keeps its
        // plain entry alone.
        if (scan_code == 0) continue;
        if (auto s = key_to_text(keyboard, vk, scan_code)) {
            characters_[*s] = {vk, true};
            shifted_[vk] = *s;
        }
    }
}

KeybindingKeystroke WindowsKeyboardMapper::map_keystroke(Keystroke keystroke, bool use_key_equivalents) {
    std::optional<std::pair<std::uint16_t, bool>> found;
    // Key equivalents keep the physical position: "[" means key 219 whatever that key types now,
    // so on a German layout it becomes "ß". Otherwise the character itself is looked up in the
    // active layout.
    if (use_key_equivalents) {
        found = us_key(keystroke.key);
    } else if (auto it = characters_.find(keystroke.key); it != characters_.end()) {
        found = it->second;
    }
    // Keys outside the tables, such as "enter", pass through with their modifiers untouched.
    if (!found) return as_itself(std::move(keystroke));
    auto [vk, needs_shift] = *found;
    if (needs_shift && keystroke.modifiers.shift)
        VELA_LOG_WARN(keyboard_log_target, "Keystroke '" + keystroke.key +
                                               "' has both shift and a shifted key, this is likely a bug");
    bool display_shift = needs_shift || keystroke.modifiers.shift;
    // From here Shift lives in display_shift. The matched key is the shifted character itself, so
    // its modifiers must not ask for Shift again.
    keystroke.modifiers.shift = false;
    auto unshifted = unshifted_.find(vk);
    if (unshifted == unshifted_.end()) {
        VELA_LOG_ERROR(keyboard_log_target,
                       "Failed to map key equivalent '" + debug_text(keystroke) + "' to a valid key");
        return as_itself(std::move(keystroke));
    }
    std::string new_key = unshifted->second;
    if (display_shift) {
        auto shifted = shifted_.find(vk);
        if (shifted == shifted_.end()) {
            VELA_LOG_ERROR(keyboard_log_target, "Failed to map keystroke " + debug_text(keystroke) +
                                                    " with virtual key '" + std::to_string(vk) +
                                                    "' to a shifted key");
            return as_itself(std::move(keystroke));
        }
        new_key = shifted->second;
    }
    KeybindingKeystroke out;
    // Display uses the plain character plus Shift, matching uses the shifted one. On a US layout
    // "!" is shown as Shift and "1" but matched as "!" without Shift.
    out.display_key = unshifted->second;
    out.display_modifiers = keystroke.modifiers;
    out.display_modifiers.shift = display_shift;
    keystroke.key = std::move(new_key);
    out.keystroke = std::move(keystroke);
    return out;
}

}  // namespace vela
