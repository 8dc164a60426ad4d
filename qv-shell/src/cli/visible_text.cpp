// Escaping text from outside for printing, one code point at a time: control characters
// become "\n", "\r", "\t", "\0" or "\u{..}", JSON keeps its form with only DEL and C1
// escaped, and a quoted argument escapes its quotes and backslashes too. A byte that is
// not part of well-formed UTF-8 is never copied as it is: a lone 0x9b is CSI to a terminal
// that takes 8-bit controls. It is written as "\x9b" (it is no code point, so "\u{..}"
// would name a character the text does not hold), and in JSON as "\ufffd".

#include "cli/visible_text.h"

#include "cli/cli.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"

namespace qv::shell {

namespace {

bool is_control(char32_t c) {
    return c < 0x20 || (c >= 0x7f && c <= 0x9f);
}

void append_escape(std::string& out, char32_t c) {
    switch (c) {
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += base::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    }
}

void append_byte_escape(std::string& out, char byte) {
    out += base::format("\\x{:02x}", static_cast<unsigned char>(byte));
}

// Calls each(code point, its bytes) along text, and ill_formed(byte) for each byte that
// does not decode.
template <class F, class G>
void for_each_code_point(std::string_view text, F each, G ill_formed) {
    while (!text.empty()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(text, c);
        if (n == 0) {
            ill_formed(text.front());
            n = 1;
        } else {
            each(c, text.substr(0, n));
        }
        text.remove_prefix(n);
    }
}

}  // namespace

std::string visible_text(std::string_view text, bool keep_lines) {
    std::string out;
    out.reserve(text.size());
    for_each_code_point(
        text,
        [&](char32_t c, std::string_view bytes) {
            if (is_control(c) && !(keep_lines && (c == '\n' || c == '\t'))) {
                append_escape(out, c);
            } else {
                out += bytes;
            }
        },
        [&](char byte) { append_byte_escape(out, byte); });
    return out;
}

std::string visible_json(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    for_each_code_point(
        json_text,
        [&](char32_t c, std::string_view bytes) {
            if (c >= 0x7f && c <= 0x9f) {
                out += base::format("\\u{:04x}", static_cast<std::uint32_t>(c));
            } else {
                out += bytes;
            }
        },
        [&](char) { out += "\\ufffd"; });
    return out;
}

std::string quote_argument(std::string_view argument) {
    std::string out = "\"";
    for_each_code_point(
        argument,
        [&](char32_t c, std::string_view bytes) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (is_control(c)) {
                append_escape(out, c);
            } else {
                out += bytes;
            }
        },
        [&](char byte) { append_byte_escape(out, byte); });
    out += '"';
    return out;
}

}  // namespace qv::shell
