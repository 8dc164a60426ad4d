#pragma once
// The control server's reading of the one request line of a connection: from the bytes
// that came and how their reading ended, the request, or the reply that refuses it.

#include "qv-base/result.h"
#include "qv-os/head_server.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <string_view>

namespace qv::shell {

// The longest request line, its newline included.
inline constexpr std::size_t max_control_request_line = 1024 * 1024;

// The head up to its first newline, that included; the whole head without one.
std::string_view control_request_line(std::string_view head);

// The request line read, or the refusal that answers it: "read: {}" when the reading
// failed (the error's text) or the line did not come within `line_wait`, "empty request",
// "request too long", the refusal of bytes that are not UTF-8, and "bad request: {}" with
// the reader's message for a line that is no request.
std::expected<proto::Request, proto::Response> read_control_request(std::string_view head, os::HeadEnd end,
                                                                    const base::Error& error,
                                                                    std::chrono::nanoseconds line_wait);

// Whether the head is a ping as clients write it: its line, with blanks around it at most,
// read whole or to the end of the stream. Any other head is read in full.
bool is_plain_ping(std::string_view head, os::HeadEnd end);

}  // namespace qv::shell
