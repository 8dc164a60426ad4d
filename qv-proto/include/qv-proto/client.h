#pragma once
// The client half of the control protocol: one connection, one request line, one reply
// line. It tells a missing app (NotRunning) apart from every other failure at once, with
// no time-out waited for, because its callers start the app or retry on that difference.

#include "qv-base/result.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <chrono>
#include <cstddef>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::os {
class LocalStream;
}

namespace qv::proto {

// The longest reply line, its newline included: what the app may send and what its client
// reads, the same on both sides. A long read of a tab is 10,000 lines of history and the
// screen below them (10,400 lines at most here). With their "\n" escapes that is, at 3
// bytes a cell (any letter of the Basic Multilingual Plane; a wide character takes two
// cells), 480 columns (a 4K display's width at the default font) in 14,996,800 bytes, and
// at 4 bytes a cell (the longest letters of UTF-8) 400 columns in 16,660,800 bytes: both
// within 16 MiB. A reply the app would make longer (cells of stacked combining marks, up
// to 36 bytes each, or a wider overlay) is refused with a message that says so, never
// sent cut.
inline constexpr std::size_t max_reply_line = 16 * 1024 * 1024;

// Reads one line of the control protocol through an 8192-byte buffer: the bytes up to
// and including the first "\n", or up to the peer's end, or `cap` bytes, whichever
// comes first (the caller tells an over-long line by its size). What follows the newline
// in the last chunk read is dropped. The bytes are not checked for UTF-8.
base::Result<std::string> read_line_bytes(os::LocalStream& stream, std::size_t cap);

struct ControlError {
    enum class Kind : std::uint8_t {
        NotRunning,       // no socket file, or nobody listens on it
        SocketError,      // connecting, the time-outs, writing or reading failed
        UnreadableReply,  // the reply is not a Response
    };

    Kind kind = Kind::NotRunning;
    // SocketError: the I/O error's text; UnreadableReply: the first 200 characters of the
    // trimmed reply.
    std::string detail;

    // "tolvane is not running", "control socket: {}" or "unreadable reply from the app: {}";
    // a reply with nothing in it reads as the app having ended the connection unanswered.
    std::string message() const;

    friend bool operator==(const ControlError&, const ControlError&) = default;
};

using ControlResult = std::expected<Response, ControlError>;

// One exchange on the socket at `socket`. The time-out bounds every read and every write
// (connecting is not bounded; a local socket connects or fails at once); it is rounded up
// to whole milliseconds, and 0 is refused with "cannot set a 0 duration timeout". The
// reply is read up to its first "\n" or the peer closing; one that reaches max_reply_line
// bytes without its "\n" is a SocketError that says the reply is longer than this program
// reads, not a fault of the app's.
ControlResult send_control_request(const std::filesystem::path& socket, std::string_view line,
                                   std::chrono::nanoseconds timeout);

// encode_request and one exchange.
ControlResult request_once(const std::filesystem::path& socket, const Request& request,
                           std::chrono::nanoseconds timeout);

// Exchanges until the app answers or the longest wait has passed: only NotRunning is
// tried again, every 40 ms; any other result ends it at once.
ControlResult request_with_retry(const std::filesystem::path& socket, const Request& request,
                                 std::chrono::nanoseconds timeout, std::chrono::nanoseconds longest_wait);

}  // namespace qv::proto
