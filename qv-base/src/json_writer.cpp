// The JSON writer, compact or pretty. Floats are written with their shortest
// round-trip digits and keep ".0" when whole; a NaN or an infinity has no JSON form, so
// it is written as null and the writer reports the fault.

#include "qv-base/json_writer.h"

#include "qv-base/format.h"

#include <charconv>
#include <cmath>

namespace qv::base::json {

namespace {

// Lays out the shortest digits the way they read back as a float: plain decimals with
// ".0" for whole numbers while the number is of moderate size, else an exponent.
// `wide` and `small` bound the plain forms (16 and -5 digits for doubles, 13 and -6
// for 32-bit floats).
template <class F>
std::string layout(F value, int wide, int small) {
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    std::size_t e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e)) {
        if (c != '.') digits += c;
    }
    int exp10 = 0;
    std::string_view ex = sci.substr(e + 1);
    if (ex.front() == '+') ex.remove_prefix(1);
    std::from_chars(ex.data(), ex.data() + ex.size(), exp10);
    const int length = static_cast<int>(digits.size());
    const int kk = exp10 + 1;  // the value is 0.digits * 10^kk
    const int k = kk - length;
    if (k >= 0 && kk <= wide) {
        out += digits;
        out.append(static_cast<std::size_t>(k), '0');
        out += ".0";
    } else if (kk > 0 && kk <= wide) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > small && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

}  // namespace

std::string float_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    return layout(value, 16, -5);
}

std::string float_text(float value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : (value < 0 ? "-inf" : "inf");
    return layout(value, 13, -6);
}

Writer::Writer(std::string& out, WriteOptions options) : out_(out), options_(options) {}

void Writer::newline_indent(std::size_t level) {
    out_ += '\n';
    out_.append(2 * (level + options_.depth), ' ');
}

// Before a value or a key: the comma and, when pretty, the line break and indentation.
void Writer::separate() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (level_ == 0) return;
    if (!first_) out_ += ',';
    first_ = false;
    if (options_.pretty) newline_indent(level_);
}

void Writer::null() {
    separate();
    out_ += "null";
}

void Writer::boolean(bool value) {
    separate();
    out_ += value ? "true" : "false";
}

template <class I>
void Writer::integer(I value) {
    separate();
    char buf[24];
    auto res = std::to_chars(buf, buf + sizeof buf, value);
    out_.append(buf, res.ptr);
}

void Writer::u64(std::uint64_t value) {
    integer(value);
}
void Writer::i64(std::int64_t value) {
    integer(value);
}

void Writer::non_finite(double value) {
    if (error_.empty()) error_ = format("{} has no JSON form", float_text(value));
    out_ += "null";
}

void Writer::f64(double value) {
    separate();
    if (!std::isfinite(value)) return non_finite(value);
    out_ += float_text(value);
}

void Writer::f32(float value) {
    separate();
    if (!std::isfinite(value)) return non_finite(value);
    out_ += float_text(value);
}

void Writer::raw_string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out_ += '"';
    std::size_t run = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') continue;
        out_.append(text.data() + run, i - run);
        run = i + 1;
        switch (c) {
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            case '\b':
                out_ += "\\b";
                break;
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\f':
                out_ += "\\f";
                break;
            case '\r':
                out_ += "\\r";
                break;
            default:
                out_ += "\\u00";
                out_ += hex[c >> 4];
                out_ += hex[c & 0xF];
        }
    }
    out_.append(text.data() + run, text.size() - run);
    out_ += '"';
}

void Writer::string(std::string_view text) {
    separate();
    raw_string(text);
}

void Writer::open(char bracket) {
    separate();
    out_ += bracket;
    ++level_;
    first_ = true;
}

void Writer::close(char bracket) {
    --level_;
    if (!first_ && options_.pretty) newline_indent(level_);
    out_ += bracket;
    first_ = false;
}

void Writer::begin_object() {
    open('{');
}

void Writer::key(std::string_view key) {
    separate();
    raw_string(key);
    out_ += options_.pretty ? ": " : ":";
    after_key_ = true;
}

void Writer::end_object() {
    close('}');
}

void Writer::begin_array() {
    open('[');
}

void Writer::end_array() {
    close(']');
}

void Writer::value(const Value& v) {
    switch (v.kind()) {
        case Kind::null:
            return null();
        case Kind::boolean:
            return boolean(v.get_bool());
        case Kind::u64:
            return u64(v.get_u64());
        case Kind::i64:
            return i64(v.get_i64());
        case Kind::f64:
            return f64(v.get_f64());
        case Kind::string:
            return string(v.get_string());
        case Kind::array:
            begin_array();
            for (const Value& item : v.get_array())
                value(item);
            return end_array();
        case Kind::object:
            begin_object();
            for (const Member& m : v.get_object()) {
                key(m.key);
                value(m.value);
            }
            return end_object();
    }
}

Status Writer::status() const {
    if (!ok()) return fail(error_);
    return {};
}

Result<std::string> write(const Value& value, WriteOptions options) {
    std::string out;
    Writer writer(out, options);
    writer.value(value);
    if (!writer.ok()) return fail(writer.error());
    if (options.final_newline) out += '\n';
    return out;
}

}  // namespace qv::base::json
