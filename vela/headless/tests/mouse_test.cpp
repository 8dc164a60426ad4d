// Tests of mouse input: drags and drops, capture and bubbling, presses, clicks and
// hover.

#include "element_support.h"
#include "vela/external_paths.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// The type itself links a drag to its targets: on_drop and drag_over name TabPayload as their
// template argument, and the number tells which tab was dragged.
struct TabPayload {
    int tab = 0;
};

struct Preview {
    AnyElement render(Window&, Context<Preview>&) { return div().id("preview").size(px(12)); }
};

// Returns the function that on_drag takes to build the view shown under the pointer. It ignores
// the payload, so each drag shows the same 12 px box, found in the element tree by its id.
auto preview_of() {
    return [](const TabPayload&, Window&, App& cx) { return cx.new_entity<Preview>(Preview{}); };
}

// The event parameter is generic, so one helper serves mouse down, mouse up and click handlers
// alike. The log pointer and the text are captured by value, as the handler runs long after this
// call has returned.
auto note(const Log& log, std::string what) {
    return [log, what](const auto&, Window&, App&) { log->push_back(what); };
}

}  // namespace

TEST(Mouse, ADraggedPayloadReachesTheDropHandlerAndDragOverStylesTheTarget) {
    TestApp t;
    auto dropped = std::make_shared<std::vector<int>>();
    auto window = open_scratch(t, [dropped](Window&, Context<Scratch>&) {
        return div()
            .flex_row()
            .child(div().id("tab").size(px(50)).on_drag(TabPayload{7}, preview_of()))
            .child(div()
                       .id("pane")
                       .size(px(50))
                       .background(rgb(0xFFFFFF))
                       .drag_over<TabPayload>([](StyleRefinement& s) { s.background(rgb(0x0000FF)); })
                       .on_drop<TabPayload>(
                           [dropped](const TabPayload& p, Window&, App&) { dropped->push_back(p.tab); }));
    });
    t.simulate_mouse_move(window, {10, 10});
    // The press lies 10 px right of and 10 px below the tab's corner; the preview keeps this
    // offset during the drag.
    t.simulate_mouse_down(window, {10, 10});
    t.simulate_mouse_move(window, {30, 10}, MouseButton::left);
    // The tab spans x 0 to 50 and the pane 50 to 100, so x 75 is over the pane while the button is
    // still held.
    t.simulate_mouse_move(window, {75, 20}, MouseButton::left);
    EXPECT_EQ(node(t, window, "pane").background, rgb(0x0000FF));
    // The preview is held where the tab was grabbed, 10 px in from its corner.
    auto preview = node(t, window, "preview");
    // The pointer at (75, 20) less the grab offset (10, 10) gives the origin (65, 10).
    EXPECT_EQ(preview.bounds, (Bounds<float>{{65, 10}, {12, 12}}));
    t.simulate_mouse_up(window, {75, 20});
    EXPECT_EQ(*dropped, (std::vector<int>{7}));
    // The release ends the drag, so the drag-over colour goes and the pane shows its own
    // background again.
    EXPECT_EQ(node(t, window, "pane").background, rgb(0xFFFFFF));
    EXPECT_EQ(t.element_tree(window)->find("preview"), nullptr);
}

TEST(Mouse, AMouseDownThatStopsPropagationStartsNoDragOnItsParent) {
    TestApp t;
    auto dropped = std::make_shared<std::vector<int>>();
    auto window = open_scratch(t, [dropped](Window&, Context<Scratch>&) {
        return div()
            .flex_row()
            .child(div()
                       .id("tab")
                       .size(px(50))
                       .on_drag(TabPayload{3}, preview_of())
                       .child(div().id("close").size(px(10)).on_mouse_down(
                           MouseButton::left,
                           [](const MouseDownEvent&, Window& w, App&) { w.stop_propagation(); })))
            .child(div().id("pane").size(px(50)).on_drop<TabPayload>(
                [dropped](const TabPayload& p, Window&, App&) { dropped->push_back(p.tab); }));
    });
    // The point (5, 5) is inside both the 10 px close box and the tab around it. The child hears
    // the press first while it bubbles up, and stopping it there keeps it from the tab, so the
    // moves that follow drag nothing.
    t.simulate_mouse_down(window, {5, 5});
    t.simulate_mouse_move(window, {30, 10}, MouseButton::left);
    t.simulate_mouse_move(window, {75, 20}, MouseButton::left);
    t.simulate_mouse_up(window, {75, 20});
    EXPECT_TRUE(dropped->empty());
    // From the tab itself the drag works.
    t.simulate_mouse_down(window, {30, 30});
    // One move straight onto the pane is enough both to start the drag and to make the pane its
    // target.
    t.simulate_mouse_move(window, {75, 30}, MouseButton::left);
    t.simulate_mouse_up(window, {75, 30});
    EXPECT_EQ(*dropped, (std::vector<int>{3}));
}

TEST(Mouse, CaptureRunsFromTheRootDownThenBubbleBackUp) {
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    // Both boxes listen in both phases, so a single press writes four entries whose order shows
    // the whole path.
    auto window = open_scratch(t, [log](Window&, Context<Scratch>&) {
        return div()
            .id("outer")
            .size_full()
            .capture_any_mouse_down(note(log, "outer capture"))
            .on_any_mouse_down(note(log, "outer bubble"))
            .child(div()
                       .id("inner")
                       .size(px(20))
                       .capture_any_mouse_down(note(log, "inner capture"))
                       .on_any_mouse_down(note(log, "inner bubble")));
    });
    auto result = t.simulate_mouse_down(window, {5, 5});
    EXPECT_EQ(*log,
              (std::vector<std::string>{"outer capture", "inner capture", "inner bubble", "outer bubble"}));
    // No handler stopped the event, so it is reported as still propagating.
    EXPECT_TRUE(result.propagate);
    log->clear();
    // The button is released first so that the next press is a new one; the log was cleared before
    // this, and neither box listens for releases.
    t.simulate_mouse_up(window, {5, 5});
    // The inner box is 20 px wide and high, so a press at (50, 50) meets only the outer one.
    t.simulate_mouse_down(window, {50, 50});
    EXPECT_EQ(*log, (std::vector<std::string>{"outer capture", "outer bubble"}));
}

TEST(Mouse, APressedBoxGetsTheReleaseWhereverThePointerGoesAndAClickOnce) {
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto window = open_scratch(t, [log](Window&, Context<Scratch>&) {
        return div()
            .flex_row()
            .child(div()
                       .id("button")
                       .size(px(20))
                       .on_mouse_up(MouseButton::left, note(log, "button up"))
                       .on_click(note(log, "click")))
            .child(div().id("other").size(px(20)).on_mouse_up(MouseButton::left, note(log, "other up")));
    });
    // A click is a press and a release at one point; the box hears the release before the click
    // made from it.
    t.simulate_click(window, {5, 5});
    EXPECT_EQ(*log, (std::vector<std::string>{"button up", "click"}));
    log->clear();
    t.simulate_mouse_down(window, {5, 5});
    // The second box spans x 20 to 40, so the release at x 25 happens over it and not over the
    // pressed button.
    t.simulate_mouse_move(window, {25, 5}, MouseButton::left);
    t.simulate_mouse_up(window, {25, 5});
    // The release reaches the box that was pressed; there was no click.
    EXPECT_NE(std::find(log->begin(), log->end(), "button up"), log->end());
    // A click needs the release over the pressed box too. The log is searched instead of compared
    // whole, so the test leaves open whether the other box hears this release.
    EXPECT_EQ(std::find(log->begin(), log->end(), "click"), log->end());
}

TEST(Mouse, HoverEnterAndLeaveAndTheCursorWhileHovered) {
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto window = open_scratch(t, [log](Window&, Context<Scratch>&) {
        return div().size_full().child(div()
                                           .id("badge")
                                           .size(px(40))
                                           .background(rgb(0x000000))
                                           .cursor_pointer()
                                           .hover([](StyleRefinement& s) { s.background(rgb(0xFF0000)); })
                                           .on_hover([log](bool hovered, Window&, App&) {
                                               log->push_back(hovered ? "enter" : "leave");
                                           }));
    });
    t.simulate_mouse_move(window, {10, 10});
    // The pointer moves within the badge, which must not report a second enter; the full log is
    // compared further down.
    t.simulate_mouse_move(window, {12, 10});
    EXPECT_EQ(node(t, window, "badge").background, rgb(0xFF0000));
    // The platform keeps the cursor styles it was given in order, so the last one is what the
    // pointer shows now.
    EXPECT_EQ(t.platform().cursor_styles().back(), CursorStyle::pointing_hand);
    // The point (100, 100) is outside the 40 px badge but still over its parent, which sets no
    // cursor, so the arrow returns.
    t.simulate_mouse_move(window, {100, 100});
    EXPECT_EQ(*log, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(node(t, window, "badge").background, rgb(0x000000));
    EXPECT_EQ(t.platform().cursor_styles().back(), CursorStyle::arrow);
}

// A box that sets a cursor and listens to nothing (painted on the shortest road) shows its
// cursor while hovered, alone and inside a box that clips.
TEST(Mouse, ABoxThatOnlySetsACursorShowsItWhileHovered) {
    for (const bool clipped : {false, true}) {
        SCOPED_TRACE(clipped ? "inside a clip" : "alone");
        TestApp t;
        auto window = open_scratch(t, [clipped](Window&, Context<Scratch>&) {
            auto box = div().size(px(40)).cursor(CursorStyle::ibeam).child(div().size(px(10)));
            auto around = div().size(px(60));
            // The clip is the only difference between the two rounds; the 40 px box fits inside
            // the 60 px one, so clipping must not change the outcome.
            if (clipped) around.overflow_hidden();
            return div().size_full().child(std::move(around).child(std::move(box)));
        });
        t.simulate_mouse_move(window, {10, 10});
        // Calling back() on an empty vector is undefined, so the test stops here if no cursor was
        // ever set.
        ASSERT_FALSE(t.platform().cursor_styles().empty());
        EXPECT_EQ(t.platform().cursor_styles().back(), CursorStyle::ibeam);
        t.simulate_mouse_move(window, {100, 100});
        EXPECT_EQ(t.platform().cursor_styles().back(), CursorStyle::arrow);
    }
}

TEST(Mouse, DroppedFilesReachTheBoxUnderThePointer) {
    TestApp t;
    auto got = std::make_shared<std::vector<std::string>>();
    auto window = open_scratch(t, [got](Window&, Context<Scratch>&) {
        return div().size_full().child(div().id("drop").size(px(50)).on_file_drop(
            [got](std::shared_ptr<const ExternalPaths> paths, Window&, App&) {
                for (const auto& p : paths->paths)
                    got->push_back(p.string());
            }));
    });
    auto paths = std::make_shared<const ExternalPaths>(ExternalPaths{{"C:/notes.txt"}});
    // Only the entered event carries the paths. The later events pass null, so the window has to
    // keep the list until the drop. The files enter at (80, 80), outside the 50 px box, and are
    // dropped at (10, 10) inside it.
    t.simulate_input(window, PlatformInput(FileDropEvent{FileDropEvent::Kind::entered, {80, 80}, paths}));
    t.simulate_input(window, PlatformInput(FileDropEvent{FileDropEvent::Kind::pending, {10, 10}, nullptr}));
    auto result = t.simulate_input(
        window, PlatformInput(FileDropEvent{FileDropEvent::Kind::submitted, {10, 10}, nullptr}));
    EXPECT_EQ(*got, (std::vector<std::string>{"C:/notes.txt"}));
    // A drop that a box handled does not propagate further.
    EXPECT_FALSE(result.propagate);
}

TEST(Focus, AMouseDownMovesTheFocusAndFocusOutAndInFireOnceEach) {
    TestApp t;
    // The handles are made outside the render function so that each frame tracks the same two
    // focus targets; handles made while rendering would be new ones every time.
    FocusHandle left = FocusHandle::create();
    FocusHandle right = FocusHandle::create();
    Log log = std::make_shared<std::vector<std::string>>();
    auto window = open_scratch(t, [=](Window&, Context<Scratch>&) {
        return div()
            .flex_row()
            .child(div().id("left").size(px(50)).track_focus(left))
            .child(div().id("right").size(px(50)).track_focus(right).child(div().id("inside").size(px(10))));
    });
    // The subscriptions must be kept, since a handler stops being called once its subscription is
    // destroyed, as the end of the test shows.
    std::vector<Subscription> subscriptions;
    t.update([&](App& cx) {
        (void)window.update(cx, [&](Window& w, App&) {
            // The focus starts on the left box, so the click on the right one has something to
            // take it from.
            left.focus(w);
            for (auto* handle : {&left, &right}) {
                std::string name = handle == &left ? "left" : "right";
                subscriptions.push_back(
                    w.on_focus_in(*handle, [log, name](Window&, App&) { log->push_back(name + " in"); }));
                subscriptions.push_back(
                    w.on_focus_out(*handle, [log, name](Window&, App&) { log->push_back(name + " out"); }));
            }
        });
    });
    // Whatever setting the first focus reported is dropped, so the log holds only what the click
    // causes.
    log->clear();
    // The point (55, 5) is in the 10 px inner box, which tracks no focus, so the focus goes to the
    // right box around it.
    t.simulate_click(window, {55, 5});
    EXPECT_EQ(*log, (std::vector<std::string>{"left out", "right in"}));
    // Both flags start as the opposite of what is expected. The result of the update is ignored,
    // and if it did not run, the checks below would fail.
    bool right_focused = false, left_focused = true;
    (void)window.update(t.app(), [&](Window& w, App&) {
        right_focused = right.is_focused(w);
        left_focused = left.is_focused(w);
    });
    EXPECT_TRUE(right_focused);
    EXPECT_FALSE(left_focused);
    // A press inside the focused box keeps the focus where it is.
    log->clear();
    t.simulate_click(window, {55, 5});
    EXPECT_TRUE(log->empty());
    // A dropped subscription hears nothing more.
    subscriptions.clear();
    // This click moves the focus back to the left box, which would have logged an out and an in
    // while the subscriptions lived.
    t.simulate_click(window, {5, 5});
    EXPECT_TRUE(log->empty());
}

TEST(Focus, APressFocusesTheDeepestBoxUnderItButNoneBelowAnOccludingBox) {
    TestApp t;
    FocusHandle workspace = FocusHandle::create();
    FocusHandle pane = FocusHandle::create();
    Log log = std::make_shared<std::vector<std::string>>();
    auto window = open_scratch(t, [=](Window&, Context<Scratch>&) {
        return div()
            .id("workspace")
            .size_full()
            .track_focus(workspace)
            .child(div().id("pane").size(px(100)).track_focus(pane).on_any_mouse_down(note(log, "pane down")))
            // A popup over the pane's lower half.
            .child(div().id("popup").position_absolute().top(px(50)).left(px(0)).size(px(100)).occlude());
    });
    // Reads the focus at the moment of the call; the answer is empty when nothing in the window
    // has the focus.
    auto focused = [&] {
        std::optional<FocusId> id;
        (void)window.update(t.app(), [&](Window& w, App&) { id = w.focused(); });
        return id;
    };
    // The popup covers y 50 to 150, so (10, 10) is over the pane and the workspace alone. Both
    // track a focus and the deeper one, the pane, gets it.
    t.simulate_click(window, {10, 10});
    EXPECT_EQ(focused(), std::optional<FocusId>(pane.id()));
    EXPECT_EQ(*log, (std::vector<std::string>{"pane down"}));
    // Without the blur the pane would still hold the focus from the first click, and the check
    // after the next one could not show that a press on the popup focuses nothing.
    t.update([&](App& cx) { (void)window.update(cx, [&](Window& w, App&) { w.blur(); }); });
    log->clear();
    // The popup hides the pane and the workspace under it.
    t.simulate_click(window, {10, 60});
    EXPECT_EQ(focused(), std::nullopt);
    EXPECT_TRUE(log->empty());
    // At x 150 the point is right of both the pane and the popup, which end at 100, so only the
    // workspace is left to take the focus.
    t.simulate_click(window, {150, 10});
    EXPECT_EQ(focused(), std::optional<FocusId>(workspace.id()));
}
