// The settings window of the real program: tolvane --settings against a running
// tolvane --background starts one speech check with the speech helper, for the model
// recommended for this machine, when no speech status is saved.

#include "program_run.h"
#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/models.h"
#include "qv-testing/testing.h"
#include "settings/settings_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::shell::testing::Ran;
using qv::testing::TempDir;

namespace {

std::vector<std::string> lines_of(const fs::path& file) {
    std::vector<std::string> lines;
    if (!fs::exists(file)) return lines;
    std::istringstream in(qv::testing::read_file(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

TEST(SettingsProgram, OpeningTheWindowChecksTheSpeechDeviceOnce) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    fs::path program = qv::testing::program_dir() / "tolvane";
    // A speech helper that only writes down how it was run.
    fs::path record = tmp / "helper-runs.txt";
    fs::path helper = tmp / "fake-helper.sh";
    qv::testing::write_file(helper,
                            "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" + record.string() + "'\nexit 1\n");
    fs::permissions(helper, fs::perms::owner_all);
    std::map<std::string, std::string> env = {{"QV_WINDOWING", "headless"},
                                              {"QV_NO_TRAY", "1"},
                                              {"QV_SKIP_SHORTCUTS", "1"},
                                              {"QV_SKIP_KELDA_HEALTH", "1"},
                                              {"QV_STT_BIN", helper.string()}};
    ASSERT_FALSE(fs::exists(qv::config::app_data_dir(dirs) / "speech-status.json"));

    qv::shell::testing::BackgroundApp app(program, tmp.path());
    ASSERT_TRUE(app.start(env)) << "the app did not answer";
    EXPECT_TRUE(lines_of(record).empty()) << "nothing runs the helper before the window opens";

    Ran opened = app.run({"--settings"});
    EXPECT_EQ(opened.exit, 0) << opened;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         lines_of(record).empty() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(20ms);
    // A second run would come right after the first one's failure lands.
    std::this_thread::sleep_for(1s);

    qv::shell::ScanInput input;
    input.locations = qv::dictation::new_model_locations(qv::config::models_dir(dirs), {});
    input.form = qv::config::default_settings();
    input.dirs = dirs;
    input.home = tmp / "home";
    std::string id = qv::shell::scan_machine(input).recommendation.model_id;
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(lines_of(record), std::vector<std::string>{"probe --json --data-dir " +
                                                         qv::base::path_text(qv::config::app_data_dir(dirs)) +
                                                         " --device auto --model-id " + id});

    app.quit();
}

}  // namespace
