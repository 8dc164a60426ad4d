// The speech engine on the CPU with the shared test model: loads from any folder,
// transcribes real speech with and without voice-activity detection, stops on cancel
// and at its deadline, and refuses a model that is not one.

#include "qv-stt/engine.h"
#include "qv-base/log_capture.h"
#include "qv-stt/devices.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>

// A namespace of its own: the fixture takes the suite's name, which is also the name of
// the engine's interface in qv::stt, and this file shares a translation unit with the
// other test files of its program.
namespace qv::stt::engine_tests {
namespace {

namespace fs = std::filesystem;
using qv::testing::testdata;

class SpeechEngine : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { testing::load_cpu_plugins(); }

    static DeviceInfo cpu() {
        GpuList list = list_gpus(list_ggml_devices());
        EXPECT_TRUE(list.cpu.has_value());
        return list.cpu.value_or(DeviceInfo{});
    }

    static std::shared_ptr<qv::stt::Engine> load(
        const fs::path& model, std::optional<fs::path> vad = testdata("ggml-silero-v6.2.0.bin")) {
        auto engine = engine_load(model, "tiny.en", cpu(), 4, std::move(vad), std::nullopt);
        EXPECT_TRUE(engine) << engine.error().message;
        return engine ? *engine : nullptr;
    }

    static const Samples& jfk() {
        static const Samples samples = *read_recording(testdata("jfk.wav"));
        return samples;
    }
};

TEST_F(SpeechEngine, TranscribesSpeechWithAndWithoutVad) {
    auto engine = load(testdata("for-tests-ggml-tiny.en.bin"));
    ASSERT_TRUE(engine);
    EXPECT_EQ(engine->device().id, cpu().id);
    EXPECT_FALSE(engine->multilingual());
    EXPECT_EQ(engine->threads(), 4);
    ASSERT_EQ(jfk().size(), 176000u);

    // The first two seconds hold the first stretch of speech (0.32 s to the cut), enough
    // for the VAD, whose cost grows with the audio.
    const Samples start(jfk().begin(), jfk().begin() + 32000);
    int last_progress = -1;
    RunControl run;
    run.progress = [&](int pct) { last_progress = pct; };
    auto with_vad = engine_transcribe(*engine, start, {"", "", true}, run);
    ASSERT_TRUE(with_vad) << with_vad.error().text();
    EXPECT_TRUE(with_vad->vad_used);
    EXPECT_GE(last_progress, 0);

    auto without = engine_transcribe(*engine, jfk(), {"en", "ask not", false}, {});
    ASSERT_TRUE(without) << without.error().text();
    EXPECT_FALSE(without->vad_used);
    // The test model has no weights: its words mean nothing, but they are clean.
    EXPECT_EQ(without->text, clean_text(without->text));
    for (const Segment& s : without->segments) {
        EXPECT_LE(s.start_ms, s.end_ms);
        EXPECT_FALSE(clean_text(s.text).empty());
    }

    auto empty = engine_transcribe(*engine, {}, {"", "", true}, {});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->text, "");
    EXPECT_EQ(empty->decode_ms, 0u);
    EXPECT_FALSE(empty->vad_used);
}

TEST_F(SpeechEngine, LoadsFromAFolderWithANonAsciiName) {
    qv::testing::TempDir tmp;
    const fs::path folder = tmp.path() / fs::path(u8"модели");
    fs::create_directories(folder);
    fs::copy_file(testdata("for-tests-ggml-tiny.en.bin"), folder / "tiny.en.bin");
    fs::copy_file(testdata("ggml-silero-v6.2.0.bin"), folder / "vad.bin");
    auto engine = load(folder / "tiny.en.bin", folder / "vad.bin");
    ASSERT_TRUE(engine);
    // The first two seconds hold speech enough for the VAD, and cost it less.
    const Samples start(jfk().begin(), jfk().begin() + 32000);
    auto result = engine_transcribe(*engine, start, {"", "", true}, {});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_TRUE(result->vad_used);
}

TEST_F(SpeechEngine, CancelAndDeadlineStopTheRun) {
    auto engine = load(testdata("for-tests-ggml-tiny.en.bin"));
    ASSERT_TRUE(engine);
    RunControl cancelled;
    cancelled.cancel = std::make_shared<std::atomic<bool>>(true);
    auto a = engine_transcribe(*engine, jfk(), {"", "", false}, cancelled);
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text(), "cancelled");

    RunControl late;
    late.deadline = std::chrono::steady_clock::now() - std::chrono::seconds(1);
    auto b = engine_transcribe(*engine, jfk(), {"", "", false}, late);
    ASSERT_FALSE(b);
    EXPECT_EQ(b.error().text(), "it ran past its time limit");

    // The engine is still usable afterwards.
    EXPECT_TRUE(engine_transcribe(*engine, jfk(), {"", "", false}, {}));
}

TEST_F(SpeechEngine, ModelsThatAreNotModels) {
    qv::testing::TempDir tmp;
    qv::testing::write_file(tmp / "three.bin", "abc");
    for (const fs::path& model : {tmp / "three.bin", tmp / "missing.bin"}) {
        auto engine = engine_load(model, "x", cpu(), 2, std::nullopt, std::nullopt);
        ASSERT_FALSE(engine);
        EXPECT_EQ(engine.error().message,
                  "loading the model failed: Failed to create a new whisper context.");
    }

    // A VAD model that cannot load: the raw audio is transcribed, and the warning says why.
    base::CapturingLogger* logs = base::capture_logs();
    ASSERT_NE(logs, nullptr);
    auto engine = load(testdata("for-tests-ggml-tiny.en.bin"), tmp / "three.bin");
    ASSERT_TRUE(engine);
    logs->take();
    auto result = engine_transcribe(*engine, jfk(), {"", "", true}, {});
    ASSERT_TRUE(result) << result.error().text();
    EXPECT_FALSE(result->vad_used);
    bool warned = false;
    for (const auto& r : logs->take()) {
        warned =
            warned ||
            r.message == "VAD failed (VAD init: Whisper returned a null pointer.): transcribing without it";
    }
    EXPECT_TRUE(warned);
}

TEST_F(SpeechEngine, TheLoadedCpuVariantIsOneOfTheTestFolder) {
    std::optional<std::string> variant = loaded_cpu_variant();
    ASSERT_TRUE(variant.has_value());
#ifdef _WIN32
    const std::string file = "ggml-cpu-" + *variant + ".dll";
#else
    const std::string file = "libggml-cpu-" + *variant + ".so";
#endif
    EXPECT_TRUE(fs::exists(testing::test_plugin_dir() / "cpu" / file)) << file;
}

}  // namespace
}  // namespace qv::stt::engine_tests
