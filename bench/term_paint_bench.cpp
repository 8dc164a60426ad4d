// Frames of a 200 x 60 terminal full of coloured `ls -l`-like output on the headless
// platform, each against the reference measured in the same run: a frame after the row
// cache was emptied (every row built and shaped again, all else warm). Timed: the first
// frame (window opening included, everything cold), the reference, an unchanged frame,
// and a frame after one changed line. Target: the unchanged and the one-line frames each
// at most 0.6 times the reference. Also prints the reference's share spent building and
// shaping rows (reference minus unchanged), which is small here: the headless text
// system shapes almost for free.
//
//   qv-term-paint-bench [rounds]

#include "best_time.h"
#include "term_listing.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/testing/test_app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>

using namespace qv::term;
using Clock = std::chrono::steady_clock;

namespace {

struct Painted {
    const TerminalSession* session = nullptr;
    TerminalViewOptions options;
    PaintCache* cache = nullptr;
    ViewPaintState* state = nullptr;
    vela::AnyElement render(vela::Window&, vela::Context<Painted>&) {
        return bench::terminal_canvas(*session, options, *cache, *state);
    }
};

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;

    bench::FakeTerminal term;
    term.print_listing(200);

    vela::TestApp t;
    PaintCache cache;
    ViewPaintState state;
    state.focused = true;
    // 200 x 60 cells of 8 x 17, inside 4 px of padding.
    vela::WindowOptions wo;
    wo.bounds =
        vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {1608, 1028}}};
    vela::AnyWindowHandle window;
    const auto f0 = Clock::now();
    auto opened = t->open_window(std::move(wo), [&](vela::Window&, vela::App& cx) {
        return cx.new_entity<Painted>([&](vela::Context<Painted>&) {
            return Painted{&*term.session, TerminalViewOptions{}, &cache, &state};
        });
    });
    if (!opened) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    window = *opened;
    t.run_until_idle();
    const double first = std::chrono::duration<double, std::milli>(Clock::now() - f0).count();
    const std::size_t first_rows = cache.rows_built;
    if (cache.layout.columns != 200 || cache.layout.rows != 60) {
        std::fprintf(stderr, "the grid is %ux%u, not 200x60\n", static_cast<unsigned>(cache.layout.columns),
                     static_cast<unsigned>(cache.layout.rows));
        return 1;
    }

    auto frame = [&] {
        t.update([&](vela::App& cx) {
            (void)window.update(cx, [](vela::Window& w, vela::App&) { w.refresh(); });
        });
    };
    // Times frames, each after `prepare` (not timed): the best of the rounds.
    auto timed = [&](const std::function<void(int)>& prepare, std::size_t& rows_built) {
        double best = 1e300;
        for (int r = 0; r < rounds; ++r) {
            prepare(r);
            const auto s = Clock::now();
            frame();
            best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - s).count());
            rows_built = cache.rows_built;
        }
        return best;
    };

    // Every timed frame follows the same pause, so that each starts with the caches as
    // the session's threads left them: without it the frames after a change of output
    // started colder than the others and looked slower than they are.
    auto settle = [] { std::this_thread::sleep_for(std::chrono::milliseconds(2)); };
    std::size_t reference_rows = 0, unchanged_rows = 0, line_rows = 0;
    const double reference = timed(
        [&](int) {
            cache.rows.clear();
            settle();
        },
        reference_rows);
    const double unchanged = timed([&](int) { settle(); }, unchanged_rows);
    const double one_line = timed(
        [&](int r) {
            term.output("\x1b[30;1H\x1b[01;33mchanged line " + std::to_string(r) + "\x1b[0m");
            // The session's threads settle before the frame (they share the emulator's lock).
            settle();
        },
        line_rows);

    const double rows_share = reference > 0 ? std::max(0.0, reference - unchanged) / reference : 0;
    std::printf("terminal paint, 200 x 60 cells of coloured listing, best of %d\n", rounds);
    std::printf("  first frame (window opening, cold)  %8.3f ms  %5zu rows built  %5.2fx reference\n", first,
                first_rows, first / reference);
    std::printf("  reference (row cache emptied)       %8.3f ms  %5zu rows built  1.00x\n", reference,
                reference_rows);
    std::printf(
        "  unchanged frame                     %8.3f ms  %5zu rows built  %5.2fx reference (target <= "
        "0.60)\n",
        unchanged, unchanged_rows, unchanged / reference);
    std::printf(
        "  one changed line                    %8.3f ms  %5zu rows built  %5.2fx reference (target <= "
        "0.60)\n",
        one_line, line_rows, one_line / reference);
    std::printf("  share of the reference building and shaping rows: %.0f%%\n", rows_share * 100);
    return 0;
}
