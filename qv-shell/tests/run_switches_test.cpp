// The run's switches: the delay text, when the speech check starts for each mix of its
// variables, only the exact text switching each flag (and no other flag), values taken
// as written, and the environment read once at start.

#include "common/run_switches.h"
#include "switches_support.h"
#include "qv-os/env.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::shell::parse_delay_ms;

// The accepted form is a run of decimal digits with at most one plus in front. Anything else gives
// no delay at all, not the part that could be read: "5ms" is nullopt, not 5 ms, and a leading
// space or a second plus fails in the same way.
TEST(RunSwitches, SpeechCheckDelayText) {
    // The two long rows sit on either side of the largest unsigned 64-bit number.
    // 18446744073709551615 still parses but is more than the signed count of milliseconds can
    // hold, so the result is clamped to the maximum; one more no longer parses and gives nullopt.
    const struct {
        const char* text;
        std::optional<std::chrono::milliseconds> delay;
    } cases[] = {
        {"500", 500ms},
        {"+500", 500ms},
        {"0", 0ms},
        {"18446744073709551615", std::chrono::milliseconds::max()},
        {"-5", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"5ms", std::nullopt},
        {" 5", std::nullopt},
        {"++5", std::nullopt},
        {"18446744073709551616", std::nullopt},
    };
    // The row's text goes into the message because a failure in any row reports the same source
    // line.
    for (const auto& c : cases)
        EXPECT_EQ(parse_delay_ms(c.text), c.delay) << c.text;
}

// Sets the three variables for one case and restores the environment after it.
struct SpeechEnv {
    // A null argument removes the variable, so a value inherited from the shell that runs the
    // tests cannot leak into the case.
    SpeechEnv(const char* delay, const char* windowing, const char* skip) {
        set("QV_SPEECH_CHECK_DELAY_MS", delay);
        set("QV_WINDOWING", windowing);
        set("QV_SKIP_SPEECH_CHECK", skip);
    }
    // Leaves the three names unset, also when the scope ends early, so the next case in this
    // process starts without them.
    ~SpeechEnv() {
        for (const char* name : {"QV_SPEECH_CHECK_DELAY_MS", "QV_WINDOWING", "QV_SKIP_SPEECH_CHECK"})
            (void)qv::os::remove_env_var(name);
    }
    // Null removes the variable, while an empty string would set it to empty. Being static, it can
    // be called without a SpeechEnv, but then no destructor clears the variable and the caller
    // must remove it.
    static void set(const char* name, const char* value) {
        if (value) {
            (void)qv::os::set_env_var(name, value);
        } else {
            (void)qv::os::remove_env_var(name);
        }
    }
};

// A skip of exactly "1" wins over everything else. Otherwise headless windowing stops the check
// unless a delay was given that parses: "0" with headless starts it after 0 ms, while "5ms" with
// headless counts as no delay and the check stays off.
TEST(RunSwitches, WhenTheSpeechCheckStarts) {
    const struct {
        const char* delay;
        const char* windowing;
        const char* skip;
        // Start and wait are compared separately, since one does not follow from the other: the
        // row with skip "1" does not start yet still reports its 0 ms, and the row with nothing
        // set starts without a delay.
        bool start;
        std::optional<std::chrono::milliseconds> wait;
    } cases[] = {
        {nullptr, nullptr, nullptr, true, std::nullopt},
        {nullptr, "headless", nullptr, false, std::nullopt},
        {"0", "headless", nullptr, true, 0ms},
        {"5ms", "headless", nullptr, false, std::nullopt},
        {"+500", nullptr, nullptr, true, 500ms},
        {nullptr, "Headless", nullptr, true, std::nullopt},
        {"0", "headless", "1", false, 0ms},
        {nullptr, nullptr, "true", true, std::nullopt},
    };
    for (const auto& c : cases) {
        // Must stand before the read below, which sees the environment as it is at that moment. It
        // is destroyed at the end of each pass, so the rows do not mix.
        SpeechEnv env(c.delay, c.windowing, c.skip);
        qv::shell::SpeechCheckPlan plan = qv::shell::plan_speech_check(qv::shell::read_run_switches());
        // A dash in the message stands for a variable that was not set.
        EXPECT_EQ(plan.start, c.start) << (c.delay ? c.delay : "-") << (c.windowing ? c.windowing : "-");
        EXPECT_EQ(plan.delay, c.wait);
    }
}

// Flags compare the whole text, with case and spaces counting, so "01", "1 " and "Headless" leave
// a flag off just as an unset variable does.
TEST(RunSwitches, OnlyTheExactTextSwitches) {
    using qv::shell::RunSwitches;
    using qv::shell::testing::switches_of;
    // Each row ties a variable to its flag through a pointer to member, so one loop can read a
    // different field per row. A new flag needs a row here to be covered by the checks below.
    const struct {
        const char* name;
        const char* text;
        bool RunSwitches::*field;
    } switches[] = {
        {"QV_WINDOWING", "headless", &RunSwitches::headless},
        {"QV_DEBUG", "1", &RunSwitches::debug},
        {"QV_NO_TRAY", "1", &RunSwitches::no_tray},
        {"QV_SKIP_SHORTCUTS", "1", &RunSwitches::skip_shortcuts},
        {"QV_SKIP_SKILLS", "1", &RunSwitches::skip_skills},
        {"QV_SKIP_KELDA_HEALTH", "1", &RunSwitches::skip_kelda_health},
        {"QV_SKIP_SPEECH_CHECK", "1", &RunSwitches::skip_speech_check},
        {"QV_SETTINGS_FIX_OPEN", "1", &RunSwitches::settings_fix_open},
    };
    for (const auto& s : switches) {
        EXPECT_TRUE(switches_of({{s.name, s.text}}).*s.field) << s.name;
        EXPECT_FALSE(switches_of({}).*s.field) << s.name;
        // Near misses of both accepted texts, "1" and "headless", tried on each variable.
        for (std::string other : {"true", "yes", " 1", "1 ", "01", "", "Headless", "headless "}) {
            // Keeps a row whose own text stands in the list from being expected to fail with it.
            if (other == s.text) continue;
            EXPECT_FALSE(switches_of({{s.name, other}}).*s.field) << s.name << "=" << other;
        }
        // Each variable sets its own switch and no other.
        RunSwitches alone = switches_of({{s.name, s.text}});
        // With eight rows this makes 56 checks, and it catches a variable that is wired to a
        // second flag as well as its own.
        for (const auto& t : switches) {
            if (t.field != s.field) {
                EXPECT_FALSE(alone.*t.field) << s.name << " set " << t.name;
            }
        }
    }
}

TEST(RunSwitches, TheValuesAreTakenAsWritten) {
    using qv::shell::testing::switches_of;
    // The page name keeps its leading space and the minute text keeps its plus. The delay is the
    // one value here that is parsed: "+500" becomes 500 ms while "+1500" stays text.
    const qv::shell::RunSwitches set = switches_of({{"QV_SETTINGS_PAGE", " Speech"},
                                                    {"QV_FEED_WAV", "/tmp/feed"},
                                                    {"QV_MINUTE_MS", "+1500"},
                                                    {"QV_HUB_BIN", "/opt/qv-hub"},
                                                    {"QV_SPEECH_CHECK_DELAY_MS", "+500"}});
    EXPECT_EQ(set.settings_page, " Speech");
    EXPECT_EQ(set.feed_wav, std::filesystem::path("/tmp/feed"));
    EXPECT_EQ(set.minute_ms, "+1500");
    EXPECT_EQ(set.hub_bin, std::filesystem::path("/opt/qv-hub"));
    EXPECT_EQ(set.speech_check_delay, 500ms);

    // Covers three ways to end up without a value: not given, given but empty, and given but not
    // parseable.
    const qv::shell::RunSwitches unset = switches_of({{"QV_HUB_BIN", ""}, {"QV_SPEECH_CHECK_DELAY_MS", "5ms"}});
    EXPECT_FALSE(unset.settings_page);
    EXPECT_FALSE(unset.feed_wav);
    EXPECT_FALSE(unset.minute_ms);
    EXPECT_FALSE(unset.hub_bin);  // an empty value counts as unset
    EXPECT_FALSE(unset.speech_check_delay);
}

// The start-up's read takes the process's environment, once: a later change is not seen
// by the record it made.
TEST(RunSwitches, ReadFromTheEnvironmentAtStart) {
    SpeechEnv::set("QV_NO_TRAY", "1");
    // Has to be taken between the set and the removal, so that the record and the environment
    // differ afterwards.
    const qv::shell::RunSwitches at_start = qv::shell::read_run_switches();
    (void)qv::os::remove_env_var("QV_NO_TRAY");
    EXPECT_TRUE(at_start.no_tray);
    // A second read sees the removal, which shows that the function does not hand back the result
    // of its first call.
    EXPECT_FALSE(qv::shell::read_run_switches().no_tray);
}

}  // namespace
