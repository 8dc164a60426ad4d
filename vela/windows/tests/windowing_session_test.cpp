// Tests of the windowing session check and of the system appearance rule.

#include "vela/windows/windowing_session.h"
#include "vela/windows/system_appearance.h"

#include <gtest/gtest.h>

using namespace vela;

namespace {
// Gives the checks fixed answers, so results don't depend on the session the tests run in. Both
// facts start empty, which means unreadable, and a test sets just the ones it needs.
struct Facts final : SessionFacts {
    std::optional<std::uint32_t> session;
    std::optional<std::uint32_t> flags;
    std::optional<std::uint32_t> process_session() const override { return session; }
    std::optional<std::uint32_t> window_station_flags() const override { return flags; }
};
}  // namespace

TEST(WindowingSession, SessionAndWindowStationDecide) {
    const std::string not_interactive =
        "this process's window station is not interactive, so it can't show windows";
    struct Case {
        const char* what;
        WindowingMode mode;
        std::optional<std::uint32_t> session;
        std::optional<std::uint32_t> flags;
        std::string error;  // empty: success
    };
    // An unreadable session lets any requested session through, while an unreadable station is
    // refused. The row asking for session 2 with flags 0 fails both checks and expects the session
    // message, so the session must be compared first. The flag rows pin the test to bit 0: 0xFFFE
    // has it clear and fails, 0x3 has it set and passes.
    const Case cases[] = {
        {"own session, visible", WindowingMode::windowed(), 1, 1, ""},
        {"the process's session asked", WindowingMode::windowed_in_session(1), 1, 1, ""},
        {"another session", WindowingMode::windowed_in_session(2), 1, 1,
         "windows can only be shown in this process's session (1), not session 2"},
        {"another session, not even interactive", WindowingMode::windowed_in_session(2), 1, 0,
         "windows can only be shown in this process's session (1), not session 2"},
        {"session unreadable: only the station counts", WindowingMode::windowed_in_session(7), std::nullopt,
         1, ""},
        {"no window station", WindowingMode::windowed(), 1, std::nullopt, not_interactive},
        {"station not visible", WindowingMode::windowed(), 1, 0xFFFE, not_interactive},
        {"visible among other bits", WindowingMode::windowed(), 1, 0x3, ""},
    };
    for (const auto& c : cases) {
        Facts facts;
        facts.session = c.session;
        facts.flags = c.flags;
        auto checked = check_windowing_session(c.mode, facts);
        if (c.error.empty()) {
            EXPECT_TRUE(checked) << c.what;
        } else {
            // ASSERT rather than EXPECT, because the next line reads error(), which is there only
            // when the check failed.
            ASSERT_FALSE(checked) << c.what;
            EXPECT_EQ(checked.error().to_string(), c.error) << c.what;
        }
    }
}

TEST(WindowingSession, CurrentWindowedModeIsTheProcessSession) {
    Facts facts;
    facts.session = 3;
    EXPECT_EQ(current_windowed_mode(facts), WindowingMode::windowed_in_session(3));
    // With no session to name, the mode falls back to the plain windowed one.
    facts.session.reset();
    EXPECT_EQ(current_windowed_mode(facts), WindowingMode::windowed());
}

TEST(SystemAppearance, LightForegroundTextMeansDark) {
    // The colour is that of the text, so the result is inverted: white text implies a dark
    // background. The weighted sum is 8 × 255 = 2040 here and 0 for black.
    EXPECT_EQ(appearance_from_foreground(255, 255, 255), WindowAppearance::dark);
    EXPECT_EQ(appearance_from_foreground(0, 0, 0), WindowAppearance::light);
    // 2 × 2 + 5 × 204 + 0 = 1024, then one more.
    EXPECT_EQ(appearance_from_foreground(2, 204, 0), WindowAppearance::light);
    // 1025 is the first dark sum; the comparison is strict, so 1024 itself stays light.
    EXPECT_EQ(appearance_from_foreground(2, 204, 1), WindowAppearance::dark);
}
