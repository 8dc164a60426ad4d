// One frame of the settings window (its first page) with the accessibility tree built and
// diffed while a client listens, against the same frame with no client, and again after
// the client left; on the headless platform in the same run, the runs taking turns.

#include "best_time.h"

#include "settings/quiet_settings_jobs.h"
#include "settings/settings_view.h"

#include "qv-dictation/models.h"
#include "qv-testing/testing.h"

#include "vela/headless/headless_window.h"
#include "vela/testing/test_app.h"

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

// A settings window on its own test app.
struct SettingsWindow {
    qv::testing::TempDir dir;
    vela::TestApp t{vela::TestApp::Options{.headless = true}};
    qv::shell::AppSender tx;
    qv::shell::AppReceiver rx;
    std::optional<vela::WindowHandle<qv::shell::SettingsView>> window;

    SettingsWindow() {
        std::tie(tx, rx) = qv::shell::app_command_channel();
        qv::config::Dirs dirs;
        dirs.data = dir / "data";
        dirs.config = dir / "config";
        vela::WindowOptions options;
        options.bounds =
            vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {780, 620}}};
        auto opened = t->open_window(options, [&](vela::Window& w, vela::App& cx) {
            return qv::shell::new_settings_view(
                qv::shell::SettingsViewInit{
                    .facts = {},
                    .form = qv::config::default_settings(),
                    .model_locations = qv::dictation::new_model_locations(dir / "models", {}),
                    .dirs = dirs,
                    .home = dir / "home",
                    .child_env = {},
                    .last_load = std::nullopt,
                    .commands = tx,
                    .close_notice = qv::shell::WindowCloseNotice({w.id().low(), w.id().high()}, tx,
                                                                 qv::shell::WindowKind::settings),
                    .jobs = qv::shell::quiet_settings_jobs(),
                    .start = {},
                },
                cx);
        });
        if (opened) window = *opened;
        t.run_until_idle();
    }
    vela::HeadlessWindow& platform() { return *t.window(*window); }
    // One frame, drawn as a change of the view asks for it.
    void frame() {
        t.update([&](vela::App& cx) {
            (void)window->update(cx, [](vela::Window& w, vela::App&) { w.refresh(); });
        });
    }
};

}  // namespace

int main() {
    const int rounds = 200;
    SettingsWindow none;
    SettingsWindow listening;
    SettingsWindow left;
    if (!none.window || !listening.window || !left.window) {
        std::fprintf(stderr, "the settings window did not open\n");
        return 1;
    }
    listening.platform().connect_accessibility_client();
    left.platform().connect_accessibility_client();
    left.platform().disconnect_accessibility_client();
    // Each frame of the listening window builds the whole tree and diffs it against what the
    // client has.
    auto best = bench::best_ms_taking_turns(
        rounds, {[&] { none.frame(); }, [&] { listening.frame(); }, [&] { left.frame(); }});
    const std::size_t nodes = listening.platform().accessibility_tree().size();
    std::printf("settings frame, no client:           %8.3f ms\n", best[0]);
    std::printf("settings frame, client listening:    %8.3f ms  (%zu nodes built and diffed)\n", best[1],
                nodes);
    std::printf("settings frame, after the client left: %6.3f ms\n", best[2]);
    std::printf("ratio listening / no client:   %.3f\n", best[0] > 0 ? best[1] / best[0] : 0.0);
    std::printf("ratio client left / no client: %.3f\n", best[0] > 0 ? best[2] / best[0] : 0.0);
    return 0;
}
