/*
 * Builds a settings view inside a test app, feeds its background jobs canned results and collects
 * the commands it posts. A test adjusts the shared answers, opens the view, reads a frame model
 * from it, runs a control's action and then drains the command channel to see what was sent. The
 * answers are shared between the test and the job bodies through a shared pointer. Reading the
 * view or a frame needs an earlier open, and the view has to be released while the app is still
 * alive.
 */
#pragma once
// A settings view on the framework's test app with background bodies that answer at once
// (the scan answers what `scan` holds), for the window's model and drawing tests.

#include "settings/settings_model.h"
#include "settings/settings_view.h"

#include "qv-dictation/models.h"
#include "qv-testing/testing.h"

#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace settings_bench {

using qv::config::Settings;
using qv::shell::MachineScan;
using qv::shell::SettingsView;

// The scan is copied out under the mutex; the two atomics are used without it.
struct Answers {
    std::mutex m;
    MachineScan scan;
    std::atomic<int> downloads{0};
    // When false, the download job reports that nothing started, though the call is still counted.
    std::atomic<bool> download_starts{true};
};

struct Bench {
    vela::TestApp t;
    qv::testing::TempDir dir;
    qv::shell::AppSender tx;
    qv::shell::AppReceiver rx;
    std::shared_ptr<Answers> answers = std::make_shared<Answers>();
    std::optional<vela::Entity<SettingsView>> view;

    // Sets the scan's speech status, so a test that wants another one changes the answers after
    // construction.
    Bench() {
        std::tie(tx, rx) = qv::shell::app_command_channel();
        qv::dictation::SpeechStatus cached;
        cached.headline = "cached";
        answers->scan.speech_status = cached;
    }
    // Drops the entity handle inside an app update, while the app, the channel and the folder
    // still exist.
    ~Bench() {
        t.update([&](vela::App&) { view.reset(); });
    }

    qv::shell::SettingsJobs jobs() {
        qv::shell::SettingsJobs j;
        // The jobs capture this copy by value, so one that outlives the bench still has its
        // answers.
        auto a = answers;
        j.scan = [a](const qv::shell::ScanInput&) {
            std::lock_guard lock(a->m);
            return a->scan;
        };
        // Fails instead of starting a helper process.
        j.probe = [](const std::filesystem::path&, const std::filesystem::path&, const std::string&,
                     const std::string&, std::chrono::nanoseconds,
                     const qv::os::ChildEnv&) -> qv::base::Result<qv::dictation::SpeechStatus> {
            return qv::base::fail("no helper here");
        };
        j.device_test = [](const qv::shell::DeviceTestInput& in) { return "timed " + in.model_id; };
        j.start_download = [a](const qv::dictation::ModelLocations&, const std::string&) {
            ++a->downloads;
            return a->download_starts.load();
        };
        j.is_downloading = [](std::string_view) { return false; };
        return j;
    }

    qv::shell::SettingsViewInit init(Settings form) {
        qv::config::Dirs dirs;
        dirs.data = dir / "data";
        dirs.config = dir / "config";
        return qv::shell::SettingsViewInit{
            .facts = {},
            .form = std::move(form),
            .model_locations = qv::dictation::new_model_locations(dir / "models", {}),
            .dirs = dirs,
            .home = dir / "home",
            .child_env = {},
            .last_load = std::nullopt,
            .commands = tx,
            .close_notice = qv::shell::WindowCloseNotice({7, 1}, tx, qv::shell::WindowKind::settings),
            .jobs = jobs(),
            .start = {},
        };
    }

    // A given set of jobs replaces the default one whole. To change a single job, start from
    // jobs() and overwrite that member.
    void open(Settings form = qv::config::default_settings(),
              std::optional<qv::shell::SettingsJobs> with = std::nullopt, qv::shell::SettingsStart start = {}) {
        auto in = init(std::move(form));
        if (with) in.jobs = std::move(*with);
        in.start = start;
        t.update([&](vela::App& cx) { view = qv::shell::new_settings_view(std::move(in), cx); });
    }

    // Changes the view's state (no redraw is asked for; the next model reads it).
    template <class F>
    void with(F f) {
        t.update([&](vela::App& cx) {
            (void)view->update(cx, [&](SettingsView& v, SettingsView::Cx& c) {
                f(v);
                c.notify();
            });
        });
    }
    const SettingsView& v() { return view->read(t.app()); }

    // Built anew from the view's present state at each call. A frame taken earlier does not follow
    // later changes.
    qv::shell::UiFrame frame() {
        return t.update(
            [&](vela::App& cx) { return qv::shell::settings_frame_model(v(), view->downgrade(), cx.now()); });
    }
    // Runs an action as a click would.
    void run(const qv::shell::UiAction& action) {
        // Ends this function only; the calling test goes on after the failure.
        ASSERT_TRUE(action) << "the control has no action";
        t.update([&](vela::App& cx) { action(cx); });
    }

    // Empties the channel, so a second call returns just what was posted since the first.
    std::vector<qv::shell::AppCommand> posted() {
        std::vector<qv::shell::AppCommand> out;
        while (auto c = rx.try_recv())
            out.push_back(std::move(*c));
        return out;
    }
    // Goes through posted(), so commands of other kinds waiting in the channel are dropped.
    std::vector<Settings> sent() {
        std::vector<Settings> out;
        for (auto& c : posted())
            if (auto* changed = std::get_if<qv::shell::cmd::SettingsChanged>(&c))
                out.push_back(*changed->settings);
        return out;
    }
};

}  // namespace settings_bench
