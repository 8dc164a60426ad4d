// Opening 12 tabs of the Hub, each with a shell (the profile lookup, the pane's session
// plan, the terminal view with its program, the layout saved after each tab), against
// starting 12 bare terminal sessions of the same shell with the same size, in the same
// run, on the headless platform. Both are timed until the last call returned (every
// program started); ending the programs is left out. Each figure is the best of several
// rounds; prints both and their ratio (Hub over bare).
//
//   qv-hub-tabs-bench [rounds]

#include "bench_shell.h"
#include "best_time.h"
#include "qv-agents/kit.h"
#include "qv-term/session.h"
#include "tabs/hub.h"

#include "vela/testing/test_app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

using namespace qv;
using namespace std::chrono_literals;

constexpr int tab_count = 12;
const char* const shell_program = "/bin/sh";

double hub_round(const bench::Folders& folders, const config::Settings& settings) {
    vela::TestApp t;
    shell::HubSetup setup;
    setup.settings = settings;
    setup.layout_path = folders.root / "state" / "layout.json";
    setup.font_family = "Bench Mono";
    setup.kit = agents::new_agent_kit(folders.dirs(), settings, base::fail("no desktop helper"));
    setup.dark = true;
    setup.session_setup.reaper_grace = 50ms;
    auto hub = t.update([&](vela::App& cx) {
        return cx.new_entity<shell::Hub>(
            [&](vela::Context<shell::Hub>&) { return shell::Hub(std::move(setup)); });
    });
    const double ms = bench::best_ms(1, [&] {
        t.update([&](vela::App& cx) {
            hub.update(cx, [](shell::Hub& h, vela::Context<shell::Hub>& c) {
                for (int i = 0; i < tab_count; ++i) {
                    auto opened = h.open_tab(std::nullopt, c);
                    if (!opened) throw std::runtime_error(opened.error().message);
                }
            });
        });
    });
    t.update([&](vela::App& cx) { hub.read(cx).close_all_terminals(cx); });
    return ms;
}

double bare_round() {
    std::vector<term::TerminalSession> sessions;
    term::SessionSetup setup;
    setup.reaper_grace = 50ms;
    const double ms = bench::best_ms(1, [&] {
        for (int i = 0; i < tab_count; ++i) {
            term::SpawnOptions spawn;
            spawn.argv = {shell_program};
            spawn.size = term::GridSize{80, 24, 8, 16};
            auto session = term::spawn_shell(
                std::move(spawn), term::TerminalOptions{}, [] {}, setup);
            if (!session) throw std::runtime_error(session.error().message());
            sessions.push_back(std::move(*session));
        }
    });
    for (const term::TerminalSession& session : sessions)
        session.terminate_child();
    for (const term::TerminalSession& session : sessions)
        (void)session.wait_for_exit(2000ms);
    return ms;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
    bench::Folders folders("qv-hub-tabs-bench");
    config::Settings settings;
    settings.terminal.shell = shell_program;

    double best_hub = 1e300, best_bare = 1e300;
    for (int round = 0; round < rounds; ++round) {
        // Alternate which goes first, so neither always meets a warmer machine.
        if (round % 2 == 0) {
            best_bare = std::min(best_bare, bare_round());
            best_hub = std::min(best_hub, hub_round(folders, settings));
        } else {
            best_hub = std::min(best_hub, hub_round(folders, settings));
            best_bare = std::min(best_bare, bare_round());
        }
    }
    std::printf("12 bare terminal sessions of sh: %8.2f ms (best of %d)\n", best_bare, rounds);
    std::printf("12 Hub tabs of sh (open_tab):    %8.2f ms (best of %d)\n", best_hub, rounds);
    std::printf("ratio Hub / bare:                %8.2f\n", best_hub / best_bare);
    return 0;
}
