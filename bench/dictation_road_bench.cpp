// Stop to Done of a dictation on the real road (the feed, the speech client, qv-stt)
// against `qv-stt transcribe` of the same WAV with the same model, threads and VAD, in
// the same run. The model load is left out of both: the service loads while the user
// speaks, and the helper's own run figure counts the transcription only.

#include "best_time.h"

#include "qv-dictation/feed_source.h"
#include "qv-dictation/pipeline.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/testing.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

namespace fs = std::filesystem;
using namespace qv::dictation;
using namespace std::chrono_literals;

namespace {

const fs::path testdata_dir = QV_BENCH_TESTDATA_DIR;
constexpr int round_count = 3;
constexpr const char* whisper_threads = "2";

struct NoHooks final : DictationHooks {
    void notify(DictationEvent) override {}
    std::optional<std::string> type_into_terminal(const std::string&, bool) override { return std::nullopt; }
    void show_overlay() override {}
    std::optional<std::string> capture_screen_context() override { return std::nullopt; }
    std::optional<std::string> answer_approval(const std::string&) override { return std::nullopt; }
};
struct NoCues final : SoundCues {
    void start_cue() override {}
    void stop_cue() override {}
};
struct CopyOnly final : TextDeliverer {
    qv::base::Result<Delivered> deliver(const std::string&, const DeliverOptions&) override {
        return Delivered::Copied;
    }
};

// The best of the helper's own "run k/n: N ms total" figures over `runs` transcriptions in
// one process (the first is cold, as the service's first is), or a negative number.
double helper_run_ms(const fs::path& qv_stt, const fs::path& model, const fs::path& wav,
                     const fs::path& vad) {
    std::string command = "'" + qv_stt.string() + "' transcribe --model '" + model.string() + "' --wav '" +
                          wav.string() + "' --threads " + whisper_threads + " --device cpu --vad '" +
                          vad.string() + "' --runs 3 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char line[1024];
    double ms = -1;
    while (std::fgets(line, sizeof line, pipe)) {
        double value = 0;
        unsigned k = 0, n = 0;
        if (std::sscanf(line, "run %u/%u: %lf ms total", &k, &n, &value) == 3 && (ms < 0 || value < ms))
            ms = value;
    }
    pclose(pipe);
    return ms;
}

}  // namespace

int main() {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    const std::string model_id = "for-tests-long.en";
    fs::path model = qv::config::models_dir(dirs) / ("ggml-" + model_id + ".bin");
    if (std::string failed =
            qv::testing::write_lengthened_model(testdata_dir / "for-tests-ggml-tiny.en.bin", model);
        !failed.empty()) {
        std::cerr << failed << "\n";
        return 1;
    }
    fs::path wav = testdata_dir / "jfk.wav";
    fs::path vad = testdata_dir / "ggml-silero-v6.2.0.bin";
    fs::path qv_stt = qv::testing::program_dir() / "qv-stt";

    // Both sides find the same voice-activity model.
    setenv("QV_VAD_MODEL", vad.c_str(), 1);
    double baseline = helper_run_ms(qv_stt, model, wav, vad);
    if (baseline < 0) {
        std::cerr << "qv-stt transcribe failed\n";
        return 1;
    }

    SpeechClientConfig config;
    config.program = qv_stt;
    config.runtime_dir = dirs.runtime;
    config.env.set = {
        {"QV_GGML_DIR",
         (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal().string()},
        {"QV_VAD_MODEL", vad.string()}};
    auto engine = std::make_shared<SpeechHelperClient>(config);
    auto source = new_feed_source(wav);
    if (!source) {
        std::cerr << source.error().message << "\n";
        return 1;
    }
    qv::config::Settings settings;
    settings.dictation.model = model_id;
    settings.dictation.vad = true;
    settings.stt.device = "cpu";
    settings.stt.threads = 2;
    HistoryStore history = open_history(dirs);
    auto service = new_dictation(settings, dirs, *source, std::make_shared<NoCues>(), engine,
                                 std::make_shared<CopyOnly>(), std::make_shared<NoHooks>(), history,
                                 MachineFacts{2, 4000, true});
    double road = 1e300;
    for (int r = 0; r < round_count; ++r) {
        if (!service->start_recording(DictationTarget::Anywhere)) return 1;
        // Stop once the load that began with the recording has answered.
        for (int i = 0; i < 3000; ++i) {
            std::vector<Entry> entries = list_entries(history);
            if (!entries.empty() && entries.front().device) break;
            std::this_thread::sleep_for(10ms);
        }
        auto t0 = std::chrono::steady_clock::now();
        auto outcome = service->stop_and_wait(300s);
        auto t1 = std::chrono::steady_clock::now();
        if (!outcome || !outcome->ok) {
            std::cerr << "the dictation failed: "
                      << (outcome ? outcome->error.value_or("") : outcome.error().message) << "\n";
            return 1;
        }
        road = std::min(road, std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::printf("qv-stt transcribe (best run)    %9.1f ms\n", baseline);
    std::printf("dictation stop to Done          %9.1f ms\n", road);
    std::printf("ratio road / helper             %9.2f\n", road / baseline);
    return 0;
}
