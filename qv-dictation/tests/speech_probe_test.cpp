// The probe run against the scripted fake (here and under Wine) and the real qv-stt.

#include "qv-dictation/speech_probe.h"

#include "qv-dictation/speech_status.h"
#include "qv-os/env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace qv::dictation;
using qv::testing::TempDir;

namespace {

#ifdef _WIN32
const char* const exe_suffix = ".exe";
#else
const char* const exe_suffix = "";
#endif

// The scripted helper is looked for beside the test program, so the result does not depend on the
// working directory.
fs::path fake() {
    return qv::testing::program_dir() / (std::string("qv-fake-stt") + exe_suffix);
}

// The first list of a ChildEnv sets variables and the second removes them. An empty mode makes the
// fake give its ordinary report.
qv::os::ChildEnv mode(std::string m) {
    return {{{"FAKE_STT_MODE", std::move(m)}}, {}};
}

TEST(SpeechProbe, ReportsAreTurnedIntoTheSavedStatus) {
    TempDir dir;
    auto status = run_speech_probe(fake(), dir.path(), "cpu", "", 10s, mode(""));
    ASSERT_TRUE(status) << status.error().message;
    // The kind comes from the device passed to the probe: "cpu" is a choice, not a fallback.
    EXPECT_EQ(status->kind, SpeechStatusKind::cpu_by_choice);
    auto saved = load_speech_status(dir.path());
    ASSERT_TRUE(saved);
    // The file must hold the same status the call returned, in all its fields.
    EXPECT_EQ(saved->status, *status);
}

TEST(SpeechProbe, TheArgumentsGoAsTheyAre) {
    // The fake reports its arguments as a failed plug-in, which the hint shows.
    TempDir dir;
    // The folder name has a space and the device is empty, two arguments that a command line put
    // together without quoting would split or lose.
    auto status = run_speech_probe(fake(), dir / "d d", "", "small.en", 10s, mode("probe-args"));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->kind, SpeechStatusKind::cpu_plugin_failed);
    // The two bars after --device are the empty argument, which must arrive as an argument of its
    // own. The full stop at the end is added by the hint.
    EXPECT_EQ(status->hint,
              "probe|--json|--data-dir|" + (dir / "d d").string() + "|--device||--model-id|small.en.");

    // QV_STT_DEVICE goes in trimmed, ahead of the settings' device.
    qv::os::ChildEnv env = mode("");
    // This run ends as the user's choice of CPU, whose hint does not show the arguments, so the
    // fake writes them to a file instead.
    env.set.emplace_back("FAKE_STT_ARGS_FILE", (dir / "args").string());
    // probe_device_preference reads the variable from this process. It is removed right after the
    // run, before the results are checked, so a failed check cannot leave it set for later tests.
    ASSERT_TRUE(qv::os::set_env_var("QV_STT_DEVICE", "  cpu "));
    status = run_speech_probe(fake(), dir.path(), probe_device_preference("Vulkan0"), "m", 10s, env);
    ASSERT_TRUE(qv::os::remove_env_var("QV_STT_DEVICE"));
    ASSERT_TRUE(status) << status.error().message;
    EXPECT_EQ(status->kind, SpeechStatusKind::cpu_by_choice);
    EXPECT_EQ(qv::testing::read_file(dir / "args"),
              "probe|--json|--data-dir|" + dir.path().string() + "|--device|cpu|--model-id|m");
}

TEST(SpeechProbe, FailuresLeaveTheStatusFileAlone) {
    TempDir dir;
    // Not a valid status, so any rewrite by a failed probe would change it.
    qv::testing::write_file(dir / "speech-status.json", "old");
    struct Case {
        const char* mode;
        // Compared by its start only, because what follows can be the wording of the parser or the
        // system.
        std::string message;  // a prefix
    };
    const Case cases[] = {
        {"probe-exit1", "the speech helper's probe ended with exit code: 1"},
        {"probe-empty", "cannot read the speech helper's report: "},
        {"probe-trailing", "cannot read the speech helper's report: trailing characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        auto status = run_speech_probe(fake(), dir.path(), "auto", "m", 20s, mode(c.mode));
        ASSERT_FALSE(status);
        EXPECT_TRUE(status.error().message.starts_with(c.message)) << status.error().message;
    }
    // A program that cannot be started is reported as an error too, and the message names its
    // path.
    auto missing = run_speech_probe(dir / "nothing-here", dir.path(), "auto", "m", 5s, {});
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("cannot start " + (dir / "nothing-here").string() + ": "))
        << missing.error().message;
    EXPECT_EQ(qv::testing::read_file(dir / "speech-status.json"), "old");
}

TEST(SpeechProbe, AHangingProbeIsKilledAtItsLimit) {
    TempDir dir;
    auto started = std::chrono::steady_clock::now();
    // The fake writes its process id to a file, so the test can look for the process afterwards.
    qv::os::ChildEnv env = mode("probe-hang");
    env.set.emplace_back("FAKE_STT_PID_FILE", (dir / "pid").string());
    auto status = run_speech_probe(fake(), dir.path(), "auto", "m", 2500ms, env);
    ASSERT_FALSE(status);
    // The limit of 2500 ms is shown in whole seconds, cut down to 2.
    EXPECT_EQ(status.error().message, "the speech helper did not answer in 2 s");
    // The probe gets its whole limit. The upper bound is wide so that a slow machine passes, yet a
    // call that never comes back in time fails.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 30s);
    EXPECT_FALSE(fs::exists(dir / "speech-status.json"));
#ifndef _WIN32
    // Killed and reaped: no process, not even a zombie.
    std::string pid = qv::testing::read_file(dir / "pid");
    // A zombie keeps its entry in /proc until its parent has waited for it, so a kill without a
    // wait fails here. An empty pid file fails as well, since the path would then be /proc itself.
    EXPECT_FALSE(fs::exists(fs::path("/proc") / pid)) << pid;
#endif
}

TEST(SpeechProbe, TheRealHelper) {
    TempDir dir;
    fs::path helper = qv::testing::program_dir() / (std::string("qv-stt") + exe_suffix);
    if (!fs::exists(helper)) GTEST_SKIP() << "no qv-stt beside the tests";
#ifdef _WIN32
    fs::path plugins = qv::testing::program_dir() / "ggml";
#else
    // Resolves the ".." in the text of the path, so the helper gets a plain folder name.
    fs::path plugins = (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal();
#endif
    // Variables that would choose the device or change the helper's behaviour are taken out, so
    // the environment of whoever runs the tests has no say.
    qv::os::ChildEnv env{{{"QV_GGML_DIR", plugins.string()}},
                         {"QV_STT_DEVICE", "QV_STT_TEST", "QV_STT_FAULT"}};
    auto status = run_speech_probe(helper, dir.path(), "auto", "base.en", 120s, env);
    ASSERT_TRUE(status) << status.error().message;
    // The reason for the CPU depends on the machine, so only the start shared by the CPU headlines
    // is checked.
    EXPECT_TRUE(status->headline.starts_with("Speech: CPU")) << status->headline;
    EXPECT_TRUE(load_speech_status(dir.path()));
}

}  // namespace
