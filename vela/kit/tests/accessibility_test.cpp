// Tests of what the kit's components tell a screen reader and the actions it takes.

#include "vela/accessibility.h"
#include "kit_support.h"
#include "vela/actions.h"
#include "vela/headless/headless_window.h"
#include "vela/kit/button.h"
#include "vela/kit/menu.h"
#include "vela/kit/scroll_area.h"
#include "vela/kit/text_input.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// Names are compared exactly, and the first match in the tree's order wins: of two nodes with the
// same name, the later one cannot be reached through here. The pointer is the tree's own, not a
// copy, and null means that no node has the name.
const AccessNode* find_named(const AccessTree& tree, std::string_view name) {
    for (const AccessNode* node : tree.in_order())
        if (node->name == name) return node;
    return nullptr;
}

// A page with one of each kit component, whose handlers write to the log.
struct Components {
    // The fields are shared pointers because body() hands copies of them to the view. The handlers
    // and the test thus work on the same log, switch state and input, though the view never sees
    // this struct.
    Log log = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<bool> on = std::make_shared<bool>(false);
    // Empty until the first render, since creating the input takes the app that comes with the
    // render's context. Hence the two dereferences wherever it is read: one for the shared
    // pointer, one for the optional.
    std::shared_ptr<std::optional<Entity<TextInput>>> input =
        std::make_shared<std::optional<Entity<TextInput>>>();

    std::function<AnyElement(Window&, Context<Page>&)> body() const {
        // The captures name the members one by one rather than taking `this`, so the page's body
        // stays usable even when the Components it came from is gone.
        return [log = log, on = on, input = input](Window& window, Context<Page>& cx) -> AnyElement {
            // Runs on the first render alone. A later render finds the optional filled and shows
            // the same entity again, which is how typed text and focus outlast a redraw.
            if (!*input) {
                *input = TextInput::create(cx.app(), "en", "auto, or a code");
                (**input).update(cx.app(),
                                 [](TextInput& t, Context<TextInput>&) { t.set_label("Language"); });
            }
            // Makes a click handler that appends the given word, so the log tells which control
            // was pressed, how often and in what order.
            auto note = [log](std::string what) {
                return [log, what](const ClickEvent&, Window&, App&) { log->push_back(what); };
            };
            // The items write to the same log as the buttons. "Close" gets no handler at all,
            // being disabled.
            MenuBuilder items = [log](Window&, App&) {
                return std::vector<kit::MenuItem>{
                    kit::MenuItem::action("Rename", [log](Window&, App&) { log->push_back("rename"); }),
                    kit::MenuItem::disabled("Close")};
            };
            return div()
                .flex_col()
                .gap(px(4))
                .child(button("save").label("Save").on_click(note("save")).build(cx))
                .child(button("stop").label("■").tooltip("Emergency stop").on_click(note("stop")).build(cx))
                .child(button("later").label("Later").disabled().on_click(note("later")).build(cx))
                .child(switch_("sound")
                           .label("Sound")
                           .checked(*on)
                           .on_change([log, on](bool next, Window&, App&) {
                               *on = next;
                               log->push_back(next ? "on" : "off");
                           })
                           .build(cx))
                .child(dropdown_button("more", items).label("▾").tooltip("More").build(cx))
                .child(AnyView(**input))
                .child(scroll_area("list").child(div().child("Row one")).build(window, cx));
        };
    }
};

// Each instance has an app, a page and a window of its own, so a test can hold two of them side by
// side and compare what two ways of acting led to.
struct Opened {
    TestApp t;
    Components page;
    WindowHandle<Root> window;
    HeadlessWindow* platform = nullptr;

    Opened() {
        // open_page runs the app until idle, so the page has been rendered and its input exists
        // before anything below asks for them.
        window = open_page(t, page.body(), {400, 500}).window;
        platform = t.window(window);
        // The client is connected here, ahead of every lookup in the accessibility tree that the
        // tests make.
        EXPECT_TRUE(platform->connect_accessibility_client());
    }
    // A missing name fails the test but does not end it, so a caller must still check for null
    // before using the node.
    const AccessNode* node(std::string_view name) {
        const AccessNode* found = find_named(platform->accessibility_tree(), name);
        EXPECT_NE(found, nullptr) << "no node named " << name;
        return found;
    }
    void click(std::string_view name) {
        const AccessNode* n = node(name);
        if (!n) return;
        // The node's bounds are in device pixels and the click is given in logical ones, hence the
        // division. At a scale of 2, a node at x 100 that is 40 wide has its middle at 120 and is
        // clicked at x 60.
        float scale = platform->scale_factor();
        t.simulate_click(window, {(n->bounds.origin.x + n->bounds.size.width / 2) / scale,
                                  (n->bounds.origin.y + n->bounds.size.height / 2) / scale});
        t.run_until_idle();
    }
    // The road of a screen reader: the request names the node by its id and carries no position.
    // The empty last field is the text that set_value would take.
    void act(std::string_view name, AccessAction action) {
        const AccessNode* n = node(name);
        if (!n) return;
        platform->request_accessibility_action({n->id, action, {}});
        t.run_until_idle();
    }
    // Asks the input's own focus handle, not the accessibility tree, so it shows where the keys
    // really go whatever the client was told.
    bool input_focused() {
        bool focused = false;
        in_window(t, window, [&](Window& w, App&) {
            focused = (**page.input).read(t.app()).focus_handle().is_focused(w);
        });
        return focused;
    }
};

}  // namespace

// An empty toggle or value in a row is an expectation too: a plain button must report neither. The
// input has to give its text "en" as its value and its label "Language" as its name, with the
// placeholder in neither place.
TEST(KitAccessibility, ComponentsTellTheirRoleNameAndState) {
    Opened o;
    struct Row {
        std::string name;
        AccessRole role;
        bool enabled;
        std::optional<ToggleState> toggle;
        std::optional<std::string> value;
    };
    const std::vector<Row> rows{
        {"Save", AccessRole::button, true, {}, {}},
        // Icon-only buttons are named by their tooltips.
        {"Emergency stop", AccessRole::button, true, {}, {}},
        {"More", AccessRole::button, true, {}, {}},
        {"Later", AccessRole::button, false, {}, {}},
        {"Sound", AccessRole::switch_, true, ToggleState::off, {}},
        {"Language", AccessRole::edit, true, {}, std::string("en")},
    };
    for (const Row& row : rows) {
        const AccessNode* node = o.node(row.name);
        if (!node) continue;
        EXPECT_EQ(access_role_name(node->role), access_role_name(row.role)) << row.name;
        EXPECT_EQ(node->enabled, row.enabled) << row.name;
        EXPECT_EQ(node->toggle, row.toggle) << row.name;
        EXPECT_EQ(node->value, row.value) << row.name;
    }
    const AccessNode* row = o.node("Row one");
    ASSERT_NE(row, nullptr);
    // The tree answers the parent's id, which then has to be looked up. The row's text must sit
    // directly under a pane.
    auto parent = o.platform->accessibility_tree().find(*o.platform->accessibility_tree().parent(row->id));
    EXPECT_EQ(parent->role, AccessRole::pane);

    // An open menu and its items.
    o.act("More", AccessAction::invoke);
    // These nodes can be looked up only now, after act() has opened the menu and let the app
    // settle.
    const AccessNode* rename = o.node("Rename");
    const AccessNode* close = o.node("Close");
    ASSERT_TRUE(rename && close);
    EXPECT_EQ(rename->role, AccessRole::menu_item);
    EXPECT_TRUE(rename->enabled);
    EXPECT_FALSE(close->enabled);
    EXPECT_EQ(
        o.platform->accessibility_tree().find(*o.platform->accessibility_tree().parent(rename->id))->role,
        AccessRole::menu);
}

// Every road runs twice, each time in a fresh window: once with the mouse on the node's bounds,
// once by the client's action. The two outcomes are compared with each other rather than with
// fixed values, so a new road needs no expected result of its own.
TEST(KitAccessibility, AClickOnANodesBoundsAndItsActionDoTheSame) {
    struct Road {
        std::string name;
        // The node the road ends on, and the action a client would ask for.
        std::string target;
        AccessAction action;
        // Steps before, on the same road (opening the menu).
        std::string before{};
    };
    const std::vector<Road> roads{
        {"button", "Save", AccessAction::invoke},
        {"icon button", "Emergency stop", AccessAction::invoke},
        {"switch", "Sound", AccessAction::toggle},
        {"disabled button", "Later", AccessAction::invoke},
        {"drop-down", "More", AccessAction::invoke},
        {"menu item", "Rename", AccessAction::invoke, "More"},
        {"text input", "Language", AccessAction::focus},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        Opened by_click;
        // "Rename" has no node until its menu is open, so both runs first go through "More", each
        // in its own way: this one by a click, the other by invoke.
        if (!road.before.empty()) by_click.click(road.before);
        by_click.click(road.target);
        Opened by_action;
        if (!road.before.empty()) by_action.act(road.before, AccessAction::invoke);
        by_action.act(road.target, road.action);

        EXPECT_EQ(*by_click.page.log, *by_action.page.log);
        EXPECT_EQ(*by_click.page.on, *by_action.page.on);
        EXPECT_EQ(by_click.input_focused(), by_action.input_focused());
        // Opening a menu writes nothing to the log, so for "More" it is the labels of the menu
        // shown that tell whether both runs opened the same one.
        std::vector<std::string> menu_a, menu_b;
        in_window(by_click.t, by_click.window, [&](Window& w, App& cx) { menu_a = menu_labels(w, cx); });
        in_window(by_action.t, by_action.window, [&](Window& w, App& cx) { menu_b = menu_labels(w, cx); });
        EXPECT_EQ(menu_a, menu_b);
        // The two trees belong to different windows, so the ids themselves are not compared, just
        // whether the focus is still on the root or has moved to some node.
        EXPECT_EQ(by_click.platform->accessibility_tree().focus() == access_root_id,
                  by_action.platform->accessibility_tree().focus() == access_root_id);
    }
}

// Checks both ends of the change: the text the input holds, and the value the client reads back
// from a node looked up again after the app has settled.
TEST(KitAccessibility, AValueSetByAClientReplacesTheInputsText) {
    Opened o;
    const AccessNode* input = o.node("Language");
    ASSERT_NE(input, nullptr);
    o.platform->request_accessibility_action({input->id, AccessAction::set_value, "de"});
    o.t.run_until_idle();
    EXPECT_EQ((**o.page.input).read(o.t.app()).text(), "de");
    EXPECT_EQ(o.node("Language")->value, "de");
}

TEST(KitAccessibility, ButtonNamesDropIconsAndFallBackToTheTooltip) {
    struct Case {
        std::string label;
        std::optional<std::string> tooltip;
        std::string name;
    };
    // A symbol is dropped when words remain: "■ Stop" gives "Stop", and its tooltip is not used. A
    // label of nothing but a symbol takes the tooltip, or stays as it is without one, as "×" does.
    // A plus counts as a symbol only when alone: "+" becomes "New tab", while "+ New" is kept
    // whole.
    for (const Case& c :
         std::vector<Case>{{"Save", std::nullopt, "Save"},
                           {"■ Stop", std::string("Emergency stop"), "Stop"},
                           {"▾", std::string("New tab with a profile"), "New tab with a profile"},
                           {"×", std::nullopt, "×"},
                           {"+", std::string("New tab"), "New tab"},
                           {"+ New", std::nullopt, "+ New"}})
        EXPECT_EQ(button_name(c.label, c.tooltip), c.name) << c.label;
}

namespace {

// Presses Tab until the client is told that the named node holds the focus; answers
// whether it got there.
bool tab_to(Opened& o, std::string_view name) {
    // The focus is checked before each press, so a node that already has it takes none. The limit
    // ends the loop for a control that Tab cannot reach, and leaves room for over two rounds of
    // the page's five stops.
    for (int i = 0; i < 12; ++i) {
        const AccessNode* target = o.node(name);
        if (target && o.platform->accessibility_tree().focus() == target->id) return true;
        o.t.simulate_keystrokes(o.window, "tab");
    }
    return false;
}

// The ring is recognised by the border's colour in the last frame. The lookup here is the support
// header's node(), by element id ("save"), not the fixture's, which goes by accessible name
// ("Save").
bool ring_drawn(Opened& o, const ElementId& id) {
    return node(o.t, o.window, id).border_color == Theme::global(o.t.app()).ring;
}

}  // namespace

TEST(KitKeyboard, TabThenSpaceOrEnterDoesWhatAClickDoes) {
    struct Road {
        std::string target;
        std::string keys;
        // Whether the keys press the control at all (Enter does not press a switch).
        bool presses;
    };
    const std::vector<Road> roads{
        {"Save", "space", true},          {"Save", "enter", true},
        {"Emergency stop", "space", true}, {"Emergency stop", "enter", true},
        {"Sound", "space", true},         {"Sound", "enter", false},
        {"More", "space", true},          {"More", "enter", true},
    };
    for (const Road& road : roads) {
        SCOPED_TRACE(road.target + " by " + road.keys);
        Opened by_click;
        // When the keys should press nothing, the page to compare with is left untouched. Enter on
        // "Sound" must therefore leave an empty log and the switch off.
        if (road.presses) by_click.click(road.target);
        Opened by_keys;
        ASSERT_TRUE(tab_to(by_keys, road.target));
        EXPECT_TRUE(by_keys.node(road.target)->focusable);
        EXPECT_TRUE(by_keys.node(road.target)->focused);
        by_keys.t.simulate_keystrokes(by_keys.window, road.keys);

        EXPECT_EQ(*by_click.page.log, *by_keys.page.log);
        EXPECT_EQ(*by_click.page.on, *by_keys.page.on);
        EXPECT_EQ(by_click.node("Sound")->toggle, by_keys.node("Sound")->toggle);
        std::vector<std::string> menu_a, menu_b;
        in_window(by_click.t, by_click.window, [&](Window& w, App& cx) { menu_a = menu_labels(w, cx); });
        in_window(by_keys.t, by_keys.window, [&](Window& w, App& cx) { menu_b = menu_labels(w, cx); });
        EXPECT_EQ(menu_a, menu_b);
    }
    // A disabled button is no stop of the Tab key.
    Opened o;
    // Eight presses go through the five stops and three of them again, which also shows that Tab
    // leaves the text input and starts over at "Save".
    std::vector<std::string> walked;
    for (int i = 0; i < 8; ++i) {
        o.t.simulate_keystrokes(o.window, "tab");
        const AccessNode* focused = o.platform->accessibility_tree().find(o.platform->accessibility_tree().focus());
        // A focus that no node answers to is written as "?", so it shows up as a difference in the
        // list below.
        walked.push_back(focused ? focused->name : "?");
    }
    EXPECT_EQ(walked, (std::vector<std::string>{"Save", "Emergency stop", "Sound", "More", "Language", "Save",
                                                "Emergency stop", "Sound"}));
}

// The steps build on one another: the log is not cleared between them, and each starts from the
// focus the last one left. A step added in the middle changes what the later ones must expect.
TEST(KitKeyboard, SpacePressesOnReleaseAndTheFocusedControlShowsARingOnceKeysWereUsed) {
    Opened o;
    // Focused by a screen reader, before any key: focused, but no ring yet.
    o.act("Save", AccessAction::focus);
    ASSERT_TRUE(o.node("Save")->focused);
    EXPECT_FALSE(ring_drawn(o, "save"));
    EXPECT_TRUE(o.page.log->empty()) << "taking the focus presses nothing";

    Keystroke space = *parse_keystroke("space");
    o.t.simulate_input(o.window, PlatformInput(KeyDownEvent{space, false, false}));
    // The same key again with its first flag set stands for a key held down, which must not press
    // either.
    o.t.simulate_input(o.window, PlatformInput(KeyDownEvent{space, true, false}));
    EXPECT_TRUE(o.page.log->empty()) << "Space presses on its release";
    EXPECT_TRUE(ring_drawn(o, "save")) << "a key was used: the focus shows";
    o.t.simulate_input(o.window, PlatformInput(KeyUpEvent{space}));
    EXPECT_EQ(*o.page.log, std::vector<std::string>{"save"});

    // Space pressed on one control and released on the next presses neither.
    o.t.simulate_input(o.window, PlatformInput(KeyDownEvent{space, false, false}));
    // Tab moves the focus from "Save" to "Emergency stop" while Space is down, so the release
    // reaches a control that did not see the press. The log must still hold the single "save".
    o.t.simulate_keystrokes(o.window, "tab");
    o.t.simulate_input(o.window, PlatformInput(KeyUpEvent{space}));
    EXPECT_EQ(*o.page.log, std::vector<std::string>{"save"});
    EXPECT_TRUE(o.node("Emergency stop")->focused);
    EXPECT_TRUE(ring_drawn(o, "stop"));
    EXPECT_FALSE(ring_drawn(o, "save"));

    // A held Enter presses once.
    Keystroke enter = *parse_keystroke("enter");
    // The focus is still on "Emergency stop", so that is what Enter presses. The log is read after
    // the release, so this checks how often it pressed, not at which event.
    o.t.simulate_input(o.window, PlatformInput(KeyDownEvent{enter, false, false}));
    o.t.simulate_input(o.window, PlatformInput(KeyDownEvent{enter, true, false}));
    o.t.simulate_input(o.window, PlatformInput(KeyUpEvent{enter}));
    EXPECT_EQ(*o.page.log, (std::vector<std::string>{"save", "stop"}));

    // A click presses without taking the focus: the keys stay where they were going.
    o.click("Save");
    EXPECT_EQ(*o.page.log, (std::vector<std::string>{"save", "stop", "save"}));
    EXPECT_TRUE(o.node("Emergency stop")->focused);
    // Invoked by a screen reader, the same.
    o.act("Save", AccessAction::invoke);
    EXPECT_TRUE(o.node("Emergency stop")->focused);
}
