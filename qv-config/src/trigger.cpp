// Shortcut texts in both forms: modifier words and key names matched in any case against
// tables of aliases, "F1" to "F35", and "++" for the plus key; a trigger printed with the super
// key named Super or Win; texts quoted for messages, with what shows nothing of its own
// (controls, format characters, private use) written as \u{...} escapes.

#include "qv-config/trigger.h"

#include "escape.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <array>
#include <charconv>
#include <utility>

namespace qv::config {

namespace {

char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Alias {
    std::string_view alias;
    std::string_view name;
};

constexpr std::array<Alias, 50> key_aliases{{
    {"space", "space"},
    {"return", "Return"},
    {"enter", "Return"},
    {"esc", "Escape"},
    {"escape", "Escape"},
    {"tab", "Tab"},
    {"backspace", "BackSpace"},
    {"delete", "Delete"},
    {"del", "Delete"},
    {"insert", "Insert"},
    {"ins", "Insert"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page_Up"},
    {"pgup", "Page_Up"},
    {"prior", "Page_Up"},
    {"page_up", "Page_Up"},
    {"pagedown", "Page_Down"},
    {"pgdn", "Page_Down"},
    {"next", "Page_Down"},
    {"page_down", "Page_Down"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"print", "Print"},
    {"menu", "Menu"},
    {"grave", "grave"},
    {"`", "grave"},
    {"minus", "minus"},
    {"-", "minus"},
    {"equal", "equal"},
    {"=", "equal"},
    {"plus", "plus"},
    {"comma", "comma"},
    {",", "comma"},
    {"period", "period"},
    {".", "period"},
    {"slash", "slash"},
    {"/", "slash"},
    {"backslash", "backslash"},
    {"\\", "backslash"},
    {"semicolon", "semicolon"},
    {";", "semicolon"},
    {"apostrophe", "apostrophe"},
    {"'", "apostrophe"},
    {"bracketleft", "bracketleft"},
    {"[", "bracketleft"},
    {"bracketright", "bracketright"},
    {"]", "bracketright"},
}};

struct ModifierWord {
    std::string_view word;
    std::uint8_t flag;
};

constexpr std::array<ModifierWord, 17> modifier_words{{
    {"ctrl", modifier::ctrl},
    {"control", modifier::ctrl},
    {"ctl", modifier::ctrl},
    {"primary", modifier::ctrl},
    {"alt", modifier::alt},
    {"opt", modifier::alt},
    {"option", modifier::alt},
    {"mod1", modifier::alt},
    {"shift", modifier::shift},
    {"super", modifier::super},
    {"win", modifier::super},
    {"windows", modifier::super},
    {"cmd", modifier::super},
    {"command", modifier::super},
    {"logo", modifier::super},
    {"meta", modifier::super},
    {"mod4", modifier::super},
}};

// "f1" to "f35" (lowercased), with the number read as an unsigned 8-bit decimal that may
// carry one leading "+".
std::optional<unsigned> function_key_number(std::string_view lower) {
    if (lower.size() < 2 || lower[0] != 'f') return std::nullopt;
    std::string_view digits = lower.substr(1);
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint8_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > 35) return std::nullopt;
    return value;
}

std::unexpected<TriggerError> error(TriggerError::Kind kind, std::string_view text) {
    return std::unexpected(TriggerError{kind, std::string(text)});
}

std::expected<Trigger, TriggerError> parse_angle(std::string_view whole) {
    std::uint8_t flags = 0;
    std::string_view rest = whole;
    for (;;) {
        if (rest.empty()) return error(TriggerError::Kind::NoKey, whole);
        if (rest.front() != '<') return build_trigger(flags, rest);
        std::size_t close = rest.find('>', 1);
        if (close == std::string_view::npos) return error(TriggerError::Kind::NoKey, whole);
        std::string_view word = rest.substr(1, close - 1);
        auto flag = parse_modifier(word);
        if (!flag) return error(TriggerError::Kind::UnknownModifier, word);
        flags |= *flag;
        rest.remove_prefix(close + 1);
    }
}

}  // namespace

std::optional<std::uint8_t> parse_modifier(std::string_view word) {
    std::string lower = qv::base::ascii_lowercase(word);
    for (const auto& m : modifier_words) {
        if (m.word == lower) return m.flag;
    }
    return std::nullopt;
}

std::expected<Trigger, TriggerError> build_trigger(std::uint8_t modifiers, std::string_view key) {
    std::string lower = qv::base::ascii_lowercase(key);
    for (const auto& a : key_aliases) {
        if (a.alias == lower) return Trigger{std::string(a.name), modifiers};
    }
    if (auto n = function_key_number(lower)) return Trigger{"F" + std::to_string(*n), modifiers};
    if (key.size() == 1) {
        char c = key[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) return Trigger{std::string(1, c), modifiers};
        if (c >= 'A' && c <= 'Z') return Trigger{std::string(1, static_cast<char>(c - 'A' + 'a')), modifiers};
    }
    return error(TriggerError::Kind::UnknownKey, key);
}

std::expected<Trigger, TriggerError> parse_trigger(std::string_view text) {
    std::string_view whole = base::trim_white_space(text);
    if (whole.empty()) return error(TriggerError::Kind::Empty, "");
    if (whole.front() == '<') return parse_angle(whole);

    std::string_view mods;
    std::string_view key;
    if (whole.size() > 1 && whole.ends_with("++")) {
        // The plus sign as the key: "Ctrl++" or "Ctrl+Shift++".
        key = "plus";
        mods = whole.substr(0, whole.size() - 1);
        while (!mods.empty() && mods.back() == '+')
            mods.remove_suffix(1);
    } else if (std::size_t plus = whole.rfind('+'); plus != std::string_view::npos) {
        key = base::trim_white_space(whole.substr(plus + 1));
        mods = whole.substr(0, plus);
    } else {
        key = whole;
    }

    std::uint8_t flags = 0;
    while (!mods.empty()) {
        std::size_t plus = mods.find('+');
        std::string_view piece = base::trim_white_space(mods.substr(0, plus));
        mods = plus == std::string_view::npos ? std::string_view() : mods.substr(plus + 1);
        if (piece.empty()) continue;
        auto flag = parse_modifier(piece);
        if (!flag) return error(TriggerError::Kind::UnknownModifier, piece);
        flags |= *flag;
    }
    if (key.empty()) return error(TriggerError::Kind::NoKey, whole);
    return build_trigger(flags, key);
}

std::string format_trigger(const Trigger& trigger, std::string_view super_name) {
    std::string out;
    const std::pair<std::uint8_t, std::string_view> names[] = {{modifier::ctrl, "Ctrl"},
                                                               {modifier::alt, "Alt"},
                                                               {modifier::shift, "Shift"},
                                                               {modifier::super, super_name}};
    for (const auto& [flag, name] : names) {
        if (trigger.modifiers & flag) {
            out += name;
            out += '+';
        }
    }
    if (trigger.key.size() == 1) {
        out += ascii_upper(trigger.key[0]);
    } else if (!trigger.key.empty()) {
        out += ascii_upper(trigger.key[0]);
        out.append(trigger.key, 1);
    }
    return out;
}

std::string format_trigger_canonical(const Trigger& trigger) {
    return format_trigger(trigger, "Super");
}

std::string format_trigger_for_windows(const Trigger& trigger) {
    return format_trigger(trigger, "Win");
}

std::string fmt_trigger(const Trigger& trigger) {
    return format_trigger_canonical(trigger);
}

std::string Trigger::to_string() const {
    return fmt_trigger(*this);
}

std::string fmt_trigger_error(const TriggerError& e) {
    switch (e.kind) {
        case TriggerError::Kind::Empty:
            return "empty shortcut";
        case TriggerError::Kind::NoKey:
            return "no key in shortcut " + quote_text(e.text);
        case TriggerError::Kind::UnknownModifier:
            return "unknown modifier " + quote_text(e.text);
        case TriggerError::Kind::UnknownKey:
            return "unknown key " + quote_text(e.text);
    }
    return {};
}

std::string TriggerError::to_string() const {
    return fmt_trigger_error(*this);
}

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

// What shows nothing of its own in a message: control characters, the format characters
// (the bidirectional ones among them would reorder the text around them), the line and
// paragraph separators, and the private-use planes.
constexpr Range silent[] = {
    {0x00, 0x1F},       {0x7F, 0x9F},       {0xAD, 0xAD},       {0x600, 0x605},     {0x61C, 0x61C},
    {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},     {0x8E2, 0x8E2},     {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},   {0xE000, 0xF8FF},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD}, {0x13430, 0x1343F},
    {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F}, {0xF0000, 0x10FFFF},
};

bool prints(char32_t c) {
    for (const Range& r : silent) {
        if (c >= r.first && c <= r.last) return false;
    }
    return true;
}

}  // namespace

bool prints_as_written(std::string_view text) {
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(text, c);
        if (n == 0 || !prints(c)) return false;
        text.remove_prefix(n);
    }
    return true;
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(text, c);
        bool valid = n != 0;
        if (!valid) {
            // Not reachable for the program's own UTF-8 texts; show the byte.
            c = static_cast<unsigned char>(text.front());
            n = 1;
        }
        if (const char* e = detail::common_escape(c)) {
            out += e;
        } else if (c == 0) {
            out += "\\0";
        } else if (valid && prints(c)) {
            out.append(text.substr(0, n));
        } else {
            char buf[16];
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, static_cast<std::uint32_t>(c), 16);
            (void)ec;
            out += "\\u{";
            out.append(buf, end);
            out += '}';
        }
        text.remove_prefix(n);
    }
    out += '"';
    return out;
}

}  // namespace qv::config
