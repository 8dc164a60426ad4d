// The overlay's split dividers with the real Hub: the 80 px floor under a drag, the sizes
// kept across tab switches, and what closing a pane leaves of the sizes.
#include "overlay_fixture.h"

namespace overlay_view_test {

namespace {

// Reaches dividers and panes by the ids the Hub gives them, so the checks can compare the stored
// sizes with the boxes on screen.
struct OverlaySplits : OverlayFixture {
    vela::ElementId handle_of(std::uint64_t split) {
        // The handle's id is built from the split's debug text plus "-handle"; index 0 is the
        // divider between the first two children.
        return vela::ElementId(vela::ElementId("split", split).debug_text() + "-handle", 0);
    }
    // Drags the split's first divider by (dx, dy) and lets go.
    void drag(std::uint64_t split, float dx, float dy) {
        const vela::Point<float> from = centre(node(t, window, handle_of(split)));
        t.simulate_mouse_down(window, from);
        // Goes by way of the halfway point, so the divider gets more than one move: a drag of -150
        // passes -75 first.
        t.simulate_mouse_move(window, {from.x + dx / 2, from.y + dy / 2}, vela::MouseButton::left);
        t.simulate_mouse_move(window, {from.x + dx, from.y + dy}, vela::MouseButton::left);
        t.simulate_mouse_up(window, {from.x + dx, from.y + dy});
        settle();
    }
    vela::Bounds<float> pane_box(std::uint64_t pane) {
        return node(t, window, vela::ElementId("pane", pane)).bounds;
    }
    // Divides the focused pane and leaves the focus in the new one, so two calls in a row nest the
    // second split inside the first.
    void split(proto::Axis axis) {
        with_hub([axis](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(axis, c); });
        settle();
    }
    const shell::PaneSplit<shell::Pane>& root_split() {
        // The active tab must already be split; for a tab with a single pane there is no split to
        // return.
        return *state().tabs().at(state().active()).root.split();
    }
    std::uint64_t pane_id(const shell::HubNode& n) { return n.pane()->id; }
};

}  // namespace

// Pushes a divider to both ends on both axes. Each case has a tab of its own in the same shell, so
// the earlier splits stay behind in the other tabs.
TEST_F(OverlaySplits, ADividerNeverGoesBelow80PixelsAndKeepsItsPlaceAcrossTabSwitches) {
    struct Case {
        proto::Axis axis;
        float dx, dy;
    };
    for (const Case& c : {Case{proto::Axis::horizontal, -5000, 0}, Case{proto::Axis::horizontal, 5000, 0},
                          Case{proto::Axis::vertical, 0, -5000}, Case{proto::Axis::vertical, 0, 5000}}) {
        // One of the two values is 0 in each case, so the sum is the distance of the drag.
        SCOPED_TRACE(c.dx + c.dy);
        if (!side) {
            start();
            summon();
        } else {
            with_hub([](Hub& h, vela::Context<Hub>& cx) { (void)h.open_tab(std::nullopt, cx); });
            settle();
        }
        split(c.axis);
        const std::uint64_t id = root_split().id;
        const std::uint64_t a = pane_id(root_split().children.at(0));
        const std::uint64_t b = pane_id(root_split().children.at(1));
        auto length = [&](std::uint64_t pane) {
            const auto box = pane_box(pane);
            return c.axis == proto::Axis::horizontal ? box.size.width : box.size.height;
        };
        // The two lengths together leave out the divider, so their sum must stay the same wherever
        // it stands.
        const float whole = length(a) + length(b);
        // Leaves room for both floors of 80 px and a real way to go before one is reached.
        ASSERT_GT(whole, 400.0f);
        // In two steps past the window's edge: the floor holds at each.
        drag(id, c.dx / 50, c.dy / 50);
        drag(id, c.dx, c.dy);
        // The smaller pane is the one that was pushed, whichever way the drag went.
        const float shrunk = std::min(length(a), length(b));
        EXPECT_GE(shrunk, 80.0f);
        EXPECT_LT(shrunk, 90.0f) << "the drag did not reach the floor";
        EXPECT_NEAR(length(a) + length(b), whole, 1.0f);
        // The floor must hold in the stored sizes too, since the layout after a tab switch is
        // taken from them.
        const auto sizes = state().tabs()[state().active()].split_states.at(id)->sizes();
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_GE(std::min(sizes[0], sizes[1]), 80.0f);

        // Another tab and back: the same place, in the state and on screen.
        const std::size_t here = state().active();
        const float a_before = length(a);
        with_hub([](Hub& h, vela::Context<Hub>& cx) { (void)h.open_tab(std::nullopt, cx); });
        settle();
        // Makes sure the other tab really came to the front; otherwise the way back would test
        // nothing.
        ASSERT_NE(state().active(), here);
        with_hub([here](Hub& h, vela::Context<Hub>& cx) { h.select_tab(here, cx); });
        settle();
        EXPECT_EQ(state().tabs()[here].split_states.at(id)->sizes(), sizes);
        EXPECT_NEAR(length(a), a_before, 0.5f);
    }
}

// Sizes belong to a split's id: a split that survives keeps its own, and a new one must not
// inherit those of a split that is gone.
TEST_F(OverlaySplits, ClosingAPaneKeepsTheOuterSizesAndANewSplitStartsFromTheDefault) {
    start();
    summon();
    split(proto::Axis::horizontal);  // h[A, B], B focused
    split(proto::Axis::vertical);    // h[A, v[B, C]], C focused
    const std::uint64_t outer = root_split().id;
    const std::uint64_t a = pane_id(root_split().children.at(0));
    const auto* inner = root_split().children.at(1).split();
    // Null if the second split had divided the outer split again instead of nesting inside B's
    // place.
    ASSERT_NE(inner, nullptr);
    const std::uint64_t inner_id = inner->id;
    const std::uint64_t b = pane_id(inner->children.at(0));
    const std::uint64_t c = pane_id(inner->children.at(1));
    ASSERT_EQ(state().tabs()[0].focus, c);
    // A gets narrower by 150 and B taller by 60, so neither split is left at equal parts and a
    // reset would show.
    drag(outer, -150, 0);
    drag(inner_id, 0, 60);
    const auto outer_sizes = state().tabs()[0].split_states.at(outer)->sizes();
    ASSERT_EQ(outer_sizes.size(), 2u);
    // Sizes are now stored under the inner id, which gives the later check for empty sizes its
    // meaning.
    ASSERT_EQ(state().tabs()[0].split_states.at(inner_id)->sizes().size(), 2u);
    const float a_width = pane_box(a).size.width;

    // With B gone the inner split has one child left, so it dissolves and C moves up into the
    // outer split, whose id and sizes stay.
    with_hub([b](Hub& h, vela::Context<Hub>& cx) { h.close_pane(b, cx); });
    settle();
    ASSERT_EQ(root_split().id, outer);
    ASSERT_EQ(pane_id(root_split().children.at(1)), c);  // h[A, C]
    EXPECT_EQ(state().tabs()[0].split_states.at(outer)->sizes(), outer_sizes);
    EXPECT_NEAR(pane_box(a).size.width, a_width, 0.5f);

    // C kept the focus, so it is the one divided, in the same place and along the same axis as the
    // old inner split.
    split(proto::Axis::vertical);  // h[A, v[C, D]]
    const auto* fresh = root_split().children.at(1).split();
    ASSERT_NE(fresh, nullptr);
    EXPECT_NE(fresh->id, inner_id);
    // Empty sizes mean that no division has been stored yet; the panes then share the height
    // equally, as the check below shows on screen.
    EXPECT_TRUE(state().tabs()[0].split_states.at(fresh->id)->sizes().empty());
    const std::uint64_t d = pane_id(fresh->children.at(1));
    EXPECT_EQ(pane_id(fresh->children.at(0)), c);
    EXPECT_NEAR(pane_box(c).size.height, pane_box(d).size.height, 1.0f)
        << "the new split is not divided equally";
    EXPECT_EQ(state().tabs()[0].split_states.at(outer)->sizes(), outer_sizes);
}

}  // namespace overlay_view_test
