// Escaping text from outside for printing: control characters, the line separators and
// the bidirectional controls become "\n", "\r", "\t", "\0" or "\u{..}" (qv-base's
// escapes), JSON keeps its form with only DEL, C1, the line separators and the
// bidirectional controls escaped, and a quoted argument escapes its quotes and backslashes
// too. A byte that is not part of well-formed UTF-8 is never copied as it
// is: a lone 0x9b is CSI to a terminal that takes 8-bit controls. It is written as "\x9b",
// and in JSON as "\ufffd".

#include "cli/visible_text.h"

#include "cli/cli.h"
#include "qv-base/control_escape.h"
#include "qv-base/format.h"
#include "qv-base/utf.h"

namespace qv::shell {

std::string visible_text(std::string_view text, bool keep_lines) {
    return base::escape_controls(text, {.keep_tabs = keep_lines, .keep_line_feeds = keep_lines});
}

std::string visible_json(std::string_view json_text) {
    std::string out;
    out.reserve(json_text.size());
    while (!json_text.empty()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(json_text, c);
        if (n == 0) {
            out += "\\ufffd";
            n = 1;
        } else if (c >= 0x7f && base::is_escaped_control(c)) {
            // C0 controls are escaped by the writer already.
            out += base::format("\\u{:04x}", static_cast<std::uint32_t>(c));
        } else {
            out.append(json_text.substr(0, n));
        }
        json_text.remove_prefix(n);
    }
    return out;
}

std::string quote_argument(std::string_view argument) {
    std::string out = "\"";
    base::append_escaped(out, argument, {.quotes = true});
    out += '"';
    return out;
}

}  // namespace qv::shell
