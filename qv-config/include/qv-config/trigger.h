#pragma once
// The grammar of shortcut texts: "Ctrl+Shift+Space", or the older "<Control><Shift>space".
// A parsed Trigger holds one canonical key name, so texts that mean the same shortcut
// give equal triggers, and a printed trigger parses back to itself.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace qv::config {

namespace modifier {
inline constexpr std::uint8_t ctrl = 1;
inline constexpr std::uint8_t alt = 2;
inline constexpr std::uint8_t shift = 4;
inline constexpr std::uint8_t super = 8;  // the Windows key
}  // namespace modifier

struct Trigger {
    // One of the named keys ("space", "Return", "Page_Up", ...), "F1" to "F35", a
    // lowercase letter or a digit. The hotkey registration recognises these exact letters.
    std::string key;
    std::uint8_t modifiers = 0;  // modifier:: flags

    // The canonical print, for messages.
    std::string to_string() const;

    friend bool operator==(const Trigger&, const Trigger&) = default;
};

struct TriggerError {
    enum class Kind : std::uint8_t { Empty, NoKey, UnknownModifier, UnknownKey };
    Kind kind = Kind::Empty;
    // What the text was: nothing for Empty, the trimmed text for NoKey, the modifier
    // word or the key text as written for the other two.
    std::string text;

    // fmt_trigger_error's message.
    std::string to_string() const;

    friend bool operator==(const TriggerError&, const TriggerError&) = default;
};

std::expected<Trigger, TriggerError> parse_trigger(std::string_view text);

// One modifier word (compared after ASCII lowercasing), or none.
std::optional<std::uint8_t> parse_modifier(std::string_view word);

// Resolves the key text to its canonical name; the only error is UnknownKey.
std::expected<Trigger, TriggerError> build_trigger(std::uint8_t modifiers, std::string_view key);

// Modifiers in the order Ctrl, Alt, Shift, Super, each followed by "+", then the key
// with its first letter in upper case.
std::string format_trigger(const Trigger& trigger, std::string_view super_name);
// The form stored in the settings file and used in warnings ("Ctrl+Super+Escape").
std::string format_trigger_canonical(const Trigger& trigger);
// The form in the shortcut status and the hotkey messages ("Ctrl+Win+Escape").
std::string format_trigger_for_windows(const Trigger& trigger);
std::string fmt_trigger(const Trigger& trigger);
std::string fmt_trigger_error(const TriggerError& error);

// A text as messages quote it: in double quotes, with \" \\ \t \r \n \0 escaped, other
// characters that show nothing of their own written as \u{hex} and bytes that are not
// UTF-8 as \xhh (qv-base's escape_controls).
std::string quote_text(std::string_view text);
// Whether a text is valid UTF-8 of characters that all print, so that it can stand in a
// message of one line as it is.
bool prints_as_written(std::string_view text);

}  // namespace qv::config
