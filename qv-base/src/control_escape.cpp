// The escapes of control characters: one walk along the text that hands over runs of
// kept bytes and the escapes between them, so that the string forms and the
// fatal-signal writer share it.

#include "qv-base/control_escape.h"

#include "qv-base/utf.h"

#include <cstddef>

namespace qv::base {

namespace {

// Rewrites text so that control characters, and by choice invisible ones and quotes, appear as
// readable escapes, while ill-formed UTF-8 bytes appear as hexadecimal ones. write_escaped does
// the walk: it decodes one character at a time, asks escaped_in whether the style escapes it, and
// hands kept runs and escapes to a sink in text order. Each escape is built in a small buffer on
// the stack, so the walk itself needs no heap. append_escaped and escape_controls are the same
// walk with a sink that appends to a string.
constexpr char escape_hex_digits[] = "0123456789abcdef";

// An escape built in place: at most "\u{10ffff}".
struct EscapeText {
    // The longest escape takes ten bytes: three to open it, six digits for U+10FFFF and the
    // closing brace.
    char bytes[12];
    std::size_t size = 0;

    void put(char c) { bytes[size++] = c; }
    void put(std::string_view text) {
        for (char c : text)
            put(c);
    }
    // Digits come out lowest first, so they are collected in reverse and written back to front.
    // The do loop gives zero one digit, and eight places hold a 32-bit value as long as min_digits
    // is at most 8.
    void put_hex(std::uint32_t value, int min_digits) {
        char digits[8];
        int n = 0;
        do {
            digits[n++] = escape_hex_digits[value & 0xF];
            value >>= 4;
        } while (value != 0);
        while (n < min_digits)
            digits[n++] = '0';
        while (n > 0)
            put(digits[--n]);
    }
    // The view points into this object, so it must be used before the object goes away.
    std::string_view view() const { return {bytes, size}; }
};

EscapeText control_escape(char32_t c) {
    EscapeText e;
    switch (c) {
        case '\n':
            e.put("\\n");
            break;
        case '\r':
            e.put("\\r");
            break;
        case '\t':
            e.put("\\t");
            break;
        case '\0':
            e.put("\\0");
            break;
        default:
            e.put("\\u{");
            e.put_hex(static_cast<std::uint32_t>(c), 1);
            e.put('}');
    }
    return e;
}

void append_piece(void* context, std::string_view piece) {
    static_cast<std::string*>(context)->append(piece);
}

struct Range {
    char32_t first;
    char32_t last;
};

// The controls: C0, DEL and C1, the line and paragraph separators, the bidirectional ones.
constexpr Range controls[] = {
    {0x00, 0x1F}, {0x7F, 0x9F}, {0x61C, 0x61C}, {0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069},
};

// The other characters that show nothing of their own.
constexpr Range other_silent[] = {
    {0xAD, 0xAD},       {0x600, 0x605},     {0x6DD, 0x6DD},     {0x70F, 0x70F},     {0x890, 0x891},
    {0x8E2, 0x8E2},     {0x180E, 0x180E},   {0x200B, 0x200D},   {0x2060, 0x2064},   {0x206A, 0x206F},
    {0xE000, 0xF8FF},   {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001}, {0xE0020, 0xE007F},
    {0xF0000, 0x10FFFF},
};

template <std::size_t n>
bool in_ranges(const Range (&ranges)[n], char32_t c) {
    for (const Range& r : ranges) {
        if (c >= r.first && c <= r.last) return true;
    }
    return false;
}

}  // namespace

bool is_escaped_control(char32_t c) {
    return in_ranges(controls, c);
}

bool shows_nothing(char32_t c) {
    return is_escaped_control(c) || in_ranges(other_silent, c);
}

namespace {

// The keep flags are tested first, so a kept tab stays as it is even when the style escapes
// invisible characters.
bool escaped_in(const EscapeStyle& style, char32_t c) {
    if (c == '\t' && style.keep_tabs) return false;
    if (c == '\n' && style.keep_line_feeds) return false;
    return style.invisible ? shows_nothing(c) : is_escaped_control(c);
}

}  // namespace

void write_escaped(std::string_view text, EscapeStyle style, EscapedPieceSink put, void* context) {
    std::size_t kept_from = 0;  // the start of the run of bytes kept as they are
    std::size_t at = 0;
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        char32_t c = byte;
        std::size_t length = 1;
        bool well_formed = true;
        if (byte >= 0x80) {
            length = decode_utf8(text.substr(at), c);
            // A length of 0 means ill-formed. One byte is then escaped, such as \xff, and decoding
            // resumes at the very next byte, so a good character after a bad byte is kept.
            if (length == 0) {
                well_formed = false;
                length = 1;
            }
        }
        EscapeText escape;
        if (!well_formed) {
            escape.put("\\x");
            escape.put_hex(byte, 2);
        } else if (style.quotes && (c == '"' || c == '\\')) {
            escape.put('\\');
            escape.put(static_cast<char>(c));
        } else if (escaped_in(style, c)) {
            escape = control_escape(c);
        } else {
            at += length;
            continue;
        }
        // The kept run must go out before the escape to preserve the order: "a", line feed, "b"
        // reaches the sink as "a", then \n, then "b". Empty runs are not handed over.
        if (at > kept_from) put(context, text.substr(kept_from, at - kept_from));
        put(context, escape.view());
        at += length;
        kept_from = at;
    }
    if (text.size() > kept_from) put(context, text.substr(kept_from));
}

// text must not view the bytes of out, because appending may move them during the walk.
void append_escaped(std::string& out, std::string_view text, EscapeStyle style) {
    write_escaped(text, style, append_piece, &out);
}

std::string escape_controls(std::string_view text, EscapeStyle style) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, style);
    return out;
}

}  // namespace qv::base
