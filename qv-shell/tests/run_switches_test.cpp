#include "common/run_switches.h"
#include "qv-os/env.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using qv::shell::parse_delay_ms;

TEST(RunSwitches, SpeechCheckDelayText) {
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
    for (const auto& c : cases)
        EXPECT_EQ(parse_delay_ms(c.text), c.delay) << c.text;
}

// Sets the three variables for one case and restores the environment after it.
struct SpeechEnv {
    SpeechEnv(const char* delay, const char* windowing, const char* skip) {
        set("QV_SPEECH_CHECK_DELAY_MS", delay);
        set("QV_WINDOWING", windowing);
        set("QV_SKIP_SPEECH_CHECK", skip);
    }
    ~SpeechEnv() {
        for (const char* name : {"QV_SPEECH_CHECK_DELAY_MS", "QV_WINDOWING", "QV_SKIP_SPEECH_CHECK"})
            (void)qv::os::remove_env_var(name);
    }
    static void set(const char* name, const char* value) {
        if (value) {
            (void)qv::os::set_env_var(name, value);
        } else {
            (void)qv::os::remove_env_var(name);
        }
    }
};

TEST(RunSwitches, WhenTheSpeechCheckStarts) {
    const struct {
        const char* delay;
        const char* windowing;
        const char* skip;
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
        SpeechEnv env(c.delay, c.windowing, c.skip);
        qv::shell::SpeechCheckPlan plan = qv::shell::plan_speech_check();
        EXPECT_EQ(plan.start, c.start) << (c.delay ? c.delay : "-") << (c.windowing ? c.windowing : "-");
        EXPECT_EQ(plan.delay, c.wait);
    }
}

TEST(RunSwitches, OnlyTheExactTextSwitches) {
    for (const char* value : {"true", "yes", " 1", "1 ", "01", ""}) {
        SpeechEnv::set("QV_SKIP_SKILLS", value);
        EXPECT_FALSE(qv::shell::env_switch("QV_SKIP_SKILLS", "1")) << value;
    }
    SpeechEnv::set("QV_SKIP_SKILLS", "1");
    EXPECT_TRUE(qv::shell::env_switch("QV_SKIP_SKILLS", "1"));
    (void)qv::os::remove_env_var("QV_SKIP_SKILLS");
    EXPECT_FALSE(qv::shell::env_switch("QV_SKIP_SKILLS", "1"));
}

}  // namespace
