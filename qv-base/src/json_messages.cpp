// The reader's message texts, and the Source parts that both sources share.

#include "qv-base/control_escape.h"
#include "qv-base/format.h"
#include "qv-base/json_source.h"
#include "qv-base/json_writer.h"

namespace qv::base::json {

std::string ReadError::text() const {
    if (!has_position()) return message;
    return format("{} at line {} column {}", message, line, column);
}

void Source::fail(std::string message) {
    if (failed_) return;
    failed_ = true;
    error_ = ReadError{std::move(message), 0, 0};
}

void Source::fail(ReadError error) {
    if (failed_) return;
    failed_ = true;
    error_ = std::move(error);
}

// The expectation is kept in four pieces and joined here, when a message needs it; the reserve
// makes room for all four at once.
std::string Expected::text() const {
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}

namespace msg {

std::string invalid_type(std::string_view found, const Expected& expected) {
    return format("invalid type: {}, expected {}", found, expected.text());
}

std::string invalid_value(std::string_view found, const Expected& expected) {
    return format("invalid value: {}, expected {}", found, expected.text());
}

std::string invalid_length(std::size_t n, std::string_view expected) {
    return format("invalid length {}, expected {}", n, expected);
}

std::string missing_field(std::string_view key) {
    return format("missing field `{}`", key);
}

std::string duplicate_field(std::string_view key) {
    return format("duplicate field `{}`", key);
}

// The ending depends on how many names there are: none gives "there are no variants", one gives
// "expected `a`", two give "expected `a` or `b`", three give "expected one of `a`, `b`, `c`".
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
    std::string out = "unknown variant `";
    // What the message quotes shows its control characters as escapes: it stays one line.
    append_escaped(out, name);
    out += "`, ";
    if (names.empty()) return out + "there are no variants";
    out += "expected ";
    if (names.size() == 1) return out + format("`{}`", names[0]);
    if (names.size() == 2) return out + format("`{}` or `{}`", names[0], names[1]);
    out += "one of ";
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) out += ", ";
        out += format("`{}`", names[i]);
    }
    return out;
}

std::string elements_in_sequence(std::size_t n) {
    return n == 1 ? std::string("1 element in sequence") : format("{} elements in sequence", n);
}

// what comes first, then the count: "tuple" and 1 give "tuple with 1 element".
std::string with_elements(const Expected& what, std::size_t n) {
    return format(n == 1 ? "{} with {} element" : "{} with {} elements", what.text(), n);
}

std::string describe_string(std::string_view text) {
    // Quote and backslash escaped too.
    std::string out = "string \"";
    // With the quotes escaped as well, the closing quote of the message cannot be mistaken for one
    // in the text.
    append_escaped(out, text, {.quotes = true});
    out += '"';
    return out;
}

std::string describe_float(double value) {
    return format("floating point `{}`", float_text(value));
}

// Scalars are named with their value, containers by their kind alone, so a large array does not
// end up in a message. Signed and unsigned integers read the same.
std::string describe(const Value& value) {
    switch (value.kind()) {
        case Kind::null:
            return "null";
        case Kind::boolean:
            return format("boolean `{}`", value.get_bool());
        case Kind::u64:
            return format("integer `{}`", value.get_u64());
        case Kind::i64:
            return format("integer `{}`", value.get_i64());
        case Kind::f64:
            return describe_float(value.get_f64());
        case Kind::string:
            return describe_string(value.get_string());
        case Kind::array:
            return "sequence";
        case Kind::object:
            return "map";
    }
    return "value";
}

}  // namespace msg

}  // namespace qv::base::json
