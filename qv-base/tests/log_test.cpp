// The logging facade: nothing is formatted before a logger is installed or below the
// maximum level, and a second installation is dropped at once.

#include "qv-base/log.h"
#include "qv-base/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::base;

namespace {

// An argument that counts how often it is turned into text.
struct Counted {
    // A pointer, so the count lands in the test's own variable and can be read after the temporary
    // Counted in a log call is gone. It also lets the const to_string() raise the count.
    int* formatted;
    std::string to_string() const {
        ++*formatted;
        return "counted";
    }
};

// Offered as the second logger. Its destructor sets the caller's flag, which shows when it is
// dropped, and enabled() accepts everything, so a record that did reach it would fail the test in
// log() and not be filtered out unseen.
struct FlaggedLogger : Logger {
    bool* destroyed;
    explicit FlaggedLogger(bool* flag) : destroyed(flag) {}
    ~FlaggedLogger() override { *destroyed = true; }
    bool enabled(LogLevel, std::string_view) const override { return true; }
    void log(const LogRecord&) override { ADD_FAILURE() << "a dropped logger received a record"; }
    void flush() override {}
};

// Installation is once per process: this must run before anything installs a logger.
class LogBeforeInstall : public ::testing::Test {
  protected:
    // A maximum level other than off is taken as the sign that a logger is in place. Skipping in
    // SetUp keeps the test body from running at all.
    void SetUp() override {
        if (max_log_level() != LogLevel::off) GTEST_SKIP() << "a logger was installed by an earlier test";
    }
};

}  // namespace

TEST_F(LogBeforeInstall, RecordsGoNowhereAndAreNotFormatted) {
    int formatted = 0;
    int evaluated = 0;
    // The two arguments watch different things: Counted tells whether text was made, and
    // ++evaluated whether the macro evaluated its arguments at all.
    QV_LOG_ERROR("qv_test", "{} {}", Counted{&formatted}, ++evaluated);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(evaluated, 0);
    EXPECT_FALSE(log_enabled(LogLevel::error, "qv_test"));
    log_flush();  // no logger: nothing to do, and no crash
}

TEST(Log, SecondInstallationIsDroppedAtOnce) {
    CapturingLogger* capture = capture_logs();
    ASSERT_NE(capture, nullptr);
    EXPECT_EQ(capture_logs(), capture);
    EXPECT_EQ(max_log_level(), LogLevel::trace);

    bool destroyed = false;
    // The refused call asks for error while trace is in force, so a refusal that still stored its
    // level would show in the check below.
    EXPECT_FALSE(install_logger(std::make_unique<FlaggedLogger>(&destroyed), LogLevel::error));
    EXPECT_TRUE(destroyed) << "the second logger is dropped before install_logger returns";
    EXPECT_EQ(max_log_level(), LogLevel::trace) << "a refused installation changes nothing";
    EXPECT_FALSE(install_logger(nullptr, LogLevel::off));
    EXPECT_EQ(max_log_level(), LogLevel::trace);

    // Empties the capture, which is shared by the tests of this process, so that the comparison
    // below sees this one record alone.
    capture->take();
    QV_LOG_INFO("qv_test", "still {}", "here");
    EXPECT_EQ(capture->take(), (std::vector<CapturedRecord>{{LogLevel::info, "qv_test", "still here"}}));
}

TEST(Log, MaximumLevelFiltersRecords) {
    CapturingLogger* capture = capture_logs();
    ASSERT_NE(capture, nullptr);
    const LogLevel levels[] = {LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug,
                               LogLevel::trace};
    for (LogLevel max :
         {LogLevel::off, LogLevel::error, LogLevel::warn, LogLevel::info, LogLevel::debug, LogLevel::trace}) {
        set_max_log_level(max);
        capture->take();
        QV_LOG_ERROR("qv_a", "e{}", 1);
        QV_LOG_WARN("qv_b", "w{}", 2);
        QV_LOG_INFO("qv_c", "i{}", 3);
        QV_LOG_DEBUG("qv_d", "d{}", 4);
        QV_LOG_TRACE("qv_e", "t{}", 5);
        // off is a threshold only. It compares as lower than error, so a plain "level <= max" test
        // would let this message through at every maximum.
        log_message(LogLevel::off, "qv_f", "never a record's level");

        std::vector<CapturedRecord> expected;
        const CapturedRecord all[] = {{LogLevel::error, "qv_a", "e1"},
                                      {LogLevel::warn, "qv_b", "w2"},
                                      {LogLevel::info, "qv_c", "i3"},
                                      {LogLevel::debug, "qv_d", "d4"},
                                      {LogLevel::trace, "qv_e", "t5"}};
        for (const auto& r : all) {
            // Levels rise from error to trace: with max at warn, e1 and w2 are expected and the
            // other three are not.
            if (r.level <= max) expected.push_back(r);
        }
        EXPECT_EQ(capture->take(), expected) << "max level " << int(max);
        for (LogLevel level : levels) {
            EXPECT_EQ(log_enabled(level, "qv_x"), level <= max) << int(level) << " at " << int(max);
        }
        EXPECT_FALSE(log_enabled(LogLevel::off, "qv_x"));
    }
    // The level belongs to the whole process, and SecondInstallationIsDroppedAtOnce expects trace.
    set_max_log_level(LogLevel::trace);
}

TEST(Log, ArgumentsAreFormattedOnlyWhenTheLevelPasses) {
    CapturingLogger* capture = capture_logs();
    ASSERT_NE(capture, nullptr);
    set_max_log_level(LogLevel::warn);
    int formatted = 0;
    int evaluated = 0;
    QV_LOG_DEBUG("qv_test", "{} {}", Counted{&formatted}, ++evaluated);
    EXPECT_EQ(formatted, 0);
    EXPECT_EQ(evaluated, 0);
    // The skipped debug call left evaluated at 0, so this increment gives the 1 in "counted 1".
    QV_LOG_WARN("qv_test", "{} {}", Counted{&formatted}, ++evaluated);
    EXPECT_EQ(formatted, 1);
    EXPECT_EQ(evaluated, 1);
    EXPECT_EQ(capture->take(), (std::vector<CapturedRecord>{{LogLevel::warn, "qv_test", "counted 1"}}));
    set_max_log_level(LogLevel::trace);
}
