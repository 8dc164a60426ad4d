// Summoning the overlay to its first painted frame through the shell's window side on the
// headless platform (the summon, the window's build with its options, the after-open step,
// the first frame and the answer to the waiting request), against opening a bare window of
// the framework with the same root view until its first frame, in the same run. Prints
// both times and their ratio.
//
//   qv-overlay-summon-bench [rounds]

#include "app/vela_window_host.h"
#include "bench_shell.h"
#include "best_time.h"
#include "qv-base/log.h"
#include "qv-proto/response.h"

#include "vela/app_window.h"
#include "vela/canvas.h"
#include "vela/div.h"
#include "vela/testing/test_app.h"

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

using namespace qv;

// The root of both windows: a few boxes and a canvas that reports its first paint.
struct PaintProbe {
    std::function<void()> first_paint;
    bool painted = false;
    std::optional<shell::WindowCloseNotice> notice;

    vela::AnyElement render(vela::Window&, vela::Context<PaintProbe>& cx) {
        auto weak = cx.weak_entity();
        auto root = vela::div().flex_col().size_full();
        for (int i = 0; i < 40; ++i)
            root.child(vela::div()
                           .height(vela::px(12))
                           .background(vela::rgb(0x202020 + static_cast<std::uint32_t>(i))));
        root.child(vela::canvas([weak](vela::Bounds<float>, vela::Window&, vela::App& app) {
                       (void)weak.update(app, [](PaintProbe& probe, vela::Context<PaintProbe>&) {
                           if (probe.painted) return;
                           probe.painted = true;
                           if (probe.first_paint) probe.first_paint();
                       });
                   }).size_full());
        return root;
    }
};

// Every kind of window shows the probe, which reports its first frame as the overlay's.
shell::WindowViews probe_views(shell::AppSender commands) {
    shell::WindowViews views;
    for (auto& factory : views.factories) {
        factory = [commands](const shell::WindowRequest&, shell::WindowCloseNotice notice, vela::Window&,
                             vela::App& cx) -> vela::AnyView {
            return cx.new_entity<PaintProbe>([&](vela::Context<PaintProbe>&) {
                PaintProbe probe;
                probe.first_paint = [commands] {
                    (void)shell::post_app_command(commands, shell::cmd::OverlayPainted{});
                };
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

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 200;
    base::set_max_log_level(base::LogLevel::warn);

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
    double summon_ms = bench::best_ms(rounds, [&] {
        auto [call, answer] = shell::control_call(proto::Request::Ping{});
        side->summon_overlay(call.reply);
        pump();
        auto got = answer.try_recv();
        if (!got || proto::encode_response(*got).find("\"painted\":true") == std::string::npos)
            fail("the overlay was not answered painted");
        side->hide_overlay();
        pump();
    });

    std::printf("bare window to first frame:      %8.3f ms\n", bare_ms);
    std::printf("overlay summon to first paint:   %8.3f ms\n", summon_ms);
    std::printf("ratio (summon / bare):           %8.2f\n", summon_ms / bare_ms);
    return 0;
}
