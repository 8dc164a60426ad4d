// The Speech page's Download button with the program's own download start and a curl on
// PATH that waits until the test lets it go (nothing reaches the network).

#include "qv-dictation/model_download.h"
#include "qv-testing/scoped_env.h"
#include "settings/settings_model.h"

#include "../settings_bench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

namespace settings_download_posix_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Two clicks go through the program's download start while the fake curl loops, so the first
// download is surely still running when the second click comes. Creating the stop file then lets
// the script end, and the test waits until the id no longer counts as downloading.
TEST(SettingsDownload, ASecondClickFindsTheDownloadRunning) {
    settings_bench::Bench b;
    fs::path bin = b.dir / "bin";
    fs::create_directories(bin);
    fs::path stop = b.dir / "stop";
    qv::testing::write_file(
        bin / "curl", "#!/bin/sh\nwhile [ ! -e '" + stop.string() + "' ]; do sleep 0.02; done\nexit 7\n");
    fs::permissions(bin / "curl", fs::perms::owner_all);
    // A null PATH must not reach the string concatenation below. The old value stays behind the
    // fake's directory because the script itself needs sleep from it.
    const char* path = std::getenv("PATH");
    qv::testing::ScopedEnv on_path("PATH", bin.string() + ":" + (path ? path : ""));

    qv::shell::SettingsJobs jobs = b.jobs();
    jobs.start_download = qv::shell::program_settings_jobs().start_download;
    b.open(qv::config::default_settings(), std::move(jobs));
    b.with([](qv::shell::SettingsView& v) {
        v.page = qv::shell::SettingsPage::speech;
        qv::shell::ModelRow row;
        row.id = "small.en-q5_1";
        row.state = "absent";
        v.machine->models = {row};
    });
    auto frame = b.frame();
    const auto& list = std::get<qv::shell::UiSection>(frame.body.at(1));
    // Points into frame, as list does, so frame must stay alive until the last click.
    const qv::shell::UiModelRow* row = nullptr;
    for (const auto& item : list.items)
        if (auto* r = std::get_if<qv::shell::UiModelRow>(&item)) row = r;
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->button.label, "Download");
    b.run(row->button.on_click);
    EXPECT_EQ(b.v().notice, "Downloading small.en-q5_1…");
    // The same handler from the frame drawn before the download, so the refusal comes from the
    // handler's own path and not from a redrawn button.
    b.run(row->button.on_click);
    EXPECT_EQ(b.v().notice, "small.en-q5_1 is already here or downloading");

    qv::testing::write_file(stop, "");
    for (auto end = std::chrono::steady_clock::now() + 10s;
         qv::dictation::is_downloading("small.en-q5_1") && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(qv::dictation::is_downloading("small.en-q5_1")) << "the fake curl ended";
}

}  // namespace
}  // namespace settings_download_posix_test
