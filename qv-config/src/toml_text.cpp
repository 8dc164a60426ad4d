// Single values as TOML text: floats by their shortest round-trip digits in fixed notation (an
// exponent only where the parser could not read them back), strings literal when that spares
// escapes, keys bare when they can be; dates and times as text, and numbers for messages.

#include "toml_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace qv::config::detail {

namespace {

// Fixed notation with the shortest round-trip digits of the value's own type.
template <class F>
std::string shortest_fixed(F value) {
    // The largest double needs 309 digits before the point in fixed notation.
    char buf[512];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
    if (ec != std::errc()) return {};
    return std::string(buf, end);
}

template <class F>
std::string message_number_of(F value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    return shortest_fixed(value);
}

bool is_bare_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool is_control(unsigned char c) {
    return c < 0x20 || c == 0x7F;
}

// The short backslash escapes of TOML strings.
const char* short_escape(char32_t c) {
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

// The parser gives up on a number written with more characters than this, sign included.
constexpr std::size_t max_float_chars = 126;

std::string basic_string(std::string_view text) {
    std::string out = "\"";
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (const char* e = short_escape(c)) {
            out += e;
        } else if (c == '\b') {
            out += "\\b";
        } else if (c == '\f') {
            out += "\\f";
        } else if (is_control(c)) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04X", c);
            out += buf;
        } else {
            out += ch;
        }
    }
    out += '"';
    return out;
}

std::string two(unsigned v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02u", v);
    return buf;
}

std::string date_text(const toml::date& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04u-", static_cast<unsigned>(d.year));
    return buf + two(d.month) + "-" + two(d.day);
}

std::string time_text(const toml::time& t) {
    std::string out = two(t.hour) + ":" + two(t.minute) + ":" + two(t.second);
    if (t.nanosecond != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "%09u", static_cast<unsigned>(t.nanosecond));
        std::string fraction = buf;
        while (fraction.back() == '0')
            fraction.pop_back();
        out += "." + fraction;
    }
    return out;
}

std::string offset_text(const toml::time_offset& o) {
    if (o.minutes == 0) return "Z";
    int m = o.minutes < 0 ? -o.minutes : o.minutes;
    return (o.minutes < 0 ? "-" : "+") + two(static_cast<unsigned>(m / 60)) + ":" +
           two(static_cast<unsigned>(m % 60));
}

}  // namespace

std::string toml_float(double value) {
    if (std::isnan(value)) return "nan";
    if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
    std::string text = shortest_fixed(value);
    if (text.find('.') == std::string::npos) text += ".0";
    // Only 64-bit values beyond about 1e124 or below about 1e-108 need more than the parser
    // reads; they take an exponent, because a file that cannot be read back would be lost
    // at the next load.
    if (text.size() > max_float_chars) {
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
        if (ec == std::errc()) text.assign(buf, end);
    }
    return text;
}

std::string message_number(float value) {
    return message_number_of(value);
}

std::string message_number(double value) {
    return message_number_of(value);
}

std::string toml_string(std::string_view text) {
    bool needs_escape = false;
    bool literal_possible = true;
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == '\\' || c == '"') needs_escape = true;
        if (c == '\'' || is_control(c)) literal_possible = false;
    }
    if (needs_escape && literal_possible) return "'" + std::string(text) + "'";
    return basic_string(text);
}

std::string toml_key(std::string_view key) {
    bool bare = !key.empty();
    for (char c : key)
        bare = bare && is_bare_key_char(c);
    return bare ? std::string(key) : basic_string(key);
}

std::string_view toml_kind(const toml::node& node) {
    switch (node.type()) {
        case toml::node_type::string:
            return "string";
        case toml::node_type::integer:
            return "integer";
        case toml::node_type::floating_point:
            return "float";
        case toml::node_type::boolean:
            return "boolean";
        case toml::node_type::array:
            return "array";
        case toml::node_type::table:
            return "table";
        default:
            return "datetime";
    }
}

std::string toml_datetime_text(const toml::node& node) {
    if (const auto* d = node.as_date()) return date_text(d->get());
    if (const auto* t = node.as_time()) return time_text(t->get());
    if (const auto* dt = node.as_date_time()) {
        const toml::date_time& v = dt->get();
        std::string out = date_text(v.date) + "T" + time_text(v.time);
        if (v.offset) out += offset_text(*v.offset);
        return out;
    }
    return {};
}

}  // namespace qv::config::detail
