// Frames of a 200 x 60 terminal full of coloured `ls -l`-like output on the headless
// platform, each against the reference measured in the same run: a frame after the row
// cache was emptied (every row built again and its runs shaped through the window's
// line cache, which still holds their layouts, all else warm). Timed: the first frame
// (window opening included, everything cold: the session resized from the 80 x 24 it
// started at, every run laid out by the text system; with "warm", after the terminal
// font's faces were set up as the program does on a worker at start, the warm-up's own
// time printed beside it), the reference, an unchanged frame, and a frame after one
// changed line. Target: the unchanged and the one-line frames each at most 0.6 times the
// reference. Also prints the reference's share spent building and
// shaping rows (reference minus unchanged). The Windows build shapes and rasterises with
// DirectWrite (run it under Wine), where the first frame also opens the fonts, lays out
// every row's runs (those of one face apart by blanks as one line) and rasterises every
// glyph it shows that the warm-up did not. Then where the first frame's time went:
// the text system's calls by kind, and the rest.
//
//   qv-term-paint-bench [rounds] [warm]

#include "best_time.h"
#include "term_listing.h"
#include "timed_text_system.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/testing/test_app.h"
#if defined(_WIN32)
#include "vela/windows/make_windows_platform.h"
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
    const bool warm = argc > 2 && std::string_view(argv[2]) == "warm";

    bench::FakeTerminal term;
    term.print_listing(200);

    vela::TestApp t;
#if defined(_WIN32)
    // On Windows the frames shape and rasterise with the system's text system, as the
    // program's windows do (the glyphs go to the harness's atlas in memory, not to the GPU).
    // The platform is made windowed, the way that has DirectWrite, and opens no window.
    auto windows = vela::make_windows_platform(false);
    if (!windows) {
        std::fprintf(stderr, "the Windows platform did not start: %s\n", windows.error().to_string().c_str());
        return 1;
    }
    auto text = std::make_shared<bench::TimedTextSystem>((*windows)->text_system());
    t.set_text_system(text);
    // A monospace family the system has, as the program picks one; its cells are not 8 x 17,
    // so the grid in the same window is not 200 x 60 either.
    TerminalViewOptions options;
    const std::vector<std::string> installed = text->all_font_names();
    for (const char* family : {"Cascadia Mono", "Consolas", "DejaVu Sans Mono", "Liberation Mono", "Courier New"}) {
        if (std::find(installed.begin(), installed.end(), family) != installed.end()) {
            options.font_family = std::make_shared<const std::string>(family);
            break;
        }
    }
    constexpr bool grid_of_the_window = true;
#else
    auto text = std::make_shared<bench::TimedTextSystem>(t->text_system());
    t.set_text_system(text);
    TerminalViewOptions options;
    constexpr bool grid_of_the_window = false;
#endif
    PaintCache cache;
    ViewPaintState state;
    state.focused = true;
    // 200 x 60 cells of 8 x 17, inside 4 px of padding.
    vela::WindowOptions wo;
    wo.bounds =
        vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {1608, 1028}}};
    vela::AnyWindowHandle window;
    // As the program does on a worker at start, before the first summon.
    const auto w0 = Clock::now();
    if (warm) warm_terminal_faces(*text, *options.font_family, options.font_size);
    const double warm_up = std::chrono::duration<double, std::milli>(Clock::now() - w0).count();
    (void)text->take();
    const auto f0 = Clock::now();
    auto opened = t->open_window(std::move(wo), [&](vela::Window&, vela::App& cx) {
        return cx.new_entity<Painted>([&](vela::Context<Painted>&) {
            return Painted{&*term.session, options, &cache, &state};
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
    const bench::TimedTextSystem::Tallies first_calls = text->take();
    if (!grid_of_the_window && (cache.layout.columns != 200 || cache.layout.rows != 60)) {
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
    // One frame of the reference's kind, its text system calls counted, before the timed ones.
    cache.rows.clear();
    settle();
    (void)text->take();
    const auto r0 = Clock::now();
    frame();
    const double reference_once = std::chrono::duration<double, std::milli>(Clock::now() - r0).count();
    const bench::TimedTextSystem::Tallies reference_calls = text->take();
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
    std::printf("terminal paint, %u x %u cells (%s) of coloured listing, best of %d\n",
                static_cast<unsigned>(cache.layout.columns), static_cast<unsigned>(cache.layout.rows),
                options.font_family->empty() ? "the default font" : options.font_family->c_str(), rounds);
    std::printf("  first frame (window opening, %-5s) %8.3f ms  %5zu rows built  %5.2fx reference\n",
                warm ? "warm" : "cold", first, first_rows, first / reference);
    if (warm) std::printf("  the warm-up before it (start worker) %7.3f ms\n", warm_up);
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
    std::printf("where the first frame's time went (%.3f ms):\n", first);
    bench::TimedTextSystem::print(first_calls, first);
    std::printf("and a frame of the reference's kind, untimed by the best-of (%.3f ms):\n", reference_once);
    bench::TimedTextSystem::print(reference_calls, reference_once);
    return 0;
}
