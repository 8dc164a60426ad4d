#pragma once
// What the terminal benchmarks share: a terminal session over a fake pseudo-console that
// has printed a long coloured `ls -l`-like listing, and a canvas that paints it as a
// terminal view does.

#include "qv-term/fake_pty.h"
#include "qv-term/paint_terminal.h"
#include "qv-term/session.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/canvas.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace bench {

// One line of a long listing, 200 columns, in the colours ls gives directories, links,
// programs and archives.
inline std::string listing_line(int n) {
    static const char* const colours[] = {"01;34", "01;36", "01;32", "01;31", "00"};
    std::string line = "drwxr-xr-x  2 user user  4096 Dec 14 17:43 ";
    int column = static_cast<int>(line.size());
    for (int i = 0; column < 190; ++i) {
        std::string name = "entry-" + std::to_string(n) + "-" + std::to_string(i);
        line += "\x1b[" + std::string(colours[(n + i) % 5]) + "m" + name + "\x1b[0m  ";
        column += static_cast<int>(name.size()) + 2;
    }
    return line + "\r\n";
}

// A session started at the size a new pane starts at, over a fake pseudo-console.
struct FakeTerminal {
    std::shared_ptr<qv::term::FakePtyWorld> world = std::make_shared<qv::term::FakePtyWorld>();
    std::optional<qv::term::TerminalSession> session;

    FakeTerminal() {
        qv::term::SessionSetup setup;
        setup.spawner = std::make_shared<qv::term::FakePtySpawner>(world);
        qv::term::SpawnOptions spawn;
        spawn.argv = {"ls"};
        auto started = qv::term::spawn_shell(std::move(spawn), qv::term::TerminalOptions{}, [] {}, setup);
        if (!started) {
            std::fprintf(stderr, "the session did not start: %s\n", started.error().message().c_str());
            std::exit(1);
        }
        session.emplace(std::move(*started));
    }
    // Output, waited for until the emulator has parsed it (its status answer arrived).
    void output(const std::string& bytes) {
        const std::size_t before = world->input().size();
        world->push_output(bytes + "\x1b[5n");
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (world->input().size() == before) {
            if (std::chrono::steady_clock::now() > limit) {
                std::fprintf(stderr, "the output was not parsed\n");
                std::exit(1);
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    }
    // The listing of `lines` lines.
    void print_listing(int lines) {
        std::string screen;
        for (int i = 0; i < lines; ++i)
            screen += listing_line(i);
        output(screen);
    }
};

// A canvas over the whole bounds that paints the session as the terminal view does.
inline vela::AnyElement terminal_canvas(const qv::term::TerminalSession& session,
                                        const qv::term::TerminalViewOptions& options, qv::term::PaintCache& cache,
                                        const qv::term::ViewPaintState& state) {
    return vela::canvas([&session, &options, &cache, &state](vela::Bounds<float> bounds, vela::Window& w,
                                                            vela::App&) {
               qv::term::paint_terminal(bounds, session, options, cache, state, w);
           })
        .size_full();
}

}  // namespace bench
