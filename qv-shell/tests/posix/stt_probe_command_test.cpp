// tolvane --stt probe against a fake speech helper named by QV_STT_BIN: a script that
// writes its arguments, one a line, and ends with FAKE_EXIT.

#include "cli/local_commands.h"
#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-dictation/models.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;
using namespace qv::shell;
using qv::base::path_text;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;

namespace {

// Runs the probe command in this process with a script as its helper. A test writes settings and
// perhaps a model file, calls run_stt_probe, then checks the exit code, the error text and the
// arguments the script recorded.
class SttProbeCommand : public ::testing::Test {
  protected:
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    ScopedEnv env;
    fs::path helper = tmp / "bin" / "fake-stt";
    fs::path record = tmp / "args.txt";
    // Fixed machine facts, so the recommended model does not depend on the computer that runs the
    // tests.
    SttProbeDeps deps{[] { return qv::dictation::MachineFacts{2, 4000, true}; }};

    void SetUp() override {
        fs::create_directories(helper.parent_path());
        // The redirection empties the record at each start, so it holds the last run only. An
        // empty argument still leaves a line of its own, and an unset or empty FAKE_EXIT gives 0.
        qv::testing::write_file(helper, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                                            path_text(record) + "\"\nexit ${FAKE_EXIT:-0}\n");
        fs::permissions(helper, fs::perms::owner_all);
        env.set("QV_STT_BIN", path_text(helper));
        env.set("FAKE_EXIT", std::nullopt);
    }

    void settings(std::string_view toml) {
        fs::create_directories(qv::config::settings_path(dirs).parent_path());
        qv::testing::write_file(qv::config::settings_path(dirs), toml);
    }

    fs::path model_file(std::string_view id) {
        const auto* row = qv::dictation::find_catalog_model(id);
        EXPECT_NE(row, nullptr) << id;
        const fs::path file = qv::config::models_dir(dirs) / ("ggml-" + std::string(id) + ".bin");
        fs::create_directories(file.parent_path());
        qv::testing::write_file(file, "");
        fs::resize_file(file, row ? row->size_bytes : 0);  // sparse
        return file;
    }

    // Gives the arguments back in order, one for each line; an empty line becomes an empty string,
    // which is how the test sees an empty device. An argument with a line break in it would come
    // back as two.
    std::vector<std::string> recorded() {
        std::vector<std::string> args;
        std::istringstream lines(qv::testing::read_file(record));
        for (std::string line; std::getline(lines, line);)
            args.push_back(line);
        return args;
    }
};

}  // namespace

TEST_F(SttProbeCommand, ArgumentsAndExitCodes) {
    const std::string data = path_text(qv::config::app_data_dir(dirs));
    // The device setting passes unchanged, even empty; no model file, no model arguments.
    settings("version = 1\n[stt]\ndevice = \"\"\n");
    // The first argument asks for calibration: with false the helper gets no --calibrate, and a
    // missing model does not stop the run.
    LocalOutput out = run_stt_probe(false, dirs, deps);
    EXPECT_EQ(out.exit_code, 0) << out.err;
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(recorded(), (std::vector<std::string>{"probe", "--data-dir", data, "--device", ""}));

    // The recommended model for this machine (base.en for a small one) when the setting is blank.
    settings("version = 1\n[dictation]\nmodel = \" \"\n[stt]\ndevice = \"vulkan0\"\n");
    // The file has to exist before the calibrating run, which otherwise ends without starting the
    // helper.
    const fs::path base_en = model_file("base.en");
    EXPECT_EQ(run_stt_probe(true, dirs, deps).exit_code, 0);
    EXPECT_EQ(recorded(),
              (std::vector<std::string>{"probe", "--data-dir", data, "--device", "vulkan0", "--model",
                                        path_text(base_en), "--model-id", "base.en", "--calibrate"}));

    // Any other end of the helper gives 1, with its own output only.
    env.set("FAKE_EXIT", "3");
    out = run_stt_probe(false, dirs, deps);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "");
    // The settings and the model file of the step before still hold, but without calibration the
    // model id is the last argument.
    EXPECT_EQ(recorded().back(), "base.en");
}

// No model file is made here, so each calibrating run ends with an error that names the model it
// chose. That text is how the test reads the choice.
TEST_F(SttProbeCommand, RecommendedModelFromTheProbedGpuAndInEnglish) {
    // Another dictation language still probes with the English model.
    settings("version = 1\n[dictation]\nlanguage = \"de\"\n");
    LocalOutput out = run_stt_probe(true, dirs, deps);
    EXPECT_EQ(out.err, "tolvane: the model base.en is not on this machine, so there is nothing to time\n");

    // A GPU in the helper's probe file with room enough.
    const fs::path data = qv::config::app_data_dir(dirs);
    fs::create_directories(data);
    // Settings and machine facts stay as they were, so this file alone moves the choice from
    // base.en to large-v3-turbo-q5_0.
    qv::testing::write_file(
        data / "gpu-probe.json",
        R"({"devices":[{"id":"vulkan0","kind":"gpu","name":"Arc","memory_free_mb":8000}],)"
        R"("bad":[]})");
    out = run_stt_probe(true, dirs, deps);
    EXPECT_EQ(out.err,
              "tolvane: the model large-v3-turbo-q5_0 is not on this machine, so there is nothing to time\n");
}

TEST_F(SttProbeCommand, CalibrateWithoutTheModelStartsNothing) {
    settings("version = 1\n[dictation]\nmodel = \"small.en\"\n");
    LocalOutput out = run_stt_probe(true, dirs, deps);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_EQ(out.err, "tolvane: the model small.en is not on this machine, so there is nothing to time\n");
    // The script creates the record as soon as it runs, and the directory is new for each test, so
    // a missing record means the helper was not started.
    EXPECT_FALSE(fs::exists(record));

    // Unreadable settings: the defaults, silently (the recommended model, here absent).
    settings("not = [toml");
    out = run_stt_probe(true, dirs, deps);
    EXPECT_EQ(out.err, "tolvane: the model base.en is not on this machine, so there is nothing to time\n");
}

TEST_F(SttProbeCommand, HelperThatCannotStart) {
    const fs::path missing = tmp / "nowhere" / "qv-stt";
    env.set("QV_STT_BIN", path_text(missing));
    // Without calibration, so that the absent model does not end the run before the helper is
    // tried.
    LocalOutput out = run_stt_probe(false, dirs, deps);
    EXPECT_EQ(out.exit_code, 1);
    EXPECT_TRUE(out.err.starts_with("tolvane: cannot run " + path_text(missing) + ": ")) << out.err;
    EXPECT_TRUE(out.err.ends_with("\n"));
    // Compares with the length of the message without a cause: some reason must follow the path,
    // whatever its wording.
    EXPECT_GT(out.err.size(), ("tolvane: cannot run " + path_text(missing) + ": \n").size());
}
