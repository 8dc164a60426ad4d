// A frame of the history window with 100 entries (the store's most) of 330-character texts
// against a frame with one entry, on the headless platform in the same run.

#include "best_time.h"

#include "dictation/dictation.h"
#include "history/history_view.h"
#include "qv-dictation/history.h"
#include "qv-dictation/pipeline.h"
#include "qv-testing/testing.h"

#include "vela/testing/test_app.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

namespace hv = qv::shell::ui::history_view;

// Builds a real window for each entry count and times forced redraws of it. Each call of frame_ms
// starts its own dictation service over a temporary directory, saves made-up entries into its
// history, opens a headless history window on that service, and only then starts the clock. The
// two calls share no state, so the figure for 100 entries owes nothing to the run with one.
struct NoAgents final : qv::shell::DictationAgents {
    std::optional<std::string> capture_agent_context() override { return std::nullopt; }
    std::optional<std::string> answer_by_voice(const std::string&) override { return std::nullopt; }
};

// Best time of one frame of a history window over `count` entries, in ms.
double frame_ms(std::size_t count, int rounds) {
    // Declared first, so it is destroyed last, after the service and the window whose folders lie
    // in it.
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    auto [sender, receiver] = qv::shell::app_command_channel();
    qv::shell::DictationSetup setup;
    setup.dirs = dirs;
    setup.commands = sender;
    setup.agents = std::make_shared<NoAgents>();
    qv::dictation::DictationServiceRef service = qv::shell::start_dictation(std::move(setup));
    std::vector<qv::dictation::Entry> file;
    for (std::size_t i = 0; i < count; ++i) {
        qv::dictation::Entry e;
        // Ids lie 1 ms apart and times one minute apart, so no two entries share either.
        e.id = std::to_string(1'714'737'600'000 + i);
        e.at_ms = 1'714'737'600'000 + i * 60'000;
        e.status = qv::dictation::Status::done;
        e.seconds = 12;
        e.text = std::string(330, 'w');
        // Puts spaces at 7, 15, 23 and so on up to 327, which gives words of seven letters and
        // places where the text can wrap.
        for (std::size_t at = 7; at < e.text.size(); at += 8)
            e.text[at] = ' ';
        e.delivered = "pasted";
        file.push_back(e);
    }
    {
        // The inner block ends the lock before the window is opened and drawn.
        std::lock_guard lock(service->history().lock());
        (void)qv::dictation::save_history(service->history(), file);
    }

    vela::TestApp t{vela::TestApp::Options{.headless = true}};
    vela::WindowOptions options;
    options.bounds =
        vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {760, 680}}};
    auto window = t->open_window(options, [&](vela::Window& w, vela::App& cx) {
        qv::shell::WindowIdentity identity{w.id().low(), w.id().high()};
        return cx.new_entity<hv::HistoryView>([&](hv::HistoryView::Cx&) {
            return hv::new_history_view(
                service, qv::shell::WindowCloseNotice(identity, sender, qv::shell::WindowKind::history));
        });
    });
    if (!window) return -1;
    // Lets the work of opening settle first, so it does not count in the timed rounds.
    t.run_until_idle();
    return bench::best_ms(rounds, [&] {
        // Nothing in the window changes between rounds, so each round has to ask for its redraw.
        t.update([&](vela::App& cx) {
            (void)window->update(cx, [](vela::Window& w, vela::App&) { w.refresh(); });
        });
    });
}

}  // namespace

int main() {
    const int rounds = 50;
    const double one = frame_ms(1, rounds);
    const double hundred = frame_ms(100, rounds);
    std::printf("history window frame, 1 entry:      %8.3f ms\n", one);
    std::printf("history window frame, 100 entries:  %8.3f ms\n", hundred);
    // A first figure of -1 (no window) or 0 prints the ratio as 0.00 instead of dividing by it.
    std::printf("ratio 100 / 1: %.2f\n", one > 0 ? hundred / one : 0.0);
    return 0;
}
