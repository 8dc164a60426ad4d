// Tests of the themes and of the app's choice between them.

#include "vela/kit/theme.h"
#include "kit_support.h"
#include "vela/error.h"

#include <gtest/gtest.h>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

// Reads the theme at each render instead of keeping one, so a redraw after a switch shows the new
// colours. The tests find the element by its id, "card".
AnyElement card_body(Window&, Context<Page>& cx) {
    const Theme theme = Theme::global(cx);
    return div()
        .id("card")
        .size(px(100))
        .background(theme.card)
        .border(px(1))
        .border_color(theme.border)
        .child("x");
}

// This and the two readers below copy the answer out of an update, where the App& is at hand.
// update() also runs the app until idle, so work left pending is done by the time they return.
bool dark(TestApp& t) {
    bool out = false;
    t.update([&](App& cx) { out = is_dark(cx); });
    return out;
}
ThemeChoice choice(TestApp& t) {
    ThemeChoice out = ThemeChoice::light;
    t.update([&](App& cx) { out = theme_choice(cx); });
    return out;
}
bool initialized(TestApp& t) {
    bool out = false;
    t.update([&](App& cx) { out = is_initialized(cx); });
    return out;
}

}  // namespace

TEST(Theme, SwitchingToDarkRedrawsEveryOpenWindowInDarkColours) {
    TestApp t;
    // Fixed before the first page opens: the theme is set up then and follows the system.
    t.set_system_appearance(WindowAppearance::light);
    auto a = open_page(t, card_body);
    auto b = open_page(t, card_body);
    EXPECT_FALSE(dark(t));
    // "kit-root" is not part of card_body but of the root around it, so checking both shows that
    // the root and the page inside it take their colours from the same theme.
    EXPECT_EQ(node(t, a.window, "kit-root").background, Theme::light().background);
    EXPECT_EQ(node(t, b.window, "card").background, Theme::light().card);
    const auto frames_before = t.window(a.window)->frames_drawn();

    // No frame is asked for here. update() returns once the app is idle, so the redraw has to come
    // from set_theme itself and reach both windows.
    t.update([](App& cx) { set_theme(cx, ThemeChoice::dark); });
    EXPECT_GT(t.window(a.window)->frames_drawn(), frames_before);
    for (auto window : {a.window, b.window}) {
        EXPECT_EQ(node(t, window, "kit-root").background, Theme::dark().background);
        EXPECT_EQ(node(t, window, "kit-root").text_color, Theme::dark().foreground);
        EXPECT_EQ(node(t, window, "card").background, Theme::dark().card);
        EXPECT_EQ(node(t, window, "card").border_color, Theme::dark().border);
    }
    EXPECT_TRUE(dark(t));
    EXPECT_EQ(choice(t), ThemeChoice::dark);
}

TEST(Theme, SystemFollowsThePlatformsAppearanceAtTheMomentItIsChosen) {
    TestApp t;
    t.set_system_appearance(WindowAppearance::dark);
    // A choice of light holds although the platform is dark; choosing system then reads the
    // platform and turns dark. After the platform changes to light, choosing system once more
    // reads it again.
    t.update([](App& cx) { set_theme(cx, ThemeChoice::light); });
    EXPECT_FALSE(dark(t));
    t.update([](App& cx) { set_theme(cx, ThemeChoice::system); });
    EXPECT_TRUE(dark(t));
    t.set_system_appearance(WindowAppearance::light);
    t.update([](App& cx) { set_theme(cx, ThemeChoice::system); });
    EXPECT_FALSE(dark(t));
}

TEST(Theme, SynchronisingWithADarkWindowMakesTheKitDark) {
    TestApp t;
    t.set_system_appearance(WindowAppearance::light);
    auto page = open_page(t, card_body);
    t.update([](App& cx) { set_theme(cx, ThemeChoice::light); });
    // Changes this one window, while the platform stays light and the choice is light. The kit
    // must stay light until sync_system_appearance() is called, so the dark that follows can come
    // from nowhere but the window.
    t.set_window_appearance(page.window, WindowAppearance::dark);
    EXPECT_FALSE(dark(t));
    in_window(t, page.window, [](Window& w, App& cx) { sync_system_appearance(w, cx); });
    EXPECT_TRUE(dark(t));
    EXPECT_EQ(node(t, page.window, "card").background, Theme::dark().card);
}

TEST(Theme, RolesAreKeptAsHslaSoLightnessCanBeRead) {
    const Theme light = Theme::light();
    // Hides the dark() helper above inside this test.
    const Theme dark = Theme::dark();
    EXPECT_GT(light.background.l, 0.5f);
    EXPECT_LT(dark.background.l, 0.5f);
    EXPECT_GT(dark.foreground.l, 0.5f);
    EXPECT_FALSE(light.is_dark());
    EXPECT_TRUE(dark.is_dark());
    EXPECT_EQ(light.mono_font_family, "monospace");
    EXPECT_EQ(light.font_size, 16.0f);
}

TEST(Theme, TheThemeIsSetUpOnFirstUseFollowingTheSystem) {
    TestApp t;
    t.set_system_appearance(WindowAppearance::dark);
    // Asking must not itself set the theme up: the app is running by now, yet it is opening the
    // first page that does so.
    EXPECT_FALSE(initialized(t));
    auto page = open_page(t, card_body);
    EXPECT_TRUE(initialized(t));
    EXPECT_TRUE(dark(t));
    EXPECT_EQ(choice(t), ThemeChoice::system);
}

TEST(RootView, OpeningAnswersTheWindowAndTheViewInsideTheRoot) {
    TestApp t;
    auto page = open_page(t, card_body, {640, 480});
    t.update([&](App& cx) {
        auto root = page.window.root(cx);
        // Leaves the lambda alone when it fails; it keeps the next line from reading a root that
        // is not there.
        ASSERT_TRUE(root);
        EXPECT_EQ(root->read(cx).content().id(), page.view.id());
    });
    // Checked ahead of the node lookups, because recording an element tree can force one more
    // frame, and with it another render.
    EXPECT_EQ(page.view.read(t.app()).renders, 1);
    const auto r = node(t, page.window, "kit-root");
    // The root fills the window, while the card inside keeps its fixed 100.
    EXPECT_EQ(r.bounds.size.width, 640);
    EXPECT_EQ(r.bounds.size.height, 480);
    EXPECT_EQ(node(t, page.window, "card").bounds.size.width, 100);
}

TEST(RootView, AWindowThatCannotOpenBuildsNoViewAndAnswersTheError) {
    TestApp t;
    // Makes the platform refuse the window. The builder below sets a flag, so the test can tell
    // that it never ran and that no view was made for a window that does not exist.
    t.fail_open_window(Error("no display"));
    bool built = false;
    auto opened = open_view_window(t.app(), sized({100, 100}), [&](Window&, App& cx) {
        built = true;
        return cx.new_entity<Page>([](Context<Page>&) { return Page{card_body}; });
    });
    // Has to stop the test when the window did open, since there would be no error to read.
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().to_string(), "no display");
    EXPECT_FALSE(built);
    EXPECT_TRUE(t->windows().empty());
}
