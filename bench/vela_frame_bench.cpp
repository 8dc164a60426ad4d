// One frame (render, layout, prepaint, paint) of two views on the headless platform,
// each against the render step alone of the same view in the same run:
//   - 2,000 styled boxes in rows;
//   - a 200 x 60 grid of styled text runs (a terminal's screen of cells).
// Target: a frame at most 2x its render. Prints the times, the time per element and the
// share of a 16.7 ms (60 Hz) frame.
//
//   vela-frame-bench [frames [boxes|grid]]   (the second argument runs one view alone, for a profiler)

#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/div.h"
#include "vela/testing/test_app.h"
#include "vela/testing/test_text_system.h"
#include "vela/text.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace vela;
using Clock = std::chrono::steady_clock;

namespace {

struct Bench {
    std::function<AnyElement()> build;
    AnyElement render(Window&, Context<Bench>&) { return build(); }
};

AnyElement boxes() {
    auto root = div().flex_col().size_full().gap(px(1));
    for (int r = 0; r < 40; ++r) {
        auto row = div().flex_row().gap(px(2)).height(px(12));
        for (int c = 0; c < 49; ++c)
            row.child(div()
                          .id(ElementId("cell", static_cast<std::uint64_t>(r * 49 + c)))
                          .width(px(14))
                          .background(rgb(0x202020 + static_cast<std::uint32_t>(c)))
                          .rounded(px(2))
                          .border(px(1))
                          .border_color(rgb(0x404040)));
        root.child(std::move(row));
    }
    return root;
}

AnyElement grid() {
    auto root = div().flex_col().size_full().text_size(px(12)).line_height(px(16)).font_family("Consolas");
    const char* words[] = {"ls", "-la", "src/", "build", "main.cpp", "ok", "error:", "42"};
    for (int r = 0; r < 60; ++r) {
        auto row = div().flex_row().whitespace_nowrap();
        for (int c = 0; c < 200; ++c)
            row.child(div()
                          .text_color(rgb(0x808080 + static_cast<std::uint32_t>((r * 7 + c) % 64)))
                          .child(text(words[(r + c) % 8])));
        root.child(std::move(row));
    }
    return root;
}

struct Measured {
    double frame_ms;
    double render_ms;
};

// The blocks the render's tree gave back are merged into the heap's free lists here,
// outside both measures. glibc keeps small freed blocks on lists of their own and merges
// them on its first request for a large block: without this, whichever step asked for one
// next would pay for the render's tree, by how many of its blocks were small.
void merge_freed_blocks() {
#if defined(__GLIBC__)
    void* volatile large = std::malloc(64 * 1024);
    std::free(large);
#endif
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

Measured measure(const char* name, std::size_t elements, std::function<AnyElement()> build, int frames) {
    TestApp t;
    t.set_text_system(std::make_shared<TestTextSystem>());
    WindowOptions options;
    options.bounds = WindowBounds{WindowBounds::State::windowed, Bounds<float>{{0, 0}, {1600, 1000}}};
    auto opened = t->open_window(std::move(options),
                                 [&](Window&, App& cx) { return cx.new_entity<Bench>(Bench{build}); });
    if (!opened) {
        std::fprintf(stderr, "cannot open the window: %s\n", opened.error().to_string().c_str());
        std::exit(1);
    }
    auto window = *opened;
    t.run_until_idle();
    std::vector<double> frame_times, render_times;
    for (int i = 0; i < frames; ++i) {
        auto start = Clock::now();
        t.window(window)->request_frame(RequestFrameOptions{.force_render = true});
        frame_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        start = Clock::now();
        AnyElement tree = build();
        render_times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        tree = AnyElement();
        merge_freed_blocks();
    }
    Measured m{median(frame_times), median(render_times)};
    std::printf(
        "%-34s frame %8.3f ms  render %8.3f ms  ratio %5.2f (target <= 2)  %7.1f ns/element  %5.1f%% of 16.7 "
        "ms\n",
        name, m.frame_ms, m.render_ms, m.frame_ms / m.render_ms,
        m.frame_ms * 1e6 / static_cast<double>(elements), m.frame_ms / 16.7 * 100);
    return m;
}

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
    // Both steps measured on a heap that keeps the memory it was given. By default glibc
    // hands the top of its heap back to the system each time a dropped tree frees it, and
    // the next step to build a tree pays a page fault for each page it takes again: that
    // measures the kernel, and how much of the heap the step before happened to leave.
    mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
    int frames = argc > 1 ? std::atoi(argv[1]) : 30;
    if (frames < 1) frames = 1;
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("vela frame bench: median of %d frames each, headless platform\n", frames);
    if (only.empty() || only == "boxes") measure("2,000 styled boxes", 2000 + 41, boxes, frames);
    if (only.empty() || only == "grid")
        measure("200 x 60 grid of styled text runs", 200 * 60 * 2 + 61, grid, frames);
    return 0;
}
