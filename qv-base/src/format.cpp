// The formatter's run-time half: reading a placeholder's spec (fill, alignment, sign,
// width, precision, type), padding by code points rather than bytes, and writing integers,
// floats and texts by that spec. Paths are written as their UTF-8 text.

#include "qv-base/format.h"
#include "qv-base/seconds_text.h"

#include "qv-base/path_text.h"
#include "qv-base/utf.h"

#include <charconv>
#include <cmath>

namespace qv::base::detail {

namespace {

// Splits a pattern into literal text and placeholders and writes one value by each placeholder's
// spec. copy_to_placeholder copies the literal part, has parse_spec read the spec, and leaves the
// pattern just after the closing brace, ready for the next call. An append function then builds
// the value's characters and passes them to pad, which alone deals with width, fill and alignment.
// The parts of a spec have a fixed order, and characters left over make parse_spec return false.
bool parse_spec(std::string_view s, Spec& spec) {
    std::size_t i = 0;
    auto is_align = [](char c) { return c == '<' || c == '>' || c == '^'; };
    if (s.size() >= 2 && is_align(s[1])) {
        spec.fill = s[0];
        spec.align = s[1];
        i = 2;
    } else if (!s.empty() && is_align(s[0])) {
        spec.align = s[0];
        i = 1;
    }
    if (i < s.size() && s[i] == '+') spec.plus = true, ++i;
    if (i < s.size() && s[i] == '#') spec.alternate = true, ++i;
    if (i < s.size() && s[i] == '0') spec.zero = true, ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') spec.width = spec.width * 10 + std::size_t(s[i++] - '0');
    if (i < s.size() && s[i] == '.') {
        ++i;
        spec.precision = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') spec.precision = spec.precision * 10 + (s[i++] - '0');
    }
    if (i < s.size()) spec.type = s[i++];
    return i == s.size();
}

// Pads body (whose sign and prefix are `lead` characters long) to the width asked for.
void pad(std::string& out, std::string_view body, const Spec& spec, char default_align, std::size_t lead = 0) {
    // Width counts code points, so "é" takes one place although it is two bytes. A body that
    // already fills the width is written whole, never cut.
    std::size_t len = count_code_points(body);
    if (len >= spec.width) {
        out += body;
        return;
    }
    std::size_t missing = spec.width - len;
    // Zeros go between the sign or prefix and the digits: -42 in width 5 has two places missing
    // and becomes -0042. An explicit alignment turns this off, and so does a text, whose default
    // alignment is '<'.
    if (spec.zero && spec.align == 0 && default_align == '>') {
        out += body.substr(0, lead);
        out.append(missing, '0');
        out += body.substr(lead);
        return;
    }
    char align = spec.align ? spec.align : default_align;
    // Centring puts the odd place after the body: with 3 missing, 1 goes before and 2 after.
    std::size_t before = align == '>' ? missing : align == '^' ? missing / 2 : 0;
    out.append(before, spec.fill);
    out += body;
    out.append(missing - before, spec.fill);
}

}  // namespace

// value is the magnitude alone; negative says whether a minus sign goes before it.
void append_unsigned(std::string& out, unsigned long long value, const Spec& spec, bool negative) {
    int base = 10;
    const char* prefix = "";
    switch (spec.type) {
        case 'x': base = 16, prefix = "0x"; break;
        case 'X': base = 16, prefix = "0X"; break;
        case 'b': base = 2, prefix = "0b"; break;
        case 'o': base = 8, prefix = "0o"; break;
        default: break;
    }
    std::string body = negative ? "-" : spec.plus ? "+" : "";
    if (spec.alternate) body += prefix;
    // lead covers the sign and prefix, so that zero padding lands after them: 255 as "#06x"
    // becomes 0x00ff.
    std::size_t lead = body.size();
    // Base 2 is the longest case, with 64 digits for a 64-bit value.
    char digits[72];
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value, base);
    (void)ec;
    std::string_view d(digits, std::size_t(end - digits));
    if (spec.type == 'X') {
        for (char c : d) body += (c >= 'a' && c <= 'f') ? char(c - 'a' + 'A') : c;
    } else {
        body += d;
    }
    pad(out, body, spec, '>', lead);
}

void append_signed(std::string& out, long long value, const Spec& spec) {
    // Negating as unsigned also works for -2^63, whose magnitude does not fit a long long.
    unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    append_unsigned(out, magnitude, spec, value < 0);
}

void append_float(std::string& out, double value, const Spec& spec) {
    char buf[512];
    std::to_chars_result r;
    // A precision without the type 'e' means fixed notation, so 1.5 with ".2" gives 1.50, and 'f'
    // alone means six decimals. With neither, to_chars picks the shortest text that reads back as
    // the same value.
    if (spec.precision >= 0 || spec.type == 'f') {
        int precision = spec.precision >= 0 ? spec.precision : 6;
        if (precision > 300) precision = 300;
        r = std::to_chars(buf, buf + sizeof buf, value,
                          spec.type == 'e' ? std::chars_format::scientific : std::chars_format::fixed, precision);
    } else if (spec.type == 'e') {
        r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    } else {
        r = std::to_chars(buf, buf + sizeof buf, value);
    }
    if (r.ec != std::errc()) return;
    std::string body;
    // signbit also catches -0.0, which brings its own minus sign and must not get a plus before
    // it.
    if (spec.plus && !std::signbit(value)) body += '+';
    body.append(buf, r.ptr);
    std::size_t lead = (!body.empty() && (body[0] == '-' || body[0] == '+')) ? 1 : 0;
    pad(out, body, spec, '>', lead);
}

void append_text(std::string& out, std::string_view value, const Spec& spec) {
    // The cut comes before the padding, so "abcdef" with ">5.3" becomes "abc" after two fill
    // characters.
    if (spec.precision >= 0) value = cut_code_points(value, std::size_t(spec.precision));
    pad(out, value, spec, '<');
}

// Returns true with the placeholder's spec, or false once the rest of the pattern was literal
// text. "x={:>4}!" appends "x=", sets alignment '>' and width 4, and leaves "!" in pattern.
bool copy_to_placeholder(std::string& out, std::string_view& pattern, Spec& spec) {
    std::size_t i = 0;
    while (i < pattern.size()) {
        char c = pattern[i];
        // Doubled braces are tested first, so that "{{" gives one brace and does not open a
        // placeholder.
        if ((c == '{' || c == '}') && i + 1 < pattern.size() && pattern[i + 1] == c) {
            out += c;
            i += 2;
            continue;
        }
        if (c == '{') {
            std::size_t close = pattern.find('}', i + 1);
            std::string_view inner =
                close == std::string_view::npos ? std::string_view() : pattern.substr(i + 1, close - i - 1);
            // Braces around something that is neither empty nor starts with a colon are literal
            // text: "{name}" is copied as it stands.
            if (close != std::string_view::npos && (inner.empty() || inner[0] == ':')) {
                // parse_spec sets just the parts it finds, so whatever the last placeholder left
                // must be cleared. A spec it cannot read counts as a plain "{}".
                spec = Spec{};
                if (!inner.empty() && !parse_spec(inner.substr(1), spec)) spec = Spec{};
                pattern.remove_prefix(close + 1);
                return true;
            }
        }
        out += c;
        ++i;
    }
    pattern = {};
    return false;
}

template <class P>
std::string path_arg_text(const P& path) {
    return path_text(path);
}
// The template's body is in this source file, so another path type needs its own instantiation
// here to link.
template std::string path_arg_text(const std::filesystem::path&);

}  // namespace qv::base::detail

namespace qv::base {

// The division is done in double and the shortest form is printed: 8000 gives "8 seconds", 250
// gives "0.25 seconds". Exactly 1000 takes the singular.
std::string seconds_text(std::int64_t milliseconds) {
    return format("{} {}", static_cast<double>(milliseconds) / 1000.0, milliseconds == 1000 ? "second" : "seconds");
}

}  // namespace qv::base
