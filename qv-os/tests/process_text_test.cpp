// Exit statuses as text, and Windows command lines: arguments quoted only where needed with
// backslashes handled as the reading rules want, batch files quoted for cmd.exe, and what
// neither can pass safely refused.

#include "qv-os/process.h"

#include <gtest/gtest.h>

namespace {

using qv::os::ExitStatus;

TEST(ExitStatus, Text) {
    struct Case {
        ExitStatus status;
        const char* text;
        bool success;
    };
    const Case cases[] = {
        {{0, 0}, "exit code: 0", true},
        {{1, 0}, "exit code: 1", false},
        {{255, 0}, "exit code: 255", false},
        {{2147483647, 0}, "exit code: 2147483647", false},
        {{static_cast<std::int32_t>(0xC0000005u), 0}, "exit code: 0xc0000005", false},
        {{-1, 0}, "exit code: 0xffffffff", false},
        {{std::nullopt, 9}, "signal: 9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.status.to_string(), c.text);
        EXPECT_EQ(c.status.success(), c.success) << c.text;
    }
}

TEST(WindowsCommandLine, QuotesOnlyWhatNeedsIt) {
    struct Case {
        std::vector<std::string> args;
        const char* line;
    };
    const Case cases[] = {
        {{}, R"("C:\Program Files\q.exe")"},
        {{"plain", "-x", "--name=v"}, R"("C:\Program Files\q.exe" plain -x --name=v)"},
        {{""}, R"("C:\Program Files\q.exe" "")"},
        {{"", ""}, R"("C:\Program Files\q.exe" "" "")"},
        {{"two words"}, R"("C:\Program Files\q.exe" "two words")"},
        {{"tab\there", "line\nfeed"}, "\"C:\\Program Files\\q.exe\" \"tab\there\" \"line\nfeed\""},
        {{R"(say "hi")"}, R"("C:\Program Files\q.exe" "say \"hi\"")"},
        {{R"(")"}, R"("C:\Program Files\q.exe" "\"")"},
        // Backslashes are literal unless a quote follows them.
        {{R"(C:\dir\file)"}, R"("C:\Program Files\q.exe" C:\dir\file)"},
        {{R"(C:\dir\)"}, R"("C:\Program Files\q.exe" C:\dir\)"},
        {{R"(C:\my dir\)"}, R"("C:\Program Files\q.exe" "C:\my dir\\")"},
        {{R"(C:\my dir\\)"}, R"("C:\Program Files\q.exe" "C:\my dir\\\\")"},
        {{R"(a\"b)"}, R"("C:\Program Files\q.exe" "a\\\"b")"},
        {{R"(a\\"b)"}, R"("C:\Program Files\q.exe" "a\\\\\"b")"},
        {{R"(\\server\share\)"}, R"("C:\Program Files\q.exe" \\server\share\)"},
        {{"h\xC3\xA9llo w\xC3\xB6rld"}, "\"C:\\Program Files\\q.exe\" \"h\xC3\xA9llo w\xC3\xB6rld\""},
    };
    for (const Case& c : cases) {
        auto line = qv::os::windows_command_line(R"(C:\Program Files\q.exe)", c.args);
        ASSERT_TRUE(line) << line.error().message;
        EXPECT_EQ(*line, c.line);
    }
}

TEST(WindowsCommandLine, RefusesWhatCannotBeSaid) {
    using namespace std::string_literals;
    std::vector<std::string> none;
    std::vector<std::string> nul = {"a\0b"s};
    for (auto line_of : {qv::os::windows_command_line, qv::os::windows_verbatim_command_line}) {
        auto quote = line_of(R"(C:\a"b.exe)", none);
        ASSERT_FALSE(quote);
        EXPECT_EQ(quote.error().message, R"(C:\a"b.exe holds a double quote)");
        auto arg = line_of(R"(C:\q.exe)", nul);
        ASSERT_FALSE(arg);
        EXPECT_EQ(arg.error().message, "an argument holds a NUL character");
    }
}

// For a program with rules of its own the arguments go onto the line as they are: the
// quotes Explorer wants around the path alone stay where they are.
TEST(WindowsCommandLine, VerbatimArgumentsStayAsWritten) {
    const std::vector<std::string> args = {R"(/select,"C:\Users\John Smith\x.wav")", "", "two words"};
    auto line = qv::os::windows_verbatim_command_line(R"(C:\Windows\explorer.exe)", args);
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(*line, R"("C:\Windows\explorer.exe" /select,"C:\Users\John Smith\x.wav"  two words)");
}

// cmd.exe runs the line: operators and separators are quoted, and what cmd would expand
// or split at whatever the quoting is refused.
TEST(WindowsBatchCommandLine, QuotesByCmdRules) {
    const std::string head = R"("C:\Windows\system32\cmd.exe" /d /e:on /v:off /s /c ""C:\My Tools\a.cmd")";
    struct Case {
        std::vector<std::string> args;
        std::string tail;
    };
    const Case cases[] = {
        {{}, ""},
        {{"plain", "-x", "C:\\dir\\"}, R"( plain -x C:\dir\)"},
        {{""}, R"( "")"},
        {{"two words", "tab\there"}, " \"two words\" \"tab\there\""},
        {{"a&b", "a|b", "a<b", "a>b", "a^b", "(a)"}, R"x( "a&b" "a|b" "a<b" "a>b" "a^b" "(a)")x"},
        {{"a,b", "a;b", "a=b"}, R"( "a,b" "a;b" "a=b")"},
        // Delayed expansion is off, so "!" is plain text.
        {{"hi!", "!x!"}, R"( hi! !x!)"},
        // Programs the script hands the argument on to must not read \" as a quote.
        {{"C:\\my dir\\", "C:\\my dir\\\\"}, R"( "C:\my dir\\" "C:\my dir\\\\")"},
        {{"h\xC3\xA9 w\xC3\xB6"}, " \"h\xC3\xA9 w\xC3\xB6\""},
    };
    for (const Case& c : cases) {
        auto line = qv::os::windows_batch_command_line(R"(C:\Windows\system32\cmd.exe)",
                                                       R"(C:\My Tools\a.cmd)", c.args);
        ASSERT_TRUE(line) << line.error().message;
        EXPECT_EQ(*line, head + c.tail + "\"");
    }
}

TEST(WindowsBatchCommandLine, RefusesWhatCmdWouldExpandOrSplit) {
    using namespace std::string_literals;
    struct Case {
        std::string arg;
        const char* shown;
    };
    const Case cases[] = {
        {"%PATH%", R"("%PATH%")"},  {"100%", R"("100%")"}, {R"(say "hi")", R"("say \"hi\"")"},
        {"a\nb", R"("a\nb")"},      {"a\rb", R"("a\rb")"}, {"a\x1a"s, R"("a\u001a")"},
        {"a\0b"s, R"("a\u0000b")"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {"fine", c.arg};
        auto line = qv::os::windows_batch_command_line(R"(C:\cmd.exe)", R"(C:\a.cmd)", args);
        ASSERT_FALSE(line) << c.shown;
        EXPECT_EQ(line.error().message,
                  std::string("this argument cannot be passed safely to a batch file: ") + c.shown);
    }
    std::vector<std::string> none;
    auto path = qv::os::windows_batch_command_line(R"(C:\cmd.exe)", R"(C:\100%\a.cmd)", none);
    ASSERT_FALSE(path);
    EXPECT_EQ(path.error().message,
              R"(this path cannot be passed safely to a batch file: "C:\\100%\\a.cmd")");
}

}  // namespace
