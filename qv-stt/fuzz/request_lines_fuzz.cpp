// Fuzz target for the speech helper's reading of request lines: the stream is handed
// over in chunks of one size, with a small line limit, and what the reader gives must be
// what the rules make of the same bytes split at their line feeds: one "\r" before a
// "\n" dropped, blank lines passed over, a line over the limit refused and passed over,
// a line that is not UTF-8 ending the reading, and every other line read as a request.
//
// The first byte chooses the chunk size and whether the stream ends with a failed read
// instead of its end; the second the line limit; the rest is the stream.

#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-stt/request_lines.h"
#include "qv-testing/fuzz.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace stt = qv::proto::stt;
using Read = qv::base::Result<stt::Request>;
using qv::testing::fuzz::require;

namespace {

// What the rules make of the stream.
std::vector<Read> expected_reads(std::string_view stream, std::size_t max_line) {
    std::vector<Read> out;
    std::size_t at = 0;
    while (at < stream.size()) {
        const std::size_t feed = stream.find('\n', at);
        const bool complete = feed != std::string_view::npos;
        std::string_view line = stream.substr(at, (complete ? feed : stream.size()) - at);
        at = complete ? feed + 1 : stream.size();
        if (complete && line.ends_with('\r')) line.remove_suffix(1);
        if (line.size() > max_line) {
            out.emplace_back(qv::base::fail("line longer than " + std::to_string(max_line) + " bytes"));
            continue;
        }
        if (qv::base::first_invalid_utf8(line) != line.size()) break;
        if (qv::base::trim_white_space(line).empty()) continue;
        out.push_back(stt::parse_request(line));
    }
    return out;
}

bool same(const Read& a, const Read& b) {
    if (a.has_value() != b.has_value()) return false;
    return a ? *a == *b : a.error().message == b.error().message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::size_t chunk = 1 + (data[0] & 0x3F);
    const bool ends_failing = (data[0] & 0x80) != 0;
    const std::size_t max_line = 1 + data[1];
    const std::string_view stream = qv::testing::fuzz::bytes_of(data + 2, size - 2);

    std::size_t given = 0;
    qv::stt::RequestLines lines(
        [&](std::span<char> into) -> qv::base::Result<std::size_t> {
            if (given == stream.size() && ends_failing) return qv::base::fail("the pipe broke");
            const std::size_t n = std::min({chunk, into.size(), stream.size() - given});
            std::memcpy(into.data(), stream.data() + given, n);
            given += n;
            return n;
        },
        max_line);

    const std::vector<Read> expected = expected_reads(stream, max_line);
    std::size_t index = 0;
    while (auto read = lines.next()) {
        require(index < expected.size(), "request lines", "more lines read than the stream holds");
        require(same(*read, expected[index]), "request lines", "a line read otherwise than the rules say");
        ++index;
    }
    require(index == expected.size(), "request lines", "fewer lines read than the stream holds");
    require(!lines.next(), "request lines", "a line read after the end");
    return 0;
}
