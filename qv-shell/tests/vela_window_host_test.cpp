// The window side on the framework's headless test app: its timers on the virtual clock,
// the windowed switch, windows whose views post their close report once, a window the
// framework cannot open, the table of views without gaps, and the options of the plain
// windows and the overlay.

#include "debug/window_probes.h"
#include "desktop/fake_window_ops.h"
#include "tabs/hub.h"
#include "vela/kit/theme.h"
#include "vela_host_fixture.h"

#include <gtest/gtest.h>

#include <thread>

namespace vela_window_host_test {
namespace {

using namespace std::chrono_literals;
using namespace vela_host_fixture;
using qv::shell::WindowKind;
namespace cmd = qv::shell::cmd;

TEST(VelaWindowHost, AWindowTheFrameworkCannotOpenIsReportedAndTheDisplayReleased) {
    Harness h(fake_views());
    h.t.fail_open_window(vela::Error("no room for a window"));
    h.handle(cmd::OpenHistory{});
    EXPECT_TRUE(h.t->windows().empty());
    EXPECT_EQ(h.logged("qv_shell"), std::vector<std::string>{"cannot open History: no room for a window"});
    EXPECT_EQ(h.notices, std::vector<std::string>{"History could not be opened: no room for a window"});
    // The display was connected for it and is released again after 5 s.
    EXPECT_TRUE(h.side->display_connected());
    h.advance(4999ms);
    EXPECT_FALSE(h.t->windowing_mode().is_headless());
    h.advance(1ms);
    EXPECT_TRUE(h.t->windowing_mode().is_headless());
    EXPECT_FALSE(h.side->display_connected());
    auto marks = h.logged("mark");
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_TRUE(marks[0].starts_with("display released: rss ")) << marks[0];
}

#ifndef _WIN32
// The table is whole or the host is not made: each gap stops the program at once, named.
TEST(VelaWindowHostDeathTest, AGapInTheTableOfViewsStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        void (*leave_out)(qv::shell::WindowViews&);
        const char* named;
    } cases[] = {
        {[](qv::shell::WindowViews& v) { v.factory(WindowKind::history) = nullptr; },
         "the history window's factory"},
        {[](qv::shell::WindowViews& v) { v.factory(WindowKind::orb) = nullptr; }, "the orb window's factory"},
        {[](qv::shell::WindowViews& v) { v.bind_overlay_keys = nullptr; }, "the overlay key bindings"},
        {[](qv::shell::WindowViews& v) { v.agent_questions = nullptr; }, "the agent questions"},
    };
    for (const Case& c : cases) {
        auto make = [&] {
            vela::TestApp t;
            qv::shell::WindowViews views = fake_views();
            c.leave_out(views);
            auto [tx, rx] = qv::shell::app_command_channel();
            qv::shell::VelaWindowHost host(t.app(), tx, std::move(views));
        };
        EXPECT_DEATH(make(), c.named);
    }
}
#endif

TEST(VelaWindowHost, AFailingWindowedSwitchIsReported) {
    Harness h(fake_views());
    h.shell->settings.overlay.backend = qv::config::WindowBackend::auto_;
    h.t.fail_windowed_switch(vela::Error("no display"));
    h.handle(cmd::OpenHistory{});
    auto lines = h.logged("qv_shell");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].starts_with("cannot open History: There is no display to open a window on (Auto: "))
        << lines[0];
    EXPECT_FALSE(h.side->display_connected());
}

TEST(VelaWindowHost, AViewsCloseNoticePostsOnceWhoeverClosedTheWindow) {
    auto calls = std::make_shared<std::vector<std::string>>();
    Harness h(fake_views(calls));
    h.shell->settings.overlay.release_after_secs = 0;
    // Closed by the platform: the slot clears and the display goes.
    h.handle(cmd::OpenHistory{});
    ASSERT_EQ(h.t->windows().size(), 1u);
    auto window = h.t->windows()[0];
    EXPECT_EQ(*calls, (std::vector<std::string>{"terminal keys", "overlay keys"}));
    EXPECT_TRUE(h.t.close_window(window));
    h.t.run_until_idle();
    std::vector<qv::shell::AppCommand> reports;
    while (auto command = h.posted.try_recv())
        reports.push_back(std::move(*command));
    ASSERT_EQ(reports.size(), 1u);
    h.shell->handle_command(std::move(reports[0]));
    h.settle();
    EXPECT_FALSE(h.side->slot(WindowKind::history).has_value());
    EXPECT_FALSE(h.side->display_connected());

    // Closed by the shell (the overlay hidden): one report, for a slot already empty.
    h.side->summon_overlay(std::nullopt);
    h.t.run_until_idle();
    while (auto command = h.posted.try_recv())
        h.shell->handle_command(std::move(*command));
    h.t.run_until_idle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    h.side->hide_overlay();
    h.t.run_until_idle();
    int closed = 0;
    while (auto command = h.posted.try_recv())
        if (std::holds_alternative<cmd::WindowClosed>(*command)) ++closed;
    EXPECT_EQ(closed, 1);
    EXPECT_TRUE(h.t->windows().empty());
}

// A window the shell does not hold (on Windows, one it removed that is still closing through
// the message loop) keeps the framework from switching to headless: the release asks again
// every 20 ms; once the window has gone it goes through, and after a second it gives up with
// a warning, the display staying connected until a later release. A window asked for
// meanwhile waits for the release to end.
TEST(VelaWindowHost, TheReleaseAsksAgainWhileAWindowIsStillOpen) {
    struct Blank {};
    for (bool closes : {true, false}) {
        SCOPED_TRACE(closes);
        Harness h(fake_views());
        h.shell->settings.overlay.release_after_secs = 0;
        h.shell->settings.memory.trim_after_close = false;
        h.handle(cmd::OpenHistory{});
        ASSERT_EQ(h.t->windows().size(), 1u);
        auto history = h.t->windows()[0];
        auto other = h.t->open_window(vela::WindowOptions{}, [](vela::Window&, vela::App& cx) {
            return cx.new_entity<Blank>([](vela::Context<Blank>&) { return Blank{}; });
        });
        ASSERT_TRUE(other);
        EXPECT_TRUE(h.t.close_window(history));
        h.settle();
        EXPECT_TRUE(h.side->display_switching());
        EXPECT_TRUE(h.side->display_connected());
        EXPECT_TRUE(h.logged("qv_shell").empty());

        h.handle(cmd::OpenHistory{});  // waits while the release runs
        EXPECT_TRUE(h.t->windows().size() == 1u);
        if (closes) {
            h.advance(500ms);
            EXPECT_TRUE(h.t.close_window(*other));
            h.advance(19ms);
            EXPECT_TRUE(h.side->display_switching());
            h.advance(1ms);
            auto marks = h.logged("mark");
            ASSERT_EQ(marks.size(), 1u);
            EXPECT_TRUE(marks[0].starts_with("display released: rss ")) << marks[0];
            // The waiting history connects the display anew.
            h.advance(20ms);
            EXPECT_FALSE(h.t->windowing_mode().is_headless());
            ASSERT_EQ(h.t->windows().size(), 1u);
            EXPECT_NE(h.t->windows()[0], history);
            EXPECT_TRUE(h.logged("qv_shell").empty());
        } else {
            h.advance(999ms);
            EXPECT_TRUE(h.side->display_switching());
            EXPECT_TRUE(h.logged("qv_shell").empty());
            h.advance(1ms);
            EXPECT_EQ(
                h.logged("qv_shell"),
                std::vector<std::string>{
                    "could not release the display: cannot switch windowing modes while windows are open"});
            EXPECT_TRUE(h.side->display_connected());
            EXPECT_FALSE(h.t->windowing_mode().is_headless());
            // The waiting history opens at once on the display still connected.
            h.advance(20ms);
            EXPECT_EQ(h.t->windows().size(), 2u);
            EXPECT_TRUE(h.logged("mark").empty());
        }
        EXPECT_FALSE(h.side->display_switching());
        EXPECT_TRUE(h.side->display_connected());
    }
}

// A plain window follows the system's appearance only while the theme is "system"; the
// overlay follows it (with its terminals' colours) when the theme did as it was built.
TEST(VelaWindowHost, WindowsFollowTheSystemsAppearanceWhileTheThemeDoes) {
    using vela::WindowAppearance;
    Harness h(fake_views());
    h.handle(cmd::OpenHistory{});  // the settings' theme: system
    ASSERT_EQ(h.t->windows().size(), 1u);
    auto history = h.t->windows()[0];
    EXPECT_FALSE(vela::kit::is_dark(h.t.app()));
    h.t.set_window_appearance(history, WindowAppearance::dark);
    h.settle();
    EXPECT_TRUE(vela::kit::is_dark(h.t.app()));

    h.side->apply_theme(qv::config::Theme::light);
    EXPECT_FALSE(vela::kit::is_dark(h.t.app()));
    h.t.set_window_appearance(history, WindowAppearance::light);
    h.t.set_window_appearance(history, WindowAppearance::dark);
    h.settle();
    EXPECT_FALSE(vela::kit::is_dark(h.t.app()));  // the chosen theme holds

    // The overlay built while the theme was light does not follow.
    h.shell->settings.appearance.theme = qv::config::Theme::light;
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    auto overlay = vela::AnyWindowHandle{vela::WindowId{h.side->overlay_slot()->window.handle}};
    h.t.set_window_appearance(overlay, WindowAppearance::dark);
    h.settle();
    EXPECT_FALSE(vela::kit::is_dark(h.t.app()));
    auto hub_dark = [&] { return h.side->ensure_hub().hub()->read(h.t.app()).dark(); };
    EXPECT_FALSE(hub_dark());
    h.side->hide_overlay();
    h.settle();

    // Built while it was system: the kit and the terminals follow.
    h.shell->settings.appearance.theme = qv::config::Theme::system;
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    overlay = vela::AnyWindowHandle{vela::WindowId{h.side->overlay_slot()->window.handle}};
    h.t.set_window_appearance(overlay, WindowAppearance::light);
    h.t.set_window_appearance(overlay, WindowAppearance::dark);
    h.settle();
    EXPECT_TRUE(vela::kit::is_dark(h.t.app()));
    EXPECT_TRUE(hub_dark());
}

// A system change while no window is open reaches no window: the next window takes the
// system's appearance as it is built, and the overlay's terminals take it with it.
TEST(VelaWindowHost, AWindowBuiltAfterASystemChangeThatNoWindowSawTakesIt) {
    using vela::WindowAppearance;
    Harness h(fake_views());
    // Whether the history window was dark as it opened; it is closed again.
    auto open_and_close_history = [&](const char* when) {
        h.handle(cmd::OpenHistory{});
        h.settle();
        EXPECT_EQ(h.t->windows().size(), 1u) << when;
        const bool dark = vela::kit::is_dark(h.t.app());
        for (auto window : h.t->windows())
            EXPECT_TRUE(h.t.close_window(window)) << when;
        h.settle();
        return dark;
    };
    EXPECT_FALSE(open_and_close_history("light at first"));  // the theme: system
    h.t.set_system_appearance(WindowAppearance::dark);
    EXPECT_TRUE(open_and_close_history("after the system turned dark"));

    h.t.set_system_appearance(WindowAppearance::light);
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    EXPECT_FALSE(vela::kit::is_dark(h.t.app())) << "the overlay opened after the system turned light";
    EXPECT_FALSE(h.side->ensure_hub().hub()->read(h.t.app()).dark());
}

// A window handle keeps all its bits from the framework's window to the desktop's
// operations: Windows reports the foreground window by its whole handle, and the overlay's
// settle thread compares that with the handle it was given.
TEST(VelaWindowHost, ANativeHandleWithHighBitsReachesTheDesktopWhole) {
    constexpr std::uint64_t native = 0xFFFFFFFF80001234u;
    auto ops = std::make_shared<qv::shell::FakeWindowOps>();
    ops->set_window(native, qv::shell::PhysicalRect{0, 0, 1600, 540}, 96);
    ops->set_foreground(0x99, 5);  // another program's window is in front
    Harness h(fake_views(), ops);
    h.t.platform().set_window_handle(vela::Win32WindowHandle{reinterpret_cast<void*>(native), nullptr});
    h.side->summon_overlay(std::nullopt);
    h.settle();
    ASSERT_TRUE(h.side->overlay_slot().has_value());
    EXPECT_EQ(h.side->overlay_slot()->native, std::optional(native));
    auto overlay = vela::AnyWindowHandle{vela::WindowId{h.side->overlay_slot()->window.handle}};
    auto geometry = qv::shell::describe_window_geometry(overlay, h.t.app());
    ASSERT_TRUE(geometry);
    EXPECT_EQ(geometry->native, std::optional(native));

    // The settle thread ends with one of its two lines.
    std::vector<std::string> lines;
    for (int i = 0; i < 250 && lines.empty(); ++i) {
        for (const std::string& line : h.logged("qv_shell"))
            if (line.starts_with("overlay in front") || line.starts_with("Windows did not"))
                lines.push_back(line);
        if (lines.empty()) std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(lines, std::vector<std::string>{"overlay in front after 1 attempt(s)"});
    EXPECT_EQ(ops->foreground(), native);
}

TEST(VelaWindowHost, AWindowIsSizedOnTheDisplayItIsOn) {
    vela::TestApp t;
    t.set_displays({vela::Bounds<float>{{0, 0}, {1920, 1080}}});
    auto [tx, rx] = qv::shell::app_command_channel();
    qv::shell::VelaWindowHost host(t.app(), tx, fake_views());
    qv::shell::WindowRequest request;
    request.kind = WindowKind::overlay;
    request.width = 480;
    request.height = 300;
    auto opened = host.open_window(request);
    ASSERT_TRUE(opened) << opened.error().message;
    t.run_until_idle();
    ASSERT_TRUE(host.fit_to_own_display(opened->handle, 70, 40));
    t.run_until_idle();  // the platform resizes on its main thread
    auto handle = vela::AnyWindowHandle{vela::WindowId{opened->handle}};
    auto size = handle.update(t.app(), [](vela::Window& w, vela::App&) { return w.bounds().size; });
    ASSERT_TRUE(size);
    EXPECT_EQ(*size, (vela::Size<float>{1344, 432}));
    ASSERT_TRUE(host.remove_window(opened->handle));
    t.run_until_idle();
    EXPECT_EQ(host.fit_to_own_display(opened->handle, 70, 40).error().message, "window not found");
}

#ifndef _WIN32
TEST(VelaWindowHost, TheWindowedSwitchNamesNoSessionOnLinux) {
    EXPECT_EQ(qv::shell::program_windowed_mode(), vela::WindowingMode::windowed());
}
#endif

TEST(VelaWindowHost, OptionsOnTheFallbackDisplay) {
    struct Case {
        WindowKind kind;
        std::string title;
        double width, height;
        float x, y;
    };
    const std::vector<Case> cases = {
        {WindowKind::history, "Tolvane history", 760, 680, 420, 73.33f},
        {WindowKind::settings, "Tolvane settings", 780, 620, 410, 93.33f},
        {WindowKind::connectors, "Tolvane connectors", 640, 760, 480, 46.67f},
        {WindowKind::overlay, "", 1600, 540, 0, 120},
        {WindowKind::overlay, "", 480, 300, 560, 200},
    };
    for (const auto& c : cases) {
        qv::shell::WindowRequest request;
        request.kind = c.kind;
        request.title = c.title;
        request.width = c.width;
        request.height = c.height;
        auto options = qv::shell::window_options(request);
        ASSERT_TRUE(options.bounds);
        EXPECT_NEAR(options.bounds->bounds.origin.x, c.x, 0.01f) << c.title;
        EXPECT_NEAR(options.bounds->bounds.origin.y, c.y, 0.01f) << c.title;
        EXPECT_EQ(options.bounds->bounds.size.width, static_cast<float>(c.width));
        EXPECT_EQ(options.app_id, "app.norvique.Tolvane");
        EXPECT_EQ(options.idle_frame_interval, std::chrono::nanoseconds(33'333'000));
        EXPECT_EQ(options.decorations, vela::WindowDecorations::client);
        EXPECT_EQ(options.titlebar.has_value(), !c.title.empty());
        EXPECT_EQ(options.min_size, c.kind == WindowKind::overlay ? (vela::Size<float>{480, 300})
                                                                  : (vela::Size<float>{420, 300}));
    }
}

TEST(VelaWindowHost, TheOrbsPlace) {
    using qv::shell::DisplayBounds;
    struct Case {
        std::vector<DisplayBounds> displays;
        std::optional<std::int32_t> x, y;
        std::int32_t margin;
        float ox, oy;
    };
    const std::vector<DisplayBounds> two = {{0, 0, 1920, 1080}, {1920, 0, 1920, 1080}};
    const std::vector<DisplayBounds> three = {
        {0, 0, 1920, 1080}, {1920, 0, 1920, 1080}, {-1920, 0, 1920, 1080}};
    const std::vector<DisplayBounds> stacked = {{0, 0, 1920, 1080}, {0, 1080, 1920, 1080}};
    const std::vector<Case> cases = {
        {{}, std::nullopt, std::nullopt, 24, 1504, 804},  // the fallback display, default corner
        {{}, 100, std::nullopt, 24, 1504, 804},           // only x set: its corner
        {{}, 5000, 10, 24, 1528, 10},                     // held inside the display
        {{}, -10, 10, 24, 0, 10},
        {{}, std::nullopt, std::nullopt, -5, 1528, 828},              // a negative margin: flush
        {{{0, 0, 60, 900}}, std::nullopt, std::nullopt, 24, 0, 804},  // narrower than the orb
        {two, 3000, 500, 24, 3000, 500},
        {two, 3830, 1075, 24, 3768, 1008},
        {two, 5000, 500, 24, 1848, 500},      // held by none: the primary one
        {two, 1920, 500, 24, 1920, 500},      // a display's right edge is its neighbour's left
        {stacked, 100, 1080, 24, 100, 1080},  // and its bottom edge the top of the one below
        {three, -1500, 300, 24, -1500, 300},
    };
    for (const auto& c : cases) {
        qv::config::Orb orb;
        orb.x = c.x;
        orb.y = c.y;
        orb.margin = c.margin;
        auto [x, y] = qv::shell::orb_window_origin(c.displays, orb);
        EXPECT_EQ(x, c.ox) << c.margin << " " << c.x.value_or(-1);
        EXPECT_EQ(y, c.oy) << c.margin << " " << c.x.value_or(-1);
    }
    qv::shell::WindowRequest request;
    request.kind = WindowKind::orb;
    request.width = 72;
    request.height = 72;
    auto options = qv::shell::window_options(request);
    EXPECT_EQ(options.bounds->bounds, (vela::Bounds<float>{{1504, 804}, {72, 72}}));
    EXPECT_EQ(options.kind, vela::WindowKind::tool_window);
    EXPECT_FALSE(options.focus);
    EXPECT_FALSE(options.is_movable || options.is_resizable || options.is_minimizable);
    EXPECT_EQ(options.background, vela::WindowBackgroundAppearance::transparent);
    EXPECT_FALSE(options.titlebar.has_value());
    // Never the system's smallest window, which is wider than the orb.
    EXPECT_EQ(options.min_size, (vela::Size<float>{72, 72}));
    EXPECT_EQ(options.decorations, vela::WindowDecorations::client);
    EXPECT_EQ(options.app_id, "app.norvique.Tolvane");
    EXPECT_EQ(options.idle_frame_interval, std::chrono::nanoseconds(33'333'000));
}

}  // namespace
}  // namespace vela_window_host_test
