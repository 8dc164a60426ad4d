// Tests of context menus and dropdown buttons.

#include "vela/kit/menu.h"
#include "kit_support.h"
#include "vela/kit/text_input.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

using Log = std::shared_ptr<std::vector<std::string>>;

// A terminal area with a context menu, a drop-down button whose items come from a list
// the test can grow, and a button that lies where menus open.
struct Menus {
    // Declared first, so it is built before the constructor opens a page in it and is destroyed
    // after the other members.
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    // Shared, so that a name the test adds here is seen by the builder stored in the page, which
    // holds its own pointer to the same list.
    std::shared_ptr<std::vector<std::string>> profiles =
        std::make_shared<std::vector<std::string>>(std::vector<std::string>{"shell", "ssh"});
    // Counts the runs of the drop-down's builder, which lets a test tell building the items from
    // merely drawing the page.
    std::shared_ptr<int> builds = std::make_shared<int>(0);
    WindowHandle<Root> window;

    Menus() {
        // The page closure takes copies of the shared pointers and not of `this`, so what it holds
        // stays valid on its own while tests read the same objects through the members.
        window =
            open_page(
                t,
                [log = log, profiles = profiles, builds = builds](Window&, Context<Page>& cx) -> AnyElement {
                    // Turns a word into a handler that logs it. The handler keeps its own copy of
                    // the word, since the string passed in is gone by the time an item is chosen.
                    auto note = [log](std::string what) {
                        return [log, what](Window&, App&) { log->push_back(what); };
                    };
                    MenuBuilder terminal_items = [note](Window&, App&) {
                        return std::vector<kit::MenuItem>{kit::MenuItem::action("Copy", note("copy")),
                                                          kit::MenuItem::disabled("Paste"),
                                                          kit::MenuItem::action("Clear", note("clear"))};
                    };
                    MenuBuilder profile_items = [note, profiles, builds](Window&, App&) {
                        // Counted inside the builder, so a run that happens at the wrong moment,
                        // such as while the page is drawn, would show up as well.
                        ++*builds;
                        std::vector<kit::MenuItem> items;
                        for (const auto& p : *profiles)
                            items.push_back(kit::MenuItem::action(p, note("open " + p)));
                        return items;
                    };
                    // The 40 pixel row holds the drop-down, and the context menu's area takes the
                    // rest of the height. Points such as {200, 300} therefore fall in that area,
                    // well below both buttons.
                    return div()
                        .flex_col()
                        .size_full()
                        .child(div().flex_row().height(px(40)).child(
                            dropdown_button("profiles", profile_items).label("▾").small().ghost().build(cx)))
                        .child(context_menu(div()
                                                .id("terminal")
                                                .flex_1()
                                                .child(button("under")
                                                           .label("Under")
                                                           .on_click([log](const ClickEvent&, Window&, App&) {
                                                               // This entry in the log is the sign that a click got
                                                               // past the menu to the content.
                                                               log->push_back("under");
                                                           })
                                                           .build(cx)),
                                            terminal_items));
                })
                .window;
    }

    std::vector<std::string> labels() {
        std::vector<std::string> out;
        in_window(t, window, [&](Window& w, App& cx) { out = menu_labels(w, cx); });
        return out;
    }
    bool open() { return has_node(t, window, "kit-menu"); }
    // The place is read from the frame shown at the time of the call, so the menu must be open. A
    // test that needs the point after the menu has closed has to save it first.
    Point<float> item(std::size_t i) { return centre(node(t, window, ElementId("kit-menu-item", i))); }
};

}  // namespace

TEST(ContextMenu, ARightClickOpensItAtThePointer) {
    Menus m;
    const Point<float> at{200, 300};
    m.t.simulate_click(m.window, at, MouseButton::right);
    ASSERT_TRUE(m.open());
    EXPECT_EQ(m.labels(), (std::vector<std::string>{"Copy", "Paste", "Clear"}));
    const auto menu = node(m.t, m.window, "kit-menu");
    EXPECT_EQ(menu.bounds.origin.x, at.x);
    EXPECT_EQ(menu.bounds.origin.y, at.y);
    // A left click opens nothing.
    Menus left;
    // A second fixture is used because the menu in the first one is still open and would take part
    // in the click.
    left.t.simulate_click(left.window, at);
    EXPECT_FALSE(left.open());
}

TEST(ContextMenu, ADisabledItemIgnoresClicksAndAnEnabledOneRunsOnceAndCloses) {
    Menus m;
    m.t.simulate_click(m.window, {200, 300}, MouseButton::right);
    EXPECT_TRUE(node(m.t, m.window, ElementId("kit-menu-item", 1)).disabled);
    // Item 1 is "Paste". The click must neither log anything nor close the menu, and the next step
    // relies on the menu still being there to find item 2.
    m.t.simulate_click(m.window, m.item(1));
    EXPECT_TRUE(m.log->empty());
    EXPECT_TRUE(m.open());

    // Saved now because the click on it closes the menu, and the same point is clicked once more
    // afterwards.
    const Point<float> clear = m.item(2);
    m.t.simulate_click(m.window, clear);
    EXPECT_EQ(*m.log, std::vector<std::string>{"clear"});
    EXPECT_FALSE(m.open());
    // Where the item was, the click now reaches the content: no second run.
    m.t.simulate_click(m.window, clear);
    EXPECT_EQ(*m.log, std::vector<std::string>{"clear"});
}

TEST(ContextMenu, TwoPressesOnTheSameFramesItemRunItOnce) {
    Menus m;
    m.t.simulate_click(m.window, {200, 300}, MouseButton::right);
    const Point<float> copy = m.item(0);
    // Both clicks land on the frame that still shows the menu.
    m.t.update([&](App& cx) {
        (void)m.window.update(cx, [&](Window& w, App&) {
            // The events are dispatched by hand inside one update, so that no redraw comes between
            // the two clicks. The handler has already run when the second press arrives, so
            // dropping it can't depend on the menu having left the screen.
            for (int i = 0; i < 2; ++i) {
                w.dispatch_input(PlatformInput(MouseDownEvent{MouseButton::left, copy, {}, 1, false}));
                w.dispatch_input(PlatformInput(MouseUpEvent{MouseButton::left, copy, {}, 1}));
            }
        });
    });
    EXPECT_EQ(*m.log, std::vector<std::string>{"copy"});
}

TEST(ContextMenu, AClickOnAnItemTheFrameStillShowsNeverRunsTheNextOpeningsItem) {
    // The first item's handler opens another menu at once; a second click on the frame
    // that still shows the first menu must not choose the new menu's item at that place.
    TestApp t;
    Log log = std::make_shared<std::vector<std::string>>();
    auto window =
        open_page(t, [log](Window&, Context<Page>&) -> AnyElement {
            MenuBuilder items = [log](Window&, App&) {
                return std::vector<kit::MenuItem>{kit::MenuItem::action("Rename", [log](Window& w, App& cx) {
                    log->push_back("rename");
                    // "Delete" is item 0 of its menu just as "Rename" is of the first. If a click
                    // were resolved by index against whichever menu is current, the second one
                    // would log "delete".
                    open_menu(w, cx, {10, 10}, {kit::MenuItem::action("Delete", [log](Window&, App&) {
                                  log->push_back("delete");
                              })});
                })};
            };
            return context_menu(div().id("area").size_full(), items);
        }).window;
    t.simulate_click(window, {200, 300}, MouseButton::right);
    const Point<float> rename = centre(node(t, window, ElementId("kit-menu-item", 0)));
    t.update([&](App& cx) {
        (void)window.update(cx, [&](Window& w, App&) {
            for (int i = 0; i < 2; ++i) {
                w.dispatch_input(PlatformInput(MouseDownEvent{MouseButton::left, rename, {}, 1, false}));
                w.dispatch_input(PlatformInput(MouseUpEvent{MouseButton::left, rename, {}, 1}));
            }
        });
    });
    EXPECT_EQ(*log, std::vector<std::string>{"rename"});
    std::vector<std::string> labels;
    in_window(t, window, [&](Window& w, App& cx) { labels = menu_labels(w, cx); });
    // The new menu is still open too: the second click, though far from {10, 10}, did not count as
    // a press outside it.
    EXPECT_EQ(labels, std::vector<std::string>{"Delete"});
}

TEST(ContextMenu, APressOutsideOrEscapeClosesItAndThePressGoesNoFurther) {
    Menus m;
    const auto under = centre(node(m.t, m.window, "under"));
    m.t.simulate_click(m.window, {300, 300}, MouseButton::right);
    ASSERT_TRUE(m.open());
    // The point lies on the button but outside the menu, so the press closes the menu and "under"
    // must stay out of the log.
    m.t.simulate_click(m.window, under);
    EXPECT_FALSE(m.open());
    EXPECT_TRUE(m.log->empty());

    m.t.simulate_click(m.window, {300, 300}, MouseButton::right);
    ASSERT_TRUE(m.open());
    m.t.simulate_keystrokes(m.window, "escape");
    EXPECT_FALSE(m.open());
    // With nothing open the content is reached again.
    m.t.simulate_click(m.window, under);
    EXPECT_EQ(*m.log, std::vector<std::string>{"under"});
}

TEST(ContextMenu, TheMenuLiesOverTheContentAndTakesItsClicks) {
    Menus m;
    // Measured before the menu opens, as the button's bounds decide where to open it.
    const auto under = node(m.t, m.window, "under");
    // Open it so that its first item covers the button.
    m.t.simulate_click(m.window, {under.bounds.origin.x + 2, under.bounds.origin.y + 2}, MouseButton::right);
    const auto first = node(m.t, m.window, ElementId("kit-menu-item", 0));
    const Point<float> p = centre(first);
    // Checks the setup: the item's centre has to lie within the button, left and top edges
    // included, right and bottom excluded. Otherwise the click below would miss the button anyway
    // and prove nothing about which of the two takes it.
    ASSERT_TRUE(under.bounds.origin.x <= p.x && p.x < under.bounds.origin.x + under.bounds.size.width &&
                under.bounds.origin.y <= p.y && p.y < under.bounds.origin.y + under.bounds.size.height);
    m.t.simulate_click(m.window, p);
    // A single "copy" and no "under" shows that the click was not delivered to both.
    EXPECT_EQ(*m.log, std::vector<std::string>{"copy"});
}

TEST(DropdownButton, ItsItemsAreBuiltAtEachOpeningUnderTheButton) {
    Menus m;
    const auto button = node(m.t, m.window, "profiles");
    // Drawing the page has not run the builder.
    EXPECT_EQ(*m.builds, 0);
    m.t.simulate_click(m.window, centre(button));
    EXPECT_EQ(*m.builds, 1);
    EXPECT_EQ(m.labels(), (std::vector<std::string>{"shell", "ssh"}));
    const auto menu = node(m.t, m.window, "kit-menu");
    EXPECT_EQ(menu.bounds.origin.x, button.bounds.origin.x);
    // At or below the button's lower edge, so a gap between the two is allowed.
    EXPECT_GE(menu.bounds.origin.y, button.bounds.origin.y + button.bounds.size.height);

    m.t.simulate_keystrokes(m.window, "escape");
    // The list grows while the menu is closed and the page is not told. The new name can appear
    // only because the next opening runs the builder again.
    m.profiles->push_back("wsl");
    m.t.simulate_click(m.window, centre(button));
    // One run for each of the two openings; reading the labels in between added none.
    EXPECT_EQ(*m.builds, 2);
    EXPECT_EQ(m.labels(), (std::vector<std::string>{"shell", "ssh", "wsl"}));
    m.t.simulate_click(m.window, m.item(2));
    EXPECT_EQ(*m.log, std::vector<std::string>{"open wsl"});
    EXPECT_FALSE(m.open());
}

TEST(ContextMenu, AMenuNearTheEdgeIsMovedBackInsideTheWindow) {
    Menus m;
    // Five pixels from the right and bottom edges of the 800 by 600 window. A menu left with its
    // corner at the pointer would reach past both, so its origin has to move left and up.
    m.t.simulate_click(m.window, {795, 595}, MouseButton::right);
    const auto menu = node(m.t, m.window, "kit-menu");
    EXPECT_LE(menu.bounds.origin.x + menu.bounds.size.width, 800);
    EXPECT_LE(menu.bounds.origin.y + menu.bounds.size.height, 600);
}

TEST(ContextMenu, ChoosingAnItemOrClosingLeavesTheFocusWhereItWas) {
    TestApp t;
    // The test keeps this handle as well as the page, so it can focus the input and read its text
    // later.
    auto input = TextInput::create(t.app());
    auto chosen = std::make_shared<int>(0);
    auto window = open_page(t, [input, chosen](Window&, Context<Page>&) -> AnyElement {
                      return div()
                          .flex_col()
                          .size_full()
                          .child(AnyView(input))
                          .child(context_menu(div().id("area").flex_1(), [chosen](Window&, App&) {
                              return std::vector<kit::MenuItem>{
                                  kit::MenuItem::action("Go", [chosen](Window&, App&) { ++*chosen; })};
                          }));
                  }).window;
    // Focus is set once, before the first menu opens, and is not set again. The typing at the end
    // thus depends on it surviving both ways of closing.
    in_window(t, window, [&](Window& w, App&) { input.read(t.app()).focus_handle().focus(w); });
    const auto area = centre(node(t, window, "area"));
    t.simulate_click(window, area, MouseButton::right);
    t.simulate_click(window, centre(node(t, window, ElementId("kit-menu-item", 0))));
    EXPECT_EQ(*chosen, 1);
    t.simulate_click(window, area, MouseButton::right);
    // The menu opens at the centre of the area, so this point, 300 to the right and 200 down, is
    // meant to fall outside it and close it without a choice.
    t.simulate_click(window, {area.x + 300, area.y + 200});
    EXPECT_FALSE(has_node(t, window, "kit-menu"));
    // Two keystrokes, "o" and then "k"; the space separates them and is not typed, hence "ok". Had
    // either menu kept the focus, the text would not have reached the input.
    t.simulate_keystrokes(window, "o k");
    EXPECT_EQ(input.read(t.app()).text(), "ok");
}
