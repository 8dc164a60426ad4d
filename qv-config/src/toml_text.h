#pragma once
// How single values look as TOML text, and as numbers in messages.

#include <toml++/toml.h>

#include <string>
#include <string_view>

namespace qv::config::detail {

// Plain decimal with the fewest digits that read back to the same double, a whole number
// keeping ".0"; "inf", "-inf" and "nan". No exponent, except for the 64-bit values too
// long in plain decimal for the parser to read back.
std::string toml_float(double value);

// A number as messages show it: the fewest digits for the value's own width, no exponent,
// no fraction for a whole number ("13", "0.8"); "NaN", "inf", "-inf".
std::string message_number(float value);
std::string message_number(double value);

// A string value: a literal string when that spares escaping backslashes or quotes,
// else a basic string with escapes.
std::string toml_string(std::string_view text);

// A key: bare when it can be, else a basic string.
std::string toml_key(std::string_view key);

// The kind of a value as messages name it: "string", "integer", "float", "boolean",
// "array", "table" or "datetime".
std::string_view toml_kind(const toml::node& node);

// A date, time or date-time value in its TOML text form ("1979-05-27T07:32:00Z").
std::string toml_datetime_text(const toml::node& node);

}  // namespace qv::config::detail
