// One frame of the open overlay (render, layout, paint) through the shell's window side on
// the headless platform, with 12 tabs of sh, an active tab of 8 panes and an agent's
// question waiting, against the same frame with the new-tab entries taken from a list
// built once, in the same run. The program's own frame takes the entries the Hub keeps
// (built off the UI thread) and asks the Hub whether they are due for a new look. The two
// kinds of frame alternate; each figure is the best of its rounds. Prints both and their
// ratio (the program's entries over the list built once).
//
//   qv-overlay-frame-bench [rounds]

#include "agents/agent_desk.h"
#include "app/program_windows.h"
#include "app/vela_window_host.h"
#include "bench_shell.h"
#include "best_time.h"
#include "overlay/overlay_view.h"
#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "qv-base/log.h"
#include "shell/shell.h"
#include "windows/window_side.h"

#include "vela/element_debug.h"
#include "vela/kit/root.h"
#include "vela/testing/test_app.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace qv;
using namespace std::chrono_literals;
using shell::Hub;
using shell::ui::overlay::OverlayView;

constexpr std::size_t tab_count = 12;
constexpr std::size_t pane_count = 8;

void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 300;
    base::set_max_log_level(base::LogLevel::warn);
    bench::Folders folders("qv-overlay-frame-bench");
    config::Settings settings;
    settings.terminal.shell = "/bin/sh";
    config::Profile extra;
    extra.name = "sh-login";
    extra.argv = {"/bin/sh", "-l"};
    settings.profiles = {extra};

    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    auto [tx, rx] = shell::app_command_channel();
    std::shared_ptr<shell::ProgramAgentDesk> desk;
    shell::WindowDeps deps;
    deps.desk = [&desk]() -> std::shared_ptr<shell::AgentDesk> { return desk; };
    auto host = std::make_shared<shell::VelaWindowHost>(t.app(), tx, shell::program_window_views(std::move(deps)));
    std::shared_ptr<shell::WindowSide> side;
    auto broker = agents::new_broker(config::AgentMode::ask, 3600s, std::nullopt, [tx] {
        (void)shell::post_app_command(tx, shell::cmd::AgentsChanged{});
    });
    auto kit = agents::new_agent_kit(folders.dirs(), settings, base::fail("no desktop helper"));
    desk = std::make_shared<shell::ProgramAgentDesk>(folders.dirs(), broker, kit, shell::DeskWorld{});
    shell::ShellInputs in = bench::quiet_shell_inputs(tx, host, side);
    in.settings = settings;
    in.dirs = folders.dirs();
    in.agent_desk = desk;
    shell::Shell shell(std::move(in));
    auto pump = [&] { bench::pump(t, rx, shell); };
    // Lets the shells print their prompts, so no output arrives during the frames.
    auto quiet = [&] {
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(10ms);
            pump();
        }
    };

    side->summon_overlay(std::nullopt);
    pump();
    if (!side->overlay_slot()) fail("the overlay did not open");
    const vela::AnyWindowHandle window{vela::WindowId{side->overlay_slot()->window.handle}};
    std::optional<vela::Entity<OverlayView>> found;
    (void)window.update(t.app(), [&](vela::Window& w, vela::App& cx) {
        auto root = w.root_view().downcast<vela::kit::Root>();
        if (root) found = root->read(cx).content().entity().downcast<OverlayView>();
    });
    if (!found) fail("the overlay window holds no overlay view");
    const vela::Entity<OverlayView> view = *found;
    const vela::Entity<Hub> hub = view.read(t.app()).hub;

    t.update([&](vela::App& cx) {
        hub.update(cx, [](Hub& h, vela::Context<Hub>& c) {
            while (h.tabs().size() < tab_count)
                if (!h.open_tab(std::nullopt, c)) break;
            for (std::size_t i = 1; i < pane_count; ++i)
                h.split_pane_with_profile(i % 2 ? proto::Axis::horizontal : proto::Axis::vertical, c);
        });
    });
    quiet();
    const Hub& state = hub.read(t.app());
    if (state.tabs().size() != tab_count) fail("the Hub did not open 12 tabs");
    if (shell::count_panes(state.tabs()[state.active()].root) != pane_count)
        fail("the active tab has not 8 panes");

    std::thread asker([&] {
        (void)broker->gate_tool_call(proto::GateRequest{"claude-1", "Bash", proto::ActionClass::command,
                                                        "rm -rf build", std::nullopt, false});
    });
    for (int i = 0; i < 5000 && broker->agent_snapshot().pending.empty(); ++i)
        std::this_thread::sleep_for(1ms);
    if (broker->agent_snapshot().pending.empty()) fail("the question does not wait");
    pump();
    if (!side->overlay_slot()) fail("the overlay closed");
    const vela::ElementDebugTree* tree = t.element_tree(window);
    if (!tree || !tree->find(vela::ElementId("approval-bar")) ||
        !tree->find(vela::ElementId("tab", tab_count - 1)))
        fail("the frame shows no approval bar or not every tab");
    // The check above made the window record its element tree at every frame; the program's
    // frames record none.
    (void)window.update(t.app(), [](vela::Window& w, vela::App&) { w.set_record_element_tree(false); });

    const auto built_once = state.profile_menu_items();
    int list_reads = 0;
    auto frame = [&](bool catalogue) {
        t.update([&](vela::App& cx) {
            view.update(cx, [&](OverlayView& v, vela::Context<OverlayView>& c) {
                if (catalogue)
                    v.profile_entries = nullptr;
                else
                    v.profile_entries = [&](const Hub&) {
                        ++list_reads;
                        return built_once;
                    };
                c.notify();
            });
        });
        t.run_until_idle();
    };
    auto frames_drawn = [&] {
        std::uint64_t count = 0;
        (void)window.update(t.app(), [&](vela::Window& w, vela::App&) { count = w.frame_count(); });
        return count;
    };
    const std::uint64_t frames_before = frames_drawn();
    double per_frame = 1e300, once = 1e300;
    for (int r = 0; r < rounds; ++r) {
        // Alternate which goes first, so neither always meets a warmer cache.
        if (r % 2 == 0) {
            per_frame = std::min(per_frame, bench::best_ms(1, [&] { frame(true); }));
            once = std::min(once, bench::best_ms(1, [&] { frame(false); }));
        } else {
            once = std::min(once, bench::best_ms(1, [&] { frame(false); }));
            per_frame = std::min(per_frame, bench::best_ms(1, [&] { frame(true); }));
        }
    }
    if (list_reads < rounds || frames_drawn() - frames_before < 2 * static_cast<std::uint64_t>(rounds))
        fail("a frame was not drawn");

    broker->emergency_stop();
    asker.join();
    pump();
    side->hide_overlay();
    pump();
    side->close_all_terminals();
    pump();

    std::printf("entries: %zu; tabs: %zu; panes in the active tab: %zu; a question waiting\n",
                built_once.size(), tab_count, pane_count);
    std::printf("frame, profile entries from a list built once: %8.3f ms (best of %d)\n", once, rounds);
    std::printf("frame, the program's own entries (kept):       %8.3f ms (best of %d)\n", per_frame, rounds);
    std::printf("ratio (program's entries / list built once):   %8.2f (target at most 1.10)\n",
                per_frame / once);
    return 0;
}
