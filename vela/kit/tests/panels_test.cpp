// Tests of resizable panels and the scroll area.

#include "kit_support.h"
#include "vela/kit/resizable.h"
#include "vela/kit/scroll_area.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

// The group's name makes the ids the tests look up: "split" gives "split-panel" and
// "split-handle", so renaming it here breaks widths() and drag_handle(). The state comes from the
// caller, so it outlives the elements, which are built anew on each render.
AnyElement three_panels(const ResizeStateHandle& state, Axis axis, Context<Page>& cx) {
    auto group = resizable_group("split", axis, state);
    // The result of child() is dropped, so the loop relies on it changing the group in place;
    // build() then consumes the group with all three panels.
    for (int i = 0; i < 3; ++i)
        std::move(group).child(
            resizable_panel().min_size(80).child(div().id(ElementId("pane", i)).size_full()));
    return div().size_full().child(std::move(group).build(cx));
}

// Reads the laid-out boxes rather than the state, so a caller sees what the window shows.
std::vector<float> widths(TestApp& t, AnyWindowHandle window) {
    std::vector<float> out;
    for (int i = 0; i < 3; ++i)
        out.push_back(node(t, window, ElementId("split-panel", i)).bounds.size.width);
    return out;
}

// The sizes match to a hundredth of a pixel (the layout divides the room in floats).
::testing::AssertionResult near(const std::vector<float>& actual, const std::vector<float>& expected) {
    // The lengths are compared first because the loop indexes both lists by the size of the first;
    // it stops at the first mismatch, and a NaN fails too.
    bool ok = actual.size() == expected.size();
    for (std::size_t i = 0; ok && i < actual.size(); ++i)
        ok = std::abs(actual[i] - expected[i]) < 0.01f;
    if (ok) return ::testing::AssertionSuccess();
    auto text = [](const std::vector<float>& v) {
        std::string out;
        for (float f : v)
            out += std::to_string(f) + " ";
        return out;
    };
    return ::testing::AssertionFailure() << "got " << text(actual) << "expected " << text(expected);
}

// Presses the handle's grip at its middle, moves by dx and releases.
void drag_handle(TestApp& t, AnyWindowHandle window, int handle, float dx) {
    // Looked up on each call, since an earlier drag may have moved the handle. The moves below are
    // measured from this press point, not from where the handle has got to.
    const auto grip = centre(node(t, window, ElementId("split-handle", handle)));
    t.simulate_mouse_move(window, grip);
    t.simulate_mouse_down(window, grip);
    t.simulate_mouse_move(window, {grip.x + dx / 2, grip.y}, MouseButton::left);
    t.simulate_mouse_move(window, {grip.x + dx, grip.y}, MouseButton::left);
    t.simulate_mouse_up(window, {grip.x + dx, grip.y});
}

}  // namespace

// The handles take 2 of the 803 pixels, which leaves 801 / 3 = 267 for each panel.
TEST(ResizablePanels, ANewStateDividesTheRoomEqually) {
    TestApp t;
    auto state = new_resize_state();
    auto page = open_page(
        t, [state](Window&, Context<Page>& cx) { return three_panels(state, Axis::horizontal, cx); },
        {803, 400});
    // Two 1 px handles between three panels.
    EXPECT_TRUE(near(widths(t, page.window), {267, 267, 267}));
    EXPECT_EQ(node(t, page.window, ElementId("split-panel", 1)).bounds.size.height, 400);
}

TEST(ResizablePanels, DraggingAHandleResizesItsNeighboursAndNeverBelowTheirMinimum) {
    TestApp t;
    auto state = new_resize_state();
    auto page = open_page(
        t, [state](Window&, Context<Page>& cx) { return three_panels(state, Axis::horizontal, cx); },
        {803, 400});
    // The drags build on one another, so their order matters. Only the handle's two neighbours
    // trade room: 267 + 100 and 267 - 100, with the third untouched. The sum stays 801 throughout.
    drag_handle(t, page.window, 0, 100);
    EXPECT_TRUE(near(widths(t, page.window), {367, 167, 267}));
    // The middle panel has only 167 - 80 = 87 to give, so the first stops at 367 + 87 = 454.
    drag_handle(t, page.window, 0, 500);
    EXPECT_TRUE(near(widths(t, page.window), {454, 80, 267}));
    // The middle panel is already at its minimum, so nothing moves: the drag does not go on to
    // take room from the first panel.
    drag_handle(t, page.window, 1, -300);
    EXPECT_TRUE(near(widths(t, page.window), {454, 80, 267}));
    // The last panel gives 267 - 80 = 187, and the middle one grows to 80 + 187 = 267.
    drag_handle(t, page.window, 1, 300);
    EXPECT_TRUE(near(widths(t, page.window), {454, 267, 80}));
    // The first panel gives 454 - 80 = 374, and the middle one grows to 267 + 374 = 641.
    drag_handle(t, page.window, 0, -1000);
    EXPECT_TRUE(near(widths(t, page.window), {80, 641, 80}));
    EXPECT_TRUE(near(state->sizes(), {80, 641, 80}));

    // A re-render keeps them.
    in_window(t, page.window, [](Window& w, App&) { w.refresh(); });
    EXPECT_TRUE(near(widths(t, page.window), {80, 641, 80}));

    // Another window rendering the group with the same state shows the same sizes.
    auto other = open_page(
        t, [state](Window&, Context<Page>& cx) { return three_panels(state, Axis::horizontal, cx); },
        {803, 300});
    EXPECT_TRUE(near(widths(t, other.window), {80, 641, 80}));

    // A narrower window shrinks the sizes in proportion, but never a panel below its
    // minimum: the middle one gives up the room.
    auto narrow = open_page(
        t, [state](Window&, Context<Page>& cx) { return three_panels(state, Axis::horizontal, cx); },
        {403, 300});
    // In proportion the outer panels would get about 80 * 401 / 801 = 40, so both are held at 80
    // and the middle one is left 401 - 160 = 241.
    EXPECT_TRUE(near(widths(t, narrow.window), {80, 241, 80}));
}

// The handles leave 602 - 2 = 600, or 200 for each panel. Dragging up by 150 takes only 200 - 80 =
// 120 from the first, so the second becomes 320 and the third stays at 200.
TEST(ResizablePanels, AVerticalGroupStacksAndResizesAlongItsAxis) {
    TestApp t;
    auto state = new_resize_state();
    auto page =
        open_page(t, [state](Window&, Context<Page>& cx) { return three_panels(state, Axis::vertical, cx); },
                  {400, 602});
    auto heights = [&] {
        std::vector<float> out;
        for (int i = 0; i < 3; ++i)
            out.push_back(node(t, page.window, ElementId("split-panel", i)).bounds.size.height);
        return out;
    };
    EXPECT_TRUE(near(heights(), {200, 200, 200}));
    const auto grip = centre(node(t, page.window, ElementId("split-handle", 0)));
    t.simulate_mouse_move(page.window, grip);
    t.simulate_mouse_down(page.window, grip);
    t.simulate_mouse_move(page.window, {grip.x, grip.y - 150}, MouseButton::left);
    t.simulate_mouse_up(page.window, {grip.x, grip.y - 150});
    EXPECT_TRUE(near(heights(), {80, 320, 200}));
}

TEST(ScrollArea, TheWheelScrollsItAndThePositionSurvivesARender) {
    TestApp t;
    auto page = open_page(t, [](Window& window, Context<Page>& cx) -> AnyElement {
        std::vector<AnyElement> rows;
        // The rows are 50 * 20 = 1000 high in an area of 200, so the furthest offset is 800.
        // flex_none keeps them from shrinking to fit, which would leave nothing to scroll.
        for (int i = 0; i < 50; ++i)
            rows.push_back(div().id(ElementId("row", i)).flex_none().height(px(20)).child("r"));
        return div().size_full().child(
            scroll_area("list").children(std::move(rows)).build(window, cx).height(px(200)));
    });
    EXPECT_EQ(node(t, page.window, ElementId("row", 0)).bounds.origin.y, 0);
    // A negative delta scrolls towards the end: after 100 pixels row 5, which starts at 5 * 20 =
    // 100, is at the top.
    t.simulate_input(page.window, PlatformInput(ScrollWheelEvent{
                                      {10, 10}, {ScrollDelta::Unit::pixels, {0, -100}}, {}, {}}));
    EXPECT_EQ(node(t, page.window, ElementId("row", 5)).bounds.origin.y, 0);
    in_window(t, page.window, [](Window& w, App&) { w.refresh(); });
    EXPECT_EQ(node(t, page.window, ElementId("row", 5)).bounds.origin.y, 0);
    // Past the end it stops at the last row.
    t.simulate_input(page.window, PlatformInput(ScrollWheelEvent{
                                      {10, 10}, {ScrollDelta::Unit::pixels, {0, -5000}}, {}, {}}));
    // Row 49 starts at 980, and 980 - 800 = 180 puts its lower edge on the area's bottom at 200.
    EXPECT_EQ(node(t, page.window, ElementId("row", 49)).bounds.origin.y, 180);
}

TEST(ScrollArea, AHandleGivenByTheCallerReadsAndSetsThePosition) {
    TestApp t;
    ScrollHandle handle;
    // The closure holds a copy of the handle, so the test depends on copies sharing one position:
    // it sets the offset through its own and expects the list to follow.
    auto page = open_page(t, [handle](Window& window, Context<Page>& cx) -> AnyElement {
        std::vector<AnyElement> rows;
        for (int i = 0; i < 10; ++i)
            rows.push_back(div().id(ElementId("row", i)).flex_none().height(px(50)).child("r"));
        return div().size_full().child(
            scroll_area("list").track(handle).children(std::move(rows)).build(window, cx).height(px(100)));
    });
    // Ten rows of 50 less the area's 100 leave 400. The value depends on layout, so it is read
    // after the page has opened.
    EXPECT_EQ(handle.max_offset().y, 400);
    // Offsets count up towards the end, unlike the wheel's deltas: 150 brings row 3, at 3 * 50, to
    // the top. The refresh draws a frame with the new offset before the row's box is read.
    handle.set_offset({0, 150});
    in_window(t, page.window, [](Window& w, App&) { w.refresh(); });
    EXPECT_EQ(node(t, page.window, ElementId("row", 3)).bounds.origin.y, 0);
}
