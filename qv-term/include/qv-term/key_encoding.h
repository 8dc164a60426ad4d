#pragma once
// What a keystroke sends to the program in a terminal: xterm sequences with modifier
// parameters and application cursor keys, or the CSI u form of the kitty keyboard
// protocol when the program asked for it. Printable text typed without Ctrl, Alt or Win
// does not come here; it arrives as committed text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv::term {

// One keystroke: the framework's lower-case key name ("a", "7", "[", "up", "pagedown",
// "f13", "enter", "escape", ...), the text it produces, and the modifiers held.
struct KeyInput {
    std::string key{};
    std::optional<std::string> key_char{};
    bool shift = false;
    bool alt = false;
    bool ctrl = false;
    bool win = false;
};

// 1 + shift 1 + alt 2 + ctrl 4 + win 8, the parameter of every modified sequence.
int key_modifier_parameter(bool shift, bool alt, bool ctrl, bool win);

// ESC in front of the bytes when alt is held.
std::string with_escape_prefix(bool alt, std::string bytes);

// ESC [ code [; m [; text code points joined by ':']] u. The text is written only when it
// is not empty and holds no control character (below 32 or 127 to 159); m is written
// with a text even when it is 1, without one only above 1.
std::string encode_csi_u(std::uint32_t code, bool shift, bool alt, bool ctrl, bool win,
                         std::optional<std::string_view> text = std::nullopt);

// The bytes of a keystroke under the terminal's mode set (mode:: bits), or none when the
// keystroke has no sequence and should pass on.
std::optional<std::string> encode_key(const KeyInput& key, std::uint32_t modes);

}  // namespace qv::term
