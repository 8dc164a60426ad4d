// Tests of the vertical-sync interval and provider.

#include "vela/windows/vsync.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <vector>

using namespace vela;
using namespace std::chrono_literals;

// A timing holds the refresh period in counter ticks, then the rate's numerator and denominator.
// The period wins when it is usable: 166,666 ticks * 1,000,000 / 10,000,000 is 16,666 us, with the
// fraction dropped. Otherwise the ratio serves: 1,001 * 1,000,000 / 60,000 is 16,683 us.
TEST(VSyncInterval, ComesFromTheCounterOrTheRatioOrTheFallback) {
    struct Case {
        const char* what;
        DwmTiming timing;
        std::uint64_t frequency;
        std::chrono::microseconds expected;
    };
    // In the case of exactly 1 ms the ratio would give 16,666 us, so the expected 1,000 us proves
    // that the counter was used. With a counter of 999,999 Hz the same formula would give about
    // 166,666 us, so the expected value proves that it was not.
    const Case cases[] = {
        {"60 Hz with a 10 MHz counter", {166'666, 60, 1}, 10'000'000, 16'666us},
        {"144 Hz with a 10 MHz counter", {69'444, 144, 1}, 10'000'000, 6'944us},
        {"no period: from the 60/1 ratio", {0, 60, 1}, 10'000'000, 16'666us},
        {"a period of exactly 1 ms is the counter's", {10'000, 60, 1}, 10'000'000, 1'000us},
        {"no period: from the 60000/1001 ratio", {0, 60'000, 1'001}, 10'000'000, 16'683us},
        {"no period and a zero numerator", {0, 0, 1}, 10'000'000, 16'666us},
        {"a counter under 1 MHz", {166'666, 60, 1}, 999'999, 16'666us},
        {"a counter of 0", {166'666, 60, 1}, 0, 16'666us},
        // A denominator times a million needs more than 32 bits.
        {"a large denominator", {0, 4'000'000, 1'000'000}, 10'000'000, 250'000us},
    };
    ScopedLogCapture capture;
    for (const auto& c : cases) {
        EXPECT_EQ(vsync_interval(c.timing, c.frequency), c.expected) << c.what;
    }
    // Falling back because of unusable numbers is silent; just a failed timing query, tested
    // below, is logged.
    EXPECT_TRUE(capture.take().empty());
}

TEST(VSyncInterval, AFailedTimingIsLoggedOnceAndGivesTheFallback) {
    ScopedLogCapture capture;
    EXPECT_EQ(vsync_interval(fail("no compositor"), 10'000'000), 16'666us);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].target, "vela_windows::vsync");
    EXPECT_NE(records[0].message.find("Failed to get DWM interval: no compositor"), std::string::npos)
        << records[0].message;
}

namespace {

// A clock that only moves when the wait or the sleep moves it.
struct Pacing {
    // Starts at the clock's epoch. No real time passes in these tests, so the results do not
    // depend on the machine's load.
    std::chrono::steady_clock::time_point now{};
    std::chrono::microseconds wait_takes{};
    bool wait_succeeds = true;
    int waits = 0;
    std::vector<std::chrono::microseconds> sleeps;

    // The callbacks capture this object's address, so it must stay in place and outlive the
    // provider. The tests declare it before the provider, which makes it the later one to be
    // destroyed.
    VSyncProvider provider(std::chrono::microseconds interval) {
        return VSyncProvider(
            interval,
            [this] {
                ++waits;
                // The clock moves before the wait returns, so a provider that reads it before and
                // after sees exactly wait_takes.
                now += wait_takes;
                return wait_succeeds;
            },
            [this] { return now; },
            [this](std::chrono::microseconds d) {
                sleeps.push_back(d);
                now += d;
            });
    }
};

}  // namespace

TEST(VSyncProvider, AWaitOfAMillisecondOrMoreIsTheFrame) {
    // 1,000 us is the boundary and still counts as a real wait.
    for (auto takes : {2000us, 1000us}) {
        Pacing pacing;
        pacing.wait_takes = takes;
        auto provider = pacing.provider(16'666us);
        ScopedLogCapture capture;
        provider.wait_for_vsync();
        EXPECT_EQ(pacing.waits, 1);
        EXPECT_TRUE(pacing.sleeps.empty()) << takes.count();
        EXPECT_TRUE(capture.take().empty());
    }
}

// The two conditions are independent: the wait that fails after 5 ms was long enough, yet it still
// leads to a sleep.
TEST(VSyncProvider, AWaitBackTooSoonOrFailingSleepsOneIntervalPerCall) {
    struct Case {
        const char* what;
        std::chrono::microseconds takes;
        bool succeeds;
    };
    const Case cases[] = {
        {"back after 0.5 ms", 500us, true}, {"failing", 0us, false}, {"failing late", 5000us, false}};
    for (const auto& c : cases) {
        Pacing pacing;
        pacing.wait_takes = c.takes;
        pacing.wait_succeeds = c.succeeds;
        auto provider = pacing.provider(16'666us);
        ScopedLogCapture capture;
        provider.wait_for_vsync();
        provider.wait_for_vsync();
        provider.wait_for_vsync();
        // The sleep is the full interval and is not shortened by the time the wait took: after 0.5
        // ms it is still 16,666 us, not 16,166.
        EXPECT_EQ(pacing.sleeps, (std::vector<std::chrono::microseconds>(3, 16'666us))) << c.what;
        auto records = capture.take();
        ASSERT_EQ(records.size(), 3u) << c.what;
        for (const auto& r : records) {
            EXPECT_EQ(r.level, LogLevel::trace);
            EXPECT_EQ(r.target, "vela_windows::vsync");
            EXPECT_EQ(r.message, "VSyncProvider::wait_for_vsync() took less time than expected");
        }
    }
}
