#pragma once
// The mirror's reading of a request head: the limits of its lines, and the verdict on the
// bytes that came, a request to serve or its refusal with the status that says why.

#include "qv-base/result.h"
#include "qv-dictation/http_mirror.h"
#include "qv-os/head_server.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace qv::dictation {

// A line of a head, its line end included, is at most http_line_limit bytes; a head has
// at most http_header_limit header lines. A request line over the limit is answered 414, a
// header line over it or one header line too many 431: a request is served only from a
// head read whole.
inline constexpr std::size_t http_line_limit = 8192;
inline constexpr std::size_t http_header_limit = 64;
// The longest head within the limits, the blank line included: its reading always ends
// with a verdict before this many bytes.
inline constexpr std::size_t http_head_limit = (http_header_limit + 1) * http_line_limit + 2;

// A refusal of a request by its head: the status (400, 414 or 431) and the message of the
// failure shape.
struct HeadRefusal {
    std::uint16_t status;
    std::string message;
    friend bool operator==(const HeadRefusal&, const HeadRefusal&) = default;
};

// What a head that was served says of the bytes that may come after it.
struct HeadTail {
    bool blank_line = false;      // the head ended with its blank line
    bool body_announced = false;  // by a Content-Length other than 0 or a Transfer-Encoding
    bool bytes_after = false;     // bytes came after the blank line
};

// The verdict on the bytes of a head and how their reading ended (`error`: why, for a read
// that failed; `deadline`: the time the head had, for one that did not come in time). A
// request is served only from a head whose every line came whole: the request line, every
// header line and the blank line, or the end of the stream after a line end. Bytes that
// end without any line feed are the request line alone.
std::variant<MirrorRequest, HeadRefusal> read_http_head(std::string_view head, os::HeadEnd end,
                                                        const base::Error& error,
                                                        std::chrono::nanoseconds deadline,
                                                        HeadTail* tail = nullptr);

}  // namespace qv::dictation
