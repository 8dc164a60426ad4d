// Key messages turned into the framework's key events: modifier changes, key strokes and
// characters.

#include "vela/windows/key_input.h"

#include "vela/log.h"
#include "vela/windows/wide_text.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace vela {

namespace {

// Turns virtual keys, scan codes and UTF-16 units into modifier changes, key strokes and text.
// ModifierTracker::classify decides whether a key message is a change to report, nothing, or a
// stroke to build. It records nothing itself: a change must be passed to reported before repeats
// of it are suppressed. build_key_stroke works out the typed text and the key's name separately,
// because the two can differ. CharacterAssembler joins surrogate halves that arrive one at a time.
constexpr std::uint32_t vk_shift = 0x10, vk_control = 0x11, vk_menu = 0x12, vk_capital = 0x14;
constexpr std::uint32_t vk_lwin = 0x5B, vk_rwin = 0x5C, vk_lcontrol = 0xA2, vk_rcontrol = 0xA3,
                        vk_lmenu = 0xA4, vk_rmenu = 0xA5, vk_packet = 0xE7;

bool is_surrogate(char16_t u) {
    return u >= 0xD800 && u <= 0xDFFF;
}
bool is_control(char32_t c) {
    return c <= 0x1F || (c >= 0x7F && c <= 0x9F);
}

// The first character of valid UTF-16, or none.
std::optional<char32_t> first_char_if_valid(std::u16string_view units) {
    // The whole text is checked although just the first character is returned: an unpaired
    // surrogate at any position gives none.
    for (std::size_t i = 0; i < units.size(); ++i) {
        char16_t u = units[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= units.size() || units[i + 1] < 0xDC00 || units[i + 1] > 0xDFFF) return std::nullopt;
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        }
    }
    if (units.empty()) return std::nullopt;
    // The loop has shown that a low surrogate follows, so units[1] exists. D83D DE00 gives 0x10000
    // + 0xF400 + 0x200 = 0x1F600.
    if (units[0] >= 0xD800 && units[0] <= 0xDBFF)
        return 0x10000 + ((char32_t(units[0]) - 0xD800) << 10) + (char32_t(units[1]) - 0xDC00);
    return units[0];
}

std::optional<std::string> key_name(std::uint32_t vk) {
    switch (vk) {
        case 0x08:
            return "backspace";
        case 0x09:
            return "tab";
        case 0x0D:
            return "enter";
        case 0x1B:
            return "escape";
        case 0x20:
            return "space";
        case 0x21:
            return "pageup";
        case 0x22:
            return "pagedown";
        case 0x23:
            return "end";
        case 0x24:
            return "home";
        case 0x25:
            return "left";
        case 0x26:
            return "up";
        case 0x27:
            return "right";
        case 0x28:
            return "down";
        case 0x2D:
            return "insert";
        case 0x2E:
            return "delete";
        case 0x5D:
            return "menu";
        case 0xA6:
            return "back";
        case 0xA7:
            return "forward";
        default:
            break;
    }
    // 0x70 gives "f1" and 0x87 gives "f24".
    if (vk >= 0x70 && vk <= 0x87) return "f" + std::to_string(vk - 0x70 + 1);
    return std::nullopt;
}

// Digit and punctuation keys, whose shifted character varies with the layout. Letters are left
// out, so Shift+A keeps the name "a" and its shift modifier.
bool is_layout_dependent(std::uint32_t vk) {
    return (vk >= 0x30 && vk <= 0x39) || (vk >= 0xBA && vk <= 0xC1) || (vk >= 0xDB && vk <= 0xDF) ||
           vk == 0xE2;
}

bool is_modifier_key(std::uint32_t vk) {
    return (vk >= vk_shift && vk <= vk_menu) || vk == vk_lwin || vk == vk_rwin || vk == vk_lmenu ||
           vk == vk_rmenu;
}

}  // namespace

std::optional<std::string> key_char_for_virtual_key(KeyboardSystem& keyboard, std::uint32_t virtual_key) {
    std::uint32_t mapped = keyboard.virtual_key_to_char(virtual_key);
    if (mapped == 0) return std::nullopt;
    auto unit = char16_t(mapped & 0xFFFF);
    if (is_surrogate(unit)) return std::nullopt;
    // Letters are named in lower case; whether Shift is held is told by the modifiers, not the
    // name.
    if (unit >= u'A' && unit <= u'Z') unit = char16_t(unit - u'A' + u'a');
    return utf16_to_utf8(std::u16string_view(&unit, 1));
}

std::optional<std::string> key_to_text(KeyboardSystem& keyboard, std::uint32_t virtual_key,
                                       std::uint32_t scan_code) {
    // Shift is the one key down in an otherwise clear state, so the answer does not depend on what
    // the user is holding.
    KeyState state{};
    state[vk_shift] = 0x80;
    char16_t buffer[8]{};
    int n = keyboard.to_unicode(virtual_key, scan_code, state, buffer, 8, 5);
    if (n == 0) return std::nullopt;
    // ToUnicode reports a dead key as a negative count, so the sign is dropped to get the length.
    // The cap of 8 keeps the view inside the buffer.
    std::u16string_view units(buffer, std::size_t(std::min(std::abs(n), 8)));
    if (n > 0 && is_control(units[0])) return std::nullopt;
    return utf16_to_utf8(units);
}

std::optional<BuiltKeyStroke> build_key_stroke(KeyboardSystem& keyboard, std::uint32_t virtual_key,
                                               std::int64_t lparam, Modifiers modifiers) {
    // Bits 16 to 31 hold the scan code in the low byte and key flags above it: 0x011C0001 gives
    // 0x11C.
    auto scan_code = std::uint32_t((std::uint64_t(lparam) >> 16) & 0xFFFF);
    std::optional<std::string> key_char;
    bool text_from_modifiers = false;
    if (auto state = keyboard.keyboard_state()) {
        char16_t buffer[8]{};
        int n = keyboard.to_unicode(virtual_key, scan_code, *state, buffer, 8, 4);
        std::u16string_view units(buffer, std::size_t(std::min(std::abs(n), 8)));
        auto first = first_char_if_valid(units);
        if (n != 0 && first && !is_control(*first)) {
            key_char = utf16_to_utf8(units);
            if (n < 0) {
                // A dead key has produced only an accent waiting for its base letter, and its text
                // is always flagged.
                text_from_modifiers = true;
            } else {
                auto down = [&](std::uint32_t vk) { return ((*state)[vk] & 0x80) != 0; };
                // Finds out whether Control, Alt or a Windows key shaped the text, by translating
                // again with them released and the rest of the state unchanged. On a German layout
                // AltGr+Q gives "@" but plain Q gives "q", so the flag is set. Equal results leave
                // it clear.
                if (down(vk_control) || down(vk_menu) || down(vk_lwin) || down(vk_rwin)) {
                    KeyState plain = *state;
                    for (auto vk : {vk_control, vk_menu, vk_lwin, vk_rwin, vk_lcontrol, vk_rcontrol, vk_lmenu,
                                    vk_rmenu})
                        plain[vk] = 0;
                    char16_t again[8]{};
                    int m = keyboard.to_unicode(virtual_key, scan_code, plain, again, 8, 4);
                    text_from_modifiers = !(
                        m == n && std::u16string_view(again, std::size_t(std::min(std::abs(m), 8))) == units);
                }
            }
        }
    }
    std::string name;
    // Fixed names come first, so keys such as Enter and Space have the same name on every layout
    // and keep their shift modifier.
    if (auto fixed = key_name(virtual_key)) {
        name = std::move(*fixed);
    } else if (modifiers.shift && is_layout_dependent(virtual_key)) {
        auto shifted = key_to_text(keyboard, virtual_key, scan_code & 0xFF);
        // Without a name there is no stroke at all, even if text was found above.
        if (!shifted) return std::nullopt;
        name = std::move(*shifted);
        // The name already includes Shift: on a US layout Shift+1 becomes "!" with no shift
        // modifier. Leaving it set would count Shift twice.
        modifiers.shift = false;
    } else {
        auto plain = key_char_for_virtual_key(keyboard, virtual_key);
        if (!plain) return std::nullopt;
        name = std::move(*plain);
    }
    return BuiltKeyStroke{{modifiers, std::move(name), std::move(key_char)}, text_from_modifiers};
}

KeyClassification ModifierTracker::classify(std::uint32_t virtual_key, Modifiers modifiers,
                                            Capslock capslock) const {
    if (is_modifier_key(virtual_key)) {
        // An empty last value equals nothing, so the first change after a reset is reported even
        // if the modifiers are as before.
        if (last_modifiers_ == modifiers) return {KeyClassification::Nothing{}};
        return {ModifiersChangedEvent{modifiers, capslock}};
    }
    if (virtual_key == vk_capital) {
        if (last_capslock_ == capslock) return {KeyClassification::Nothing{}};
        return {ModifiersChangedEvent{modifiers, capslock}};
    }
    // A packet key carries an injected character rather than a physical key, so no stroke is built
    // for it.
    if (virtual_key == vk_packet) return {KeyClassification::Nothing{}};
    return {KeyClassification::BuildStroke{}};
}

void ModifierTracker::reported(std::uint32_t virtual_key, const ModifiersChangedEvent& change) {
    // Each kind of key updates just its own half. A Caps Lock event also carries modifiers, but
    // storing them here would hide the modifier key's own change.
    if (is_modifier_key(virtual_key)) last_modifiers_ = change.modifiers;
    if (virtual_key == vk_capital) last_capslock_ = change.capslock;
}

void ModifierTracker::reset() {
    last_modifiers_.reset();
    last_capslock_.reset();
}

std::optional<std::string> CharacterAssembler::feed(char16_t unit) {
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        // Nothing can be emitted until the low half arrives. A second high half replaces the
        // first.
        pending_high_ = unit;
        return std::nullopt;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (!pending_high_) {
            VELA_LOG_WARN(events_log_target, "Received low surrogate without a preceding high surrogate: " +
                                                 std::to_string(unsigned(unit)));
            return std::nullopt;
        }
        // The exchange empties the pending half as it is used, so it cannot pair with a later
        // unit.
        char16_t pair[2] = {*std::exchange(pending_high_, std::nullopt), unit};
        return utf16_to_utf8(std::u16string_view(pair, 2));
    }
    // An ordinary unit means the pending high half will get no partner, so it is dropped.
    pending_high_.reset();
    if (is_control(unit)) return std::nullopt;
    return utf16_to_utf8(std::u16string_view(&unit, 1));
}

}  // namespace vela
