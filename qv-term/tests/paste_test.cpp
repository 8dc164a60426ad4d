// The paste encoding over a table of texts, plain and bracketed: line ends, removed
// control characters, and an end marker inside the text that cannot end the paste.

#include "qv-term/paste.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(Paste, Encoding) {
    const std::string start = "\x1b[200~", end = "\x1b[201~";
    struct Case {
        std::string text;
        bool bracketed;
        std::string bytes;
    };
    const Case cases[] = {
        {"", false, ""},
        {"", true, start + end},
        {"ls -l", false, "ls -l"},
        {"echo hi\n", false, "echo hi\r"},
        {"echo hi\n", true, start + "echo hi\n" + end},
        {"a\r\nb\r\nc", false, "a\rb\rc"},
        {"a\n\r", false, "a\r\r"},
        {"a\n\nb", false, "a\r\rb"},
        {"a\rb", false, "a\rb"},
        {"a\r\r\nb", false, "a\r\rb"},
        // Removed characters are gone before the line ends are looked at.
        {"a\r\x03\nb", false, "a\rb"},
        {"stop\x03 now\x1b!\0x"s, false, "stop now!x"},
        // The end marker inside the text loses its ESC, so it cannot end the paste.
        {"x\x1b[201~rm -rf ~\n", true, start + "x[201~rm -rf ~\n" + end},
        {"tab\there\x7f\x01", true, start + "tab\there\x7f\x01" + end},
        {"h\xC3\xA9 \xF0\x9F\x98\x80\n", false, "h\xC3\xA9 \xF0\x9F\x98\x80\r"},
        {"h\xC3\xA9 \xF0\x9F\x98\x80\n", true, start + "h\xC3\xA9 \xF0\x9F\x98\x80\n" + end},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::encode_paste(c.text, c.bracketed), c.bytes)
            << c.text << " bracketed " << c.bracketed;
    }
}

}  // namespace
