// Tests of the log facade: sinks, the records they get, and messages never built when
// nobody takes them.

#include "vela/log.h"
#include "vela/error.h"
#include "vela/log_capture.h"
#include "vela/log_sink.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;

namespace {

// A message expression that counts how often it is built.
std::string counted(int& built, const char* text) {
    // Counts evaluations of the message argument, which shows whether a log macro skipped building
    // it.
    ++built;
    return text;
}

// A sink that keeps only warnings and worse.
struct WarningsOnly : CapturingLogSink {
    // More severe levels have lower values, so this lets error and warn through and refuses info,
    // debug and trace.
    bool enabled(LogLevel level, std::string_view) const override { return level <= LogLevel::warn; }
};

}  // namespace

TEST(Log, WithoutASinkNothingIsWrittenOrBuilt) {
    // The installed sink outlives the test, so the one found here is kept and put back at the end.
    auto before = log_sink();
    set_log_sink(nullptr);
    int built = 0;
    // The macro has to ask for a sink before it evaluates its arguments; a plain function call
    // would have run counted first.
    VELA_LOG_ERROR("vela_windows::window", counted(built, "lost"));
    VELA_LOG_TRACE("vela_windows::window", counted(built, "lost"));
    EXPECT_EQ(built, 0);
    EXPECT_FALSE(log_enabled(LogLevel::error, "vela_windows::window"));
    log_message(LogLevel::error, "vela_windows::window", "lost");  // goes nowhere, no crash
    log_error("vela_windows::window", Error("lost"));
    log_flush();
    set_log_sink(before);
}

TEST(Log, AnInstalledSinkReceivesLevelTargetMessageAndTheCallersLocation) {
    ScopedLogCapture capture;
    // Holds the number of the line below, so the log call must stay directly under it.
    int line = __LINE__ + 1;
    VELA_LOG_WARN("vela_windows::window", std::string("Set title failed: ") + "access denied");
    log_message(LogLevel::debug, "vela_windows::events", "deferring re-entrant draw of window 7");
    int error_line = __LINE__ + 1;
    // The logged message joins the error and its cause with a colon, as the third record shows.
    log_error("vela_windows::window", Error("cannot destroy window", Error("invalid handle")));

    auto records = capture.take();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].target, "vela_windows::window");
    EXPECT_EQ(records[0].message, "Set title failed: access denied");
    // Only the file name is looked for, because the directory in front of it depends on how the
    // build names its sources.
    EXPECT_NE(records[0].file.find("log_test.cpp"), std::string::npos) << records[0].file;
    EXPECT_EQ(records[0].line, static_cast<std::uint32_t>(line));

    EXPECT_EQ(records[1].level, LogLevel::debug);
    EXPECT_EQ(records[1].target, "vela_windows::events");
    EXPECT_NE(records[1].file.find("log_test.cpp"), std::string::npos)
        << "the default location is the caller's";

    EXPECT_EQ(records[2].level, LogLevel::error);
    EXPECT_EQ(records[2].message, "cannot destroy window: invalid handle");
    EXPECT_EQ(records[2].line, static_cast<std::uint32_t>(error_line));

    log_flush();
    EXPECT_EQ(capture.sink().flushes(), 1);
}

TEST(Log, RecordsTheSinkRefusesAreNotBuilt) {
    auto sink = std::make_shared<WarningsOnly>();
    auto before = log_sink();
    set_log_sink(sink);
    int built = 0;
    // Refused by level, so counted is not run; the warning further down runs it once, which leaves
    // built at 1.
    VELA_LOG_DEBUG("vela_windows::platform", counted(built, "foreground task timeout reached"));
    log_error("vela_windows::platform", Error("kept"));
    VELA_LOG_WARN("vela_windows::platform", counted(built, "kept too"));
    // The function filters by itself: this info message must not become a third record.
    log_message(LogLevel::info, "vela_windows::platform", "refused without the macro too");
    // The old sink goes back before the checks, because a failing ASSERT returns from the test at
    // once and would leave this one installed.
    set_log_sink(before);

    EXPECT_EQ(built, 1);
    auto records = sink->take();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].message, "kept");
    EXPECT_EQ(records[1].message, "kept too");
}

TEST(Log, TheErrorLoggerAsksTheSinkToo) {
    // Refuses the error level alone, so a logger that took errors as always wanted would leave a
    // record here.
    struct NoErrors : CapturingLogSink {
        bool enabled(LogLevel level, std::string_view) const override { return level != LogLevel::error; }
    };
    // The test shares ownership of the sink, so its records can still be read after it is
    // uninstalled.
    auto sink = std::make_shared<NoErrors>();
    auto before = log_sink();
    set_log_sink(sink);
    log_error("vela_windows::platform", Error("refused"));
    set_log_sink(before);
    EXPECT_TRUE(sink->take().empty());
}

TEST(Log, ACaptureEndsWithItsScopeAndPutsThePreviousSinkBack) {
    ScopedLogCapture outer;
    {
        // Replaces the outer capture until the block ends. Captures have to end in the reverse
        // order of their creation, since each puts back the sink it found.
        ScopedLogCapture inner;
        VELA_LOG_INFO("vela_test", "to the inner one");
        EXPECT_EQ(inner.take_messages(), std::vector<std::string>{"to the inner one"});
    }
    VELA_LOG_INFO("vela_test", "to the outer one");
    // The outer capture holds only the later message, so the inner one did not pass its record on.
    EXPECT_EQ(outer.take_messages(), std::vector<std::string>{"to the outer one"});
}
