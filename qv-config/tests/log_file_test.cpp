// The log level chosen from the environment, the settings or info; UTC timestamps across leap
// days and before 1970; the shape of a line; which targets pass; and the file: its folder made,
// appending, rotation at opening and at every 256th line, emergency lines and the echo.

#include "qv-config/log_file.h"

#include "qv-testing/outside_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

using namespace qv::config;
using qv::base::LogLevel;
using qv::base::LogRecord;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Exercises the log from its plain functions, which parse a level, choose one, format a time or a
// line and judge a target, up to a Logger writing into a temporary folder. Logger::open takes the
// path and whether to echo; a logged record goes through the target filter, is formatted and is
// appended, and the tests read the file back. Times vary between runs, so lines are checked by
// their endings and by this shape, where the level fills five columns. Tests whose outcome depends
// on the filter clear QV_LOG_ALL first.
const std::regex line_shape(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \+\d+\.\d{3}s (ERROR|WARN |INFO |DEBUG|TRACE) [^ ]+: .*)");

}  // namespace

// Case and surrounding white space are ignored, but a space inside a name is not: "in fo" is no
// level. An unknown name gives nullopt and no default, which leaves the fallback to
// choose_log_level.
TEST(LogLevelChoice, ParsesTheSevenNamesLoosely) {
    struct Case {
        const char* text;
        std::optional<LogLevel> level;
    } cases[] = {
        {"off", LogLevel::off},        {"error", LogLevel::error}, {"warn", LogLevel::warn},
        {"warning", LogLevel::warn},   {"info", LogLevel::info},   {"debug", LogLevel::debug},
        {"  Debug ", LogLevel::debug}, {"TRACE", LogLevel::trace}, {"\tInfo\n", LogLevel::info},
        {"verbose", std::nullopt},     {"", std::nullopt},         {"in fo", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_log_level(c.text), c.level) << '"' << c.text << '"';
}

TEST(LogLevelChoice, EnvironmentFirstThenSettingsThenInfo) {
    EXPECT_EQ(choose_log_level("  Debug ", "error"), LogLevel::debug);
    EXPECT_EQ(choose_log_level("warning", "error"), LogLevel::warn);
    // An environment value that names no level is passed over and the settings decide.
    EXPECT_EQ(choose_log_level("verbose", "error"), LogLevel::error);
    EXPECT_EQ(choose_log_level(std::nullopt, "trace"), LogLevel::trace);
    EXPECT_EQ(choose_log_level(std::nullopt, ""), LogLevel::info);
    // "off" is a real choice and not a missing one, so the settings do not override it.
    EXPECT_EQ(choose_log_level("off", "debug"), LogLevel::off);
    EXPECT_EQ(choose_log_level("", "bogus"), LogLevel::info);
}

TEST(LogLevelChoice, LabelsInCapitals) {
    // Labels come without padding; the fixed column is made when the line is formatted.
    EXPECT_EQ(log_level_label(LogLevel::off), "OFF");
    EXPECT_EQ(log_level_label(LogLevel::warn), "WARN");
    EXPECT_EQ(log_level_label(LogLevel::trace), "TRACE");
}

TEST(LogTimestamp, CivilDatesInUtc) {
    // Fractions are cut and not rounded: 1'999'999 ns shows as .001, and 999'999'999 ns stays
    // .999, where rounding would carry the leap day over into March. A time before 1970 becomes
    // the epoch itself, with its fraction dropped too.
    struct Case {
        std::int64_t seconds;
        std::uint32_t nanos;
        const char* text;
    } cases[] = {
        {0, 0, "1970-01-01T00:00:00.000Z"},
        {-5, 900'000'000, "1970-01-01T00:00:00.000Z"},  // before 1970
        {951'782'400, 1'999'999, "2000-02-29T00:00:00.001Z"},
        {1'709'251'199, 999'999'999, "2024-02-29T23:59:59.999Z"},
        {1'709'251'200, 0, "2024-03-01T00:00:00.000Z"},
        {4'107'542'400, 250'000'000, "2100-03-01T00:00:00.250Z"},  // 2100 is no leap year
        {253'402'300'799, 0, "9999-12-31T23:59:59.000Z"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(format_log_timestamp({c.seconds, c.nanos}), c.text) << c.seconds;
    // Without an argument the current time is used, so only the form can be checked, and it
    // expects a year from 2000 to 2099.
    EXPECT_TRUE(
        std::regex_match(format_log_timestamp(), std::regex(R"(20\d\d-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST(LogLine, ElapsedTimeLevelColumnAndTarget) {
    // 5'000'000 ns are the .005 in each expected line.
    LogTime t{1'709'251'199, 5'000'000};
    using std::chrono::microseconds;
    // INFO has four letters, so one space of padding and one separator follow it. The line feed
    // belongs to the returned line.
    EXPECT_EQ(format_log_line(t, microseconds(1'500'000), LogLevel::info, "qv_shell::app", "opened"),
              "2024-02-29T23:59:59.005Z +1.500s INFO  qv_shell::app: opened\n");
    // 62'007'100 µs is 62.0071 s and shows as 62.007. The tab inside the message is kept.
    EXPECT_EQ(format_log_line(t, microseconds(62'007'100), LogLevel::warn, "mark", "a\tb"),
              "2024-02-29T23:59:59.005Z +62.007s WARN  mark: a\tb\n");
    // 999 µs shows as 0.000 because milliseconds are cut, not rounded. An empty message still
    // leaves the space after the colon.
    EXPECT_EQ(format_log_line(t, microseconds(999), LogLevel::error, "x", ""),
              "2024-02-29T23:59:59.005Z +0.000s ERROR x: \n");
    EXPECT_EQ(format_log_line(t, microseconds(0), LogLevel::debug, "qv_dictation::pipeline", "m"),
              "2024-02-29T23:59:59.005Z +0.000s DEBUG qv_dictation::pipeline: m\n");
}

// Warnings and errors pass from any target. Below that, the target has to be one of the program's
// own, such as "qv_dictation::pipeline", or exactly "mark"; "marks" does not count.
TEST(LogFilter, OwnTargetsAndMarksPassUnlessEverythingIsAsked) {
    ScopedEnv all("QV_LOG_ALL", std::nullopt);
    struct Case {
        LogLevel level;
        const char* target;
        bool pass;
    } cases[] = {
        {LogLevel::info, "vela_windows::window", false},
        {LogLevel::warn, "vela_windows::window", true},
        {LogLevel::error, "anything", true},
        {LogLevel::info, "mark", true},
        {LogLevel::debug, "mark", true},
        {LogLevel::info, "marks", false},
        {LogLevel::debug, "qv_dictation::pipeline", true},
        {LogLevel::trace, "q", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(accept_log_target(c.level, c.target), c.pass) << c.target;

    // Being set is what counts, not the content: even an empty value lets every target through.
    ScopedEnv set_empty("QV_LOG_ALL", "");
    EXPECT_TRUE(accept_log_target(LogLevel::info, "vela_windows::window"));
}

TEST(LogFile, CreatesTheFolderAndWritesWholeLines) {
    ScopedEnv all("QV_LOG_ALL", std::nullopt);
    TempDir dir;
    // Neither "state" nor "tolvane" exists yet, so opening has to make both levels.
    fs::path path = dir / "state" / "tolvane" / "tolvane.log";
    auto logger = Logger::open(path, false);
    ASSERT_TRUE(logger->has_file());
    logger->log(LogRecord{LogLevel::info, "qv_shell", "tolvane 0.1.0 starting · —"});
    // An info line from a foreign target is filtered out, which is why two lines are expected from
    // three records.
    logger->log(LogRecord{LogLevel::info, "vela_windows::window", "dropped"});
    logger->log(LogRecord{LogLevel::warn, "vela_windows::window", "kept"});
    logger->flush();

    auto lines = qv::testing::split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, line_shape)) << line;
    EXPECT_TRUE(lines[0].ends_with(" INFO  qv_shell: tolvane 0.1.0 starting · —"));
    EXPECT_TRUE(lines[1].ends_with(" WARN  vela_windows::window: kept"));
    std::string text = read_file(path);
    // Writing in text mode on Windows would turn each line feed into a carriage return and a line
    // feed.
    EXPECT_EQ(text.find('\r'), std::string::npos);
}

// What a message quotes from outside (a file name, a settings value, a peer's message)
// cannot start a line: its line breaks, other controls and line separators are escapes,
// the record stays one line, and ordinary text (backslashes, quotes, tabs, UTF-8) is
// written as it came; a byte that is not UTF-8 is an escape. Only the program's own
// trailing lines (a backtrace) follow the record, each escaped the same way.
TEST(LogFile, EveryRecordIsOneLineWhateverItsMessageQuotes) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    auto logger = Logger::open(path, false);
    // Has the full form of a real line, so if the line feed before it were written as it is, it
    // would read as a record of its own.
    const std::string forged = "2026-12-17T00:00:00.000Z +0.000s INFO  qv_shell: forged";
    struct Case {
        std::string message;
        std::string written;
    } cases[] = {
        {"model x\n" + forged, "model x\\n" + forged},
        {"a\rb\r\nc", "a\\rb\\r\\nc"},
        {"esc \x1b[2J, del \x7f, nul " + std::string(1, '\0') + ".", "esc \\u{1b}[2J, del \\u{7f}, nul \\0."},
        {"next line \xC2\x85, separators \xE2\x80\xA8 \xE2\x80\xA9",
         "next line \\u{85}, separators \\u{2028} \\u{2029}"},
        {R"(C:\Users\ann "quoted" \n as typed)", R"(C:\Users\ann "quoted" \n as typed)"},
        {"a\tb", "a\tb"},
        {"caf\xE9 \xC3\xA9 \xE2\x80\x94", "caf\\xe9 \xC3\xA9 \xE2\x80\x94"},
    };
    for (const Case& c : cases)
        logger->log(LogRecord{LogLevel::warn, "qv_shell", c.message});
    // The third field holds trailing lines. A line feed in the message is escaped, but one in this
    // field really starts a new line.
    logger->log(LogRecord{LogLevel::error, "qv_shell::panic", "boom\nnot a frame", "  #0 one\n  #1 two\x1b"});
    logger->write_line_in_emergency(LogLevel::error, "qv_shell::panic", "fatal \nsignal\xE2\x80\xA8");

    auto lines = qv::testing::split_lines(read_file(path));
    // Seven cases give one line each; the panic record adds its own line and two trailing ones,
    // and the emergency line makes eleven. Stopping here on a mismatch keeps the indexes below in
    // range.
    ASSERT_EQ(lines.size(), std::size(cases) + 4) << read_file(path);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line_shape)) << lines[i];
        EXPECT_TRUE(lines[i].ends_with(" WARN  qv_shell: " + cases[i].written)) << lines[i];
    }
    const std::size_t n = std::size(cases);
    EXPECT_TRUE(lines[n].ends_with(" ERROR qv_shell::panic: boom\\nnot a frame")) << lines[n];
    // Trailing lines are written without time, level or target, so the whole line is compared.
    EXPECT_EQ(lines[n + 1], "  #0 one");
    EXPECT_EQ(lines[n + 2], "  #1 two\\u{1b}");
    EXPECT_TRUE(std::regex_match(lines[n + 3], line_shape)) << lines[n + 3];
    EXPECT_TRUE(lines[n + 3].ends_with(" ERROR qv_shell::panic: fatal \\nsignal\\u{2028}")) << lines[n + 3];
}

// Every piece of outside text in the table, through each way a line reaches the file: a
// record's message, its trailing lines, and the line written in an emergency.
TEST(LogFile, OutsideTextIsWrittenAsEveryMessageWritesIt) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    auto logger = Logger::open(path, false);
    // Trailing lines are lines: one with a line feed in it is two.
    auto trailing = [](const qv::testing::OutsideText& t, std::string_view text) {
        return t.text.find('\n') == std::string_view::npos ? "  #0 " + std::string(text) : std::string("  #0");
    };
    for (const qv::testing::OutsideText& t : qv::testing::outside_texts) {
        // The angle brackets mark both ends, so a character lost at the edge of the text would
        // show.
        const std::string text = "<" + std::string(t.text) + ">";
        logger->log(LogRecord{LogLevel::warn, "qv_shell", "file " + text, trailing(t, text)});
        logger->write_line_in_emergency(LogLevel::error, "qv_shell::panic", "signal " + text);
    }
    auto lines = qv::testing::split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 3 * std::size(qv::testing::outside_texts)) << read_file(path);
    for (std::size_t i = 0; i < std::size(qv::testing::outside_texts); ++i) {
        const std::string shown = "<" + std::string(qv::testing::outside_texts[i].shown) + ">";
        EXPECT_TRUE(lines[3 * i].ends_with(" WARN  qv_shell: file " + shown)) << lines[3 * i];
        EXPECT_EQ(lines[3 * i + 1], trailing(qv::testing::outside_texts[i], shown));
        EXPECT_TRUE(lines[3 * i + 2].ends_with(" ERROR qv_shell::panic: signal " + shown)) << lines[3 * i + 2];
    }
}

TEST(LogFile, AppendsToWhatIsThere) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    write_file(path, "earlier\n");
    auto logger = Logger::open(path, false);
    logger->log(LogRecord{LogLevel::error, "qv_x", "later"});
    auto lines = qv::testing::split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier");
    EXPECT_TRUE(lines[1].ends_with("ERROR qv_x: later"));
}

// The limit itself is still allowed: a file of exactly log_rotate_bytes stays, and one byte more
// moves it aside.
TEST(LogFile, RotatesAtStartOnlyAboveTwoMebibytes) {
    struct Case {
        std::size_t size;
        bool rotated;
    } cases[] = {{log_rotate_bytes, false}, {log_rotate_bytes + 1, true}};
    for (const auto& c : cases) {
        TempDir dir;
        fs::path path = dir / "tolvane.log";
        write_file(path, std::string(c.size, 'x'));
        // Five bytes of an earlier old copy show whether rotation replaced it: the old file ends
        // up with either 5 bytes or the full size of the log.
        write_file(rotated_log_path(path), "older");
        auto logger = Logger::open(path, false);
        EXPECT_TRUE(logger->has_file());
        EXPECT_EQ(fs::file_size(path), c.rotated ? 0u : c.size) << c.size;
        EXPECT_EQ(fs::file_size(rotated_log_path(path)), c.rotated ? c.size : 5u) << c.size;
    }
}

TEST(LogFile, ChecksTheSizeEvery256thLine) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    fs::path old = rotated_log_path(path);
    EXPECT_EQ(old.filename(), "tolvane.log.1");
    auto logger = Logger::open(path, false);
    std::string big(log_rotate_bytes, 'b');
    // This message alone fills the limit, so the file is over it from the first line on. What
    // delays the rotation is the line count, not the size.
    logger->log(LogRecord{LogLevel::info, "qv_big", big});
    // Runs 254 times, which makes 255 lines with the big one.
    for (int i = 1; i < 255; ++i)
        logger->log(LogRecord{LogLevel::info, "qv_x", "line"});
    EXPECT_FALSE(fs::exists(old)) << "255 lines: not looked at yet";

    logger->log(LogRecord{LogLevel::info, "qv_x", "the 256th"});
    ASSERT_TRUE(fs::exists(old));
    // The 256th line is written before the size is checked, so it ends the old file and the new
    // one starts empty.
    EXPECT_TRUE(read_file(old).ends_with("qv_x: the 256th\n"));
    EXPECT_EQ(fs::file_size(path), 0u);

    // After rotation the same logger must go on in the new file at the old path.
    logger->log(LogRecord{LogLevel::info, "qv_x", "in the new file"});
    auto lines = qv::testing::split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with("qv_x: in the new file"));
}

TEST(LogFile, NoFileWhenTheFolderCannotBeMade) {
    TempDir dir;
    write_file(dir / "blocker", "a file where the folder should be");
    // "blocker" is a regular file, so no folder can be made below it. Opening still returns a
    // logger, only one without a file.
    auto logger = Logger::open(dir / "blocker" / "tolvane" / "tolvane.log", false);
    EXPECT_FALSE(logger->has_file());
    // Nothing is compared after this: the test is that both calls return normally without a file.
    logger->log(LogRecord{LogLevel::error, "qv_x", "goes nowhere"});
    logger->write_line_in_emergency(LogLevel::error, "qv_shell::panic", "goes nowhere either");
}

TEST(LogFile, EmergencyLinesHaveTheSameShape) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    auto logger = Logger::open(path, false);
    // This route takes the level, target and text directly instead of a LogRecord, yet the line
    // must carry the same time and elapsed columns.
    logger->write_line_in_emergency(LogLevel::error, "qv_shell::panic", "fatal signal SIGSEGV");
    auto lines = qv::testing::split_lines(read_file(path));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(lines[0], line_shape)) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" ERROR qv_shell::panic: fatal signal SIGSEGV"));
}

TEST(LogFile, EchoesEveryLineToTheErrorOutput) {
    TempDir dir;
    fs::path path = dir / "tolvane.log";
    // The second argument turns the echo on; the other tests pass false.
    auto logger = Logger::open(path, true);
    ::testing::internal::CaptureStderr();
    logger->log(LogRecord{LogLevel::info, "qv_shell", "echoed \xC2\xB7 \xE2\x80\x94"});
    logger->write_line_in_emergency(LogLevel::error, "qv_shell::panic", "fatal signal SIGSEGV");
    std::string echoed = ::testing::internal::GetCapturedStderr();
    // The echo must match the file byte for byte, which includes the text beyond ASCII and the
    // line feeds.
    EXPECT_EQ(echoed, read_file(path));
    // Two empty outputs would also be equal, so the count shows that both lines were really
    // written.
    EXPECT_EQ(qv::testing::split_lines(echoed).size(), 2u);
}
