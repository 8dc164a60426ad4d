// Request lines read in pieces of several sizes: line ends, blank lines and a last line without
// an end, lines over the cap refused and skipped, a line that is not UTF-8 or a failed read
// ending the reading; the bad request event, and device preferences read from text.

#include "qv-stt/request_lines.h"
#include "qv-stt/preference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::stt {
namespace {

using proto::stt::Request;

// Reads `stream` in pieces of at most `piece` bytes, as a socket might deliver it.
RequestLines::Read pieces_of(std::string stream, std::size_t piece) {
    auto at = std::make_shared<std::size_t>(0);
    auto text = std::make_shared<std::string>(std::move(stream));
    return [=](std::span<char> out) -> base::Result<std::size_t> {
        std::size_t n = std::min({piece, out.size(), text->size() - *at});
        std::copy_n(text->data() + *at, n, out.data());
        *at += n;
        return n;
    };
}

// Each request as its name, each refusal as "!" and its description.
std::vector<std::string> outcomes(const std::string& stream, std::size_t piece = 7,
                                  std::size_t max = max_request_line) {
    RequestLines lines(pieces_of(stream, piece), max);
    std::vector<std::string> seen;
    while (auto next = lines.next()) {
        seen.push_back(*next ? std::string((*next)->name()) : "!" + next->error().message);
    }
    return seen;
}

TEST(RequestLines, LinesEndsBlanksAndTheLastLine) {
    struct Case {
        const char* why;
        std::string stream;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases = {
        {"plain", "{\"cmd\":\"ping\"}\n{\"cmd\":\"bye\"}\n", {"ping", "bye"}},
        {"CRLF", "{\"cmd\":\"ping\"}\r\n{\"cmd\":\"bye\"}\r\n", {"ping", "bye"}},
        {"last line without a line end", "{\"cmd\":\"ping\"}\n{\"cmd\":\"bye\"}", {"ping", "bye"}},
        {"blank lines answer nothing", "\n   \r\n\t\n\xC2\xA0\n{\"cmd\":\"bye\"}\n  ", {"bye"}},
        {"a bad line is answered and reading goes on",
         "{\"cmd\":\"probe\"}\n{\"cmd\":\"bye\"}\n",
         {"!missing field `data_dir`", "bye"}},
        {"a line that is not UTF-8 ends the reading",
         "{\"cmd\":\"ping\"}\n\"\xFF\"\n{\"cmd\":\"bye\"}\n",
         {"ping"}},
        {"nothing at all", "", {}},
    };
    for (const Case& c : cases) {
        for (std::size_t piece : {1, 5, 8192}) {
            EXPECT_EQ(outcomes(c.stream, piece), c.seen) << c.why << " in pieces of " << piece;
        }
    }
}

TEST(RequestLines, ALineOverTheCapIsRefusedSkippedAndReadingGoesOn) {
    const std::string cancel = R"({"cmd":"cancel","id":1})";
    // Padding inside the JSON keeps the line valid, so only its length is wrong.
    auto line_of = [&](std::size_t length) {
        return cancel.substr(0, cancel.size() - 1) + std::string(length - cancel.size(), ' ') + "}";
    };
    const std::string cap = "!line longer than 1048576 bytes";
    EXPECT_EQ(outcomes(line_of(max_request_line) + "\n" + cancel + "\n", 8192),
              (std::vector<std::string>{"cancel", "cancel"}));
    EXPECT_EQ(outcomes(line_of(max_request_line) + "\r\n", 8192), (std::vector<std::string>{"cancel"}));
    EXPECT_EQ(outcomes(line_of(max_request_line + 1) + "\n" + cancel + "\n", 8192),
              (std::vector<std::string>{cap, "cancel"}));
    // Far over the cap, and cut off by the end of the stream.
    EXPECT_EQ(
        outcomes(line_of(3 * max_request_line) + "\n" + cancel + "\n" + line_of(max_request_line + 9), 65536),
        (std::vector<std::string>{cap, "cancel", cap}));
    // A small cap, to see the edges.
    EXPECT_EQ(outcomes("12345678\n123456789\n{\"cmd\":\"bye\"}\n", 3, 8),
              (std::vector<std::string>{
                  "!invalid type: integer `12345678`, expected internally tagged enum Request at "
                  "line 1 column 8",
                  "!line longer than 8 bytes", "!line longer than 8 bytes"}));
}

TEST(RequestLines, AFailedReadEndsTheReading) {
    int calls = 0;
    RequestLines lines([&](std::span<char> out) -> base::Result<std::size_t> {
        if (calls++ > 0) return base::fail("Connection reset by peer (os error 104)");
        const std::string first = "{\"cmd\":\"ping\"}\n{\"cmd\":";
        std::copy(first.begin(), first.end(), out.data());
        return first.size();
    });
    auto first = lines.next();
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->name(), "ping");
    // The cut-off line is still read: it is not valid JSON.
    auto second = lines.next();
    ASSERT_TRUE(second);
    EXPECT_FALSE(*second);
    EXPECT_FALSE(lines.next());
}

TEST(RequestLines, BadRequestEvent) {
    EXPECT_EQ(proto::stt::write_event(bad_request_event("missing field `data_dir`")),
              "{\"event\":\"error\",\"id\":null,\"message\":\"bad request: missing field `data_dir`\"}\n");
}

TEST(DevicePreferenceText, TrimmedAndMatchedWithoutCaseForTheTwoWords) {
    using proto::stt::AutoDevice;
    using proto::stt::CpuDevice;
    using proto::stt::DevicePreference;
    using proto::stt::NamedDevice;
    struct Case {
        const char* text;
        DevicePreference preference;
    };
    const std::vector<Case> cases = {
        {"", AutoDevice{}},
        {"  \t", AutoDevice{}},
        {"AuTo", AutoDevice{}},
        {" CPU\n", CpuDevice{}},
        {"cpu", CpuDevice{}},
        {"Vulkan0", NamedDevice{"Vulkan0"}},
        {" rtx 4090 ", NamedDevice{"rtx 4090"}},
        {"\xC2\xA0"
         "cpu\xE3\x80\x80",
         CpuDevice{}},
        {"cpü", NamedDevice{"cpü"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse_device_preference(c.text), c.preference) << c.text;
}

}  // namespace
}  // namespace qv::stt
