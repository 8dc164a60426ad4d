// The orb's view on the headless test app: the timer on the virtual clock, the ticker's
// life, each phase's look from the element dump, and when the panel shows what.

#include "orb_fixture.h"
#include "qv-dictation/pipeline.h"

#include <variant>

namespace orb_view_test {
namespace {

using namespace std::chrono_literals;
using namespace orb_fixture;
using qv::shell::ui::orb::orb_timer_text;
using qv::shell::ui::orb::PanelText;
using qv::shell::ui::orb::PreviewSettings;

// The first argument is the current time and the second the start, both in milliseconds. Seconds
// are cut, not rounded: 59,999 ms is still 0:59. Minutes run on past 59. The values are unsigned,
// so a start later than now has to be caught, or the difference would wrap to a huge number.
TEST(OrbTimer, MinutesAndSecondsWithoutHours) {
    const std::uint64_t start = 1'714'737'600'000;
    EXPECT_EQ(orb_timer_text(start + 1000, start + 5000), "0:00");  // a start still to come
    EXPECT_EQ(orb_timer_text(start + 61'500, start), "1:01");
    EXPECT_EQ(orb_timer_text(start + 75 * 60'000 + 3'999, start), "75:03");
    EXPECT_EQ(orb_timer_text(start + 59'999, start), "0:59");
    // No start known: not the time since 1970, which no circle holds.
    EXPECT_EQ(orb_timer_text(start, 0), "0:00");
}

TEST(OrbTimer, TheVirtualClockDrivesTheTimerAndTheTicker) {
    OrbFixture f;
    // The start lies 10 s ahead of the clock, so the text stays at 0:00 until the clock has caught
    // up.
    f.open(phase::Recording{wall_start + 10'000});
    EXPECT_EQ(f.text_of("orb"), "0:00");
    // Opened while recording: it ticks every 500 ms from the start.
    const std::size_t opened = f.frames();
    f.t.advance(499ms);
    EXPECT_EQ(f.frames(), opened);
    f.t.advance(1ms);
    EXPECT_EQ(f.frames(), opened + 1);
    f.t.advance(500ms);
    EXPECT_EQ(f.frames(), opened + 2);
    // Brings the total to 71,500 ms. Less the 10,000 ms until the start that is 61,500 ms, or
    // 1:01. The total is also a multiple of 500, so a tick falls exactly there and the text is
    // fresh.
    f.t.advance(10'000ms + 61'500ms - 1'000ms);
    EXPECT_EQ(f.text_of("orb"), "1:01");

    // Busy: one render for the phase, then no tick.
    f.set_phase(phase::Busy{});
    const std::size_t busy = f.frames();
    f.t.advance(3s);
    EXPECT_EQ(f.frames(), busy);
    EXPECT_EQ(f.text_of("orb"), "…");
}

TEST(OrbTimer, TwoRecordingsInARowLeaveOneTicker) {
    OrbFixture f;
    f.open(phase::Idle{});
    const std::size_t idle = f.frames();
    f.t.advance(2s);
    EXPECT_EQ(f.frames(), idle) << "no ticker outside a recording";

    // The first recording would tick at 500 and 1000 ms from here, the second, begun at 250, at
    // 750 and 1250. The checks stop at 500, 750, 1000 and 1250 and must find a new frame just at
    // the second one's times. A ticker left over from the first would add frames at the others.
    f.set_phase(phase::Recording{wall_start});
    f.t.advance(250ms);
    f.set_phase(phase::Recording{wall_start});
    const std::size_t second = f.frames();
    // The first ticker's turn at 500 ms finds a newer generation and ends.
    f.t.advance(250ms);
    EXPECT_EQ(f.frames(), second);
    f.t.advance(250ms);
    EXPECT_EQ(f.frames(), second + 1);
    f.t.advance(250ms);
    EXPECT_EQ(f.frames(), second + 1);
    f.t.advance(250ms);
    EXPECT_EQ(f.frames(), second + 2);
}

TEST(OrbLook, EachPhasesCircle) {
    struct Case {
        qv::dictation::DictationSnapshot state;
        std::uint32_t color;
        std::uint32_t border;
        std::string text;
        float size;
    };
    // The recording began 3 s before the clock's start, so it reads 0:03 without waiting. Its
    // timer text is set smaller, 15 against 22 for the single signs, and it alone has a border of
    // its own colour.
    const Case cases[] = {
        {phase::Idle{}, 0x6B7280, 0xF3F4F6, "●", 22},
        {phase::Recording{wall_start - 3'000}, 0xD9363E, 0xFFB4B8, "0:03", 15},
        {phase::Busy{}, 0xD98E1F, 0xF3F4F6, "…", 22},
        {done_with("hi"), 0x2F9E5C, 0xF3F4F6, "✓", 22},
        {phase::Error{"boom"}, 0xB42318, 0xF3F4F6, "!", 22},
    };
    for (const Case& c : cases) {
        OrbFixture f;
        // With the preview off neither Done nor Error opens a panel. The window is then the orb
        // alone, and the 64 circle lies 4 inside the 72 square in every row.
        f.open(c.state, PreviewSettings{3, 13, false});
        const auto* orb = f.element("orb");
        ASSERT_NE(orb, nullptr) << c.text;
        EXPECT_EQ(orb->background, vela::rgb(c.color)) << c.text;
        EXPECT_EQ(orb->border_color, vela::rgb(c.border)) << c.text;
        EXPECT_EQ(f.text_of("orb"), c.text);
        EXPECT_EQ(orb->bounds.origin, (vela::Point<float>{4, 4})) << c.text;
        EXPECT_EQ(orb->bounds.size, (vela::Size<float>{64, 64})) << c.text;
        const vela::ElementDebugTree* tree = f.t.element_tree(f.window);
        // Stops the test before the child is indexed. The sign's size and colour are on this text
        // node, not on the circle.
        ASSERT_EQ(orb->children.size(), 1u);
        EXPECT_EQ(tree->nodes[orb->children[0]].text_size, c.size) << c.text;
        EXPECT_EQ(tree->nodes[orb->children[0]].text_color, vela::rgb(0xFFFFFF)) << c.text;
    }
}

// What the panel shows (text and line limit) for a phase, the preview switch, the hover and
// an earlier Done.
TEST(OrbPanel, WhatShowsWhen) {
    const std::string long_text = std::string(200, 'a');
    // Without the hover a limit of 3 lines keeps 180 of the 200 characters and adds the ellipsis.
    // Under the pointer the limit is 16 lines, and the text is shown whole.
    const std::string cut3 = std::string(180, 'a') + "…";
    struct Case {
        std::string what;
        bool preview;
        std::optional<phase::Done> earlier;
        qv::dictation::DictationSnapshot state;
        bool hovered;
        std::optional<PanelText> panel;
    };
    // Without the hover a panel needs the preview switched on and a Done or an Error with a
    // message. The hover works with the preview off too, and in the other phases it falls back on
    // the last Done, trimmed. An empty Done opens an empty panel as the current phase, but is not
    // worth one as the earlier text.
    const std::vector<Case> cases = {
        {"done, preview on", true, {}, done_with(long_text), false, PanelText{cut3, 3}},
        {"done, preview on, hovered", true, {}, done_with(long_text), true, PanelText{long_text, 16}},
        {"done, preview off", false, {}, done_with(long_text), false, std::nullopt},
        {"done, preview off, hovered", false, {}, done_with(long_text), true, PanelText{long_text, 16}},
        {"empty error", true, {}, phase::Error{""}, false, std::nullopt},
        {"empty error, hovered", true, {}, phase::Error{""}, true, std::nullopt},
        {"error", true, done_with("x"), phase::Error{"boom"}, false, PanelText{"boom", 3}},
        {"error, preview off", false, {}, phase::Error{"boom"}, false, std::nullopt},
        {"idle, hovered, nothing done", true, {}, phase::Idle{}, true, std::nullopt},
        {"idle, hovered, after a done", true, done_with("before"), phase::Idle{}, true,
         PanelText{"before", 16}},
        {"idle after a done", true, done_with("before"), phase::Idle{}, false, std::nullopt},
        {"recording, hovered", false, done_with(" before "), phase::Recording{0}, true,
         PanelText{"before", 16}},
        {"done with no text", true, {}, done_with(""), false, PanelText{"", 3}},
        {"busy, hovered, empty done", true, done_with(""), phase::Busy{}, true, std::nullopt},
    };
    for (const Case& c : cases) {
        OrbFixture f;
        f.open(phase::Idle{}, PreviewSettings{3, 13, c.preview});
        // The earlier Done has to arrive as a phase of its own before the state under test,
        // because that is how the view comes to remember it.
        if (c.earlier) f.set_phase(*c.earlier);
        f.set_phase(c.state);
        if (c.hovered) f.hover(true);
        EXPECT_EQ(qv::shell::ui::orb::orb_panel_text(f.view()), c.panel) << c.what;
        // The drawn panel must agree with what orb_panel_text decides: no value, no element.
        EXPECT_EQ(f.element("orb-panel") != nullptr, c.panel.has_value()) << c.what;
    }
}

TEST(OrbPanel, FooterNoticeAndText) {
    struct Case {
        std::string what;
        std::vector<qv::dictation::DictationSnapshot> states;
        bool hovered;
        std::string footer;
        std::string notice;  // "<none>" when there is no notice line
        std::string text;
    };
    // The footer's last part is the device. A name that begins with CPU is cut to those three
    // letters, and other names are shown whole. The row with CP covers a name shorter than the
    // three letters compared. A notice belongs to its Done, so the Error after it shows none, and
    // hovering an Error does not bring the earlier Done back.
    const std::vector<Case> cases = {
        {"done", {done_with("one two")}, false, "Last dictation · pasted · 7 s", "<none>", "one two"},
        {"cpu",
         {done_with("t", std::nullopt, "CPU (8 threads)")},
         false,
         "Last dictation · pasted · 7 s · CPU",
         "<none>",
         "t"},
        {"short",
         {done_with("t", std::nullopt, "CP")},
         false,
         "Last dictation · pasted · 7 s · CP",
         "<none>",
         "t"},
        {"gpu",
         {done_with("t", std::nullopt, "NVIDIA GeForce RTX 3060")},
         false,
         "Last dictation · pasted · 7 s · NVIDIA GeForce RTX 3060",
         "<none>",
         "t"},
        {"notice",
         {done_with("t", "the GPU failed")},
         false,
         "Last dictation · pasted · 7 s",
         "the GPU failed",
         "t"},
        {"error after a notice",
         {done_with("t", "the GPU failed"), phase::Error{"boom"}},
         false,
         "Dictation failed",
         "<none>",
         "boom"},
        {"error hovered",
         {done_with("t", "n"), phase::Error{"boom"}},
         true,
         "Dictation failed",
         "<none>",
         "boom"},
        {"empty done", {done_with("")}, false, "Last dictation · pasted · 7 s", "<none>", ""},
    };
    for (const Case& c : cases) {
        OrbFixture f;
        f.open(phase::Idle{});
        for (const auto& state : c.states)
            f.set_phase(state);
        if (c.hovered) f.hover(true);
        const auto* panel = f.element("orb-panel");
        ASSERT_NE(panel, nullptr) << c.what;
        EXPECT_EQ(panel->background, vela::rgb(0x1F2329)) << c.what;
        EXPECT_EQ(panel->border_color, vela::rgb(0x3B4048)) << c.what;
        EXPECT_EQ(panel->bounds.size.width, 400) << c.what;
        EXPECT_EQ(f.text_of("orb-footer"), c.footer) << c.what;
        EXPECT_EQ(f.text_of("orb-notice"), c.notice) << c.what;
        EXPECT_EQ(f.text_of("orb-text"), c.text) << c.what;
        // For the empty Done the text line must exist and be empty, which is not the same as being
        // left out.
        ASSERT_NE(f.element("orb-text"), nullptr) << c.what;
        EXPECT_EQ(f.element("orb-footer")->text_color, vela::rgb(0x9AA0A8)) << c.what;
    }
    // Idle hovered after a dictation: its footer names it; nothing shows before one.
    OrbFixture f;
    // The hover alone opens nothing, as there is no earlier Done to show.
    f.open(phase::Idle{});
    f.hover(true);
    EXPECT_EQ(f.element("orb-panel"), nullptr);
}

TEST(OrbPanel, TheDonesTextIsCutToTheLineLimit) {
    OrbFixture f;
    std::string words;
    // Makes 200 characters, too many for two lines, so the text has to be cut.
    for (int i = 0; i < 40; ++i)
        words += "word ";
    f.open(phase::Idle{}, PreviewSettings{2, 13, true});
    f.set_phase(done_with(words));
    // The expected text comes from the same shortening function, called with the limit of 2 given
    // in the settings. The check for the ellipsis then proves that something really was cut.
    EXPECT_EQ(f.text_of("orb-text"), qv::dictation::shorten_preview_text(words, 2));
    EXPECT_TRUE(f.text_of("orb-text").ends_with("…"));
    EXPECT_EQ(f.element("orb-text")->children.empty(), false);
}

TEST(OrbView, PhasesAreLoggedAndTheLastDoneOutlivesThem) {
    OrbFixture f;
    f.open(phase::Idle{});
    // Empties the log of the lines from opening, so that the first one left belongs to the Done.
    f.orb_logs();
    f.set_phase(done_with("hello"));
    f.set_phase(phase::Busy{});
    // Busy has no text of its own. The view keeps a copy of the Done, which the hover needs in the
    // phases that follow.
    ASSERT_TRUE(f.view().last_done);
    EXPECT_EQ(f.view().last_done->text, "hello");
    auto logs = f.orb_logs();
    std::vector<std::string> phases;
    for (const auto& r : logs)
        if (r.message.starts_with("orb phase ")) phases.push_back(r.message);
    EXPECT_EQ(phases, (std::vector<std::string>{"orb phase " + qv::dictation::debug_text(done_with("hello")),
                                                "orb phase Busy"}));
    EXPECT_EQ(logs.front().level, qv::base::LogLevel::debug);

    // A later Done replaces the copy whole, its missing notice too.
    f.set_phase(done_with("hello", "n"));
    f.set_phase(done_with("world"));
    ASSERT_TRUE(f.view().last_done);
    EXPECT_EQ(f.view().last_done->text, "world");
    EXPECT_FALSE(f.view().last_done->notice);
}

// The anchor is the window's corner as read at opening. If the read fails there is no anchor and
// no log line; with no window handle the desktop is not even asked. Without an anchor the view
// makes no window moves.
TEST(OrbView, TheAnchorComesFromTheWindowWhenItCanBeRead) {
    OrbFixture f;
    f.desktop->window = {1500, 800, 72, 72};
    f.open(phase::Idle{});
    EXPECT_EQ(f.view().anchor, (qv::shell::ui::orb::OrbPoint{1500, 800}));

    OrbFixture failing;
    failing.desktop->rect_fails = true;
    failing.open(phase::Idle{});
    EXPECT_FALSE(failing.view().anchor);
    EXPECT_TRUE(failing.orb_logs().empty());

    OrbFixture headless;
    headless.open(phase::Idle{}, {}, std::nullopt);
    EXPECT_FALSE(headless.view().anchor);
    EXPECT_TRUE(headless.desktop->calls.empty());
}

// The hover handler and the press handler are on the circle.
TEST(OrbView, ThePointerOnTheCircleOpensThePanel) {
    OrbFixture f;
    // Near the top of the screen the panel opens below, so the circle stays under the
    // pointer in the headless window, which the fake desktop does not resize.
    f.desktop->window = {100, 10, 72, 72};
    f.open(phase::Idle{});
    // The Done leaves its text behind and Idle closes the panel, so what shows later can come only
    // from the hover.
    f.set_phase(done_with("said"));
    f.set_phase(phase::Idle{});
    EXPECT_EQ(f.element("orb-panel"), nullptr);
    // The circle covers 4 to 68 both ways, so this is its middle. The event goes through the
    // window, which proves that the handler is attached to the circle and not just that the view
    // can be told about a hover.
    f.t.simulate_mouse_move(f.window, {36, 36});
    f.t.run_until_idle();
    EXPECT_TRUE(f.view().hovered);
    EXPECT_EQ(f.text_of("orb-text"), "said");
}

}  // namespace
}  // namespace orb_view_test
