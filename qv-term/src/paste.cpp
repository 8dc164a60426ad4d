// The paste encoding: one pass over the bytes that drops NUL, ETX and ESC, and outside a
// bracketed paste turns each LF into a CR unless it follows a CR of the text.

#include "qv-term/paste.h"

namespace qv::term {

std::string encode_paste(std::string_view text, bool bracketed) {
    std::string out;
    out.reserve(text.size() + 12);
    if (bracketed) out += "\x1b[200~";
    // Whether the last character kept was a CR of the text itself (not one made from a
    // LF), so that a LF after it completes a CR LF pair.
    bool after_cr = false;
    for (char c : text) {
        if (c == '\0' || c == '\x03' || c == '\x1b') continue;
        if (!bracketed && c == '\n') {
            if (!after_cr) out += '\r';
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        out += c;
    }
    if (bracketed) out += "\x1b[201~";
    return out;
}

}  // namespace qv::term
