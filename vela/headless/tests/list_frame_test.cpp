// Tests of the virtual list and of when windows draw their frames.

#include "element_support.h"
#include "vela/accessibility.h"
#include "vela/headless/headless_window.h"
#include "vela/virtual_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;
using namespace std::chrono_literals;

namespace {

// A list of items 20 px high (item 3 is `tall` px) in a window 400 px high, named
// "Items" to a screen reader; records which items each frame built.
struct ListFixture {
    TestApp t;
    // The body works on a copy of this state, yet the tests scroll and read through this one:
    // copies refer to the same list.
    VirtualListState state{10000};
    // Holds the items of the latest frame only. Its order is not relied on after scrolling, where
    // the tests look for the smallest and largest index instead.
    std::shared_ptr<std::vector<std::size_t>> built = std::make_shared<std::vector<std::size_t>>();
    std::shared_ptr<float> tall = std::make_shared<float>(20);
    WindowHandle<Scratch> window;

    ListFixture() {
        // The body captures these copies and not the fixture, so it does not depend on where the
        // fixture lives.
        auto s = state;
        auto b = built;
        auto h = tall;
        window = open_scratch(t,
                              [s, b, h](Window&, Context<Scratch>&) {
                                  // Runs before the list asks for its items, so what the callback
                                  // below adds belongs to this frame alone.
                                  b->clear();
                                  return div().size_full().child(
                                      virtual_list(s, [b, h](std::size_t i, Window&, App&) -> AnyElement {
                                          b->push_back(i);
                                          return div().id(ElementId("item", i)).height(px(i == 3 ? *h : 20));
                                      })
                                          .size_full()
                                          .accessible(Accessible(AccessRole::list, "Items")));
                              },
                              {300, 400});
    }
    // Asks for a frame without changing the view. The frame is drawn by the time update returns,
    // so the tests read the items and bounds straight after it.
    void redraw() {
        t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    }
};

}  // namespace

TEST(VirtualList, BuildsOnlyTheVisibleItemsAndTheOverdraw) {
    ListFixture fx;
    ASSERT_FALSE(fx.built->empty());
    // 400 px in view and 600 px of overdraw below: 50 items of 20 px.
    EXPECT_EQ(fx.built->front(), 0u);
    EXPECT_EQ(fx.built->size(), 50u);
    // Item 19 is the last in view, at 19 * 20 = 380 of 400 px. The items after it are built as
    // overdraw and measured as well, which is why item 10 has a height and item 60 does not.
    EXPECT_EQ(node(fx.t, fx.window, ElementId("item", 19)).bounds.origin.y, 380);
    EXPECT_EQ(fx.state.measured_height(10), std::optional<float>(20));
    EXPECT_EQ(fx.state.measured_height(60), std::nullopt);
}

TEST(VirtualList, ScrollToWithoutMeasuredHeightsKeepsTheLogicalTopAndBuildsFromThere) {
    ListFixture fx;
    fx.state.reset(5000);
    // The position is an item and the pixels of it that are scrolled away, so it can be set
    // without knowing the heights of the 4200 items before it.
    fx.state.scroll_to({4200, 7});
    fx.redraw();
    EXPECT_EQ(fx.state.logical_scroll_top(), (ListScrollTop{4200, 7}));
    ASSERT_FALSE(fx.built->empty());
    EXPECT_EQ(*std::min_element(fx.built->begin(), fx.built->end()), 4200u);
    // 407 px from item 4200's top and the overdraw: up to 51 items, none before it.
    EXPECT_LE(fx.built->size(), 51u);
    // 400 px of view, 600 of overdraw and the 7 hidden pixels make 1007 / 20 = 50.35 items. Both
    // 50 and 51 are accepted, so the item cut by the far edge may be built or not.
    EXPECT_GE(fx.built->size(), 50u);
    EXPECT_EQ(node(fx.t, fx.window, ElementId("item", 4200)).bounds.origin.y, -7);
    // Near the end the list builds what there is.
    fx.state.scroll_to({4999, 0});
    fx.redraw();
    // Item 4999 at the top would leave 380 px empty, so the frame moves the top back until the
    // last 20 items fill the 400 px: 5000 - 20 = 4980.
    EXPECT_EQ(*std::max_element(fx.built->begin(), fx.built->end()), 4999u);
    // The last item ends at the bottom: no room is left empty below it.
    EXPECT_EQ(fx.state.logical_scroll_top(), (ListScrollTop{4980, 0}));
}

TEST(VirtualList, AnItemMarkedForMeasuringIsMeasuredAgain) {
    ListFixture fx;
    EXPECT_EQ(node(fx.t, fx.window, ElementId("item", 4)).bounds.origin.y, 80);
    // Out of view, the item keeps the height it was measured at until it is marked.
    fx.state.scroll_to({1000, 0});
    // This frame builds items from 1000 on, so item 3 is not measured in it and the new height set
    // next goes unnoticed.
    fx.redraw();
    *fx.tall = 50;
    EXPECT_EQ(fx.state.measured_height(3), std::optional<float>(20));
    // Forgets the height of this one item; its neighbour keeps its own, as the check after it
    // shows.
    fx.state.remeasure(3);
    EXPECT_EQ(fx.state.measured_height(3), std::nullopt);
    EXPECT_EQ(fx.state.measured_height(4), std::optional<float>(20));
    fx.state.scroll_to({0, 0});
    fx.redraw();
    EXPECT_EQ(fx.state.measured_height(3), std::optional<float>(50));
    // Three items of 20 px and one of 50 lie above item 4: 60 + 50 = 110.
    EXPECT_EQ(node(fx.t, fx.window, ElementId("item", 4)).bounds.origin.y, 110);
}

TEST(VirtualList, TheWheelScrollsByItemsAndKeepsTheTopLogical) {
    ListFixture fx;
    fx.t.simulate_input(
        fx.window, PlatformInput(ScrollWheelEvent{{10, 10}, {ScrollDelta::Unit::pixels, {0, -50}}, {}, {}}));
    // The wheel moved 50 px, two whole items and 10 px of the third. The remainder has to stay
    // within the top item's height, so the index moves on and the offset does not grow to 50.
    EXPECT_EQ(fx.state.logical_scroll_top(), (ListScrollTop{2, 10}));
    EXPECT_EQ(*std::min_element(fx.built->begin(), fx.built->end()), 2u);
}

// A client of the accessibility tree finds the list as a scroll container: where it stands
// among all its items (not only those built), how much of them shows, and moves by lines,
// pages and to a percentage, after which the frame builds the items from there.
TEST(VirtualList, AClientReadsWhereTheListStandsAmongAllItemsAndScrollsIt) {
    ListFixture fx;
    HeadlessWindow* platform = fx.t.window(fx.window);
    // The rest of the test reads the tree that is kept for this client, so it stops here if
    // connecting fails.
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    // Looks the node up by name at each call, so a check sees the tree as it is after the latest
    // frame and not a node from before it.
    auto list = [&]() -> const AccessNode& {
        for (const AccessNode* node : tree.in_order())
            if (node->name == "Items") return *node;
        static const AccessNode none;
        ADD_FAILURE() << "no node named Items";
        return none;
    };
    ASSERT_EQ(list().role, AccessRole::list);
    EXPECT_TRUE(list().actions.has(AccessAction::scroll));
    ASSERT_TRUE(list().scroll);
    // 10000 items of 20 px of which 50 are built, 400 px in view.
    EXPECT_EQ(list().scroll->content.height, 200000);
    EXPECT_EQ(list().scroll->viewport.height, 400);
    // Sizes and positions are in percent, and true asks for the vertical axis: 400 of 200000 px is
    // 0.2.
    EXPECT_FLOAT_EQ(list().scroll->view_size(true), 0.2f);
    EXPECT_EQ(list().scroll->percent(true), 0.0f);
    EXPECT_EQ(list().scroll->percent(false), std::nullopt) << "it does not scroll sideways";
    EXPECT_TRUE(fx.state.measured_height(60) == std::nullopt);

    using Kind = AccessScrollStep::Kind;
    // The largest offset, where the last item touches the bottom of the view. Percentages are of
    // this length and not of the whole content, so 50 percent is 99800 px, the top of item 4990.
    const float end = 200000 - 400;
    struct Step {
        const char* what;
        AccessScrollStep vertical;
        ListScrollTop top;
        float offset;
    };
    // Each step starts where the one before it ended, so their order matters. A line is 20 px and
    // a page 400: from 20 a page leads to 420, which is item 21, and from the end at 199600 a page
    // back leads to 199200, item 9960.
    const Step steps[] = {
        {"a line on (a step of the wheel)", {Kind::forward_line, 0}, {1, 0}, 20},
        {"a page on", {Kind::forward_page, 0}, {21, 0}, 420},
        {"to the middle, past items never built", {Kind::to_percent, 50}, {4990, 0}, end / 2},
        {"a line back", {Kind::back_line, 0}, {4989, 0}, end / 2 - 20},
        {"to the end", {Kind::to_percent, 100}, {9980, 0}, end},
        {"a page on at the end stays there", {Kind::forward_page, 0}, {9980, 0}, end},
        {"a page back", {Kind::back_page, 0}, {9960, 0}, end - 400},
        {"to a quarter", {Kind::to_percent, 25}, {2495, 0}, end / 4},
        {"to the start", {Kind::to_percent, 0}, {0, 0}, 0},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        AccessActionRequest request{list().id, AccessAction::scroll, {}};
        request.vertical = step.vertical;
        platform->request_accessibility_action(std::move(request));
        fx.t.run_until_idle();
        EXPECT_EQ(fx.state.logical_scroll_top(), step.top);
        ASSERT_FALSE(fx.built->empty());
        EXPECT_EQ(*std::min_element(fx.built->begin(), fx.built->end()), step.top.index);
        // 50 items reach from the top through the overdraw, cut at the last one: from 9980 there
        // are 20 left to build.
        EXPECT_EQ(*std::max_element(fx.built->begin(), fx.built->end()),
                  std::min<std::size_t>(step.top.index + 49, 9999));
        ASSERT_TRUE(list().scroll);
        EXPECT_NEAR(list().scroll->offset.y, step.offset, 0.01f);
        EXPECT_NEAR(*list().scroll->percent(true), step.offset / end * 100, 0.001f);
    }
    // The wheel and a client move the same list: the node follows the wheel.
    fx.t.simulate_input(
        fx.window, PlatformInput(ScrollWheelEvent{{10, 10}, {ScrollDelta::Unit::pixels, {0, -50}}, {}, {}}));
    // The last step went back to the start, so the wheel's 50 px are counted from 0.
    EXPECT_EQ(fx.state.logical_scroll_top(), (ListScrollTop{2, 10}));
    EXPECT_FLOAT_EQ(list().scroll->offset.y, 50);

    // Items that fit leave nothing to scroll.
    fx.state.reset(5);
    fx.redraw();
    EXPECT_EQ(list().scroll->percent(true), std::nullopt);
    // Five items are 100 px in a view of 400, so everything shows. The size is held at 100
    // percent, there is no position to report, and the page asked for next changes nothing.
    EXPECT_EQ(list().scroll->view_size(true), 100);
    platform->request_accessibility_action(
        {list().id, AccessAction::scroll, {}, {}, {Kind::forward_page, 0}});
    fx.t.run_until_idle();
    EXPECT_EQ(fx.state.logical_scroll_top(), (ListScrollTop{0, 0}));
}

TEST(Frames, AnInactiveWindowDrawsAtMostOncePerIdleInterval) {
    TestApp t;
    WindowOptions options = sized({200, 100});
    // Three of these intervals fit into the 100 ms the loop runs. With a frame possibly due right
    // at the start that makes at most four, and the test accepts two to four.
    options.idle_frame_interval = 33'333'000ns;
    auto window = open_scratch(
        t, [](Window&, Context<Scratch>&) { return div().size_full(); }, {}, options);
    t.set_window_active(window, false);
    std::size_t before = t.window(window)->frames_drawn();
    for (int ms = 0; ms < 100; ++ms) {
        // Time is the test's own and moves only here, so the number of frames does not depend on
        // how fast the machine runs.
        t.advance(1ms);
        t.update([&](App& cx) {
            (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
        });
    }
    std::size_t drawn = t.window(window)->frames_drawn() - before;
    EXPECT_LE(drawn, 4u);
    EXPECT_GE(drawn, 2u);
    // Active, it draws every notification.
    t.set_window_active(window, true);
    before = t.window(window)->frames_drawn();
    for (int i = 0; i < 5; ++i) {
        t.advance(1ms);
        t.update([&](App& cx) {
            (void)window.update_root(cx, [](Scratch&, Window&, Context<Scratch>& c) { c.notify(); });
        });
    }
    // These notifications are 1 ms apart, far below the idle interval, so five frames show that
    // the limit is lifted for an active window.
    EXPECT_EQ(t.window(window)->frames_drawn() - before, 5u);
}

namespace {

struct CounterView {
    int value = 0;
    int renders = 0;
    AnyElement render(Window&, Context<CounterView>&) {
        ++renders;
        return text(std::to_string(value));
    }
};

}  // namespace

TEST(Frames, ANotifiedChildViewRedrawsItsWindowAndNothingElseDoes) {
    TestApp t;
    // Two views of the same type: the window shows this one, and the other is in no window at all.
    // The type alone must not make a window redraw.
    Entity<CounterView> counter = t->new_entity<CounterView>(CounterView{});
    Entity<CounterView> unshown = t->new_entity<CounterView>(CounterView{});
    auto window = open_scratch(
        t, [counter](Window&, Context<Scratch>&) { return div().id("box").child(AnyView(counter)); });
    std::size_t before = t.window(window)->frames_drawn();
    t.update([&](App& cx) {
        unshown.update(cx, [](CounterView& c, Context<CounterView>& ctx) {
            c.value = 1;
            ctx.notify();
        });
    });
    EXPECT_EQ(t.window(window)->frames_drawn(), before);
    t.update([&](App& cx) {
        counter.update(cx, [](CounterView& c, Context<CounterView>& ctx) {
            c.value = 42;
            ctx.notify();
        });
    });
    // Exactly one frame more, so the notification of the child neither gets lost nor draws twice.
    EXPECT_EQ(t.window(window)->frames_drawn(), before + 1);
    EXPECT_EQ(t.element_tree(window)->all_texts(), (std::vector<std::string>{"42"}));
}

TEST(Frames, RunAfterNextFrameAndElementStateKeptUnderAnId) {
    TestApp t;
    auto clicks = std::make_shared<int>(0);
    auto window = open_scratch(t, [](Window& w, Context<Scratch>&) {
        // The function supplies the first value when nothing is kept under the id yet; later
        // frames get the same counter back and add to it.
        auto count = w.element_state<int>(ElementId("counter"), [] { return 0; });
        ++*count;
        return div().id("counter").child(text(std::to_string(*count)));
    });
    std::vector<std::uint64_t> seen;
    t.update([&](App& cx) {
        (void)window.update(cx, [&](Window& w, App&) {
            // Asked for before the refresh, so the frame that follows runs it. It is run once and
            // dropped: the second refresh below leaves seen at one entry.
            w.on_next_frame([&seen](Window& w2, App&) { seen.push_back(w2.frame_count()); });
            w.refresh();
        });
    });
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0], t.window(window)->frames_drawn());
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(seen.size(), 1u);
    // The state lived through every frame.
    auto texts = t.element_tree(window)->all_texts();
    // The counter goes up by one in each run of the body, so it equals the frames drawn only if no
    // frame lost the state and none ran the body twice.
    EXPECT_EQ(texts, (std::vector<std::string>{std::to_string(t.window(window)->frames_drawn())}));
    (void)clicks;
}

TEST(Frames, AScrollContainerKeepsItsPositionUnderItsId) {
    TestApp t;
    auto window = open_scratch(
        t,
        [](Window&, Context<Scratch>&) {
            auto list = div().id("log").flex_col().height(px(100)).overflow_y_scroll();
            // The rows must not shrink: 20 of them need 400 px in a column of 100, and flexible
            // ones would be squeezed to fit and leave nothing to scroll.
            for (int i = 0; i < 20; ++i)
                list.child(
                    div().id(ElementId("row", static_cast<std::uint64_t>(i))).flex_none().height(px(20)));
            return div().size_full().child(std::move(list));
        },
        {200, 200});
    t.simulate_input(
        window, PlatformInput(ScrollWheelEvent{{10, 10}, {ScrollDelta::Unit::pixels, {0, -30}}, {}, {}}));
    // Row 2 starts at 40 px and the wheel moved the content up by 30.
    EXPECT_EQ(node(t, window, ElementId("row", 2)).bounds.origin.y, 10);
    // A new frame keeps it; scrolling past the end stops at the end.
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(node(t, window, ElementId("row", 2)).bounds.origin.y, 10);
    t.simulate_input(
        window, PlatformInput(ScrollWheelEvent{{10, 10}, {ScrollDelta::Unit::pixels, {0, -1000}}, {}, {}}));
    // There are 400 - 100 = 300 px to scroll, so the last row goes from 380 to 80 and ends at the
    // box's lower edge, however far the wheel turned.
    EXPECT_EQ(node(t, window, ElementId("row", 19)).bounds.origin.y, 80);
}

TEST(Frames, AScrollContainerOfOneItemScrollsToTheItemsEndAndThePaddingAfterIt) {
    TestApp t;
    auto window = open_scratch(
        t,
        [](Window&, Context<Scratch>&) {
            return div().size_full().child(div().id("box").height(px(100)).padding(px(10)).overflow_y_scroll().child(
                div().id("item").child(div().height(px(250)))));
        },
        {200, 200});
    // The wheel goes far beyond the end, so where the item stops shows the full length that can be
    // scrolled.
    t.simulate_input(
        window, PlatformInput(ScrollWheelEvent{{10, 10}, {ScrollDelta::Unit::pixels, {0, -1000}}, {}, {}}));
    // The content runs 10 + 250 + 10 down a padding box 100 high: 170 to scroll.
    EXPECT_EQ(node(t, window, ElementId("item")).bounds.origin.y, 10 - 170);
}
