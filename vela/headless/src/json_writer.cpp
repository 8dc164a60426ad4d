// The JSON writer: escaping, numbers in their shortest form, and the commas between
// members and values.

#include "vela/headless/json_writer.h"

#include <charconv>
#include <cmath>

namespace vela {

namespace {

// The loop takes bytes as unsigned char: as signed char, a UTF-8 byte from 0x80 up would be
// negative, pass the test for control characters below 0x20 and be escaped. As it is, such bytes
// go out unchanged.
void append_escaped(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    static constexpr char hex[] = "0123456789abcdef";
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

template <class T>
void append_number(std::string& out, T number) {
    // The buffer exceeds the longest result, 20 characters for a 64-bit integer and 24 for a
    // double, so the error is not looked at. Keeping T matters: 0.1f is written as 0.1, but
    // widened to double it would become 0.10000000149011612.
    char buffer[64];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    out.append(buffer, end);
}

}  // namespace

// Runs before whatever can follow a comma. In {"a":1,"b":2} the key a marks the object as filled,
// the value 1 uses up after_key_ and adds no comma, and the key b finds the mark and writes one.
void JsonWriter::before_value() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (!filled_.empty()) {
        if (filled_.back()) out_ += ',';
        filled_.back() = true;
    }
}

JsonWriter& JsonWriter::begin_object() {
    before_value();
    out_ += '{';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_object() {
    out_ += '}';
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::begin_array() {
    before_value();
    out_ += '[';
    filled_.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::end_array() {
    out_ += ']';
    filled_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    before_value();
    append_escaped(out_, name);
    out_ += ':';
    after_key_ = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    before_value();
    append_escaped(out_, text);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    before_value();
    out_ += flag ? "true" : "false";
    return *this;
}

JsonWriter& JsonWriter::value(float number) {
    // JSON has no NaN or infinity. This must come before before_value(), since null() makes that
    // call itself and a second one would add a stray comma.
    if (!std::isfinite(number)) return null();
    before_value();
    append_number(out_, number);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    if (!std::isfinite(number)) return null();
    before_value();
    append_number(out_, number);
    return *this;
}

JsonWriter& JsonWriter::value(std::int64_t number) {
    before_value();
    append_number(out_, number);
    return *this;
}

JsonWriter& JsonWriter::value(std::uint64_t number) {
    before_value();
    append_number(out_, number);
    return *this;
}

JsonWriter& JsonWriter::null() {
    before_value();
    out_ += "null";
    return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json) {
    // The text goes in unescaped and unchecked, so the caller must pass exactly one complete JSON
    // value.
    before_value();
    out_ += json;
    return *this;
}

}  // namespace vela
