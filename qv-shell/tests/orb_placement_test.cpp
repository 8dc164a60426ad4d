// The orb window's placement beside its panel, on one monitor and on several, and the drag
// with its save, over the fake desktop and the virtual clock.

#include "desktop/fake_window_ops.h"
#include "orb_fixture.h"

#include <variant>

namespace orb_placement_test {
namespace {

using namespace std::chrono_literals;
using namespace orb_fixture;
using qv::shell::LogicalRect;
using qv::shell::ui::orb::OrbPoint;
using qv::shell::ui::orb::PanelSide;
using qv::shell::ui::orb::PreviewSettings;

// Each LogicalRect is x, y, width and height, unlike the edge-based PhysicalRect. The second
// monitor therefore spans x from 1920 to 3840, and the one below the first spans y from 1080 to
// 2160.
const LogicalRect first{0, 0, 1920, 1080};
const LogicalRect second{1920, 0, 1920, 1080};
const LogicalRect below_first{0, 1080, 1920, 1080};

// Picks the SaveSettings out of what the view posted, in order, and passes over other commands.
// Tests compare the whole list, so a second save for one drag fails them just as a missing one
// does.
std::vector<qv::shell::cmd::SaveSettings> saves(OrbFixture& f) {
    std::vector<qv::shell::cmd::SaveSettings> out;
    for (auto& command : f.take_posted())
        if (auto* save = std::get_if<qv::shell::cmd::SaveSettings>(&command)) out.push_back(*save);
    return out;
}

// Calls the drag's start directly with a hand-made event, so no hit test on the circle takes part.
// The event carries no position: the place of the press is what the desktop reports as its cursor,
// which a test has to set beforehand.
void press(OrbFixture& f, vela::MouseButton button = vela::MouseButton::left) {
    f.with_view([&](OrbView& v, vela::Context<OrbView>& c) {
        qv::shell::ui::orb::start_orb_drag(v, vela::MouseDownEvent{.button = button}, c);
    });
}

// The panel is 400 wide and its height follows the line limit, not the text: 3 lines x 13 px x
// 1.45 + 44 = 100.55, the same for one line and for five. A notice adds 34. The window move uses
// the whole part, so an orb at y 500 gives a window at 500 - 100 = 400 that is 100 + 72 = 172
// high.
TEST(OrbPlacement, OneMonitorAtTheOrigin) {
    struct Case {
        std::string what;
        LogicalRect window;  // where the shell opened it
        std::vector<qv::dictation::DictationSnapshot> states;
        // The last move as x, y, width and height.
        std::string move;
        PanelSide side;
        float height;
        // The orb's x less the window's x. It is 280 when the window is held at 1920 - 400 = 1520
        // for an orb at 1800, and negative when the orb hangs over the left edge.
        float offset;
    };
    // The two rows near the top mark the switch of sides. At y 100 the panel still goes above,
    // because the whole height of 100 is what has to fit, not 100.55. At y 50 it does not fit, so
    // the window keeps the orb's y and the panel goes below the circle.
    const std::vector<Case> cases = {
        {"one line, limit 3",
         {1000, 500, 72, 72},
         {done_with("hello")},
         "move 1000 400 400 172",
         PanelSide::Above,
         100.55f,
         0},
        {"a notice",
         {1000, 500, 72, 72},
         {done_with("hello", "n")},
         "move 1000 366 400 206",
         PanelSide::Above,
         134.55f,
         0},
        {"an error after a notice",
         {1000, 500, 72, 72},
         {done_with("hello", "n"), phase::Error{"boom"}},
         "move 1000 400 400 172",
         PanelSide::Above,
         100.55f,
         0},
        {"the panel's height from the top",
         {1000, 100, 72, 72},
         {done_with("hello")},
         "move 1000 0 400 172",
         PanelSide::Above,
         100.55f,
         0},
        {"near the top",
         {1000, 50, 72, 72},
         {done_with("hello")},
         "move 1000 50 400 172",
         PanelSide::Below,
         100.55f,
         0},
        {"near the right edge",
         {1800, 500, 72, 72},
         {done_with("hello")},
         "move 1520 400 400 172",
         PanelSide::Above,
         100.55f,
         280},
        {"past the left edge",
         {-30, 500, 72, 72},
         {done_with("hello")},
         "move 0 400 400 172",
         PanelSide::Above,
         100.55f,
         -30},
        {"five lines",
         {1000, 500, 72, 72},
         {done_with("a\nb\nc\nd\ne")},
         "move 1000 400 400 172",
         PanelSide::Above,
         100.55f,
         0},
    };
    for (const Case& c : cases) {
        OrbFixture f;
        f.desktop->window = c.window;
        f.open(phase::Idle{});
        for (const auto& state : c.states)
            f.set_phase(state);
        // Earlier states leave their moves in the list as well, so the last one is the layout
        // under test. The check for an empty list has to stop the test, since back() on an empty
        // vector is undefined.
        auto moves = f.desktop->take_moves();
        ASSERT_FALSE(moves.empty()) << c.what;
        EXPECT_EQ(moves.back(), c.move) << c.what;
        EXPECT_EQ(f.view().panel_side, c.side) << c.what;
        EXPECT_EQ(f.view().panel_height, c.height) << c.what;
        EXPECT_EQ(f.view().orb_offset, c.offset) << c.what;
        // The circle stays where it was on the screen, drawn inside the grown window.
        const auto* orb = f.element("orb");
        ASSERT_NE(orb, nullptr);
        // The circle sits 4 inside the orb's 72 square. For the orb at 1800 it is drawn at 284 in
        // a window at 1520, which is 1804 on the screen, the same as before the window grew.
        EXPECT_EQ(orb->bounds.origin.x, c.offset + 4) << c.what;
        EXPECT_EQ(orb->bounds.origin.y, c.side == PanelSide::Above ? c.height + 4 : 4) << c.what;
        const auto* panel = f.element("orb-panel");
        ASSERT_NE(panel, nullptr);
        // Above, the panel starts at the window's top and the orb's square follows it. Below, the
        // orb's square comes first and the panel starts after its 72.
        EXPECT_EQ(panel->bounds.origin.y, c.side == PanelSide::Above ? 0 : 72) << c.what;
        EXPECT_EQ(panel->bounds.size.height, c.height) << c.what;
    }
}

TEST(OrbPlacement, ASmallFontKeepsTheSmallestPanel) {
    // 1 px text: 1 x 3 x 1.45 + 44 is under 60, so the panel is 60 high.
    OrbFixture f;
    // With the 60 high panel the window starts at 500 - 60 = 440 and is 60 + 72 = 132 high.
    f.desktop->window = {1000, 500, 72, 72};
    f.open(phase::Idle{}, PreviewSettings{3, 1, true});
    f.set_phase(done_with("hello"));
    EXPECT_EQ(f.desktop->take_moves().back(), "move 1000 440 400 132");
    EXPECT_EQ(f.view().panel_height, 60.0f);
}

TEST(OrbPlacement, MovesOnlyWhenTheLayoutChangesOrWhileHovered) {
    OrbFixture f;
    f.desktop->window = {1000, 500, 72, 72};
    f.open(phase::Idle{}, PreviewSettings{3, 13, true});
    f.set_phase(done_with("hello"));
    EXPECT_EQ(f.desktop->take_moves(), std::vector<std::string>{"move 1000 400 400 172"});
    // The same phase again gives the same layout, so no move is made.
    f.set_phase(done_with("hello"));
    EXPECT_TRUE(f.desktop->take_moves().empty());
    // While the pointer is on the orb even an unchanged layout is moved again, once for the hover
    // and once for the phase after it.
    f.hover(true);
    EXPECT_EQ(f.desktop->take_moves(), std::vector<std::string>{"move 1000 400 400 172"});
    f.set_phase(done_with("hello"));
    EXPECT_EQ(f.desktop->take_moves(), std::vector<std::string>{"move 1000 400 400 172"});
    // Back to the orb alone once, at the anchor; no move when it already is.
    f.hover(false);
    // Leaving the orb makes no move of its own: the preview of the Done keeps the same panel open.
    // The one move in the list comes from going Idle.
    f.set_phase(phase::Idle{});
    EXPECT_EQ(f.desktop->take_moves(), std::vector<std::string>{"move 1000 500 72 72"});
    f.set_phase(phase::Busy{});
    EXPECT_TRUE(f.desktop->take_moves().empty());
    // The window's rectangle was read once, at the start.
    OrbFixture counted;
    counted.desktop->window = {1000, 500, 72, 72};
    counted.open(phase::Idle{});
    counted.set_phase(done_with("a"));
    counted.set_phase(phase::Idle{});
    counted.set_phase(done_with("b"));
    // Later layouts must start from the anchor kept in the view. The grown window begins 100 above
    // the orb, so reading its rectangle again would take the panel's corner for the orb's and
    // shift the orb with each phase.
    EXPECT_EQ(std::count(counted.desktop->calls.begin(), counted.desktop->calls.end(), "rect"), 1);
}

TEST(OrbPlacement, FailuresAndTheLogLines) {
    // A monitor that cannot be measured: the panel goes no further right than 1520.
    OrbFixture f;
    f.desktop->monitors = {first, second};
    f.desktop->monitor_fails = true;
    f.desktop->window = {3500, 500, 72, 72};
    f.open(phase::Idle{});
    f.set_phase(done_with("hello"));
    // The orb at 3500 is on the second monitor, yet the window is held at 1920 - 400 = 1520, as if
    // the desktop ended at 1920.
    EXPECT_EQ(f.desktop->take_moves().back(), "move 1520 400 400 172");

    // A failed move with a panel: a warning, and the layout counts as made.
    OrbFixture failing;
    failing.desktop->window = {1000, 500, 72, 72};
    failing.desktop->move_fails = true;
    failing.open(phase::Idle{});
    // Reading the log also empties it. This call drops the lines from opening, and the loop
    // further down sees just what going back to Idle wrote.
    failing.orb_logs();
    failing.set_phase(done_with("hello"));
    std::vector<std::string> warnings, debug;
    for (const auto& r : failing.orb_logs())
        (r.level == qv::base::LogLevel::warn ? warnings : debug).push_back(r.message);
    EXPECT_EQ(warnings, std::vector<std::string>{"the orb's panel could not be shown: SetWindowPos failed"});
    // The line with the wanted size and place is logged even though the move itself failed.
    EXPECT_TRUE(std::find(debug.begin(), debug.end(), "orb window to 400x172 at 1000,400") != debug.end());
    EXPECT_EQ(failing.view().panel_side, PanelSide::Above);
    // Back alone: the failure goes without a word.
    failing.set_phase(phase::Idle{});
    for (const auto& r : failing.orb_logs())
        EXPECT_NE(r.level, qv::base::LogLevel::warn) << r.message;

    // A rectangle that cannot be read: nothing placed, nothing said.
    OrbFixture unread;
    unread.desktop->rect_fails = true;
    unread.open(phase::Idle{});
    unread.set_phase(done_with("hello"));
    EXPECT_TRUE(unread.desktop->take_moves().empty());
    EXPECT_EQ(unread.view().panel_side, PanelSide::Alone);
}

// With no window handle the view must not touch the desktop at all, neither to read the rectangle
// nor to start a drag. The 100 ms are long enough for several 16 ms drag steps, so a drag task
// started by mistake would show up in the calls.
TEST(OrbPlacement, WithoutANativeWindowNothingIsCalled) {
    OrbFixture f;
    f.open(phase::Idle{}, {}, std::nullopt);
    f.set_phase(done_with("hello"));
    f.hover(true);
    press(f);
    f.t.advance(100ms);
    EXPECT_TRUE(f.desktop->calls.empty());
    EXPECT_TRUE(saves(f).empty());
    EXPECT_FALSE(f.view().dragging);
}

TEST(OrbPlacement, SeveralMonitors) {
    // The orb on the second monitor while the pointer is on the first: the panel stays on
    // the orb's monitor, with the circle inside the window.
    OrbFixture f;
    f.desktop->monitors = {first, second, below_first};
    f.desktop->cursor = {100, 100};
    f.desktop->window = {3500, 600, 72, 72};
    f.open(phase::Idle{});
    f.set_phase(done_with("hello"));
    // The second monitor ends at 3840, so the window is held at 3840 - 400 = 3440 and the orb sits
    // 3500 - 3440 = 60 inside it. The cursor on the first monitor has no say here; it chooses the
    // monitor only when a drag starts.
    EXPECT_EQ(f.desktop->take_moves().back(), "move 3440 500 400 172");
    EXPECT_EQ(f.view().orb_offset, 60);

    // On the monitor below the first, near its top: below, not up onto the first.
    OrbFixture low;
    low.desktop->monitors = {first, second, below_first};
    low.desktop->window = {100, 1090, 72, 72};
    low.open(phase::Idle{});
    low.set_phase(done_with("hello"));
    // Measured at the centre of the orb's square.
    EXPECT_TRUE(std::find(low.desktop->calls.begin(), low.desktop->calls.end(), "monitor near 136 1126") !=
                low.desktop->calls.end());
    // Above would start at 1090 - 100 = 990, over the monitor's top at 1080, so the side is judged
    // against that top and not against 0.
    EXPECT_EQ(low.desktop->take_moves().back(), "move 100 1090 400 172");
    EXPECT_EQ(low.view().panel_side, PanelSide::Below);

    // Exactly the panel's height below that monitor's top: the panel still fits above.
    OrbFixture edge;
    edge.desktop->monitors = {first, second, below_first};
    edge.desktop->window = {100, 1180, 72, 72};
    edge.open(phase::Idle{});
    edge.set_phase(done_with("hello"));
    // Here 1180 - 100 = 1080 is exactly the monitor's top, and touching it counts as fitting.
    EXPECT_EQ(edge.desktop->take_moves().back(), "move 100 1080 400 172");
    EXPECT_EQ(edge.view().panel_side, PanelSide::Above);

    // On a monitor left of the first one the window keeps the orb's own x.
    OrbFixture west;
    west.desktop->monitors = {{-1920, 0, 1920, 1080}, first};
    west.desktop->window = {-1900, 500, 72, 72};
    west.open(phase::Idle{});
    west.set_phase(done_with("hello"));
    // The limits are the monitor's own edges, -1920 and -400 for a window 400 wide. Holding x at 0
    // or more would pull the panel onto the first monitor.
    EXPECT_EQ(west.desktop->take_moves().back(), "move -1900 400 400 172");
    EXPECT_EQ(west.view().orb_offset, 0);
}

// The press fixes two things for the whole drag: the grip, cursor less window corner, here 10 and
// 10, and the monitor that limits the orb. Each 16 ms step puts the orb at cursor less grip, held
// inside that monitor: 1020, 530 gives 1010, 520, and 5000, 5000 gives 1920 - 72 = 1848 and 1080 -
// 72 = 1008.
TEST(OrbDrag, HeldInsideTheMonitorUnderTheCursorAtThePress) {
    struct Case {
        std::string what;
        std::vector<LogicalRect> monitors;
        LogicalRect window;
        OrbPoint pressed_at;
        std::vector<OrbPoint> cursor;    // one 16 ms step each, the button held
        std::vector<std::string> moves;  // the last move of each step
    };
    // In the second row the cursor goes over to the first monitor, but the orb stops at 1920, the
    // left edge of the monitor it was pressed on. On a monitor only 60 wide or high the far limit
    // is 60 - 72 = -12, below the near one; the near edge wins and the orb stays at 0.
    const std::vector<Case> cases = {
        {"one monitor",
         {first},
         {1000, 500, 72, 72},
         {1010, 510},
         {{1020, 530}, {5000, 5000}, {-50, -50}},
         {"move 1010 520 72 72", "move 1848 1008 72 72", "move 0 0 72 72"}},
        {"the second monitor",
         {first, second},
         {2500, 500, 72, 72},
         {2510, 510},
         {{100, 510}, {9999, 2000}},
         {"move 1920 500 72 72", "move 3768 1008 72 72"}},
        {"a monitor 60 wide",
         {{0, 0, 60, 1080}},
         {0, 500, 72, 72},
         {10, 510},
         {{40, 520}},
         {"move 0 510 72 72"}},
        {"a monitor 60 high",
         {{0, 0, 1920, 60}},
         {500, 0, 72, 72},
         {510, 10},
         {{520, 40}},
         {"move 510 0 72 72"}},
    };
    for (const Case& c : cases) {
        OrbFixture f;
        f.desktop->monitors = c.monitors;
        f.desktop->window = c.window;
        f.desktop->cursor = c.pressed_at;
        f.desktop->button_down = true;
        f.open(phase::Idle{});
        press(f);
        ASSERT_TRUE(f.view().dragging) << c.what;
        for (std::size_t i = 0; i < c.cursor.size(); ++i) {
            f.desktop->cursor = c.cursor[i];
            // Drops what came before the step, so that the step must account for exactly one move.
            f.desktop->take_moves();
            f.t.advance(16ms);
            auto moves = f.desktop->take_moves();
            ASSERT_EQ(moves.size(), 1u) << c.what << i;
            EXPECT_EQ(moves[0], c.moves[i]) << c.what << i;
        }
        // Nothing is saved while the button is held. The step that finds it released ends the drag
        // and posts a single save, and that save must equal the anchor from which later layouts
        // start.
        EXPECT_TRUE(saves(f).empty()) << c.what;
        f.desktop->button_down = false;
        f.t.advance(16ms);
        EXPECT_FALSE(f.view().dragging);
        auto saved = saves(f);
        ASSERT_EQ(saved.size(), 1u) << c.what;
        EXPECT_EQ((OrbPoint{saved[0].x, saved[0].y}), *f.view().anchor) << c.what;
    }
}

TEST(OrbDrag, ThePanelComesBackOnTheOrbsMonitorAfterTheDrop) {
    OrbFixture f;
    f.desktop->monitors = {first, second};
    f.desktop->window = {2500, 500, 72, 72};
    f.desktop->cursor = {2510, 510};
    f.desktop->button_down = true;
    f.open(phase::Idle{});
    f.set_phase(done_with("hello"));
    ASSERT_EQ(f.view().panel_side, PanelSide::Above);
    // Empties the log, so the two lines compared at the end belong to this drag.
    f.orb_logs();
    press(f);
    f.desktop->cursor = {9999, 510};
    f.t.advance(16ms);
    // While dragging the window is the orb alone, and hovering changes nothing.
    EXPECT_EQ(f.view().panel_side, PanelSide::Alone);
    f.hover(true);
    EXPECT_FALSE(f.view().hovered);
    EXPECT_EQ(f.element("orb-panel"), nullptr);
    f.desktop->take_moves();
    f.desktop->button_down = false;
    f.t.advance(16ms);
    // The step that sees the release still follows the cursor once, then lays out the panel again:
    // 3840 - 400 = 3440 across and 500 - 100 = 400 down.
    EXPECT_EQ(f.desktop->take_moves(),
              (std::vector<std::string>{"move 3768 500 72 72", "move 3440 400 400 172"}));
    EXPECT_EQ(f.view().panel_side, PanelSide::Above);
    EXPECT_NE(f.element("orb-panel"), nullptr);
    // The save holds the orb's corner, not that of the grown window at 3440, 400. Otherwise the
    // orb would open somewhere else than where it was dropped.
    EXPECT_EQ(saves(f), (std::vector<qv::shell::cmd::SaveSettings>{{3768, 500}}));
    std::vector<std::string> lines;
    for (const auto& r : f.orb_logs())
        if (r.message.starts_with("orb: ")) lines.push_back(r.message);
    // The first line gives the cursor at the press, the second the orb's corner at the end.
    EXPECT_EQ(lines,
              (std::vector<std::string>{"orb: drag starts at (2510, 510)", "orb: drag ends at 3768,500"}));
}

TEST(OrbDrag, AClickWithoutAMoveSavesTheSamePlace) {
    OrbFixture f;
    f.desktop->window = {700, 300, 72, 72};
    f.desktop->cursor = {710, 310};
    f.open(phase::Idle{});
    // The press on the circle, delivered by the window.
    f.t.simulate_mouse_down(f.window, {36, 36});
    f.t.run_until_idle();
    EXPECT_TRUE(f.view().dragging);
    f.t.advance(16ms);
    EXPECT_EQ(saves(f), (std::vector<qv::shell::cmd::SaveSettings>{{700, 300}}));
    // Another button starts nothing.
    press(f, vela::MouseButton::right);
    EXPECT_FALSE(f.view().dragging);
}

TEST(OrbDrag, OfTwoQuickPressesOnlyTheSecondSaves) {
    OrbFixture f;
    f.desktop->window = {700, 300, 72, 72};
    f.desktop->cursor = {710, 310};
    f.desktop->button_down = true;
    f.open(phase::Idle{});
    press(f);
    f.t.advance(8ms);
    press(f);
    // The count starts at 0 and grows with each press that starts a drag. A drag's task compares
    // it at every step to learn whether it has been replaced.
    EXPECT_EQ(f.view().drag_generation, 2u);
    f.desktop->cursor = {760, 330};
    f.desktop->take_moves();
    // The first task's step finds a newer drag and ends; the second moves the orb.
    f.t.advance(8ms);
    EXPECT_TRUE(f.desktop->take_moves().empty());
    f.t.advance(8ms);
    EXPECT_EQ(f.desktop->take_moves(), std::vector<std::string>{"move 750 320 72 72"});
    f.desktop->button_down = false;
    f.t.advance(16ms);
    // Leaves time for a late save from the first task, which must not come.
    f.t.advance(100ms);
    EXPECT_EQ(saves(f), (std::vector<qv::shell::cmd::SaveSettings>{{750, 320}}));
}

TEST(OrbDrag, FailingReads) {
    // The cursor lost mid-drag: the drag ends and the place so far is saved.
    OrbFixture f;
    f.desktop->window = {700, 300, 72, 72};
    f.desktop->cursor = {710, 310};
    f.desktop->button_down = true;
    f.open(phase::Idle{});
    press(f);
    f.desktop->cursor = {720, 320};
    f.t.advance(16ms);
    f.desktop->cursor_fails = true;
    f.t.advance(16ms);
    EXPECT_FALSE(f.view().dragging);
    // The last step that could read the cursor reached 720 - 10 = 710 and 320 - 10 = 310; the
    // failing step adds nothing to it.
    EXPECT_EQ(saves(f), (std::vector<qv::shell::cmd::SaveSettings>{{710, 310}}));

    // A read failing at the press starts nothing.
    for (int which = 0; which < 2; ++which) {
        OrbFixture g;
        g.desktop->button_down = true;
        // The failure is switched on after opening, so the view already has its anchor. What fails
        // is the press's own read of the cursor or of the window's rectangle, and a drag needs
        // both to work out its grip.
        g.open(phase::Idle{});
        (which == 0 ? g.desktop->cursor_fails : g.desktop->rect_fails) = true;
        press(g);
        EXPECT_FALSE(g.view().dragging) << which;
        EXPECT_EQ(g.view().drag_generation, 0u) << which;
        // The reads work again from here, so a task left running by the failed press would now be
        // able to move or save.
        g.desktop->cursor_fails = g.desktop->rect_fails = false;
        g.t.advance(100ms);
        EXPECT_TRUE(g.desktop->take_moves().empty()) << which;
        EXPECT_TRUE(saves(g).empty()) << which;
    }
}

// The receiving end is moved into a local that is destroyed at once, so the save has nowhere to
// go. The drag must still end as usual, and the lost save must not raise a warning.
TEST(OrbDrag, AClosedCommandChannelSavesNothing) {
    OrbFixture f;
    f.desktop->window = {700, 300, 72, 72};
    f.desktop->cursor = {710, 310};
    f.open(phase::Idle{});
    { auto gone = std::move(f.posted); }
    f.orb_logs();
    press(f);
    f.t.advance(16ms);
    EXPECT_FALSE(f.view().dragging);
    for (const auto& r : f.orb_logs())
        EXPECT_EQ(r.level, qv::base::LogLevel::debug) << r.message;
}

// The desktop over the window operations: with swapped buttons the right one is the
// primary, and the drag lasts while it is held.
TEST(OrbDrag, SwappedButtonsThroughTheWindowOperations) {
    auto ops = std::make_shared<qv::shell::FakeWindowOps>();
    ops->set_window(fake_window, {700, 300, 772, 372}, 96);
    ops->set_cursor(qv::shell::HostPoint{710, 310});
    // Swapped, with the left button up and the right one down.
    ops->set_buttons(true, false, true);
    OrbFixture f;
    // The fixture's own fake is not used here. The view gets the desktop built over the window
    // operations instead, so the window has to be opened by hand.
    f.desktop = nullptr;
    auto desktop = qv::shell::ui::orb::orb_desktop(ops);
    vela::WindowOptions options;
    auto opened = f.t->open_window(options, [&](vela::Window& w, vela::App& cx) {
        return cx.new_entity<OrbView>([&](vela::Context<OrbView>&) {
            return qv::shell::ui::orb::new_orb_view(
                phase::Idle{}, {}, fake_window,
                qv::shell::WindowCloseNotice({w.id().low(), w.id().high()}, f.sender,
                                             qv::shell::WindowKind::orb),
                {desktop, [] { return wall_start; }});
        });
    });
    ASSERT_TRUE(opened);
    // Lets the fixture's helpers, such as the view used in press, work on this window.
    f.window = *opened;
    press(f);
    ops->set_cursor(qv::shell::HostPoint{760, 330});
    f.t.advance(48ms);
    EXPECT_TRUE(f.view().dragging);
    EXPECT_EQ(f.view().anchor, (OrbPoint{750, 320}));
    // The left button is now down and the right one up. The drag has to end all the same, since
    // only the primary button keeps it going.
    ops->set_buttons(true, true, false);
    f.t.advance(16ms);
    EXPECT_FALSE(f.view().dragging);
    EXPECT_EQ(saves(f), (std::vector<qv::shell::cmd::SaveSettings>{{750, 320}}));
}

}  // namespace
}  // namespace orb_placement_test
