// The backslash escapes for the quote, the backslash, tab, carriage return and line feed, shared
// by the TOML writer and the quoted texts of messages (a trigger's). The parse messages of
// settings files use qv-base's control escapes.

#pragma once

namespace qv::config::detail {

// The backslash escapes that TOML strings and the quoted texts of messages share.
inline const char* common_escape(char32_t c) {
    switch (c) {
        case '"':
            return "\\\"";
        case '\\':
            return "\\\\";
        case '\t':
            return "\\t";
        case '\r':
            return "\\r";
        case '\n':
            return "\\n";
        default:
            return nullptr;
    }
}

}  // namespace qv::config::detail
