#pragma once
// A dictation service over the fakes, in a scratch data folder with a test model.

#include "pipeline_fakes.h"

#include "qv-dictation/history.h"
#include "qv-os/thread.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <set>

namespace qv::dictation::testing {

inline void write_fake_model(const std::filesystem::path& file) {
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out << "lmgg";
    out.close();
    std::filesystem::resize_file(file, 1000001);
}

struct ServiceFixture : ::testing::Test {
    qv::testing::TempDir dir;
    config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    config::Settings settings = [] {
        config::Settings s;
        s.dictation.model = "test-model";
        s.dictation.vad = false;
        return s;
    }();
    std::shared_ptr<FakeSource> source = std::make_shared<FakeSource>();
    std::shared_ptr<FakeHooks> hooks = std::make_shared<FakeHooks>();
    std::shared_ptr<FakeCues> cues = std::make_shared<FakeCues>();
    std::shared_ptr<FakeEngine> engine = std::make_shared<FakeEngine>();
    std::shared_ptr<FakeDeliverer> deliverer = std::make_shared<FakeDeliverer>();
    DownloadRegistry registry;
    std::mutex spawn_mutex;
    std::set<std::string> refused;               // thread names the spawner refuses
    std::vector<std::string> spawned;            // names it started
    bool hold_downloads = true;                  // "model-download" threads start but never download
    std::shared_ptr<ForegroundWindows> windows;  // the system's when null
    std::chrono::milliseconds stop_limit = source_stop_limit;
    // The first spawn of a thread of this name holds its caller at `held_spawn`; the first
    // thread of that name holds at `held_body` before its body runs.
    std::string hold_spawn_of;
    Gate held_spawn{false};
    std::string hold_body_of;
    Gate held_body{false};
    DictationServiceRef service;
    std::condition_variable spawn_done;
    int running = 0;  // started threads whose bodies have not returned

    // A test may end while a thread it started (a detached model load, a worker) still runs;
    // it is waited for, within a limit, so that it cannot write into a folder being removed.
    ~ServiceFixture() override {
        std::unique_lock g(spawn_mutex);
        spawn_done.wait_for(g, std::chrono::seconds(10), [&] { return running == 0; });
    }

    HistoryStore history() { return open_history(dirs); }

    // Whether every thread the test started, the recording guards aside, has ended.
    bool threads_ended(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        std::unique_lock g(spawn_mutex);
        return spawn_done.wait_for(g, limit, [&] { return running == 0; });
    }

    void make() {
        DictationRig rig;
        rig.registry = &registry;
        rig.windows = windows;
        rig.stop_limit = stop_limit;
        rig.spawner = [this](std::string name, std::function<void()> body) -> base::Result<std::thread> {
            bool hold_spawn = false;
            {
                std::lock_guard g(spawn_mutex);
                if (refused.contains(name)) return base::fail("refused for the test");
                spawned.push_back(name);
                if (name == hold_spawn_of) {
                    hold_spawn_of.clear();
                    hold_spawn = true;
                }
                if (name == hold_body_of) {
                    hold_body_of.clear();
                    body = [this, body = std::move(body)] {
                        held_body.pass();
                        body();
                    };
                }
            }
            if (hold_spawn) held_spawn.pass();
            if (name == "model-download" && hold_downloads) return std::thread([] {});
            // The recording guard only watches until its recording ends; every other thread
            // may still write into the scratch folder after the test, so the fixture waits
            // for it (below) before the folder goes.
            if (name == "recording-guard") return os::start_thread(std::move(name), std::move(body));
            {
                std::lock_guard g(spawn_mutex);
                ++running;
            }
            auto thread = os::start_thread(std::move(name), [this, body = std::move(body)] {
                body();
                std::lock_guard g(spawn_mutex);
                --running;
                spawn_done.notify_all();
            });
            if (!thread) {
                std::lock_guard g(spawn_mutex);
                --running;
            }
            return thread;
        };
        service = new_dictation(settings, dirs, source, cues, engine, deliverer, hooks, history(),
                                MachineFacts{4, 8000, true}, std::move(rig));
    }
    void install_model(const std::string& id = "test-model") {
        write_fake_model(config::models_dir(dirs) / ("ggml-" + id + ".bin"));
    }
    int spawned_count(std::string_view name) {
        std::lock_guard g(spawn_mutex);
        return static_cast<int>(std::count(spawned.begin(), spawned.end(), name));
    }
    Entry only_entry() {
        std::vector<Entry> all = list_entries(history());
        EXPECT_EQ(all.size(), 1u);
        return all.empty() ? Entry{} : all.front();
    }
    // Start, then stop and wait for the outcome.
    Outcome dictate(DictationTarget target = DictationTarget::Anywhere) {
        EXPECT_TRUE(service->start_recording(target));
        base::Result<Outcome> outcome = service->stop_and_wait(std::chrono::seconds(10));
        EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message);
        return outcome.value_or(Outcome{});
    }
};

}  // namespace qv::dictation::testing
