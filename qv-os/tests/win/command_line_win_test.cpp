// The quoting must be undone exactly by the system's own reader of command lines.

#include "qv-base/utf.h"
#include "qv-os/process.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <random>

#include <shellapi.h>

namespace {

// Builds a command line from a program and its arguments, lets Windows split it again and expects
// the same list back. A fixed table covers quotes, backslashes, blanks and non-ASCII text, and
// random lists cover combinations the table does not name.
std::vector<std::string> parse(const std::string& line) {
    auto wide = qv::base::utf8_to_utf16(line);
    EXPECT_TRUE(wide.has_value());
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(reinterpret_cast<const wchar_t*>(wide->c_str()), &argc);
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        out.push_back(qv::base::utf16_to_utf8_lossy(reinterpret_cast<const char16_t*>(argv[i])));
    }
    // The pointers and the strings share one block, so a single LocalFree releases everything, and
    // only after the strings are copied out.
    LocalFree(argv);
    return out;
}

void expect_round_trip(const std::string& program, const std::vector<std::string>& args) {
    auto line = qv::os::windows_command_line(program, args);
    ASSERT_TRUE(line) << line.error().message;
    // The program is expected as the first entry, so the quoting of its path is checked as well.
    std::vector<std::string> expected = {program};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(parse(*line), expected) << *line;
}

TEST(WindowsCommandLineRoundTrip, Table) {
    const std::vector<std::vector<std::string>> cases = {
        {"one"},
        {""},
        {"", "", ""},
        {"a", "", "b"},
        {"two words", " leading", "trailing ", "  "},
        {"tab\tinside", "\t"},
        {R"(say "hi")", R"(")", R"("")", R"(""")", R"(a"b"c)"},
        {R"(\)", R"(\\)", R"(\\\)", R"(a\)", R"(a\\)"},
        {R"(C:\my dir\)", R"(C:\my dir\\)", R"(with space\)"},
        {R"(\")", R"(\\")", R"(a\"b)", R"(a\\"b)", R"(a\\\"b)", R"(" \ ")"},
        {R"(\\server\share\dir\)", R"(C:\Program Files\x)"},
        {"h\xC3\xA9llo", "\xE2\x80\x94 dash", "\xF0\x9F\x8E\xA4"},
    };
    for (const auto& args : cases) {
        expect_round_trip(R"(C:\Program Files\Tolvane\qv-stt.exe)", args);
        expect_round_trip(R"(C:\tools\curl.exe)", args);
    }
}

// Every short argument over the characters that matter, in random lists.
TEST(WindowsCommandLineRoundTrip, RandomArguments) {
    const char alphabet[] = {'a', ' ', '"', '\\', '\t'};
    std::mt19937 rng(20240611);
    // Both bounds are inclusive: pick's 0 to 4 matches the five characters of alphabet and must
    // change with it. Lengths of 0 give empty arguments, which survive only if quoted.
    std::uniform_int_distribution<int> count(0, 4), length(0, 7), pick(0, 4);
    for (int round = 0; round < 2000; ++round) {
        std::vector<std::string> args(static_cast<std::size_t>(count(rng)));
        for (std::string& a : args) {
            int n = length(rng);
            for (int i = 0; i < n; ++i)
                a += alphabet[pick(rng)];
        }
        expect_round_trip(R"(C:\x\prog.exe)", args);
        // An ASSERT in the helper returns only from the helper, so this check is what stops the
        // loop at the first failing list.
        if (HasFailure()) return;
    }
}

}  // namespace
