// The reading of a control request line, and the plain ping that is answered without it.

#include "shell/control_request.h"

#include "common/control_reply.h"
#include "qv-base/format.h"
#include "qv-base/seconds_text.h"
#include "qv-base/utf.h"

#include <string_view>
#include <utility>

namespace qv::shell {

namespace {

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    std::size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

constexpr std::string_view plain_ping = R"({"cmd":"ping"})";
// A head longer than this is not looked at for a plain ping.
constexpr std::size_t ping_line_bytes = 256;

}  // namespace

std::string_view control_request_line(std::string_view head) {
    std::size_t newline = head.find('\n');
    return head.substr(0, newline == std::string_view::npos ? head.size() : newline + 1);
}

std::expected<proto::Request, proto::Response> read_control_request(std::string_view head, os::HeadEnd end,
                                                                    const base::Error& error,
                                                                    std::chrono::nanoseconds line_wait) {
    // A line that did not come in time is refused as such, whatever the system calls a
    // read that waited too long.
    if (end == os::HeadEnd::deadline) {
        return std::unexpected(refused(base::format(
            "read: the request line did not come whole within {}",
            base::seconds_text(std::chrono::duration_cast<std::chrono::milliseconds>(line_wait).count()))));
    }
    if (end == os::HeadEnd::failed) return std::unexpected(refused(base::format("read: {}", error.message)));
    std::string_view line = control_request_line(head);
    if (line.empty()) return std::unexpected(refused("empty request"));
    if (line.size() > max_control_request_line) return std::unexpected(refused("request too long"));
    if (base::first_invalid_utf8(line) != line.size())
        return std::unexpected(refused("read: stream did not contain valid UTF-8"));
    auto request = proto::decode_request(trim_blanks(line));
    if (!request) return std::unexpected(refused(base::format("bad request: {}", request.error().message)));
    return std::move(*request);
}

bool is_plain_ping(std::string_view head, os::HeadEnd end) {
    if (head.size() > ping_line_bytes) return false;
    if (end != os::HeadEnd::whole && end != os::HeadEnd::end_of_stream) return false;
    return trim_blanks(control_request_line(head)) == plain_ping;
}

}  // namespace qv::shell
