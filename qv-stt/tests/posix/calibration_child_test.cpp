// The idle calibration's timing child, played by shell scripts in place of this program:
// each way it can end, what the loaded model keeps of it, and the child's command line.

#include "qv-stt/service.h"
#include "qv-stt/verdict_cache.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace calibration_child_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::proto::stt::DeviceKind;
using qv::stt::DeviceInfo;

const DeviceInfo cpu{"CPU", "Fake CPU", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};
const DeviceInfo gpu{"Vulkan0", "Fake GPU", "vulkan", DeviceKind::gpu, 8000, 8192, 0};
const std::string fingerprint = "0123456789abcdef";

// A model loaded on the CPU while its GPU waits to be timed.
qv::stt::ServiceState waiting_state(const fs::path& data_dir, const fs::path& model) {
    // The limits are short so that a child that hangs is given up after 1 s, the time named in the
    // expected message of the "too long" case.
    qv::stt::ServiceConfig config;
    config.trim = false;
    config.times.child_limit = 1s;
    config.times.child_poll = 5ms;
    qv::stt::ServiceState state = qv::stt::new_service_state(config, qv::stt::SpeechOps{});
    qv::stt::LoadedModel loaded;
    loaded.params.model_id = "tiny";
    loaded.params.model_path = model.string();
    loaded.params.data_dir = data_dir.string();
    loaded.probe.fingerprint = fingerprint;
    // The cache carries the same fingerprint as the probe and no verdicts yet, so a verdict seen
    // after a run has come from the child.
    loaded.probe.cache = qv::stt::new_probe_cache(fingerprint, {});
    loaded.probe.cpu = cpu;
    loaded.probe.gpus = {gpu};
    loaded.probe.model_id = "tiny";
    // The last value marks the choice as untimed; the tests watch this flag to see whether a
    // verdict was taken up.
    loaded.probe.choice = qv::stt::DeviceChoice{cpu, "the GPU waits to be timed", {}, true};
    state.model = std::move(loaded);
    return state;
}

TEST(IdleCalibration, EachWayTheTimingChildEnds) {
    qv::testing::TempDir dir;
    // A verdict for the model on this machine, for the script that plays a calibration
    // that reached one to put in place.
    const fs::path staged = dir / "staged";
    qv::proto::stt::Cache cache = qv::stt::new_probe_cache(fingerprint, {});
    // The verdict names the model id that waiting_state loads and a device id from its GPU list.
    cache.verdicts.push_back({"tiny", {}, {"Vulkan0", "3.1 times as fast as the CPU"}, 1});
    ASSERT_TRUE(qv::stt::save_probe_cache(staged, cache));

    struct Case {
        std::string name;
        std::string script;  // the body of the timing child; none: it cannot be started
        bool cancel;
        std::optional<std::string> outcome;  // whole, or its start and end around "…"
        bool tried;                          // the model is not calibrated again
    };
    // The scripts find the data folder as their tenth argument, after probe, --calibrate,
    // --device, auto, --model, the path, --model-id, tiny and --data-dir. The braces matter: the
    // shell reads $10 as $1 followed by a 0. With exec the sleep takes the place of the shell, so
    // ending the child leaves no sleep running behind it.
    const Case cases[] = {
        {"a verdict", "cp '" + (staged / "gpu-probe.json").string() + "' \"${10}/gpu-probe.json\"\n", false,
         "calibration took …: Vulkan0 (3.1 times as fast as the CPU)", false},
        {"no verdict", "exit 0\n", false, "calibration ended without a verdict for this machine", true},
        {"a failure", "exit 3\n", false, "calibration did not finish: the timing process ended with exit code: 3",
         true},
        {"too long", "exec sleep 30\n", false, "calibration did not finish: it did not finish within 1 s", true},
        {"a request arrives", "exec sleep 30\n", true, std::nullopt, false},
        {"no program", "", false, "calibration did not finish: cannot start the timing process: …", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh folder for each case, so that the verdict saved in the first one cannot be found
        // by the next.
        qv::testing::TempDir data;
        qv::stt::ServiceState state = waiting_state(data.path(), dir / "model.bin");
        const fs::path child = data / "timing-child";
        // Without a script no file is written, and the path handed out below leads to nothing that
        // can be started.
        if (!c.script.empty()) {
            qv::testing::write_file(child, "#!/bin/sh\n" + c.script);
            fs::permissions(child, fs::perms::owner_all);
        }
        state.ops.own_program = [child]() -> qv::base::Result<fs::path> { return child; };
        auto cancel = std::make_shared<std::atomic<bool>>(false);
        std::thread request;
        if (c.cancel) {
            request = std::thread([cancel] {
                // Well inside the child's limit of 1 s, so the run ends by the flag and not by the
                // time limit.
                std::this_thread::sleep_for(200ms);
                cancel->store(true);
            });
        }
        const auto start = std::chrono::steady_clock::now();
        std::optional<std::string> outcome = qv::stt::run_calibration(state, cancel);
        // Joined before the first ASSERT, which returns from the test on failure: destroying a
        // thread that can still be joined ends the whole process.
        if (request.joinable()) request.join();
        // Far less than the 30 s that two of the scripts sleep, so a run that waited for the child
        // to finish by itself would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
        ASSERT_EQ(outcome.has_value(), c.outcome.has_value()) << outcome.value_or("none");
        if (c.outcome) {
            const std::size_t gap = c.outcome->find("…");
            if (gap == std::string::npos) {
                EXPECT_EQ(*outcome, *c.outcome);
            } else {
                EXPECT_TRUE(outcome->starts_with(c.outcome->substr(0, gap))) << *outcome;
                // The mark takes several bytes in UTF-8, hence its size instead of 1. For
                // "calibration took …: Vulkan0 (3.1 times as fast as the CPU)" the outcome must
                // start with "calibration took " and end with the part from the colon on. A mark
                // at the very end leaves an empty rest, which matches anything.
                EXPECT_TRUE(outcome->ends_with(c.outcome->substr(gap + std::string("…").size()))) << *outcome;
            }
        }
        // A cancelled run does not count as tried, so the model may be calibrated again later; a
        // run that failed or gave no verdict does.
        EXPECT_EQ(state.model->calibration_tried, c.tried);
        // Only a verdict takes the waiting away.
        const bool verdict = c.outcome && c.outcome->starts_with("calibration took ");
        EXPECT_EQ(state.model->probe.choice.untimed, !verdict);
    }
}

// The child's command line, and the verdict chosen again from what it saved.
TEST(IdleCalibration, TheChildRunsThisProgramsProbeForTheLoadedModel) {
    qv::testing::TempDir dir;
    const fs::path model = dir / "ggml-tiny.bin";
    qv::stt::ServiceState state = waiting_state(dir.path(), model);
    qv::proto::stt::Cache cache = qv::stt::new_probe_cache(fingerprint, {});
    cache.verdicts.push_back({"tiny", {}, {"Vulkan0", "faster"}, 1});
    ASSERT_TRUE(qv::stt::save_probe_cache(dir / "staged", cache));
    const fs::path child = dir / "timing-child";
    // printf uses its format again for each argument, so the file gets one argument per line. The
    // copy then plays a calibration that reached a verdict.
    qv::testing::write_file(child, "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + (dir / "args").string() + "'\ncp '" +
                                       (dir / "staged" / "gpu-probe.json").string() + "' \"${10}/gpu-probe.json\"\n");
    fs::permissions(child, fs::perms::owner_all);
    state.ops.own_program = [child]() -> qv::base::Result<fs::path> { return child; };
    auto outcome = qv::stt::run_calibration(state, std::make_shared<std::atomic<bool>>(false));
    ASSERT_TRUE(outcome);
    // The order is part of the check, and the scripts rely on it for their tenth argument.
    EXPECT_EQ(qv::testing::read_file(dir / "args"),
              "probe\n--calibrate\n--device\nauto\n--model\n" + model.string() + "\n--model-id\ntiny\n--data-dir\n" +
                  dir.path().string() + "\n");
    // The state started on the CPU, so this device can only come from the verdict the child put in
    // the data folder.
    EXPECT_EQ(state.model->probe.choice.device.id, "Vulkan0");
    EXPECT_FALSE(state.model->probe.choice.untimed);

    // A program whose own path the system cannot give.
    qv::stt::ServiceState lost = waiting_state(dir.path(), model);
    lost.ops.own_program = []() -> qv::base::Result<fs::path> {
        return qv::base::fail("cannot find this program's path: No such file or directory (os error 2)");
    };
    // The start of the message changes from "cannot find this program's path" to "cannot find
    // myself", while the system's own text after it is kept.
    EXPECT_EQ(qv::stt::run_calibration(lost, std::make_shared<std::atomic<bool>>(false)),
              "calibration did not finish: cannot find myself: No such file or directory (os error 2)");
    EXPECT_TRUE(lost.model->calibration_tried);
}

}  // namespace
}  // namespace calibration_child_test
