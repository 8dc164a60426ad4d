// The test GPU back-end: a GPU-type device doing its work on the CPU, so that loading on a
// GPU, whisper.cpp's own report of using it, the injected GPU faults and the same runs on
// a CPU engine can be seen without a GPU.

#include "qv-stt/devices.h"
#include "qv-stt/engine.h"
#include "qv-stt/probe.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace qv::stt {
namespace {

using qv::testing::testdata;
using namespace std::chrono_literals;

class TestGpu : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!testing::load_test_gpu())
            GTEST_SKIP() << "no test GPU plug-in in " << testing::test_plugin_dir();
        list_ = list_gpus(list_ggml_devices());
    }

    base::Result<std::shared_ptr<Engine>> load(const DeviceInfo& device, std::optional<FaultMode> fault) {
        return engine_load(testdata("for-tests-ggml-tiny.en.bin"), "tiny.en", device, 4, std::nullopt, fault);
    }

    static const Samples& jfk() {
        static const Samples samples = *read_recording(testdata("jfk.wav"));
        return samples;
    }

    GpuList list_;
};

TEST_F(TestGpu, IsListedAsOneDiscreteGpu) {
    ASSERT_EQ(list_.gpus.size(), 1u);
    const DeviceInfo& gpu = list_.gpus[0];
    EXPECT_EQ(gpu.id, "TestGPU0");
    EXPECT_EQ(gpu.kind, DeviceKind::gpu);
    EXPECT_EQ(gpu.gpu_ordinal, std::optional<std::int32_t>(0));
    EXPECT_EQ(gpu.memory_total_mb, 8192u);
    EXPECT_EQ(gpu.backend, "testgpu");
    EXPECT_TRUE(list_.ignored.empty());
    ASSERT_TRUE(list_.cpu.has_value());
}

TEST_F(TestGpu, AModelLoadsOnItAndPassesTheGpuCheck) {
    auto engine = load(list_.gpus.at(0), std::nullopt);
    ASSERT_TRUE(engine) << engine.error().message;
    EXPECT_TRUE((*engine)->is_gpu());
    auto result = engine_transcribe(**engine, jfk(), {"", "", false}, {});
    ASSERT_TRUE(result) << result.error().text();
    // An ordinal with no GPU behind it fails the check.
    DeviceInfo absent = list_.gpus.at(0);
    absent.gpu_ordinal = 5;
    auto refused = load(absent, std::nullopt);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Tolvane Test GPU 8GB: whisper.cpp found no GPU at the ordinal it was asked for");
}

TEST_F(TestGpu, InjectedFaults) {
    const DeviceInfo gpu = list_.gpus.at(0);
    auto refused = load(gpu, FaultMode::gpu_init);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "Tolvane Test GPU 8GB: injected fault: the GPU backend refused to start");

    auto engine = load(gpu, std::nullopt);
    ASSERT_TRUE(engine) << engine.error().message;
    RunControl error;
    error.fault = FaultMode::gpu_error;
    auto failed = engine_transcribe(**engine, jfk(), {"", "", false}, error);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text(), "injected fault: the GPU reported an error during the transcription");

    RunControl hang;
    hang.fault = FaultMode::gpu_hang;
    hang.deadline = std::chrono::steady_clock::now() + 300ms;
    auto late = engine_transcribe(**engine, jfk(), {"", "", false}, hang);
    ASSERT_FALSE(late);
    EXPECT_EQ(late.error().text(), "it ran past its time limit");

    RunControl hang_cancelled;
    hang_cancelled.fault = FaultMode::gpu_hang;
    hang_cancelled.cancel = std::make_shared<std::atomic<bool>>(false);
    std::thread canceller([flag = hang_cancelled.cancel] {
        std::this_thread::sleep_for(200ms);
        flag->store(true);
    });
    auto cancelled = engine_transcribe(**engine, jfk(), {"", "", false}, hang_cancelled);
    canceller.join();
    ASSERT_FALSE(cancelled);
    EXPECT_EQ(cancelled.error().text(), "cancelled");

    // The engine survives the faults.
    EXPECT_TRUE(engine_transcribe(**engine, jfk(), {"", "", false}, {}));
}

// The GPUs listed again after a GPU plug-in load: the test card, written by the display
// adapter list in other letter cases, is matched; the one adapter ggml gave nothing for
// keeps its note next to the note on its driver.
TEST_F(TestGpu, ListedAgainItMatchesItsAdapterWhateverTheLetterCase) {
    for (const char* written : {"Tolvane Test GPU 8GB", "TOLVANE TEST GPU 8GB", "tolvane test gpu"}) {
        SCOPED_TRACE(written);
        ProbeState probe;
        probe.cpu = *list_.cpu;
        probe.adapters = {display_adapter({written, "1.0", ""}),
                          {"NVIDIA GeForce GTX 970", "nouveau", 0x10DE}};
        probe.ignored = {"a note of the earlier list"};
        relist_gpus(probe);
        ASSERT_EQ(probe.gpus.size(), 1u);
        const std::string gtx = "NVIDIA GPU (NVIDIA GeForce GTX 970)";
        EXPECT_EQ(
            probe.ignored,
            (std::vector<std::string>{
                gtx + " is listed by Windows but gave no Vulkan device, so no program can use it for compute",
                gtx + " runs on the open nouveau driver, which gives no program a Vulkan device to compute "
                      "on"}));
        EXPECT_EQ(build_probe_report(probe, std::nullopt).undriven_gpus, std::vector<std::string>{gtx});
    }
}

TEST_F(TestGpu, FaultsLeaveACpuEngineAlone) {
    auto engine = load(*list_.cpu, FaultMode::gpu_init);
    ASSERT_TRUE(engine) << engine.error().message;
    RunControl error;
    error.fault = FaultMode::gpu_error;
    auto result = engine_transcribe(**engine, jfk(), {"", "", false}, error);
    EXPECT_TRUE(result) << result.error().text();
}

}  // namespace
}  // namespace qv::stt
