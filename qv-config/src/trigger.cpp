// Shortcut texts in both forms: modifier words and key names matched in any case against
// tables of aliases, "F1" to "F35", and "++" for the plus key; a trigger printed with the super
// key named Super or Win; texts quoted for messages, with what shows nothing of its own
// (controls, format characters, private use) and bytes that are not UTF-8 written as
// escapes.

#include "qv-config/trigger.h"

#include "qv-base/control_escape.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <array>
#include <charconv>
#include <utility>

namespace qv::config {

namespace {

// Turns shortcut text into a Trigger, a key name with a set of modifier bits, and prints it back.
// parse_trigger trims the text, then either hands the angle-bracket form to parse_angle or splits
// the text at plus signs itself. Both routes look words up with parse_modifier, join the bits and
// end in build_trigger, which settles the key's one stored spelling. A failure comes back as a
// TriggerError holding the offending text, which fmt_trigger_error quotes into a message. The
// tables are constant and nothing else is shared, so calls may come in any order.
char ascii_upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

struct Alias {
    std::string_view alias;
    std::string_view name;
};

// Aliases must be lowercase, since build_trigger compares them with the lowercased key. Keep the
// array size equal to the number of rows: a larger size compiles, but leaves rows with an empty
// alias that would match an empty key.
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

// Words are lowercase for the same reason as the key aliases. A size above the number of rows
// would add an empty word with no flag, and "<>" would then pass as a modifier.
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
    // A lone "f" is left to build_trigger as the letter key. The length check also makes
    // digits.front() valid below.
    if (lower.size() < 2 || lower[0] != 'f') return std::nullopt;
    std::string_view digits = lower.substr(1);
    // from_chars takes no plus sign, so one is removed here; a second one makes the parse fail.
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) return std::nullopt;
    std::uint8_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // "f256" overflows the 8 bits and "f5x" stops before the end, so both are refused. "f05" reads
    // as 5.
    if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    if (value < 1 || value > 35) return std::nullopt;
    return value;
}

// Copies the text, so the error stays valid after the views it was cut from are gone.
std::unexpected<TriggerError> error(TriggerError::Kind kind, std::string_view text) {
    return std::unexpected(TriggerError{kind, std::string(text)});
}

// Takes "<word>" groups off the front until the rest no longer starts with "<"; that rest is the
// key. "<Ctrl><Shift>a" leaves "a" with both flags set.
std::expected<Trigger, TriggerError> parse_angle(std::string_view whole) {
    std::uint8_t flags = 0;
    std::string_view rest = whole;
    for (;;) {
        // Modifiers alone, such as "<Ctrl>", end here, and the error names the whole text.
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

// Tries the aliases, then function keys, then single letters and digits, so that different
// spellings give equal triggers: "PgUp" becomes "Page_Up" and "A" becomes "a". The modifiers are
// stored as given, and zero is accepted.
std::expected<Trigger, TriggerError> build_trigger(std::uint8_t modifiers, std::string_view key) {
    std::string lower = qv::base::ascii_lowercase(key);
    for (const auto& a : key_aliases) {
        if (a.alias == lower) return Trigger{std::string(a.name), modifiers};
    }
    // The name is rebuilt from the number, so "f05" is stored as "F5".
    if (auto n = function_key_number(lower)) return Trigger{"F" + std::to_string(*n), modifiers};
    if (key.size() == 1) {
        char c = key[0];
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')) return Trigger{std::string(1, c), modifiers};
        // A capital letter does not imply Shift: "A" gives key "a" with the flags unchanged.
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
        // "Ctrl++" loses one plus here and the other in the loop, leaving "Ctrl". A bare "++"
        // leaves no modifiers and is the plus key alone.
        mods = whole.substr(0, whole.size() - 1);
        while (!mods.empty() && mods.back() == '+')
            mods.remove_suffix(1);
    } else if (std::size_t plus = whole.rfind('+'); plus != std::string_view::npos) {
        // The last plus separates the key, so "Ctrl + C" gives "C" after trimming. "Ctrl+" leaves
        // the key empty, which is reported further down.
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
        // Empty pieces between plus signs are skipped, so "Ctrl++C" reads like "Ctrl+C".
        if (piece.empty()) continue;
        auto flag = parse_modifier(piece);
        if (!flag) return error(TriggerError::Kind::UnknownModifier, piece);
        flags |= *flag;
    }
    // Checked after the modifiers, so "foo+" is reported as an unknown modifier and not as a
    // missing key.
    if (key.empty()) return error(TriggerError::Kind::NoKey, whole);
    return build_trigger(flags, key);
}

std::string format_trigger(const Trigger& trigger, std::string_view super_name) {
    std::string out;
    // This order fixes the output whatever order was typed: "shift+ctrl+a" prints as
    // "Ctrl+Shift+A".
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
        // Only the first letter changes: "space" prints as "Space" and "Page_Up" stays. Parsing
        // ignores case, so the printed name reads back as the same key.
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
    // Reached only by a kind without a case above, which gives an empty message.
    return {};
}

std::string TriggerError::to_string() const {
    return fmt_trigger_error(*this);
}

// A message quotes a shortcut's text with every character that shows nothing of its own
// escaped: a key name that looks like another must not read as it.
constexpr base::EscapeStyle quoted_text_style{.quotes = true, .invisible = true};

bool prints_as_written(std::string_view text) {
    // Text that comes through escaping unchanged had nothing to escape.
    return base::escape_controls(text, {.invisible = true}) == text;
}

std::string quote_text(std::string_view text) {
    std::string out = "\"";
    // Only the text goes through the escaping; the enclosing quotes are added around it and stay
    // plain.
    base::append_escaped(out, text, quoted_text_style);
    out += '"';
    return out;
}

}  // namespace qv::config
