// Tests of a window's accessibility tree as a client gets it: nodes, updates, ids and
// the actions a client asks for.

#include "vela/accessibility.h"
#include "element_support.h"
#include "vela/headless/headless_window.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;

namespace {

// The first node with the name, in reading order; fails the test when there is none.
const AccessNode* named(const AccessTree& tree, std::string_view name) {
    for (const AccessNode* node : tree.in_order())
        if (node->name == name) return node;
    // ASSERT macros need a function that returns void, so this records the failure and carries on;
    // the caller gets a null pointer.
    ADD_FAILURE() << "no node named " << name;
    return nullptr;
}

// A view whose state sits behind shared pointers. A copy of Form shares them, so a test can change
// a value after handing the form to the window and see what the handlers changed.
struct Form {
    std::shared_ptr<int> clicks = std::make_shared<int>(0);
    std::shared_ptr<bool> on = std::make_shared<bool>(false);
    std::shared_ptr<std::string> value = std::make_shared<std::string>("en");
    // Created once with the form and not while building, so that every build tracks the same
    // handle and focus survives from frame to frame.
    FocusHandle field = FocusHandle::create();
    std::shared_ptr<bool> with_extra = std::make_shared<bool>(false);

    AnyElement operator()(Window&, Context<Scratch>&) const {
        // The handlers outlive this call, so they hold their own shared pointers and not a
        // reference to the form.
        auto clicks_ = clicks;
        auto on_ = on;
        auto value_ = value;
        Accessible sw(AccessRole::switch_, "Sound");
        sw.toggle = *on ? ToggleState::on : ToggleState::off;
        Accessible edit(AccessRole::edit, "Language");
        edit.value = *value;
        // The text arrives as a view that owns nothing, so it is copied into the string that the
        // next build reads.
        edit.set_value = std::make_shared<std::move_only_function<void(std::string_view, Window&, App&)>>(
            [value_](std::string_view text, Window&, App&) { *value_ = std::string(text); });
        // Neither a role nor a name is given here: the tree has to derive the button from the
        // click handler and its name from the text inside.
        Div root = div().flex_col().child(
            div().id("save").size(px(40)).child(text("Save")).on_click([clicks_](const ClickEvent&, Window&, App&) {
                ++*clicks_;
            }));
        root.child(div().id("sound").size(px(30)).accessible(std::move(sw)).on_click(
            [on_](const ClickEvent&, Window&, App&) { *on_ = !*on_; }));
        root.child(div().id("language").size(px(30)).track_focus(field).accessible(std::move(edit)));
        // Adds 100 and not 1, so a click that gets through the disabled box cannot be mistaken for
        // one on Save.
        root.child(div().id("off").size(px(30)).disabled().child("Off").on_click(
            [clicks_](const ClickEvent&, Window&, App&) { *clicks_ += 100; }));
        // The inner box has a click handler and would be a node by itself, so it shows that
        // ignoring a box also drops what is inside it.
        root.child(div().accessible(Accessible::ignored()).child(
            div().id("deco").size(px(10)).on_click([](const ClickEvent&, Window&, App&) {})));
        root.child(text("Plain words"));
        // Added as the last child, so turning it on or off leaves the position of the others as it
        // was.
        if (*with_extra) root.child(div().id("extra").size(px(10)).child("Extra").on_click([](auto&, auto&, auto&) {}));
        return root;
    }
};

}  // namespace

TEST(Accessibility, NothingIsBuiltOrSentWhileNoClientListens) {
    TestApp t;
    Form form;
    auto window = open_scratch(t, form);
    HeadlessWindow* platform = t.window(window);
    ASSERT_NE(platform, nullptr);
    // The refresh asks for a new frame, so the zero below covers a redraw as well as the opening
    // of the window.
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(platform->accessibility_updates(), 0u);
    EXPECT_TRUE(platform->accessibility_tree().empty());

    ASSERT_TRUE(platform->connect_accessibility_client());
    platform->disconnect_accessibility_client();
    // The count is taken after the client has left, since connecting may itself send a tree. The
    // extra box is then turned on so that the next frame would have something to send; with an
    // unchanged tree an equal count would prove nothing.
    std::size_t before = platform->accessibility_updates();
    *form.with_extra = true;
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(platform->accessibility_updates(), before) << "a frame after the client left sent a tree";
}

TEST(Accessibility, AClientGetsTheWholeTreeWithRolesNamesStatesAndWindowPixels) {
    TestApp t;
    Form form;
    auto window = open_scratch(t, form, {200, 300});
    t.update([&](App& cx) {
        (void)window.update(cx, [](Window& w, App&) { w.set_title("Settings"); });
    });
    // The scale is set before the client connects, so the first tree it gets must already be in
    // scaled pixels.
    t.set_window_scale(window, 2);
    t.run_until_idle();
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();

    const AccessNode* root = tree.find(access_root_id);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->role, AccessRole::window);
    EXPECT_EQ(root->name, "Settings");
    // 200 by 300 logical pixels at scale 2.
    EXPECT_EQ(root->bounds.size, (Size<float>{400, 600}));

    struct Row {
        std::string name;
        AccessRole role;
        bool enabled;
        bool focusable;
        AccessActions actions;
    };
    // The actions follow from how each box was built: a click handler gives invoke, or toggle on
    // the switch; a setter gives set_value and a tracked handle gives focus. The disabled box has
    // a click handler too, yet offers nothing. Sets are compared whole, so an extra action fails
    // as well.
    std::vector<Row> rows{
        {"Save", AccessRole::button, true, false, AccessActions{}.add(AccessAction::invoke)},
        {"Sound", AccessRole::switch_, true, false, AccessActions{}.add(AccessAction::toggle)},
        {"Language", AccessRole::edit, true, true,
         AccessActions{}.add(AccessAction::set_value).add(AccessAction::focus)},
        {"Off", AccessRole::button, false, false, AccessActions{}},
        {"Plain words", AccessRole::text, true, false, AccessActions{}},
    };
    for (const Row& row : rows) {
        const AccessNode* node = named(tree, row.name);
        // Stops here when the node is missing, since the checks below dereference it.
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(node->role, row.role) << row.name;
        EXPECT_EQ(node->enabled, row.enabled) << row.name;
        EXPECT_EQ(node->focusable, row.focusable) << row.name;
        EXPECT_EQ(node->actions, row.actions) << row.name;
        // The column that holds the boxes has no role or handler and gets no node, so the boxes
        // hang directly from the window.
        EXPECT_EQ(tree.parent(node->id), access_root_id) << row.name;
    }
    EXPECT_EQ(named(tree, "Sound")->toggle, ToggleState::off);
    EXPECT_EQ(named(tree, "Language")->value, "en");
    // The button's text is its name, not a node of its own.
    EXPECT_TRUE(named(tree, "Save")->children.empty());
    // Bounds in window pixels: the second box starts 40 logical pixels down.
    EXPECT_EQ(named(tree, "Save")->bounds, (Bounds<float>{{0, 0}, {80, 80}}));
    // Save is 40 high and Sound 30, both doubled by the scale: Sound starts at 80 and is 60 by 60.
    EXPECT_EQ(named(tree, "Sound")->bounds, (Bounds<float>{{0, 80}, {60, 60}}));
    // What is marked ignored stays out, with all inside it.
    EXPECT_EQ(root->children.size(), 5u);
    // Nothing has been focused yet, and the tree then names the window itself.
    EXPECT_EQ(tree.focus(), access_root_id);
}

TEST(Accessibility, UpdatesCarryOnlyChangedNodesUnderIdsThatLast) {
    TestApp t;
    Form form;
    auto window = open_scratch(t, form);
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    // Both ids are kept from the first tree and compared after a redraw, in which the view builds
    // all its boxes anew.
    AccessNodeId save = named(platform->accessibility_tree(), "Save")->id;
    AccessNodeId sound = named(platform->accessibility_tree(), "Sound")->id;

    *form.on = true;
    // The switch was turned by writing the state directly, so nothing but the next frame can carry
    // the change to the client.
    std::size_t before = platform->accessibility_updates();
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    ASSERT_EQ(platform->accessibility_updates(), before + 1);
    const auto& update = *platform->last_accessibility_update();
    // The whole view was rebuilt but one toggle state differs, so Sound travels alone. A second
    // node here would mean that something unchanged was sent again.
    ASSERT_EQ(update.nodes.size(), 1u);
    EXPECT_EQ(update.nodes[0].id, sound);
    EXPECT_EQ(update.nodes[0].toggle, ToggleState::on);
    EXPECT_EQ(named(platform->accessibility_tree(), "Save")->id, save);

    // A frame that changes nothing sends nothing.
    before = platform->accessibility_updates();
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(platform->accessibility_updates(), before);

    // A new node: it and its parent go; a removed one leaves the client's tree.
    *form.with_extra = true;
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    EXPECT_EQ(platform->last_accessibility_update()->nodes.size(), 2u);
    EXPECT_NE(named(platform->accessibility_tree(), "Extra"), nullptr);
    *form.with_extra = false;
    t.update([&](App& cx) { (void)window.update(cx, [](Window& w, App&) { w.refresh(); }); });
    // Walks the tree by hand, because named() would fail the test for the very absence that is
    // wanted here.
    for (const AccessNode* node : platform->accessibility_tree().in_order())
        EXPECT_NE(node->name, "Extra");
}

TEST(Accessibility, ActionsFromAClientRunAsTheClickOrKeyWould) {
    TestApp t;
    Form form;
    auto window = open_scratch(t, form);
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    // Looks the node up in the current tree at every use, so no request relies on a pointer from
    // before a redraw.
    auto id = [&](std::string_view name) { return named(platform->accessibility_tree(), name)->id; };

    // The request is just queued: the count must still be 0 right after it, and the handler runs
    // once the app is run until idle.
    platform->request_accessibility_action({id("Save"), AccessAction::invoke, {}});
    EXPECT_EQ(*form.clicks, 0) << "an action ran inside the client's call";
    t.run_until_idle();
    EXPECT_EQ(*form.clicks, 1);

    // The switch was given no toggle handler, so the click handler is what flips the state. The
    // new toggle value in the tree then shows that a frame followed.
    platform->request_accessibility_action({id("Sound"), AccessAction::toggle, {}});
    t.run_until_idle();
    EXPECT_TRUE(*form.on);
    EXPECT_EQ(named(platform->accessibility_tree(), "Sound")->toggle, ToggleState::on);

    // A full round trip: the request calls the setter, the setter changes the string, and the next
    // build puts the new string into the tree.
    platform->request_accessibility_action({id("Language"), AccessAction::set_value, "de"});
    t.run_until_idle();
    EXPECT_EQ(*form.value, "de");
    EXPECT_EQ(named(platform->accessibility_tree(), "Language")->value, "de");

    platform->request_accessibility_action({id("Language"), AccessAction::focus, {}});
    t.run_until_idle();
    // Whether a handle has focus can be asked only with the window at hand, so the answer is
    // carried out of the update in a local variable.
    bool focused = false;
    t.update([&](App& cx) {
        (void)window.update(cx, [&](Window& w, App&) { focused = form.field.is_focused(w); });
    });
    EXPECT_TRUE(focused);
    // The handle has told the app's side; these two look at the client's side, once through the
    // tree's focus and once through the node's own flag.
    EXPECT_EQ(platform->accessibility_tree().focus(), id("Language"));
    EXPECT_TRUE(named(platform->accessibility_tree(), "Language")->focused);

    // A disabled box and a node that is gone do nothing.
    platform->request_accessibility_action({id("Off"), AccessAction::invoke, {}});
    platform->request_accessibility_action({AccessNodeId{12345}, AccessAction::invoke, {}});
    t.run_until_idle();
    // Still the one click from Save: neither the 100 of the disabled box nor a second click was
    // added.
    EXPECT_EQ(*form.clicks, 1);
}

TEST(Accessibility, TheSameIdTwiceInAWindowGivesTwoNodes) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) {
        Div root = div().flex_col();
        // Both boxes have the same id under the same parent, so the id path alone cannot tell them
        // apart.
        for (const char* name : {"One", "Two"})
            root.child(div().id("copy").size(px(10)).child(name).on_click([](auto&, auto&, auto&) {}));
        return root;
    });
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    // The window and the two boxes; a box merged with its twin would leave two.
    ASSERT_EQ(tree.size(), 3u);
    EXPECT_NE(named(tree, "One")->id, named(tree, "Two")->id);
}

TEST(Accessibility, TabWalksTheFocusableNodesInTheTreesOrderAndShiftTabBack) {
    TestApp t;
    // Made outside the view and captured by copy, so that each frame tracks the same three handles
    // and Tab has something lasting to move between.
    std::vector<FocusHandle> handles{FocusHandle::create(), FocusHandle::create(), FocusHandle::create()};
    auto window = open_scratch(t, [handles](Window&, Context<Scratch>&) -> AnyElement {
        // The second sits deeper than the others: the order is the tree's reading order.
        return div()
            .flex_row()
            .child(div().id("a").size(px(20)).track_focus(handles[0]).child("A"))
            .child(div().flex_col().child(div().id("b").size(px(20)).track_focus(handles[1]).child("B")))
            .child(div().id("c").size(px(20)).track_focus(handles[2]).child("C"));
    });
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    // The expected order is read from the tree and not written down, which ties Tab to the order a
    // client walks. The window is left out because the question is about the controls inside it.
    std::vector<AccessNodeId> order;
    for (const AccessNode* node : platform->accessibility_tree().in_order())
        if (node->focusable && node->id != access_root_id) order.push_back(node->id);
    ASSERT_EQ(order.size(), 3u);
    // Reports the focus as the client sees it, after the key has been handled and the tree brought
    // up to date.
    auto press = [&](std::string_view keys) {
        t.simulate_keystrokes(window, keys);
        t.run_until_idle();
        return platform->accessibility_tree().focus();
    };
    // With nothing focused, the first Tab goes to the first node.
    EXPECT_EQ(press("tab"), order[0]);
    EXPECT_EQ(press("tab"), order[1]);
    EXPECT_EQ(press("tab"), order[2]);
    EXPECT_EQ(press("tab"), order[0]) << "Tab wraps round";
    // Focus is back on the first node after the wrap, so going backwards must wrap too, to the
    // last.
    EXPECT_EQ(press("shift-tab"), order[2]);
    EXPECT_EQ(press("shift-tab"), order[1]);
    // Checks the order that was read from the tree: the deeper box really is the second.
    EXPECT_EQ(named(platform->accessibility_tree(), "B")->id, order[1]);
}

// A control inside a scroll area scrolls into view when a client asks, as far as the
// wheel would scroll it; controls outside every scroll area do not offer to.
TEST(Accessibility, ANodeInsideAScrollAreaScrollsIntoViewWhenAClientAsks) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) -> AnyElement {
        Div rows = div().id("rows").flex_col().height(px(100)).overflow_y_scroll().accessible(
            Accessible(AccessRole::pane, "Rows"));
        // Ten rows of 40 make 400 pixels of content in a pane of 100. They must not shrink to fit,
        // or there would be nothing to scroll.
        for (int i = 0; i < 10; ++i)
            rows.child(div()
                           .id(ElementId("row", static_cast<std::uint64_t>(i)))
                           .height(px(40))
                           .flex_none()
                           .child(text("Row " + std::to_string(i)))
                           .on_click([](const ClickEvent&, Window&, App&) {}));
        return div().flex_col().child(std::move(rows)).child(
            div().id("outside").size(px(30)).child("Outside").on_click([](auto&, auto&, auto&) {}));
    });
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    // True when the row lies inside the pane from top to bottom; a partly visible row does not
    // count. Bounds are read again at each call because scrolling moves them.
    auto shows = [&](std::string_view name) {
        const Bounds<float> pane = named(tree, "Rows")->bounds;
        const Bounds<float> row = named(tree, name)->bounds;
        return row.origin.y >= pane.origin.y &&
               row.origin.y + row.size.height <= pane.origin.y + pane.size.height;
    };
    EXPECT_TRUE(named(tree, "Row 8")->actions.has(AccessAction::scroll_into_view));
    EXPECT_FALSE(named(tree, "Outside")->actions.has(AccessAction::scroll_into_view));
    EXPECT_FALSE(named(tree, "Rows")->actions.has(AccessAction::scroll_into_view))
        << "the area itself is not inside itself";
    // Row 8 spans 320 to 360 in the content and starts out hidden. Were it visible already, the
    // request below would prove nothing.
    ASSERT_FALSE(shows("Row 8"));

    platform->request_accessibility_action({named(tree, "Row 8")->id, AccessAction::scroll_into_view, {}});
    t.run_until_idle();
    EXPECT_TRUE(shows("Row 8"));
    EXPECT_FALSE(shows("Row 0"));
    // Coming from above, the shortest move puts the row's lower edge on the pane's lower edge: 360
    // - 100 = 260 scrolled, which also takes Row 0 out of view.
    const float pane_bottom = named(tree, "Rows")->bounds.origin.y + named(tree, "Rows")->bounds.size.height;
    const AccessNode* row8 = named(tree, "Row 8");
    EXPECT_FLOAT_EQ(row8->bounds.origin.y + row8->bounds.size.height, pane_bottom)
        << "scrolled no further than needed";

    // Going back, the shortest move lines up the upper edges instead, which for the first row
    // means no scrolling at all.
    platform->request_accessibility_action({named(tree, "Row 0")->id, AccessAction::scroll_into_view, {}});
    t.run_until_idle();
    EXPECT_TRUE(shows("Row 0"));
    EXPECT_FLOAT_EQ(named(tree, "Row 0")->bounds.origin.y, named(tree, "Rows")->bounds.origin.y);
}

namespace {

// A button above a pane of ten rows 40 pixels high, of which the pane shows 100 pixels;
// a box clipped out by a panel that hides its overflow; a box beyond the window's edge.
AnyElement rows_under_a_button(Window&, Context<Scratch>&) {
    // The button takes 0 to 30, so this pane starts at 30 and ends at 130. The tests below count
    // on these numbers.
    Div rows = div().id("rows").flex_col().height(px(100)).overflow_y_scroll().accessible(
        Accessible(AccessRole::pane, "Rows"));
    for (int i = 0; i < 10; ++i)
        rows.child(div()
                       .id(ElementId("row", static_cast<std::uint64_t>(i)))
                       .height(px(40))
                       .flex_none()
                       .child(text("Row " + std::to_string(i)))
                       .on_click([](const ClickEvent&, Window&, App&) {}));
    // The panel takes 130 to 150 and the first box fills it, so the second, at 150 to 170, is cut
    // off entirely.
    Div panel = div().id("panel").height(px(20)).overflow_hidden().flex_col().child(
        div().id("seen").height(px(20)).flex_none().child("Seen").on_click([](auto&, auto&, auto&) {}));
    panel.child(div().id("cut").height(px(20)).flex_none().child("Cut off").on_click([](auto&, auto&, auto&) {}));
    return div()
        .flex_col()
        .child(div().id("top").height(px(30)).flex_none().child("Top").on_click([](auto&, auto&, auto&) {}))
        .child(std::move(rows))
        .child(std::move(panel))
        .child(div().id("far").position_absolute().top(px(900)).size(px(20)).child("Far").on_click([](auto&, auto&, auto&) {}));
}

}  // namespace

// A reader does not walk into what the window does not show: rows scrolled out of their
// pane, a box its panel clips, a box beyond the window's edge are off screen until they
// are scrolled to; and a point over the button above the pane finds the button, not the
// row scrolled up under it.
TEST(Accessibility, WhatTheClipsHideIsOffscreenAndNeverHit) {
    TestApp t;
    auto window = open_scratch(t, rows_under_a_button, {300, 400});
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    // Keeps the order of the names passed in, so a result can be compared with a plain list and a
    // mismatch prints the names that differ.
    auto offscreen = [&](std::vector<std::string> names) {
        std::vector<std::string> out;
        for (const std::string& name : names)
            if (named(tree, name)->offscreen) out.push_back(name);
        return out;
    };
    const std::vector<std::string> all{"Top", "Rows", "Row 0", "Row 2", "Row 3", "Row 8", "Seen", "Cut off", "Far"};
    // The pane shows 30 to 130: Row 2 (110 to 150) in part, Row 3 not at all.
    EXPECT_EQ(offscreen(all), (std::vector<std::string>{"Row 3", "Row 8", "Cut off", "Far"}));
    EXPECT_FALSE(tree.find(access_root_id)->offscreen);
    // Row 2 starts at 30 + 2 * 40 = 110 and the pane ends at 130, which leaves 20 of its 40
    // pixels.
    EXPECT_EQ(named(tree, "Row 2")->shown, (Bounds<float>{{0, 110}, {300, 20}})) << "the part the pane shows";
    EXPECT_EQ(named(tree, "Row 3")->bounds.size, (Size<float>{300, 40})) << "bounds stay whole";

    platform->request_accessibility_action({named(tree, "Row 8")->id, AccessAction::scroll_into_view, {}});
    t.run_until_idle();
    // Scrolled by 260: Row 6 to Row 8 show, Row 5 lies above the pane, under the button.
    EXPECT_EQ(offscreen(all), (std::vector<std::string>{"Row 0", "Row 2", "Row 3", "Cut off", "Far"}));
    // Bounds follow the scrolling even out of sight, here to -230, so a client can still tell
    // where a hidden row lies.
    EXPECT_EQ(named(tree, "Row 0")->bounds.origin.y, 30 - 260);
    const Bounds<float> row5 = named(tree, "Row 5")->bounds;
    // Row 5 now spans 30 + 200 - 260 = -30 to 10. The hit test at y = 5 means something only if
    // the row is really there, hence the assert.
    ASSERT_TRUE(row5.origin.y < 5 && row5.origin.y + row5.size.height > 5) << "Row 5 lies under the button";
    EXPECT_TRUE(named(tree, "Row 5")->offscreen);
    EXPECT_EQ(tree.node_at({10, 5}), named(tree, "Top")->id) << "the row scrolled under it was hit";
    // Row 6 spans 10 to 50 but shows from 30 on, so at y = 20 its bounds contain the point and its
    // shown part does not. Hits must go by the shown part.
    EXPECT_EQ(tree.node_at({10, 20}), named(tree, "Top")->id) << "the hidden part of a row that shows was hit";
    EXPECT_EQ(tree.node_at({10, 40}), named(tree, "Row 6")->id);
    EXPECT_EQ(tree.node_at({10, 125}), named(tree, "Row 8")->id);
    EXPECT_EQ(tree.node_at({10, 145}), named(tree, "Seen")->id);
    // The point lies within the clipped box's own 150 to 170. Where no other node is hit the
    // result is empty, not the window.
    EXPECT_EQ(tree.node_at({10, 155}), std::nullopt) << "the box its panel clips was hit";
    EXPECT_EQ(tree.node_at({10, 380}), std::nullopt) << "only the window there";
}

// The Scroll pattern's facts and moves: a pane says how far it is scrolled and how much
// of its content shows; a client moves it by lines, pages or to a percentage, no further
// than its ends, and the rows it brings into view are on screen.
TEST(Accessibility, AScrollPaneTellsItsPositionAndScrollsWhenAClientAsks) {
    TestApp t;
    auto window = open_scratch(t, rows_under_a_button, {300, 400});
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    // The id is kept and not the node, as every scroll changes the tree and the node is looked up
    // again by its id.
    const AccessNodeId pane = named(tree, "Rows")->id;
    ASSERT_TRUE(named(tree, "Rows")->actions.has(AccessAction::scroll));
    EXPECT_FALSE(named(tree, "Row 0")->actions.has(AccessAction::scroll));
    EXPECT_FALSE(named(tree, "Seen")->scroll.has_value())
        << "a box that only clips does not scroll";
    // One line step is expected to be 20 pixels.
    const float line = 1.25f * 16;
    using Kind = AccessScrollStep::Kind;
    // The steps run in sequence on one pane, so offset is the position after this step and all
    // those before it. Moving or removing a row changes the offsets expected after it.
    struct Step {
        const char* what;
        AccessScrollStep vertical;
        float offset;
    };
    // The range is 400 - 100 = 300. A line gives 20, a page of 100 more gives 120, half way is
    // 150, and 250 percent stops at 300, where another page changes nothing. A line back then
    // gives 280.
    const Step steps[] = {
        {"a line on", {Kind::forward_line, 0}, line},
        {"a page on", {Kind::forward_page, 0}, line + 100},
        {"to the middle", {Kind::to_percent, 50}, 150},
        {"past the end stops there", {Kind::to_percent, 250}, 300},
        {"a page on at the end", {Kind::forward_page, 0}, 300},
        {"a line back", {Kind::back_line, 0}, 300 - line},
        {"pages back past the start", {Kind::back_page, 0}, 300 - line - 100},
        {"to the start", {Kind::to_percent, 0}, 0},
        {"nothing asked", {Kind::none, 0}, 0},
    };
    const AccessScroll* scroll = &*tree.find(pane)->scroll;
    EXPECT_EQ(scroll->content.height, 400);
    EXPECT_EQ(scroll->viewport.height, 100);
    EXPECT_EQ(scroll->percent(true), 0.0f);
    // Empty differs from zero: zero is the start of a direction that scrolls, empty means there is
    // nothing to scroll that way.
    EXPECT_EQ(scroll->percent(false), std::nullopt) << "it does not scroll sideways";
    // 100 of 400 pixels show, a quarter. Sideways all the content fits, so the size there is 100
    // and not empty.
    EXPECT_EQ(scroll->view_size(true), 25.0f);
    EXPECT_EQ(scroll->view_size(false), 100.0f);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        AccessActionRequest request{pane, AccessAction::scroll, {}};
        request.vertical = step.vertical;
        // A sideways step on a pane that scrolls only down does nothing.
        request.horizontal = {Kind::forward_page, 0};
        platform->request_accessibility_action(std::move(request));
        t.run_until_idle();
        // Fetched again after each step, because the pointer from before may refer to a node that
        // the update has replaced.
        scroll = &*tree.find(pane)->scroll;
        EXPECT_FLOAT_EQ(scroll->offset.y, step.offset);
        EXPECT_EQ(scroll->offset.x, 0);
        // The percentage is of the scrollable 300, not of the content's 400, so the middle at 150
        // reads as 50.
        EXPECT_FLOAT_EQ(*scroll->percent(true), step.offset / 300 * 100);
    }
    // The full range of 300 puts Row 9 at 30 + 360 - 300 = 90, so it ends at 130, exactly on the
    // pane's lower edge.
    platform->request_accessibility_action({pane, AccessAction::scroll, {}, {}, {Kind::to_percent, 100}});
    t.run_until_idle();
    EXPECT_FALSE(named(tree, "Row 9")->offscreen);
    EXPECT_TRUE(named(tree, "Row 0")->offscreen);
}

// Tab lists and rows of options are selection containers: their chosen item is found
// from the list, and the list from each item; a plain group is none.
TEST(Accessibility, TabListsAndOptionRowsAnswerWhichItemIsChosen) {
    TestApp t;
    auto window = open_scratch(t, [](Window&, Context<Scratch>&) -> AnyElement {
        // The optional has three meanings: true is the chosen item, false one that could be
        // chosen, and empty a plain control that takes no part in choosing.
        auto item = [](std::string id, AccessRole role, std::string name, std::optional<bool> selected) {
            Accessible a(role, name);
            a.selected = selected;
            return div().id(ElementId(id)).size(px(20)).accessible(std::move(a)).child(name).on_click(
                [](const ClickEvent&, Window&, App&) {});
        };
        Div tabs = div().id("tabs").flex_row().accessible(Accessible(AccessRole::tab, "Tabs"));
        // The second tab sits in an extra box without a node of its own, so finding it shows that
        // layout boxes do not come between a list and its items.
        tabs.child(item("t1", AccessRole::tab_item, "First", false))
            .child(div().child(item("t2", AccessRole::tab_item, "Second", true)));
        // A group is not a list by its role alone; it counts as one here because its buttons state
        // whether they are selected.
        Div options = div().id("options").flex_row().accessible(Accessible(AccessRole::group, "Size"));
        options.child(item("o1", AccessRole::button, "Small", true)).child(item("o2", AccessRole::button, "Large", false));
        Div plain = div().id("plain").flex_row().accessible(Accessible(AccessRole::group, "Actions"));
        // The same role as the group of sizes and the same kind of button, but with no selected
        // state, so this group must not count as a list.
        plain.child(item("p1", AccessRole::button, "Go", std::nullopt));
        // Options inside the tab list are a list of their own.
        tabs.child(std::move(options));
        return div().flex_col().child(std::move(tabs)).child(std::move(plain));
    });
    HeadlessWindow* platform = t.window(window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const AccessTree& tree = platform->accessibility_tree();
    auto id = [&](std::string_view name) { return named(tree, name)->id; };
    EXPECT_TRUE(tree.is_selection_container(id("Tabs")));
    EXPECT_TRUE(tree.is_selection_container(id("Size")));
    EXPECT_FALSE(tree.is_selection_container(id("Actions")));
    // The window contains all the items, yet being above a list does not make it one.
    EXPECT_FALSE(tree.is_selection_container(access_root_id));
    // Small is selected as well and lies below Tabs, so the search has to stop at the inner list
    // to return Second alone.
    EXPECT_EQ(tree.selected_in(id("Tabs")), std::vector<AccessNodeId>{id("Second")});
    EXPECT_EQ(tree.selected_in(id("Size")), std::vector<AccessNodeId>{id("Small")});
    EXPECT_EQ(tree.selection_container_of(id("First")), id("Tabs"));
    // Large has two lists above it, Size and Tabs, and the nearest one must win.
    EXPECT_EQ(tree.selection_container_of(id("Large")), id("Size"));
    EXPECT_EQ(tree.selection_container_of(id("Go")), std::nullopt);
}
