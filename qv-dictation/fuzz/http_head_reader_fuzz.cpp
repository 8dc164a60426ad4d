// Fuzz target for the HTTP mirror's verdict on a request head, the reader that picks the
// request to serve or the refusal (400, 414, 431). Whatever the bytes and however their
// reading ended:
// - the verdict is a request, or a refusal with one of the three statuses and a one-line
//   "bad request: " message;
// - a request is served only from lines that came whole, each within 8192 bytes with its
//   line end, at most 64 header lines, and the blank line when the reading did not end
//   with the stream;
// - its Host and Origin are what a plain reading of the header lines finds, a Host named
//   twice never being served;
// - what follows the blank line never changes the verdict;
// - a head that the reader's test calls whole gets a verdict of its own, never the
//   refusal of a head that did not end within the longest one allowed.
//
// The first byte chooses how the reading ended (whole, end of the stream, deadline, failed
// read); the rest is the head.

#include "http_head.h"
#include "qv-base/unicode.h"
#include "qv-testing/fuzz.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace dictation = qv::dictation;
using qv::testing::fuzz::require;

namespace {

constexpr const char* target = "http head reader";
constexpr auto deadline = std::chrono::seconds(5);

struct PlainHeaders {
    std::size_t hosts = 0;
    std::optional<std::string> host;
    std::optional<std::string> origin;
};

// The header lines up to the blank line, each up to its line feed without a carriage
// return before it: names trimmed and in lower case, values trimmed.
PlainHeaders plain_headers(const std::vector<std::string_view>& lines) {
    PlainHeaders out;
    for (std::string_view line : lines) {
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        const std::string name = qv::base::ascii_lowercase(qv::base::trim_white_space(line.substr(0, colon)));
        const std::string value(qv::base::trim_white_space(line.substr(colon + 1)));
        if (name == "host") {
            ++out.hosts;
            out.host = value;
        }
        if (name == "origin") out.origin = value;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const auto end = static_cast<qv::os::HeadEnd>(data[0] & 3);
    const std::string_view head = qv::testing::fuzz::bytes_of(data + 1, size - 1);
    const qv::base::Error error("the connection was reset");

    dictation::HeadTail tail;
    const auto verdict = dictation::read_http_head(head, end, error, deadline, &tail);

    if (const auto* refusal = std::get_if<dictation::HeadRefusal>(&verdict)) {
        require(refusal->status == 400 || refusal->status == 414 || refusal->status == 431, target,
                "a refusal with another status");
        require(refusal->message.starts_with("bad request: "), target, "a refusal that is not a bad request");
        require(qv::testing::fuzz::one_line(refusal->message), target, "a refusal of more than one line");
        // The reader's test found the head whole: the reader has a verdict on it.
        if (end == qv::os::HeadEnd::whole && dictation::is_whole_http_head(head)) {
            require(!refusal->message.starts_with("bad request: the head is longer than"), target,
                    "a head the test calls whole is refused as one that never ended");
        }
        return 0;
    }

    // Served: the lines as a plain reader cuts them, up to the blank line.
    const auto& request = std::get<dictation::MirrorRequest>(verdict);
    std::vector<std::string_view> header_lines;
    std::string_view rest = head;
    bool request_line = true;
    bool blank = false;
    while (!rest.empty()) {
        const std::size_t feed = rest.find('\n');
        if (feed == std::string_view::npos) {
            // Only a request line may end without its line feed, at the end of the stream.
            require(request_line && end == qv::os::HeadEnd::end_of_stream, target,
                    "a request served from a line the stream cut");
            require(rest.size() < dictation::http_line_limit, target, "a request line over the limit served");
            break;
        }
        require(feed + 1 <= dictation::http_line_limit, target, "a line over the limit served");
        std::string_view line = rest.substr(0, feed);
        if (line.ends_with('\r')) line.remove_suffix(1);
        rest.remove_prefix(feed + 1);
        if (request_line) {
            request_line = false;
            continue;
        }
        if (line.empty()) {
            blank = true;
            break;
        }
        header_lines.push_back(line);
    }
    require(header_lines.size() <= dictation::http_header_limit, target,
            "more header lines served than allowed");
    require(blank || end == qv::os::HeadEnd::end_of_stream, target,
            "a request served without its blank line from a reading the stream did not end");
    require(tail.blank_line == blank, target, "the blank line found otherwise than it is");
    require(tail.bytes_after == (blank && !rest.empty()), target, "the bytes after the head told otherwise");

    const PlainHeaders plain = plain_headers(header_lines);
    require(plain.hosts <= 1, target, "a head naming its Host twice served");
    require(request.host == plain.host, target, "the Host read otherwise than the lines say");
    require(request.origin == plain.origin, target, "the Origin read otherwise than the lines say");

    // What follows the blank line is not read.
    if (blank) {
        const std::string_view alone = head.substr(0, head.size() - rest.size());
        const auto again = dictation::read_http_head(alone, end, error, deadline);
        const auto* same = std::get_if<dictation::MirrorRequest>(&again);
        require(same != nullptr && same->method == request.method && same->path == request.path &&
                    same->host == request.host && same->origin == request.origin,
                target, "the bytes after the blank line change the verdict");
    }
    return 0;
}
