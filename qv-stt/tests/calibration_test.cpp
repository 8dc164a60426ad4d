// The probe request's calibration over a fake engine and a fake machine probe, without the
// test GPU plug-in: what each device's failure puts in the report and in gpu-probe.json, a
// cancel that ends it as "interrupted" with nothing stored, and the note on a verdict that
// was dropped because the machine changed.

#include "qv-stt/service.h"
#include "qv-stt/verdict_cache.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace calibration_test {
namespace {

using qv::proto::stt::DeviceKind;
using qv::stt::DeviceInfo;
using qv::stt::RunControl;
using qv::stt::RunError;
using qv::stt::Samples;
using qv::stt::TranscribeOptions;
using qv::stt::Transcript;

const DeviceInfo cpu{"CPU", "Fake CPU", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};
const DeviceInfo gpu{"Vulkan0", "Fake GPU", "vulkan", DeviceKind::gpu, 8000, 8192, 0};
const std::string fingerprint = "0123456789abcdef";

// One run of the clip: done in `ms`, failed, past its limit, or cancelled (the engine
// raises the flag as a request arriving would).
struct Run {
    enum class Kind { done, failed, timed_out, cancelled };
    Kind kind = Kind::done;
    std::uint64_t ms = 0;
    std::string message;
};

Run done(std::uint64_t ms) {
    return {Run::Kind::done, ms, {}};
}
Run failed(std::string message) {
    return {Run::Kind::failed, 0, std::move(message)};
}

// What a device does: fail to load, or its runs in turn (the warm-up, then the timed one).
struct DevicePlan {
    std::optional<std::string> load_error;
    std::deque<Run> runs;
};

class ScriptedEngine final : public qv::stt::SpeechEngine {
  public:
    ScriptedEngine(DeviceInfo device, std::deque<Run> runs) : device_(std::move(device)), runs_(std::move(runs)) {}
    const DeviceInfo& device() const override { return device_; }
    std::int32_t threads() const override { return 1; }
    std::expected<Transcript, RunError> transcribe(const Samples&, const TranscribeOptions&,
                                                   const RunControl& run) override {
        if (runs_.empty()) return std::unexpected(RunError::failed("no run planned"));
        Run next = runs_.front();
        runs_.pop_front();
        switch (next.kind) {
            case Run::Kind::done: {
                Transcript t;
                t.text = "and so my fellow Americans";
                t.decode_ms = next.ms;
                return t;
            }
            case Run::Kind::failed:
                return std::unexpected(RunError::failed(next.message));
            case Run::Kind::timed_out:
                return std::unexpected(RunError::timed_out());
            case Run::Kind::cancelled:
                run.cancel->store(true);
                return std::unexpected(RunError::cancelled());
        }
        return std::unexpected(RunError::failed("unknown run"));
    }

  private:
    DeviceInfo device_;
    std::deque<Run> runs_;
};

// A probe with the CPU and one untimed GPU whose back-end is loaded already, and an
// engine per device that does what its plan says.
struct Calibrating {
    qv::testing::TempDir dir;
    std::map<std::string, DevicePlan> plans;
    qv::stt::CacheSource source = qv::stt::CacheSource::none;
    std::vector<std::string> changes;
    qv::stt::ServiceState state;

    Calibrating() {
        qv::stt::ServiceConfig config;
        config.trim = false;
        qv::stt::SpeechOps ops;
        ops.load = [this](const qv::stt::EngineRequest& request)
            -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
            DevicePlan& plan = plans[request.device.id];
            if (plan.load_error) return qv::base::fail(*plan.load_error);
            return std::make_shared<ScriptedEngine>(request.device, plan.runs);
        };
        ops.probe = [this](const qv::stt::ProbeInput& in) {
            qv::stt::ProbeState p;
            p.fingerprint = fingerprint;
            p.cache = qv::stt::new_probe_cache(fingerprint, {});
            p.source = source;
            p.changes = changes;
            p.cpu = cpu;
            p.gpus = {gpu};
            p.gpu_backends = true;
            p.plugin_dir = dir / "plug-ins";
            p.model_id = in.model_id;
            p.model_size = in.model_size;
            p.choice = qv::stt::DeviceChoice{gpu, "a GPU not yet timed", {}, true};
            return p;
        };
        state = qv::stt::new_service_state(config, ops);
    }

    qv::base::Result<qv::proto::stt::ProbeReport> probe(bool calibrate,
                                                        qv::stt::CancelFlag cancel = nullptr) {
        qv::stt::ProbeParams params;
        params.data_dir = dir.path().string();
        params.model_id = "tiny";
        params.model_path = qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
        params.calibrate = calibrate;
        if (!cancel) cancel = std::make_shared<std::atomic<bool>>(false);
        return qv::stt::handle_probe(state, params, cancel);
    }

    bool cache_written() const { return std::filesystem::exists(dir / std::string(qv::stt::probe_cache_file)); }
};

TEST(Calibration, EachDevicesFailureAndACancel) {
    struct Case {
        std::string name;
        DevicePlan cpu_plan;
        DevicePlan gpu_plan;
        // The GPU's entry in the report: its time and warm-up, or its error; none when
        // the calibration was interrupted.
        bool interrupted;
        std::uint64_t gpu_ms;
        std::uint64_t gpu_warmup_ms;
        std::optional<std::string> gpu_error;
        std::string verdict;
    };
    const DevicePlan cpu_times{std::nullopt, {done(50), done(400)}};
    const Case cases[] = {
        {"both timed, the GPU the faster", cpu_times, {std::nullopt, {done(30), done(100)}}, false, 100, 30,
         std::nullopt, "Vulkan0"},
        {"the GPU does not load", cpu_times, {"out of device memory", {}}, false, 0, 0, "out of device memory",
         "CPU"},
        {"the GPU fails its warm-up", cpu_times, {std::nullopt, {failed("device lost")}}, false, 0, 0,
         "device lost", "CPU"},
        {"the GPU fails its timed run", cpu_times, {std::nullopt, {done(30), failed("device lost")}}, false, 0,
         30, "device lost", "CPU"},
        {"the GPU runs past its limit", cpu_times, {std::nullopt, {done(30), {Run::Kind::timed_out, 0, {}}}},
         false, 0, 30, "it ran past its time limit", "CPU"},
        {"a request during the GPU's warm-up", cpu_times, {std::nullopt, {{Run::Kind::cancelled, 0, {}}}}, true,
         0, 0, std::nullopt, ""},
        {"a request during the CPU's timed run", {std::nullopt, {done(50), {Run::Kind::cancelled, 0, {}}}},
         {std::nullopt, {done(30), done(100)}}, true, 0, 0, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibrating f;
        f.plans = {{"CPU", c.cpu_plan}, {"Vulkan0", c.gpu_plan}};
        auto report = f.probe(true);
        if (c.interrupted) {
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error().message, "interrupted");
            EXPECT_FALSE(f.cache_written());
            continue;
        }
        ASSERT_TRUE(report) << report.error().message;
        ASSERT_EQ(report->calibration.size(), 2u);
        const auto& timed_cpu = report->calibration[0];
        EXPECT_EQ(timed_cpu.device, "CPU");
        EXPECT_EQ(timed_cpu.ms, 400u);
        EXPECT_EQ(timed_cpu.warmup_ms, 50u);
        EXPECT_FALSE(timed_cpu.error);
        const auto& timed_gpu = report->calibration[1];
        EXPECT_EQ(timed_gpu.device, "Vulkan0");
        EXPECT_EQ(timed_gpu.ms, c.gpu_ms);
        EXPECT_EQ(timed_gpu.warmup_ms, c.gpu_warmup_ms);
        EXPECT_EQ(timed_gpu.error, c.gpu_error);
        EXPECT_EQ(report->verdict.device, c.verdict);
        EXPECT_FALSE(report->pending);
        // A GPU that failed is marked bad with its error, in the report and in the file.
        auto saved = qv::stt::load_probe_cache(f.dir.path(), fingerprint);
        ASSERT_EQ(saved.kind, qv::stt::CacheLoad::Kind::loaded);
        ASSERT_NE(qv::stt::saved_verdict(saved.cache, "tiny"), nullptr);
        EXPECT_EQ(qv::stt::saved_verdict(saved.cache, "tiny")->verdict.device, c.verdict);
        ASSERT_EQ(report->bad.size(), c.gpu_error ? 1u : 0u);
        ASSERT_EQ(saved.cache.bad.size(), report->bad.size());
        if (c.gpu_error) {
            EXPECT_EQ(report->bad[0].device, "Vulkan0");
            EXPECT_EQ(report->bad[0].reason, *c.gpu_error);
        }
    }
}

// A CPU that fails its timing is still the device to use, and is never recorded as a bad
// device: only a GPU that fails is.
TEST(Calibration, ACpuThatFailsItsTimingIsNotRecordedAsBad) {
    Calibrating f;
    f.plans = {{"CPU", {"cannot allocate the model", {}}},
               {"Vulkan0", {std::nullopt, {done(30), done(100)}}}};
    auto report = f.probe(true);
    ASSERT_TRUE(report) << report.error().message;
    ASSERT_EQ(report->calibration.size(), 2u);
    EXPECT_EQ(report->calibration[0].error, "cannot allocate the model");
    EXPECT_EQ(report->calibration[1].ms, 100u);
    EXPECT_EQ(report->verdict.device, "CPU");
    EXPECT_TRUE(report->bad.empty());
    auto saved = qv::stt::load_probe_cache(f.dir.path(), fingerprint);
    ASSERT_EQ(saved.kind, qv::stt::CacheLoad::Kind::loaded);
    EXPECT_TRUE(saved.cache.bad.empty());
}

// A request that has arrived before the calibration starts ends it before any device
// is loaded.
TEST(Calibration, ARequestAlreadyWaitingInterruptsItAtOnce) {
    Calibrating f;
    int loads = 0;
    f.state.ops.load = [&loads](const qv::stt::EngineRequest&)
        -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
        ++loads;
        return qv::base::fail("not to be loaded");
    };
    auto report = f.probe(true, std::make_shared<std::atomic<bool>>(true));
    ASSERT_FALSE(report);
    EXPECT_EQ(report.error().message, "interrupted");
    EXPECT_EQ(loads, 0);
    EXPECT_FALSE(f.cache_written());
}

// The note that a saved verdict was dropped because the machine changed: in the report of
// a plain probe, and gone once a calibration has made a verdict for the machine as it is.
TEST(Calibration, TheNoteOnADroppedVerdict) {
    const std::string note = "note: the saved GPU verdict was dropped because now adapter:Fake GPU:2; gone adapter:Old GPU:1";
    struct Case {
        std::string name;
        qv::stt::CacheSource source;
        bool calibrate;
        bool noted;
    };
    const Case cases[] = {
        {"a plain probe after the change", qv::stt::CacheSource::dropped, false, true},
        {"a calibration after the change", qv::stt::CacheSource::dropped, true, false},
        {"nothing saved", qv::stt::CacheSource::none, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calibrating f;
        f.source = c.source;
        f.changes = {"now adapter:Fake GPU:2", "gone adapter:Old GPU:1"};
        f.plans = {{"CPU", {std::nullopt, {done(50), done(400)}}}, {"Vulkan0", {std::nullopt, {done(30), done(100)}}}};
        auto report = f.probe(c.calibrate);
        ASSERT_TRUE(report) << report.error().message;
        std::vector<std::string> notes;
        for (const std::string& part : report->fingerprint_parts) {
            if (part.starts_with("note:")) notes.push_back(part);
        }
        EXPECT_EQ(notes, c.noted ? std::vector<std::string>{note} : std::vector<std::string>{});
    }
}

}  // namespace
}  // namespace calibration_test
