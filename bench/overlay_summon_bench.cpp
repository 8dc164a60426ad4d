// Summoning the overlay to its first painted frame through the shell's window side on the
// headless platform (the summon, the window's build with its options, the after-open step,
// the first frame and the answer to the waiting request), against opening a bare window of
// the framework with the same root view until its first frame, in the same run. Prints
// both times and their ratio.
//
// Then the same summon with a terminal in the window: a session that printed 200 lines of
// coloured listing at the size a new pane starts at (80 x 24), painted as the terminal
// view paints it, its row cache kept between summons as the view keeps it. The first
// summon of the process is timed on its own (the terminal resized to the window, its rows
// built and shaped, the text system's fonts looked up for the first time); later summons
// are the best of the rounds. The terminal's summons run first, in a fresh process.
//
//   qv-overlay-summon-bench [rounds]

#include "app/vela_window_host.h"
#include "bench_shell.h"
#include "best_time.h"
#include "qv-base/log.h"
#include "term_listing.h"
#include "qv-proto/response.h"

#include "vela/app_window.h"
#include "vela/canvas.h"
#include "vela/div.h"
#include "vela/testing/test_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace qv;

// A canvas that reports the probe's first paint, once.
template <class Probe>
auto first_paint_report(vela::WeakEntity<Probe> weak) {
    return vela::canvas([weak](vela::Bounds<float>, vela::Window&, vela::App& app) {
        (void)weak.update(app, [](Probe& probe, vela::Context<Probe>&) {
            if (probe.painted) return;
            probe.painted = true;
            if (probe.first_paint) probe.first_paint();
        });
    });
}

// The root of both windows: a few boxes and a canvas that reports its first paint.
struct PaintProbe {
    std::function<void()> first_paint;
    bool painted = false;
    std::optional<shell::WindowCloseNotice> notice;

    vela::AnyElement render(vela::Window&, vela::Context<PaintProbe>& cx) {
        auto root = vela::div().flex_col().size_full();
        for (int i = 0; i < 40; ++i)
            root.child(vela::div()
                           .height(vela::px(12))
                           .background(vela::rgb(0x202020 + static_cast<std::uint32_t>(i))));
        root.child(first_paint_report(cx.weak_entity()).size_full());
        return root;
    }
};

// A terminal in the window: what the pane's view holds across summons.
struct TerminalPane {
    bench::FakeTerminal term;
    term::TerminalViewOptions options;
    term::PaintCache cache;
    term::ViewPaintState state;
    TerminalPane() {
        state.focused = true;
        term.print_listing(200);
    }
};

// The root of the terminal's window: a tab strip's height of boxes above the terminal,
// which reports its first paint once it has painted.
struct TerminalProbe {
    TerminalPane* pane = nullptr;
    std::function<void()> first_paint;
    bool painted = false;
    std::optional<shell::WindowCloseNotice> notice;

    vela::AnyElement render(vela::Window&, vela::Context<TerminalProbe>& cx) {
        auto root = vela::div().flex_col().size_full();
        for (int i = 0; i < 3; ++i)
            root.child(vela::div().height(vela::px(12)).background(vela::rgb(0x202020)));
        root.child(vela::div().flex_1().child(bench::terminal_canvas(*pane->term.session, pane->options,
                                                                     pane->cache, pane->state)));
        root.child(first_paint_report(cx.weak_entity()).height(vela::px(1)));
        return root;
    }
};

// Every kind of window shows the probe, which reports its first frame as the overlay's;
// with a pane, the probe holds its terminal.
shell::WindowViews probe_views(shell::AppSender commands, TerminalPane* pane = nullptr) {
    shell::WindowViews views;
    for (auto& factory : views.factories) {
        factory = [commands, pane](const shell::WindowRequest&, shell::WindowCloseNotice notice, vela::Window&,
                                   vela::App& cx) -> vela::AnyView {
            auto reported = [commands] { (void)shell::post_app_command(commands, shell::cmd::OverlayPainted{}); };
            if (pane) {
                return cx.new_entity<TerminalProbe>([&](vela::Context<TerminalProbe>&) {
                    TerminalProbe probe;
                    probe.pane = pane;
                    probe.first_paint = reported;
                    probe.notice.emplace(std::move(notice));
                    return probe;
                });
            }
            return cx.new_entity<PaintProbe>([&](vela::Context<PaintProbe>&) {
                PaintProbe probe;
                probe.first_paint = reported;
                probe.notice.emplace(std::move(notice));
                return probe;
            });
        };
    }
    views.bind_terminal_keys = [](vela::App&) {};
    views.bind_overlay_keys = [](vela::App&) {};
    views.agents_changed = [](vela::App&) {};
    views.agent_questions = [] { return shell::AgentQuestions{}; };
    return views;
}

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Summons the overlay with a waiting request until it is answered painted, then hides it.
template <class Pump>
void summon_painted(shell::WindowSide& side, Pump&& pump) {
    auto [call, answer] = shell::control_call(proto::Request::Ping{});
    side.summon_overlay(call.reply);
    pump();
    auto got = answer.try_recv();
    if (!got || proto::encode_response(*got).find("\"painted\":true") == std::string::npos)
        fail("the overlay was not answered painted");
    side.hide_overlay();
    pump();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    base::set_max_log_level(base::LogLevel::warn);

    // The overlay with a terminal: the first summon of the process, then later ones.
    double terminal_first_ms = 0;
    double terminal_later_ms = 0;
    std::size_t terminal_columns = 0;
    std::size_t terminal_rows = 0;
    {
        TerminalPane pane;
        vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
        auto [tx, rx] = shell::app_command_channel();
        std::shared_ptr<shell::WindowSide> side;
        shell::Shell shell(bench::quiet_shell_inputs(
            tx, std::make_shared<shell::VelaWindowHost>(t.app(), tx, probe_views(tx, &pane)), side));
        auto pump = [&] { bench::pump(t, rx, shell); };
        const auto started = std::chrono::steady_clock::now();
        summon_painted(*side, pump);
        terminal_first_ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        terminal_later_ms = bench::best_ms(rounds, [&] { summon_painted(*side, pump); });
        terminal_columns = pane.cache.layout.columns;
        terminal_rows = pane.cache.layout.rows;
        if (terminal_rows == 0) fail("the terminal was not painted");
    }

    // The bare window: opened, its first frame drawn, removed.
    vela::TestApp bare;
    vela::WindowOptions options;
    options.bounds =
        vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 120}, {1600, 540}}};
    double bare_ms = bench::best_ms(rounds, [&] {
        bool painted = false;
        auto opened = bare->open_window(options, [&](vela::Window&, vela::App& cx) {
            return cx.new_entity<PaintProbe>([&](vela::Context<PaintProbe>&) {
                PaintProbe probe;
                probe.first_paint = [&painted] { painted = true; };
                return probe;
            });
        });
        if (!opened) fail("the bare window did not open");
        bare.run_until_idle();
        if (!painted) fail("the bare window painted nothing");
        (void)opened->update(bare.app(), [](vela::Window& w, vela::App&) { w.remove(); });
        bare.run_until_idle();
    });

    // The shell's overlay: summoned with a waiting request until it is answered painted,
    // then hidden (the display stays connected between rounds, as within the release time).
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    auto [tx, rx] = shell::app_command_channel();
    std::shared_ptr<shell::WindowSide> side;
    shell::Shell shell(bench::quiet_shell_inputs(
        tx, std::make_shared<shell::VelaWindowHost>(t.app(), tx, probe_views(tx)), side));
    auto pump = [&] { bench::pump(t, rx, shell); };
    double summon_ms = bench::best_ms(rounds, [&] { summon_painted(*side, pump); });

    std::printf("bare window to first frame:      %8.3f ms\n", bare_ms);
    std::printf("overlay summon to first paint:   %8.3f ms\n", summon_ms);
    std::printf("ratio (summon / bare):           %8.2f\n", summon_ms / bare_ms);
    std::printf("with a %zu x %zu terminal of 200 listing lines, started at 80 x 24:\n", terminal_columns,
                terminal_rows);
    std::printf("  first summon of the process:   %8.3f ms  %8.2fx bare\n", terminal_first_ms,
                terminal_first_ms / bare_ms);
    std::printf("  later summons:                 %8.3f ms  %8.2fx bare\n", terminal_later_ms,
                terminal_later_ms / bare_ms);
    return 0;
}
