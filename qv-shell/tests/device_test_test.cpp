// The device test against a stand-in helper named by QV_STT_BIN: its report filtered, its
// failures, a flood of error output, a hang under a short limit, a helper that cannot
// start, and a model that is not there.

#include "settings/settings_jobs.h"

#include "qv-base/path_text.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace device_test_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::shell::DeviceTestInput;
using qv::shell::run_device_test;
using qv::testing::TempDir;

#ifdef _WIN32
constexpr const char* exe_suffix = ".exe";
#else
constexpr const char* exe_suffix = "";
#endif

fs::path fake_helper() {
    return qv::testing::program_dir() / (std::string("qv-shell-fake-calibrate") + exe_suffix);
}

// A models folder holding the test model under an id outside the catalogue.
struct Models {
    TempDir dir;
    fs::path models = dir / "models";
    fs::path data = dir / "data";
    Models() {
        fs::create_directories(models);
        fs::create_directories(data);
        std::string wrong = qv::testing::write_lengthened_model(
            qv::testing::testdata("for-tests-ggml-tiny.en.bin"), models / "ggml-fixture-tiny.bin");
        EXPECT_EQ(wrong, "");
    }
    DeviceTestInput input(std::string mode, std::chrono::nanoseconds limit = 20s) const {
        DeviceTestInput in;
        in.model_id = "fixture-tiny";
        in.locations = qv::dictation::new_model_locations(models, {});
        in.data_dir = data;
        // The mode reaches the helper through the child environment, as the app's own
        // adjustments do; a name to remove goes first.
        in.child_env.remove = {"FAKE_CALIBRATE_MODE"};
        in.child_env.set = {{"FAKE_CALIBRATE_MODE", std::move(mode)},
                            {"FAKE_CALIBRATE_PID", qv::base::path_text(dir / "pid")}};
        in.limit = limit;
        return in;
    }
};

TEST(DeviceTest, WhatTheHelperLeavesIsTheText) {
    Models m;
    qv::testing::ScopedEnv env("QV_STT_BIN", qv::base::path_text(fake_helper()));
    struct Case {
        const char* mode;
        std::string want;
    };
    const Case cases[] = {
        {"report", "cpu: 8 cores\ngpu 0: none\nverdict: cpu"},
        {"header-only", ""},
        {"fail", "The test failed: boom"},
        {"flood", "done"},
        {"args", "probe\n--calibrate\n--model\n" + qv::base::path_text(m.models / "ggml-fixture-tiny.bin") +
                     "\n--model-id\nfixture-tiny\n--data-dir\n" + qv::base::path_text(m.data) +
                     "\ninput: end"},
    };
    for (const Case& c : cases) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(run_device_test(m.input(c.mode)), c.want) << c.mode;
        // Nothing waits for the limit: a full error pipe is drained while the helper runs.
        EXPECT_LT(std::chrono::steady_clock::now() - started, 15s) << c.mode;
    }
}

#ifndef _WIN32
// The helper's input is the null device, not ours: with this process's input a pipe that
// holds bytes, the helper still finds its input at its end.
TEST(DeviceTest, TheHelperGetsNoneOfOurInput) {
    Models m;
    qv::testing::ScopedEnv env("QV_STT_BIN", qv::base::path_text(fake_helper()));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], "typed\n", 6), 6);
    int saved = dup(0);
    ASSERT_GE(saved, 0);
    ASSERT_EQ(dup2(fds[0], 0), 0);
    std::string text = run_device_test(m.input("args"));
    dup2(saved, 0);
    for (int fd : {saved, fds[0], fds[1]})
        close(fd);
    EXPECT_TRUE(text.ends_with("\ninput: end")) << text;
}
#endif

TEST(DeviceTest, AHelperThatHangsIsStoppedAtTheLimit) {
    Models m;
    qv::testing::ScopedEnv env("QV_STT_BIN", qv::base::path_text(fake_helper()));
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run_device_test(m.input("hang", 2s)),
              "The test did not finish in 2 seconds and was stopped; the device in use is unchanged.");
    EXPECT_GE(std::chrono::steady_clock::now() - started, 2s);
#ifndef _WIN32
    std::string pid = qv::testing::read_file(m.dir / "pid");
    ASSERT_FALSE(pid.empty());
    EXPECT_FALSE(fs::exists(fs::path("/proc") / pid)) << pid;
#endif
}

TEST(DeviceTest, NothingToStartOrNothingToTime) {
    Models m;
    fs::path missing = m.dir / (std::string("no-such-helper") + exe_suffix);
    qv::testing::ScopedEnv env("QV_STT_BIN", qv::base::path_text(missing));
    std::string text = run_device_test(m.input("report"));
    std::string lead = "Could not start " + qv::base::path_text(missing) + ": ";
    EXPECT_TRUE(text.starts_with(lead)) << text;
    EXPECT_GT(text.size(), lead.size()) << text;

    // No model chosen and no scan yet: the id is empty.
    DeviceTestInput none = m.input("report");
    none.model_id = "";
    EXPECT_EQ(run_device_test(none), "The model  is not on this machine, so there is nothing to time.");
}

TEST(DeviceTest, TheReportLosesItsHeaderLines) {
    struct Case {
        const char* output;
        const char* want;
    };
    const Case cases[] = {
        {"", ""},
        {"a\nb\n", "a\nb"},
        {"a\r\n\r\nb", "a\n\nb"},
        {"machinery\nplug-ins\nplug-in x\n", "plug-in x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::shell::device_test_report(c.output), c.want) << c.output;
}

}  // namespace
}  // namespace device_test_test
