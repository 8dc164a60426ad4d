// The overlay's texts and key rules, without the UI framework.
#include "overlay/overlay_text.h"

#include <gtest/gtest.h>

namespace overlay_text_test {

using namespace qv;
using namespace qv::shell::ui::overlay;
using namespace std::chrono_literals;

// Checks the overlay's text and key decisions as plain functions, mostly from tables of inputs and
// expected results. The texts are the tab title, the mode label, the approval bar and the message
// shown when no terminal starts. The key tests hand in durations, flags and question ages as
// values, so nothing here waits or reads a clock. Waiting questions come from one helper, which
// the approval bar, key and on-screen tests share.
TEST(OverlayText, TabTitlesOf29CharactersOrMoreAreCut) {
    struct Case {
        std::string title;
        std::string shown;
    };
    // The two sides of the limit: 28 characters are the longest title shown whole, and 29 become
    // 27 plus the ellipsis, which is 28 characters again.
    const std::string a28(28, 'a');
    const std::string a29(29, 'a');
    const Case cases[] = {
        {"", ""},
        {"shell", "shell"},
        {a28, a28},
        {a29, std::string(27, 'a') + "…"},
        {std::string(40, 'b'), std::string(27, 'b') + "…"},
        // Characters, not bytes: 28 two-byte letters stay whole, 29 are cut after 27.
        {[] {
             // These 28 letters take 56 bytes, so a limit counted in bytes would wrongly cut them.
             std::string s;
             for (int i = 0; i < 28; ++i)
                 s += "ä";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 28; ++i)
                 s += "ä";
             return s;
         }()},
        {[] {
             std::string s;
             // 58 bytes in all. A cut after byte 27 would fall inside the fourteenth letter;
             // counting characters keeps 27 whole letters.
             for (int i = 0; i < 29; ++i)
                 s += "ä";
             return s;
         }(),
         [] {
             std::string s;
             for (int i = 0; i < 27; ++i)
                 s += "ä";
             return s + "…";
         }()},
    };
    for (const auto& c : cases)
        EXPECT_EQ(overlay_tab_title(c.title), c.shown) << c.title;
}

TEST(OverlayText, TheModeLabel) {
    struct Case {
        proto::AgentMode mode;
        std::optional<std::uint64_t> left;
        bool estop;
        std::string label;
    };
    using M = proto::AgentMode;
    // The time is minutes without padding and seconds in two digits: 754 is 12 * 60 + 34, shown as
    // 12:34, and 65 is shown as 1:05. Zero seconds left still shows a time, while a missing value
    // leaves the bare word. The emergency stop overrides both mode and time.
    const Case cases[] = {
        {M::watch, std::nullopt, false, "Watch"},  {M::ask, std::nullopt, false, "Ask"},
        {M::trusted, 754, false, "Trusted 12:34"}, {M::trusted, 65, false, "Trusted 1:05"},
        {M::trusted, 0, false, "Trusted 0:00"},    {M::trusted, std::nullopt, false, "Trusted"},
        {M::watch, std::nullopt, true, "STOPPED"}, {M::trusted, 754, true, "STOPPED"},
    };
    for (const auto& c : cases) {
        proto::AgentSnapshot snapshot;
        snapshot.mode = c.mode;
        snapshot.trusted_secs_left = c.left;
        snapshot.estop = c.estop;
        EXPECT_EQ(agent_mode_label(snapshot), c.label);
    }
}

// The default age of 2000 ms is old enough for y and n to answer, so tests that don't care about
// age can leave it out.
proto::PendingInfo question(std::uint64_t id, std::string session, std::string summary, std::string why,
                            std::uint64_t age_ms = 2000) {
    proto::PendingInfo info;
    info.id = id;
    info.session = std::move(session);
    info.tool = "Bash";
    info.summary = std::move(summary);
    info.why = std::move(why);
    info.age_ms = age_ms;
    // Whole seconds, rounded down: an age of 899 ms gives 0.
    info.age_secs = age_ms / 1000;
    return info;
}

TEST(OverlayText, TheApprovalBarShowsTheFirstQuestion) {
    EXPECT_FALSE(approval_lines({}).has_value());

    auto one = approval_lines({question(4, "claude-1", "run ls", "")});
    ASSERT_TRUE(one);
    EXPECT_EQ(one->id, 4u);
    EXPECT_EQ(one->headline, "claude-1 wants to: run ls");
    // An empty reason becomes no value, not an empty line.
    EXPECT_FALSE(one->why.has_value());

    auto three = approval_lines({question(7, "a", "rm -rf build", "deletes files"), question(8, "b", "x", ""),
                                 question(9, "c", "y", "")});
    ASSERT_TRUE(three);
    EXPECT_EQ(three->id, 7u);
    // The count leaves out the question being shown: three waiting give "+2 more".
    EXPECT_EQ(three->headline, "a wants to: rm -rf build   (+2 more waiting)");
    EXPECT_EQ(three->why, std::optional<std::string>("deletes files"));
}

TEST(OverlayText, TheTextWithoutTabsNamesTheLogFile) {
    EXPECT_EQ(
        no_tab_text("/home/u/.local/state/tolvane/tolvane.log"),
        "No terminal could be started. The reason is in the log: /home/u/.local/state/tolvane/tolvane.log");
    // The variable's name stands in the text as it is, not expanded to a folder.
    EXPECT_EQ(no_tab_text_for_platform(),
              "No terminal could be started. The reason is in the log: %LOCALAPPDATA%\\tolvane\\tolvane.log");
}

TEST(OverlayKeys, APressSettlesAfterOneAndAHalfSeconds) {
    EXPECT_FALSE(press_settled(0ms));
    EXPECT_FALSE(press_settled(1499ms));
    // One nanosecond short of the limit. Rounding to whole milliseconds would make it 1500 and let
    // it through; the limit itself already counts as settled.
    EXPECT_FALSE(press_settled(1s + 499'999'999ns));
    EXPECT_TRUE(press_settled(1500ms));
    EXPECT_TRUE(press_settled(2s));
}

TEST(OverlayKeys, WhatAKeyDoes) {
    struct Case {
        const char* what;
        std::string key;
        bool modifier;
        bool held;
        bool settled;
        std::optional<std::uint64_t> age_ms;  // none: no question on screen
        bool escape_hides;
        OverlayKey expected;
    };
    using K = OverlayKey;
    // For y and n all conditions must hold together: no modifier, not a repeat, a settled press,
    // and a question at least 900 ms old (899 is refused). Escape skips the settling and age
    // rules, so it refuses even a question 10 ms old. A held escape never answers; it hides the
    // overlay even while a question is up. Without a question, escape hides only where
    // escape_hides allows it, and a modifier makes it pass.
    const Case cases[] = {
        {"y on a ripe question", "y", false, false, true, 2000, false, K::answer_yes},
        {"n on a ripe question", "n", false, false, true, 900, false, K::answer_no},
        {"y too soon after a key", "y", false, false, false, 2000, false, K::pass},
        {"y on a young question", "y", false, false, true, 899, false, K::pass},
        {"shift-y", "y", true, false, true, 2000, false, K::pass},
        {"a repeated y", "y", false, true, true, 2000, false, K::pass},
        {"y without a question", "y", false, false, true, std::nullopt, false, K::pass},
        {"another key", "a", false, false, true, 2000, true, K::pass},
        {"escape answers no at once", "escape", false, false, false, 10, true, K::answer_no},
        {"escape hides without a question", "escape", false, false, false, std::nullopt, true, K::hide},
        {"a held escape hides", "escape", false, true, false, 2000, true, K::hide},
        {"escape stays in the terminal", "escape", false, false, true, std::nullopt, false, K::pass},
        {"ctrl-escape", "escape", true, false, true, std::nullopt, true, K::pass},
    };
    for (const auto& c : cases) {
        OverlayKeyInput input;
        input.key = c.key;
        input.any_modifier = c.modifier;
        input.is_held = c.held;
        input.settled = c.settled;
        // A case without an age leaves the question unset, which is how the input says that none
        // is on screen.
        if (c.age_ms) input.shown_question = question(1, "s", "x", "", *c.age_ms);
        input.escape_hides = c.escape_hides;
        EXPECT_EQ(decide_overlay_key(input), c.expected) << c.what;
    }
}

TEST(OverlayKeys, OnlyTheQuestionTheLastRenderShowedIsOnScreen) {
    const std::vector<proto::PendingInfo> waiting = {question(5, "a", "x", ""), question(6, "b", "y", "")};
    EXPECT_EQ(question_on_screen(waiting, 5)->id, 5u);
    // The shown one was answered elsewhere and 6 became first before the next render.
    EXPECT_FALSE(question_on_screen({question(6, "b", "y", "")}, 5).has_value());
    // If the last render showed no question, none counts as on screen, however many are waiting.
    EXPECT_FALSE(question_on_screen(waiting, std::nullopt).has_value());
    EXPECT_FALSE(question_on_screen({}, 5).has_value());
}

}  // namespace overlay_text_test
