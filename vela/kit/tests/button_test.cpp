// Tests of buttons, tooltips and switches.

#include "vela/kit/button.h"
#include "kit_support.h"
#include "vela/kit/top_layer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;
using namespace std::chrono_literals;

namespace {

// Empty when no tooltip is shown. A window that is gone also gives an empty result, but in_window
// then fails the test.
std::optional<std::string> tooltip_of(TestApp& t, AnyWindowHandle window) {
    std::optional<std::string> out;
    in_window(t, window, [&](Window& w, App& cx) { out = shown_tooltip(w, cx); });
    return out;
}

}  // namespace

TEST(Button, ADisabledButtonIgnoresClicksAndAnEnabledOneRunsOncePerClick) {
    TestApp t;
    // Shared with the handlers, which live in the page's view, so the test reads the very list
    // they write to.
    auto clicks = std::make_shared<std::vector<std::string>>();
    auto page = open_page(t, [clicks](Window&, Context<Page>& cx) -> AnyElement {
        auto note = [clicks](std::string what) {
            return [clicks, what](const ClickEvent&, Window&, App&) { clicks->push_back(what); };
        };
        return div()
            .flex_row()
            .gap(px(8))
            .child(button("on").label("On").on_click(note("on")).build(cx))
            .child(button("off").label("Off").disabled().on_click(note("off")).build(cx));
    });
    // These are copies from the last frame. They serve for all the clicks below because nothing in
    // the page moves between them.
    const auto on = node(t, page.window, "on");
    const auto off = node(t, page.window, "off");
    EXPECT_FALSE(on.disabled);
    EXPECT_TRUE(off.disabled);
    EXPECT_EQ(t.element_tree(page.window)->texts_under(off), std::vector<std::string>{"Off"});
    // The disabled button is clicked first, while the list is empty, so any entry at this point
    // could have come only from it.
    t.simulate_click(page.window, centre(off));
    EXPECT_TRUE(clicks->empty());
    t.simulate_click(page.window, centre(on));
    EXPECT_EQ(*clicks, std::vector<std::string>{"on"});
    t.simulate_click(page.window, centre(on));
    EXPECT_EQ(clicks->size(), 2u);
}

TEST(Button, ASmallButtonIsOneAndAHalfRemHigh) {
    TestApp t;
    // items_start keeps the row from stretching its items: without it the small button could be
    // drawn as high as the medium one beside it.
    auto page = open_page(t, [](Window&, Context<Page>& cx) -> AnyElement {
        return div()
            .flex_row()
            .items_start()
            .child(button("small").label("S").small().build(cx))
            .child(button("medium").label("M").build(cx));
    });
    // A rem is 16 px here, so the small button must be 24 px high and the medium one 32 px.
    EXPECT_EQ(node(t, page.window, "small").bounds.size.height, 1.5f * 16);
    EXPECT_EQ(node(t, page.window, "medium").bounds.size.height, 2.0f * 16);
}

TEST(Button, EachStyleHasItsOwnColours) {
    const Theme theme = Theme::light();
    struct Case {
        ButtonStyle style;
        Hsla background;
        Hsla text;
    };
    const std::vector<Case> cases = {
        {ButtonStyle::standard, theme.card, theme.foreground},
        {ButtonStyle::ghost, transparent(), theme.foreground},
        {ButtonStyle::primary, theme.primary.background, theme.primary.foreground},
        {ButtonStyle::danger_outline, theme.card, theme.danger},
        {ButtonStyle::danger, theme.danger, theme.danger_foreground},
    };
    TestApp t;
    // The system's appearance is set to match the light theme whose colours the cases expect,
    // before the window opens.
    t.set_system_appearance(WindowAppearance::light);
    // Taking `cases` and `theme` by reference works because both are declared before the app, and
    // so outlive the view that reads them on each render.
    auto page = open_page(t, [&](Window&, Context<Page>&) -> AnyElement {
        Div row = div().flex_row();
        // The index becomes part of the id, so the loop below can find the button of each case
        // again.
        for (std::size_t i = 0; i < cases.size(); ++i)
            row.child(button(ElementId("b", i)).label("x").style(cases[i].style).build(theme));
        return row;
    });
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const auto n = node(t, page.window, ElementId("b", i));
        // A button without a background and one with a transparent background count as the same,
        // which is what the ghost style needs.
        EXPECT_EQ(n.background.value_or(transparent()), cases[i].background) << i;
        EXPECT_EQ(n.text_color, cases[i].text) << i;
    }
}

TEST(Tooltip, AppearsAfterTheHoverDelayAndGoesOnLeaveOrPress) {
    TestApp t;
    auto page = open_page(t, [](Window&, Context<Page>& cx) -> AnyElement {
        return div()
            .flex_row()
            .child(button("new-tab").label("+").small().ghost().tooltip("New tab").build(cx))
            .child(div().id("elsewhere").size(px(100)));
    });
    // Both positions are taken before the pointer moves, in a frame without a tooltip.
    const auto b = node(t, page.window, "new-tab");
    const auto away = centre(node(t, page.window, "elsewhere"));

    t.simulate_mouse_move(page.window, centre(b));
    // Stops one millisecond short of the delay, and the next step adds that millisecond: the
    // tooltip must appear exactly when the delay is over. The time is the test app's, so nothing
    // really waits.
    t.advance(tooltip_delay - 1ms);
    EXPECT_EQ(tooltip_of(t, page.window), std::nullopt);
    EXPECT_FALSE(has_node(t, page.window, "kit-tooltip"));
    t.advance(1ms);
    EXPECT_EQ(tooltip_of(t, page.window), "New tab");
    const auto tip = node(t, page.window, "kit-tooltip");
    EXPECT_EQ(t.element_tree(page.window)->texts_under(tip), std::vector<std::string>{"New tab"});

    t.simulate_mouse_move(page.window, away);
    // No time is advanced after the pointer leaves, so the tooltip has to go at once.
    EXPECT_EQ(tooltip_of(t, page.window), std::nullopt);
    EXPECT_FALSE(has_node(t, page.window, "kit-tooltip"));

    // Leaving before the delay is over: nothing shows later.
    t.simulate_mouse_move(page.window, centre(b));
    // Leaves halfway through the delay, then lets two more delays pass: a timer still running from
    // the first hover would show the tooltip within that time.
    t.advance(tooltip_delay / 2);
    t.simulate_mouse_move(page.window, away);
    t.advance(tooltip_delay * 2);
    EXPECT_EQ(tooltip_of(t, page.window), std::nullopt);

    // A press hides it.
    t.simulate_mouse_move(page.window, centre(b));
    t.advance(tooltip_delay);
    EXPECT_EQ(tooltip_of(t, page.window), "New tab");
    // The pointer stays over the button and is not released, so the press alone must hide the
    // tooltip.
    t.simulate_mouse_down(page.window, centre(b));
    EXPECT_EQ(tooltip_of(t, page.window), std::nullopt);
    EXPECT_FALSE(has_node(t, page.window, "kit-tooltip"));
}

// The switch is built anew from `on` at each render and hands the handler the state it would
// change to. It shows that state only because the handler stores it and has the page drawn again.
TEST(Switch, AClickHandsTheNewStateAndTheSwitchShowsWhatTheViewKeeps) {
    TestApp t;
    auto states = std::make_shared<std::vector<bool>>();
    auto on = std::make_shared<bool>(false);
    auto page = open_page(t, [states, on](Window&, Context<Page>& cx) -> AnyElement {
        // A weak handle, so that the handler, which the page's own elements hold, does not keep
        // the page alive.
        auto weak = cx.weak_entity();
        return div().child(switch_("sound")
                               .checked(*on)
                               .on_change([states, on, weak](bool next, Window&, App& app) {
                                   // The new state is stored before notify(), so the render that
                                   // follows already reads it.
                                   states->push_back(next);
                                   *on = next;
                                   (void)weak.update(app, [](Page&, Context<Page>& c) { c.notify(); });
                               })
                               .build(cx));
    });
    const auto track = node(t, page.window, "sound");
    // The thumb's place while off is measured rather than written down, so the test needs no pixel
    // values: on must lie to its right, and off again exactly here.
    const float thumb_off = node(t, page.window, "sound-thumb").bounds.origin.x;
    t.simulate_click(page.window, centre(track));
    EXPECT_EQ(*states, std::vector<bool>{true});
    EXPECT_GT(node(t, page.window, "sound-thumb").bounds.origin.x, thumb_off);
    EXPECT_EQ(node(t, page.window, "sound").background, Theme::global(t.app()).primary.background);
    // The centre found before the first click still serves, as the thumb moves but the track does
    // not.
    t.simulate_click(page.window, centre(track));
    EXPECT_EQ(*states, (std::vector<bool>{true, false}));
    EXPECT_EQ(node(t, page.window, "sound-thumb").bounds.origin.x, thumb_off);
}

TEST(Switch, ADisabledSwitchIgnoresClicks) {
    TestApp t;
    int changes = 0;
    auto page = open_page(t, [&changes](Window&, Context<Page>& cx) -> AnyElement {
        return div().child(
            switch_("s").disabled().on_change([&changes](bool, Window&, App&) { ++changes; }).build(cx));
    });
    // Checks that the element is marked as disabled, apart from the click below, which must not
    // reach the handler.
    EXPECT_TRUE(node(t, page.window, "s").disabled);
    t.simulate_click(page.window, centre(node(t, page.window, "s")));
    EXPECT_EQ(changes, 0);
}
