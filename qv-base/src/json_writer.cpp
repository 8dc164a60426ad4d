// The JSON writer, compact or pretty. Floats are written with their shortest
// round-trip digits and keep ".0" when whole; a NaN or an infinity has no JSON form, so
// it is written as null and the writer reports the fault.

#include "qv-base/json_writer.h"

#include "qv-base/format.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace {

// Grows `out` by at most `room` bytes, which `fill` writes from the old end on; it
// answers where it stopped, and the string ends there.
template <class Fill>
void put(std::string& out, std::size_t room, Fill&& fill) {
    const std::size_t old = out.size();
    out.resize_and_overwrite(old + room, [&](char* data, std::size_t) {
        return static_cast<std::size_t>(fill(data + old) - data);
    });
}

// Copies bytes; the short pieces most tokens are (keys, separators, small numbers) as
// two overlapping words, without a call.
char* copy(char* at, std::string_view bytes) {
    const std::size_t n = bytes.size();
    const char* from = bytes.data();
    if (n >= 8 && n <= 16) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(at, &head, 8);
        std::memcpy(at + n - 8, &tail, 8);
    } else if (n >= 4 && n < 8) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(at, &head, 4);
        std::memcpy(at + n - 4, &tail, 4);
    } else if (n > 0 && n < 4) {
        at[0] = from[0];
        at[n / 2] = from[n / 2];
        at[n - 1] = from[n - 1];
    } else if (n > 16) {
        std::memcpy(at, from, n);
    }
    return at + n;
}

// What a byte of a string becomes beyond itself: nothing for the plain ones, one more
// byte for the short escapes, five more for \u00XX.
constexpr std::array<unsigned char, 256> escape_extra = [] {
    std::array<unsigned char, 256> extra{};
    for (int c = 0; c < 0x20; ++c)
        extra[c] = 5;
    for (unsigned char c : {'"', '\\', '\b', '\t', '\n', '\f', '\r'})
        extra[c] = 1;
    return extra;
}();

// The top bit of each byte of the word that needs an escape: a byte below 0x20 gets it
// when 0x20 is taken from it (bytes from 0x80 up are masked out, as they go out raw),
// and the quote and the backslash become zero bytes when xor-ed with their own copies.
// A borrow only reaches the bytes above the one that caused it, so the lowest byte
// flagged is always one that needs an escape.
inline std::uint64_t escapes_in(std::uint64_t v) {
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    auto zero_bytes = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    return ((v - ones * 0x20) & ~v & highs) | zero_bytes(v ^ (ones * '"')) | zero_bytes(v ^ (ones * '\\'));
}

// The first byte at or after `from` that needs an escape, or `n`: eight bytes at a time,
// then the last few in one word of overlapping loads. That word also holds bytes before
// `from`, whose borrows may flag a plain byte after them, so a rest with a flag is
// looked at byte by byte.
inline std::size_t next_escape(const char* p, std::size_t from, std::size_t n) {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; n - i >= 8; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, p + i, sizeof v);
            if (const std::uint64_t flagged = escapes_in(v))
                return i + static_cast<std::size_t>(std::countr_zero(flagged)) / 8;
        }
        if (i == n) return n;
        if (n >= 8) {
            std::uint64_t v;
            std::memcpy(&v, p + n - 8, sizeof v);
            if (escapes_in(v) >> (8 * (8 - (n - i))) == 0) return n;
        } else if (n - i >= 4) {
            std::uint32_t low, high;
            std::memcpy(&low, p + i, sizeof low);
            std::memcpy(&high, p + n - 4, sizeof high);
            if (escapes_in(low | std::uint64_t{high} << 32) == 0) return n;
        }
    }
    while (i < n && escape_extra[static_cast<unsigned char>(p[i])] == 0)
        ++i;
    return i;
}

// The bytes escaping adds to the text from `first`, the first byte that needs it.
std::size_t escape_growth(std::string_view text, std::size_t first) {
    std::size_t extra = 0;
    for (std::size_t i = first; i < text.size(); i = next_escape(text.data(), i + 1, text.size()))
        extra += escape_extra[static_cast<unsigned char>(text[i])];
    return extra;
}

// The text escaped, from `first`, the first byte that needs it (the bytes before it
// are copied as they are).
char* put_escaped(char* at, std::string_view text, std::size_t first) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t run = 0;
    for (std::size_t i = first; i < text.size(); i = next_escape(text.data(), i + 1, text.size())) {
        at = copy(at, text.substr(run, i - run));
        run = i + 1;
        const auto c = static_cast<unsigned char>(text[i]);
        *at++ = '\\';
        switch (c) {
            case '"':
                *at++ = '"';
                break;
            case '\\':
                *at++ = '\\';
                break;
            case '\b':
                *at++ = 'b';
                break;
            case '\t':
                *at++ = 't';
                break;
            case '\n':
                *at++ = 'n';
                break;
            case '\f':
                *at++ = 'f';
                break;
            case '\r':
                *at++ = 'r';
                break;
            default:
                at = copy(at, "u00");
                *at++ = hex[c >> 4];
                *at++ = hex[c & 0xF];
        }
    }
    return copy(at, text.substr(run));
}

}  // namespace

Writer::Writer(std::string& out, WriteOptions options) : out_(out), options_(options) {}

// The most the separator before the next value or key can take: a comma, a line break
// and the indentation.
std::size_t Writer::separator_room() const {
    if (after_key_ || level_ == 0) return 0;
    return options_.pretty ? 2 + 2 * (level_ + options_.depth) : 1;
}

// Before a value or a key: the comma and, when pretty, the line break and indentation.
char* Writer::put_separator(char* at) {
    if (after_key_) {
        after_key_ = false;
        return at;
    }
    if (level_ == 0) return at;
    if (!first_) *at++ = ',';
    first_ = false;
    if (options_.pretty) {
        *at++ = '\n';
        const std::size_t indent = 2 * (level_ + options_.depth);
        std::memset(at, ' ', indent);
        at += indent;
    }
    return at;
}

void Writer::literal(std::string_view text) {
    put(out_, separator_room() + text.size(), [&](char* at) { return copy(put_separator(at), text); });
}

void Writer::null() {
    literal("null");
}

void Writer::boolean(bool value) {
    literal(value ? "true" : "false");
}

template <class I>
void Writer::integer(I value) {
    put(out_, separator_room() + 20, [&](char* at) {
        at = put_separator(at);
        return std::to_chars(at, at + 20, value).ptr;
    });
}

void Writer::u64(std::uint64_t value) {
    integer(value);
}
void Writer::i64(std::int64_t value) {
    integer(value);
}

void Writer::non_finite(double value) {
    if (error_.empty()) error_ = format("{} has no JSON form", float_text(value));
    literal("null");
}

void Writer::f64(double value) {
    if (!std::isfinite(value)) return non_finite(value);
    literal(float_text(value));
}

void Writer::f32(float value) {
    if (!std::isfinite(value)) return non_finite(value);
    literal(float_text(value));
}

// A string in quotes, then `after`: one pass finds the first byte that needs an escape
// (most texts have none), and only a text that has one is measured for its escapes.
void Writer::text_token(std::string_view text, std::string_view after) {
    // A text that lies in the output would move when the output grows under it.
    const auto offset = reinterpret_cast<std::uintptr_t>(text.data()) - reinterpret_cast<std::uintptr_t>(out_.data());
    if (offset < out_.size()) [[unlikely]] {
        const std::string own(text);
        return text_token(own, after);
    }
    const std::size_t first = next_escape(text.data(), 0, text.size());
    const std::size_t body = first == text.size() ? text.size() : text.size() + escape_growth(text, first);
    put(out_, separator_room() + body + 2 + after.size(), [&](char* at) {
        at = put_separator(at);
        *at++ = '"';
        at = first == text.size() ? copy(at, text) : put_escaped(at, text, first);
        *at++ = '"';
        return copy(at, after);
    });
}

void Writer::string(std::string_view text) {
    text_token(text, {});
}

void Writer::open(char bracket) {
    put(out_, separator_room() + 1, [&](char* at) {
        at = put_separator(at);
        *at++ = bracket;
        return at;
    });
    ++level_;
    first_ = true;
}

void Writer::close(char bracket) {
    --level_;
    const bool line = !first_ && options_.pretty;
    const std::size_t indent = line ? 2 * (level_ + options_.depth) : 0;
    put(out_, indent + 2, [&](char* at) {
        if (line) {
            *at++ = '\n';
            std::memset(at, ' ', indent);
            at += indent;
        }
        *at++ = bracket;
        return at;
    });
    first_ = false;
}

void Writer::begin_object() {
    open('{');
}

void Writer::key(std::string_view key) {
    text_token(key, options_.pretty ? ": " : ":");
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
    out.reserve(writer_start_room);
    Writer writer(out, options);
    writer.value(value);
    if (!writer.ok()) return fail(writer.error());
    if (options.final_newline) out += '\n';
    return out;
}

}  // namespace qv::base::json
