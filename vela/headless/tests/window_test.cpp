// Tests of the app's windows: opening, closing, removing, and what the platform reports
// of them.

#include "vela/app.h"
#include "vela/backend/display.h"
#include "vela/backend/keyboard.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// A root view that reports its release, as a program's views tell it that their window
// closed. The list outlives the app: the views of windows still open are released into
// it when the app shuts down.
struct View {
    // This text is what a released view leaves behind in the list, so two windows of one test need
    // different names wherever the test must tell which of them closed.
    std::string name;
};

// The release callback copies the raw pointer because it runs long after this function has
// returned, while the outer lambda can borrow the parameters by reference. The vector must outlive
// every view, so each test declares it before its TestApp: locals are destroyed in reverse order,
// and the app's shutdown still writes to it.
Entity<View> make_view(App& cx, std::string name, std::vector<std::string>* closed) {
    return cx.new_entity<View>([&](Context<View>& c) {
        c.on_release([closed](View& v, App&) { closed->push_back(v.name); });
        return View{name};
    });
}

// Tests read the origin (10, 20) and the size 760 by 680 back as literals, so a change here has to
// be made there too.
WindowOptions options_titled(std::string title) {
    WindowOptions options;
    options.titlebar = TitlebarOptions{title, false};
    options.bounds = WindowBounds{WindowBounds::State::windowed, Bounds<float>{{10, 20}, {760, 680}}};
    return options;
}

// Opens a window with a named root view and fails the calling test with the error's text if the
// opening is refused. It returns only once the app is idle, so callers start from a settled
// window; the frame-counting test relies on that when it expects exactly one frame straight away.
WindowHandle<View> open(TestApp& t, std::string name, std::vector<std::string>* closed,
                        WindowOptions options = {}) {
    auto opened =
        t->open_window(std::move(options), [&](Window&, App& cx) { return make_view(cx, name, closed); });
    EXPECT_TRUE(opened) << (opened ? "" : opened.error().to_string());
    t.run_until_idle();
    return *opened;
}

}  // namespace

TEST(Window, AnOpenWindowReportsWhatThePlatformKeepsAndIdentifiesItselfInTwoHalves) {
    std::vector<std::string> closed;
    TestApp t;
    // Set before the window opens, because a TestApp starts without displays and the window is
    // expected to report one below.
    t.set_displays({Bounds<float>{{0, 0}, {1920, 1080}}});
    auto options = options_titled("History");
    options.background = WindowBackgroundAppearance::transparent;
    auto window = open(t, "history", &closed, std::move(options));
    // The update passes on what its callback returns, here the window's id, wrapped in a result
    // that is empty when the window can't be found. That is why it is checked before it is
    // dereferenced.
    auto state = window.update(t.app(), [](Window& w, App&) {
        EXPECT_EQ(w.title(), "History");
        EXPECT_EQ(w.bounds(), (Bounds<float>{{10, 20}, {760, 680}}));
        EXPECT_EQ(w.content_size(), (Size<float>{760, 680}));
        EXPECT_EQ(w.scale_factor(), 1.0f);
        EXPECT_TRUE(w.is_active());
        EXPECT_FALSE(w.native_handle()) << "a virtual window has no Win32 handle";
        EXPECT_EQ(w.background_appearance(), WindowBackgroundAppearance::transparent);
        EXPECT_NE(w.display(), nullptr);
        return w.id();
    });
    ASSERT_TRUE(state);
    EXPECT_EQ(WindowId::from_halves(state->high(), state->low()), *state);
    // Asks the platform's window rather than the app's, so a value that the app merely remembered
    // without passing on would fail here.
    EXPECT_EQ(t.window(window)->background_appearance(), WindowBackgroundAppearance::transparent)
        << "the background of the options is applied after opening";
    EXPECT_EQ(t.window(window)->options().titlebar->title, "History");
    auto root = window.root(t.app());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->read(t.app()).name, "history");
}

TEST(Window, ARefusedOpeningBuildsNoViewAndLeavesNoWindow) {
    struct Case {
        const char* name;
        WindowKind kind;
        std::optional<Error> failure;
        std::string expected;
    };
    // Each row gets its own TestApp, so a failure injected for one can't leak into the next.
    for (const Case& c : {Case{"the platform's error", WindowKind::normal, Error("no display"), "no display"},
                          Case{"a popup kind", WindowKind::popup, std::nullopt,
                               "popups are not supported on this platform"}}) {
        SCOPED_TRACE(c.name);
        TestApp t;
        // The popup row passes an empty failure, so its error can come only from the window kind.
        t.fail_open_window(c.failure);
        bool built = false;
        WindowOptions options;
        options.kind = c.kind;
        auto opened = t->open_window(options, [&](Window&, App& cx) {
            built = true;
            return cx.new_entity(View{});
        });
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().to_string(), c.expected);
        EXPECT_FALSE(built);
        // Both lists are checked, since an opening abandoned halfway could leave a window known to
        // the app but not to the platform, or the reverse.
        EXPECT_TRUE(t->windows().empty());
        EXPECT_TRUE(t.platform().windows().empty());
    }
}

// Follows a removal through three stages: inside the update the window can no longer be looked up
// but its view is alive, when the update returns the view has been released, and after the app has
// gone idle the platform's window is gone as well.
TEST(Window, RemovingAWindowInsideAnUpdateClosesItAfterwardsAndItsViewGoesOnce) {
    std::vector<std::string> closed;
    TestApp t;
    auto window = open(t, "main", &closed);
    auto removed = window.update(t.app(), [&](Window& w, App& cx) {
        w.remove();
        EXPECT_TRUE(closed.empty()) << "the window closes after the update";
        // The reference `w` is still usable here, yet a lookup through its own handle already
        // fails.
        EXPECT_EQ(cx.update_window(w.handle(), [](Window&, App&) {}).error().to_string(), "window not found");
    });
    ASSERT_TRUE(removed);
    // Checked before running until idle: the release belongs to the end of the update and needs no
    // further pumping.
    EXPECT_EQ(closed, std::vector<std::string>{"main"});
    EXPECT_TRUE(t->windows().empty());
    t.run_until_idle();
    EXPECT_EQ(t.window(window), nullptr) << "the platform window is gone too";
    EXPECT_EQ(closed.size(), 1u) << "the platform's own close report releases nothing twice";
    auto after = window.update(t.app(), [](Window&, App&) { return 1; });
    ASSERT_FALSE(after);
    EXPECT_EQ(after.error().to_string(), "window not found");
    EXPECT_FALSE(window.root(t.app()));
}

TEST(Window, APlatformCloseReleasesTheViewOnce) {
    std::vector<std::string> closed;
    TestApp t;
    auto window = open(t, "history", &closed);
    EXPECT_TRUE(t.close_window(window));
    EXPECT_EQ(closed, std::vector<std::string>{"history"});
    EXPECT_FALSE(t.close_window(window)) << "a closed window closes no more";
    EXPECT_EQ(closed.size(), 1u);
    EXPECT_EQ(window.update(t.app(), [](Window&, App&) {}).error().to_string(), "window not found");
}

TEST(Window, ClosingTheLastWindowQuitsOnlyOutsideHeadlessMode) {
    for (bool headless : {true, false}) {
        SCOPED_TRACE(headless ? "headless" : "windowed app");
        int quits = 0;
        std::vector<std::string> closed;
        // The counter and the list are declared above the app because its callbacks refer to them
        // until it is destroyed.
        TestApp t(TestApp::Options{.headless = headless});
        t->on_quit([&](App&) { ++quits; }).detach();
        auto first = open(t, "a", &closed);
        auto second = open(t, "b", &closed);
        // One window is still open after this, so neither mode may quit yet; only closing the
        // second makes the two modes differ.
        t.close_window(first);
        EXPECT_FALSE(t.has_quit());
        t.close_window(second);
        EXPECT_EQ(t.has_quit(), !headless);
        EXPECT_EQ(quits, headless ? 0 : 1);
    }
}

TEST(Window, SwitchingWindowingModesIsRefusedWhileAWindowIsOpen) {
    std::vector<std::string> closed;
    TestApp t(TestApp::Options{.launch_mode = WindowingMode::headless()});
    // Takes the finished result out of the task and flattens it to "ok" or the error's text, so
    // that each switch below reads as one comparison.
    auto answer = [&](WindowingMode mode) {
        auto task = t->switch_windowing_mode(mode);
        EXPECT_TRUE(task.is_ready()) << "the answer is there at once";
        auto result = task.try_take().value();
        return result ? std::string("ok") : result.error().to_string();
    };
    EXPECT_EQ(t->windowing_mode(), WindowingMode::headless());
    EXPECT_EQ(answer(WindowingMode::headless()), "already headless");
    EXPECT_EQ(answer(WindowingMode::windowed()), "ok");
    // Asking for a session still counts as windowed, so this is refused although the mode passed
    // differs from the one in force.
    EXPECT_EQ(answer(WindowingMode::windowed_in_session(3)), "already windowed");
    auto window = open(t, "settings", &closed);
    EXPECT_EQ(answer(WindowingMode::headless()), "cannot switch windowing modes while windows are open");
    t.close_window(window);
    EXPECT_EQ(answer(WindowingMode::headless()), "ok");
    t.fail_windowed_switch(Error("no display"));
    EXPECT_EQ(answer(WindowingMode::windowed()), "no display") << "the platform's answer, unchanged";
    // The failed switch must leave the mode as it was.
    EXPECT_EQ(t->windowing_mode(), WindowingMode::headless());
}

TEST(Window, WindowsOpenInHeadlessModeToo) {
    std::vector<std::string> closed;
    TestApp t(TestApp::Options{.launch_mode = WindowingMode::headless()});
    auto window = open(t, "badge", &closed);
    EXPECT_TRUE(window.update(t.app(), [](Window&, App&) {}));
}

TEST(Window, StatusReportsOfThePlatformAreKept) {
    std::vector<std::string> closed;
    TestApp t;
    auto first = open(t, "first", &closed);
    auto second = open(t, "second", &closed);
    // Reads the active flag and the scale together, so each check also shows that changing one
    // left the other alone.
    auto read = [&](AnyWindowHandle h) {
        return *h.update(t.app(),
                         [](Window& w, App&) { return std::tuple(w.is_active(), w.scale_factor()); });
    };
    EXPECT_EQ(read(first), std::tuple(false, 1.0f)) << "the second window took the focus";
    EXPECT_EQ(read(second), std::tuple(true, 1.0f));
    // Activating one window takes the focus from the other: the pair goes from (false, true) to
    // (true, false).
    t.set_window_active(first, true);
    EXPECT_EQ(read(first), std::tuple(true, 1.0f));
    EXPECT_EQ(read(second), std::tuple(false, 1.0f));
    t.set_window_scale(second, 2.0f);
    EXPECT_EQ(read(second), std::tuple(false, 2.0f));

    // activate() and resize() take effect after the caller's work.
    second.update(t.app(), [](Window& w, App&) {
        w.activate();
        w.resize(Size<float>{500, 300});
        EXPECT_FALSE(w.is_active());
    });
    t.run_until_idle();
    EXPECT_EQ(read(second), std::tuple(true, 2.0f));
    // The content size is the 500 by 300 asked for even though the scale is 2, so it isn't
    // multiplied into device pixels.
    EXPECT_EQ(*second.update(t.app(), [](Window& w, App&) { return w.content_size(); }),
              (Size<float>{500, 300}));
}

TEST(Window, AppearanceChangesReachTheirObserversWhileTheyLive) {
    std::vector<std::string> closed;
    TestApp t;
    std::vector<WindowAppearance> seen;
    auto window = open(t, "settings", &closed);
    // The subscription is handed out of the update and kept in a local, because the observer is
    // heard only as long as it lives.
    auto subscription = *window.update(t.app(), [&](Window& w, App&) {
        return w.observe_appearance([&](Window& changed, App&) { seen.push_back(changed.appearance()); });
    });
    t.set_window_appearance(window, WindowAppearance::dark);
    // A system-wide change reaches the window too, even after it was given an appearance of its
    // own, and it is also what the app itself reports.
    t.set_system_appearance(WindowAppearance::light);
    EXPECT_EQ(seen, (std::vector<WindowAppearance>{WindowAppearance::dark, WindowAppearance::light}));
    EXPECT_EQ(t->window_appearance(), WindowAppearance::light);
    subscription.reset();
    t.set_window_appearance(window, WindowAppearance::dark);
    EXPECT_EQ(seen.size(), 2u);
}

// The count runs through the whole test: 1 after opening, 2 after the notify, 3 after the refresh,
// 4 after the forced frame and 5 after the hand-made scene, which is the "frames":5 expected in
// the dump. An added step that draws shifts every later number.
TEST(Window, WindowsDrawWhenTheyNeedAFrameAndTheDumpShowsTheLastScene) {
    std::vector<std::string> closed;
    TestApp t;
    auto window = open(t, "main", &closed, options_titled("Main"));
    auto* platform_window = t.window(window);
    ASSERT_NE(platform_window, nullptr);
    EXPECT_EQ(platform_window->frames_drawn(), 1u) << "a new window is drawn once";
    t.run_until_idle();
    EXPECT_EQ(platform_window->frames_drawn(), 1u) << "nothing changed, nothing drawn";
    auto root = *window.root(t.app());
    root.update(t.app(), [](View&, Context<View>& cx) { cx.notify(); });
    t.run_until_idle();
    EXPECT_EQ(platform_window->frames_drawn(), 2u) << "a notified root view asks for a frame";
    t->refresh_windows();
    t.run_until_idle();
    EXPECT_EQ(platform_window->frames_drawn(), 3u);
    // Draws within the call, with no run until idle in between.
    platform_window->request_frame(RequestFrameOptions{true});
    EXPECT_EQ(platform_window->frames_drawn(), 4u) << "a forced frame is always drawn";

    // A scene the window drew, as the dump shows it.
    Scene scene;
    Quad quad;
    quad.bounds = Bounds<float>{{5, 6}, {7, 8}};
    quad.background.solid = Hsla{0, 1, 0.5f, 1};
    scene.quads.push_back(quad);
    // The batch covers the quads from index 0 up to but not including 1, which the dump prints as
    // "quads [0, 1)".
    scene.batches.push_back(PrimitiveBatch{PrimitiveKind::quads, 0, 1, {}});
    platform_window->draw(std::move(scene));
    auto json = t.scenes_json();
    EXPECT_NE(
        json.find(
            R"("title":"Main","frames":5,"scene":{"shadows":[],"quads":[{"order":0,"border_style":"solid","bounds":[5,6,7,8])"),
        std::string::npos)
        << json;
    EXPECT_NE(json.find(R"("solid":[0,1,0.5,1])"), std::string::npos) << json;
    // The literal needs the delimiter x because its text contains a parenthesis followed by a
    // quote, which would end a plain raw string early.
    EXPECT_NE(json.find(R"x("batches":["quads [0, 1)"])x"), std::string::npos) << json;
    // An id that no window has gives JSON null rather than an error.
    EXPECT_EQ(t.scene_json(AnyWindowHandle{WindowId{999}}), "null");
}

TEST(Window, ThePlatformsServicesAreReachedThroughTheApp) {
    TestApp t;
    EXPECT_EQ(t->primary_display(), nullptr) << "no displays unless the test sets them";
    EXPECT_TRUE(t->displays().empty());
    // The second display begins at x = 1920, where the first ends. Their widths differ, so the
    // width check below shows that the first one listed is the primary.
    t.set_displays({Bounds<float>{{0, 0}, {1920, 1080}}, Bounds<float>{{1920, 0}, {1280, 1024}}});
    ASSERT_NE(t->primary_display(), nullptr);
    EXPECT_EQ(t->primary_display()->bounds().size.width, 1920);
    EXPECT_EQ(t->displays().size(), 2u);
    t->open_url("https://example.invalid/");
    t->open_url("");
    EXPECT_EQ(t.platform().opened_urls(), std::vector<std::string>{"https://example.invalid/"});
    t->set_cursor_style(CursorStyle::ibeam);
    EXPECT_EQ(t.platform().cursor_styles(), std::vector<CursorStyle>{CursorStyle::ibeam});
    EXPECT_TRUE(t->all_font_names().empty());
    EXPECT_EQ(t->keyboard_layout().id(), "us");
    Keystroke ctrl_v{Modifiers{.control = true}, "v", std::nullopt};
    // Whole keystrokes are compared, so the modifiers and the key must both come through the
    // mapper unchanged.
    EXPECT_EQ(t->keyboard_mapper()->map_keystroke(ctrl_v, true).keystroke, ctrl_v);
}
