// Fuzz target for the control server's reading of a request line, from the bytes that
// came and how their reading ended. Whatever they are:
// - the answer is a request, or a refusal of one line: "read: {}", "empty request",
//   "request too long" or "bad request: {}";
// - a request is read only from a line of at most 1,048,576 bytes with its newline, in
//   UTF-8, and it is written back as a line that reads as the same request;
// - a line over that length is "request too long", never read;
// - what follows the first newline never changes the answer;
// - a head that the reading thread answers as a plain ping reads as a ping.
//
// The first byte: how the reading ended (its two low bits: whole, end of the stream,
// deadline, failed read), and, in its third bit, that the line is pushed out to the limit
// by blanks before it: the two bytes after it then say by how many bytes its length falls
// short of 1,048,576 (a number below zero: goes past it), so that a small seed stands for a
// line at the limit.

#include "qv-testing/fuzz.h"
#include "shell/control_request.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>

namespace shell = qv::shell;
using qv::testing::fuzz::require;

namespace {

constexpr const char* target = "control line";
constexpr auto line_wait = std::chrono::seconds(3);

bool refusal_of_known_shape(const std::string& error) {
    return error.starts_with("read: ") || error == "empty request" || error == "request too long" ||
           error.starts_with("bad request: ");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto end = static_cast<qv::os::HeadEnd>(data[0] & 3);
    const bool pushed = (data[0] & 4) != 0;
    std::string head;
    std::string_view rest = qv::testing::fuzz::bytes_of(data + 1, size - 1);
    if (pushed) {
        if (rest.size() < 2) return 0;
        // How far short of the limit the line ends; below zero, past it.
        const auto short_by = static_cast<std::int16_t>(data[1] | data[2] << 8);
        rest.remove_prefix(2);
        const auto line = static_cast<std::int64_t>(shell::control_request_line(rest).size());
        const std::int64_t wanted = static_cast<std::int64_t>(shell::max_control_request_line) - short_by;
        if (wanted > line) head.assign(static_cast<std::size_t>(wanted - line), ' ');
    }
    head.append(rest);
    const qv::base::Error error("the connection was reset");

    const auto read = shell::read_control_request(head, end, error, line_wait);
    const std::string_view line = shell::control_request_line(head);
    if (!read) {
        require(!read.error().ok && read.error().error.has_value(), target, "a refusal that is not one");
        require(refusal_of_known_shape(*read.error().error), target, "a refusal of another shape");
        require(qv::testing::fuzz::one_line(*read.error().error), target, "a refusal of more than one line");
    } else {
        require(end == qv::os::HeadEnd::whole || end == qv::os::HeadEnd::end_of_stream, target,
                "a request read from a reading that failed");
        require(line.size() <= shell::max_control_request_line, target, "a line over the limit read");
        const std::string written = qv::proto::encode_request(*read);
        require(qv::testing::fuzz::one_ended_line(written), target,
                "a request written as more than one line");
        const auto again = shell::read_control_request(written, qv::os::HeadEnd::whole, error, line_wait);
        require(again && *again == *read, target, "a request written back reads as another");
    }
    if (end == qv::os::HeadEnd::whole || end == qv::os::HeadEnd::end_of_stream) {
        if (line.size() > shell::max_control_request_line)
            require(!read && read.error().error == "request too long", target,
                    "a line over the limit not refused");
        if (line.size() < head.size()) {
            require(shell::read_control_request(line, end, error, line_wait) == read, target,
                    "the bytes after the newline change the answer");
        }
    }
    if (shell::is_plain_ping(head, end))
        require(read && std::holds_alternative<qv::proto::Request::Ping>(*read), target,
                "a plain ping that reads as something else");
    return 0;
}
