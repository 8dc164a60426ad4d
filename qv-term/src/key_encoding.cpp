// Key encoding: the fixed xterm sequences (cursor keys, Home, End, F1 to F20, editing
// keys) with their modifier parameter, then Tab, Enter, Space, Escape and Backspace,
// whose form depends on the kitty flags, then keys named by one character: CSI u, a
// control byte for Ctrl, or ESC before the text for Alt.

#include "qv-term/key_encoding.h"

#include "qv-base/utf.h"
#include "qv-term/vt/terminal.h"

#include <array>
#include <string>
#include <utility>

namespace qv::term {

namespace {

constexpr char esc = '\x1b';

std::string csi_with_modifier(std::string_view number, int m, char final) {
    std::string out{esc, '['};
    out += number;
    out += ';';
    out += std::to_string(m);
    out += final;
    return out;
}

// Arrows, Home, End and F1 to F4: ESC [ or ESC O plus a letter when plain, ESC [ 1 ; m
// letter with modifiers.
std::optional<std::string> letter_key(std::string_view key, int m, bool app_cursor) {
    struct Entry {
        std::string_view name;
        char final;
        bool ss3_always;  // F1 to F4 use ESC O whatever the cursor mode
    };
    static constexpr std::array<Entry, 10> table{{
        {"up", 'A', false},
        {"down", 'B', false},
        {"right", 'C', false},
        {"left", 'D', false},
        {"home", 'H', false},
        {"end", 'F', false},
        {"f1", 'P', true},
        {"f2", 'Q', true},
        {"f3", 'R', true},
        {"f4", 'S', true},
    }};
    for (const Entry& e : table) {
        if (e.name != key) continue;
        if (m > 1) return csi_with_modifier("1", m, e.final);
        bool ss3 = e.ss3_always || app_cursor;
        return std::string{esc, ss3 ? 'O' : '[', e.final};
    }
    return std::nullopt;
}

// Insert, Delete, PageUp, PageDown and F5 to F20: ESC [ n ~ or ESC [ n ; m ~.
std::optional<std::string> tilde_key(std::string_view key, int m) {
    static constexpr std::array<std::pair<std::string_view, int>, 20> table{{
        {"insert", 2}, {"delete", 3}, {"pageup", 5}, {"pagedown", 6}, {"f5", 15},  {"f6", 17},  {"f7", 18},
        {"f8", 19},    {"f9", 20},    {"f10", 21},   {"f11", 23},     {"f12", 24}, {"f13", 25}, {"f14", 26},
        {"f15", 28},   {"f16", 29},   {"f17", 31},   {"f18", 32},     {"f19", 33}, {"f20", 34},
    }};
    for (const auto& [name, n] : table) {
        if (name != key) continue;
        std::string number = std::to_string(n);
        if (m > 1) return csi_with_modifier(number, m, '~');
        return std::string{esc, '['} + number + '~';
    }
    return std::nullopt;
}

std::optional<char> control_byte(char32_t c) {
    if (c >= U'a' && c <= U'z') return static_cast<char>(c - U'a' + 1);
    switch (c) {
        case U'2':
        case U'@':
        case U'`':
            return '\x00';
        case U'3':
        case U'[':
            return '\x1b';
        case U'4':
        case U'\\':
            return '\x1c';
        case U'5':
        case U']':
            return '\x1d';
        case U'6':
        case U'^':
        case U'~':
            return '\x1e';
        case U'7':
        case U'-':
        case U'/':
        case U'_':
            return '\x1f';
        case U'8':
        case U'?':
            return '\x7f';
        default:
            return std::nullopt;
    }
}

bool printable_text(std::string_view text) {
    if (text.empty()) return false;
    std::size_t at = 0;
    while (at < text.size()) {
        char32_t cp = 0;
        std::size_t n = qv::base::decode_utf8(text.substr(at), cp);
        if (n == 0) return false;
        if (cp < 32 || (cp >= 127 && cp <= 159)) return false;
        at += n;
    }
    return true;
}

}  // namespace

int key_modifier_parameter(bool shift, bool alt, bool ctrl, bool win) {
    return 1 + (shift ? 1 : 0) + (alt ? 2 : 0) + (ctrl ? 4 : 0) + (win ? 8 : 0);
}

std::string with_escape_prefix(bool alt, std::string bytes) {
    if (alt) bytes.insert(bytes.begin(), esc);
    return bytes;
}

std::string encode_csi_u(std::uint32_t code, bool shift, bool alt, bool ctrl, bool win,
                         std::optional<std::string_view> text) {
    int m = key_modifier_parameter(shift, alt, ctrl, win);
    std::string out{esc, '['};
    out += std::to_string(code);
    if (text && printable_text(*text)) {
        out += ';';
        out += std::to_string(m);
        out += ';';
        std::size_t at = 0;
        bool first = true;
        while (at < text->size()) {
            char32_t cp = 0;
            at += qv::base::decode_utf8(text->substr(at), cp);
            if (!first) out += ':';
            out += std::to_string(static_cast<std::uint32_t>(cp));
            first = false;
        }
    } else if (m > 1) {
        out += ';';
        out += std::to_string(m);
    }
    out += 'u';
    return out;
}

std::optional<std::string> encode_key(const KeyInput& k, std::uint32_t modes) {
    const int m = key_modifier_parameter(k.shift, k.alt, k.ctrl, k.win);
    const bool app_cursor = (modes & mode::app_cursor) != 0;
    const bool flag8 = (modes & mode::report_all_keys_as_esc) != 0;
    const bool kitty = flag8 || (modes & mode::disambiguate_esc_codes) != 0;
    auto csi_u = [&](std::uint32_t code, bool with_text) {
        std::optional<std::string_view> text;
        if (with_text && k.key_char) text = *k.key_char;
        return encode_csi_u(code, k.shift, k.alt, k.ctrl, k.win, text);
    };

    // Named keys with fixed sequences; Alt counts only in m.
    if (auto s = letter_key(k.key, m, app_cursor)) return s;
    if (auto s = tilde_key(k.key, m)) return s;

    // The named keys that depend on the kitty flags.
    if (k.key == "tab") {
        if (kitty && (k.ctrl || k.alt || k.win || flag8)) return csi_u(9, false);
        return with_escape_prefix(k.alt, k.shift ? std::string{esc, '[', 'Z'} : std::string{'\t'});
    }
    if (k.key == "enter") {
        if (kitty && (k.shift || k.alt || k.ctrl || k.win || flag8)) return csi_u(13, false);
        return with_escape_prefix(k.alt, "\r");
    }
    if (k.key == "space") {
        if (kitty && (k.ctrl || k.win || flag8)) return csi_u(32, true);
        return with_escape_prefix(k.alt, k.ctrl ? std::string(1, '\0') : std::string(" "));
    }
    if (k.key == "escape") {
        if (kitty) return csi_u(27, false);
        return with_escape_prefix(k.alt, std::string{esc});
    }
    if (k.key == "backspace") {
        if (kitty && (k.ctrl || k.win || flag8)) return csi_u(127, false);
        return with_escape_prefix(k.alt, k.ctrl ? "\x08" : "\x7f");
    }

    // Every other key must be named by exactly one character.
    char32_t c = 0;
    if (k.key.empty() || qv::base::decode_utf8(k.key, c) != k.key.size()) return std::nullopt;
    if (c >= U'A' && c <= U'Z') c = c - U'A' + U'a';

    if (flag8) return csi_u(c, true);
    if (kitty && (k.alt || k.ctrl || k.win)) return csi_u(c, false);
    if (k.ctrl) {
        auto byte = control_byte(c);
        if (!byte) return std::nullopt;
        return with_escape_prefix(k.alt, std::string(1, *byte));
    }
    if (k.alt) return with_escape_prefix(true, k.key_char ? *k.key_char : k.key);
    return std::nullopt;
}

}  // namespace qv::term
