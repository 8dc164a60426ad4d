// The replies to a program's queries: an OSC 52 clipboard read in base64, an OSC colour
// query in 16 bits per channel, and the text area's size in pixels, each OSC reply ended
// as the query was.

#include "qv-term/vt/listener.h"

#include "qv-base/base64.h"
#include "qv-base/format.h"

namespace qv::term {

namespace {

std::string_view terminator_bytes(StringTerminator t) {
    return t == StringTerminator::bel ? std::string_view("\x07") : std::string_view("\x1b\\");
}

}  // namespace

std::string ClipboardResponder::reply(std::string_view text) const {
    std::string out = "\x1b]52;";
    out += selection_;
    out += ';';
    out += qv::base::base64_encode(text);
    out += terminator_bytes(terminator_);
    return out;
}

std::string ColorResponder::reply(Rgb color) const {
    // Sixteen bits per channel, as X11 colour specifications have them.
    return qv::base::format("\x1b]{};rgb:{:04x}/{:04x}/{:04x}{}", prefix_, color.r * 257, color.g * 257,
                            color.b * 257, terminator_bytes(terminator_));
}

std::string TextAreaResponder::reply(int rows, int columns, int cell_width, int cell_height) const {
    return qv::base::format("\x1b[4;{};{}t", rows * cell_height, columns * cell_width);
}

}  // namespace qv::term
