// The request handlers over a fake engine and a fake machine probe: the GPU watchdogs,
// the CPU taking over, a run given up on that keeps reporting, and long recordings in
// chunks.

#include "qv-stt/service.h"
#include "qv-base/wav.h"
#include "qv-stt/verdict_cache.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::proto::stt::DeviceKind;
using qv::stt::DeviceInfo;
using qv::stt::RunControl;
using qv::stt::RunError;
using qv::stt::Samples;
using qv::stt::TranscribeOptions;
using qv::stt::Transcript;

// The kind decides which fake runs: the fixture's loader sends each device whose kind is not cpu
// to `gpu_load`.
DeviceInfo cpu_device() {
    return {"CPU", "Fake CPU", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};
}
DeviceInfo gpu_device() {
    return {"Vulkan0", "Fake GPU", "vulkan", DeviceKind::gpu, 8000, 8192, 0};
}

using RunFn = std::function<std::expected<Transcript, RunError>(const Samples&, const TranscribeOptions&,
                                                                const RunControl&)>;

// An engine without behaviour of its own: each transcription goes to the function it was built
// with, so a test decides whether the run hangs, fails or returns text. It takes no lock, so a
// function that touches shared state must do so itself.
class FakeEngine final : public qv::stt::SpeechEngine {
  public:
    FakeEngine(DeviceInfo device, RunFn run) : device_(std::move(device)), run_(std::move(run)) {}
    const DeviceInfo& device() const override { return device_; }
    std::int32_t threads() const override { return 2; }
    std::expected<Transcript, RunError> transcribe(const Samples& s, const TranscribeOptions& o,
                                                   const RunControl& r) override {
        return run_(s, o, r);
    }

  private:
    DeviceInfo device_;
    RunFn run_;
};

// The fixed numbers return in the tests: two chunks of 7 ms add up to 14 ms of decoding, and a
// segment from 0 to 1000 ms shows by how much it was shifted. The text is moved in first because
// the segment copies it from there.
Transcript text_of(std::string text) {
    Transcript t;
    t.text = std::move(text);
    t.segments = {{0, 1000, t.text}};
    t.decode_ms = 7;
    return t;
}

// Joins the service state to a fake loader and a fake probe, and records what the handlers send
// out. The lambdas hold `this`, so the fixture must stay in place and outlive each engine thread;
// tests that leave a GPU thread behind wait for it before they return. The mutex guards the three
// recorded lists, which such threads may also write.
struct Fixture {
    qv::testing::TempDir dir;
    std::mutex mutex;
    std::vector<std::string> notices;
    std::vector<int> progress;
    std::vector<std::string> prompts;
    // Empty until a test sets it, so a test that transcribes on the GPU has to provide one. It is
    // looked up at each run, so it may be set before or after the load.
    RunFn gpu_run;
    std::function<qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>>(const qv::stt::EngineRequest&)>
        gpu_load;
    qv::stt::ServiceState state;

    Fixture() {
        qv::stt::ServiceConfig config;
        config.trim = false;
        // Short waits keep the watchdog tests quick: a configuration read without any variables
        // has 3 s of grace and 60 s for a load.
        config.times.gpu_grace = 50ms;
        config.times.load_watchdog = 300ms;
        qv::stt::SpeechOps ops;
        ops.load =
            [this](
                const qv::stt::EngineRequest& r) -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
            // Goes through the member, not a copy, so a test can replace `gpu_load` after the
            // state has been built.
            if (r.device.kind != DeviceKind::cpu) return gpu_load(r);
            return std::make_shared<FakeEngine>(
                r.device, [this](const Samples&, const TranscribeOptions& o, const RunControl& run) {
                    {
                        std::lock_guard lock(mutex);
                        // Keeps the prompt of each CPU run in order, which lets the long recording
                        // test see what was passed from chunk to chunk.
                        prompts.push_back(o.prompt);
                    }
                    // Reports completion once per run, or per chunk of a long recording. Tests use
                    // this 100 as the sign that the CPU run has reported.
                    if (run.progress) run.progress(100);
                    return std::expected<Transcript, RunError>(text_of("on the cpu"));
                });
        };
        ops.probe = [](const qv::stt::ProbeInput& in) {
            qv::stt::ProbeState p;
            // The tests read the saved cache back under this same fingerprint, so the two must be
            // changed together.
            p.fingerprint = "0123456789abcdef";
            p.cache = qv::stt::new_probe_cache(p.fingerprint, {});
            p.cpu = cpu_device();
            p.gpus = {gpu_device()};
            p.model_id = in.model_id;
            p.model_size = in.model_size;
            // Any preference but the CPU picks the GPU, and only that choice carries a notice.
            // Tests that count notices have to allow for the one from loading.
            p.choice = in.preference.is_cpu()
                           ? qv::stt::DeviceChoice{cpu_device(), "asked for the CPU", {}, false}
                           : qv::stt::DeviceChoice{gpu_device(), "a GPU", {"a notice"}, true};
            return p;
        };
        // By default a GPU load succeeds, and its engine calls whatever `gpu_run` holds when the
        // run starts.
        gpu_load =
            [this](
                const qv::stt::EngineRequest& r) -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
            return std::make_shared<FakeEngine>(
                r.device, [this](const Samples& s, const TranscribeOptions& o, const RunControl& run) {
                    return gpu_run(s, o, run);
                });
        };
        state = qv::stt::new_service_state(config, ops);
    }

    qv::stt::LoadParams load_params() {
        qv::stt::LoadParams p;
        p.model_id = "tiny";
        p.model_path = (qv::testing::testdata("for-tests-ggml-tiny.en.bin")).string();
        // The probe cache goes to the temporary directory, so a GPU marked bad in one test is not
        // seen by another.
        p.data_dir = dir.path().string();
        return p;
    }

    qv::stt::NoticeSink sink() {
        return [this](const std::string& n) {
            std::lock_guard lock(mutex);
            notices.push_back(n);
        };
    }

    RunControl control() {
        RunControl run;
        // Each call makes a new cancel flag, so cancelling one run leaves the next one alone. No
        // handler for partial results is set; a test that wants them adds its own.
        run.cancel = std::make_shared<std::atomic<bool>>(false);
        run.progress = [this](int pct) {
            std::lock_guard lock(mutex);
            progress.push_back(pct);
        };
        return run;
    }

    // Takes the lock because a GPU run that was given up on may still be calling its progress
    // function while the test counts.
    std::size_t progress_count() {
        std::lock_guard lock(mutex);
        return progress.size();
    }
};

qv::stt::TranscribeParams transcribe_params(const std::string& wav) {
    qv::stt::TranscribeParams p;
    p.id = 7;
    p.wav = wav;
    p.language = "auto";
    return p;
}

std::string jfk() {
    return qv::testing::testdata("jfk.wav").string();
}

// A GPU that fails to load must not fail the request: the CPU is loaded in its place, the reason
// is reported, and the GPU is written to the cache as bad.
TEST(LoadHandler, GpuLoadFailureFallsBackToTheCpuAndMarksTheGpuBad) {
    Fixture f;
    f.gpu_load =
        [](const qv::stt::EngineRequest&) -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
        return qv::base::fail("Fake GPU: injected fault: the GPU backend refused to start");
    };
    auto ready = qv::stt::handle_load(f.state, f.load_params(), f.sink());
    ASSERT_TRUE(ready) << ready.error().message;
    const std::string fallback =
        "Fake GPU did not start (Fake GPU: injected fault: the GPU backend refused to start); the CPU runs "
        "instead";
    EXPECT_EQ(ready->device.id, "CPU");
    EXPECT_EQ(ready->why, fallback);
    // The probe's own notice comes first, then the fallback. The sink must have received the same
    // list as the reply holds.
    EXPECT_EQ(ready->notices, (std::vector<std::string>{"a notice", fallback}));
    EXPECT_EQ(f.notices, ready->notices);
    // Reads the file back from disk, which shows that the verdict was saved and not merely kept in
    // the state.
    auto cache = qv::stt::load_probe_cache(f.dir.path(), "0123456789abcdef");
    ASSERT_EQ(cache.kind, qv::stt::CacheLoad::Kind::loaded);
    ASSERT_EQ(cache.cache.bad.size(), 1u);
    EXPECT_EQ(cache.cache.bad[0].device, "Vulkan0");
}

TEST(LoadHandler, AHungGpuLoadIsGivenUpAfterTheWatchdog) {
    Fixture f;
    // The flags are shared by value with the loader, whose thread goes on after the handler has
    // given up on it; references to locals could dangle there.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    f.gpu_load =
        [release, finished](
            const qv::stt::EngineRequest&) -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
        while (!release->load())
            std::this_thread::sleep_for(5ms);
        finished->store(true);
        return qv::base::fail("late");
    };
    auto start = std::chrono::steady_clock::now();
    auto ready = qv::stt::handle_load(f.state, f.load_params(), f.sink());
    // Comes before the first ASSERT, which returns from the test on failure: the stuck loader is
    // let go in that case too.
    release->store(true);
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
    // The message counts whole seconds, so the 300 ms watchdog reads as 1 s.
    EXPECT_EQ(ready->why, "Fake GPU did not start (Fake GPU did not start within 1 s); the CPU runs instead");
    while (!finished->load())
        std::this_thread::sleep_for(5ms);  // the fake lives in the fixture
    // `finished` is set just before the loader returns, so this pause gives its thread time to
    // leave the function before the fixture goes away.
    std::this_thread::sleep_for(20ms);
}

TEST(LoadHandler, TheSameModelOnTheSameDeviceIsReused) {
    Fixture f;
    auto first = qv::stt::handle_load(f.state, f.load_params(), f.sink());
    ASSERT_TRUE(first);
    auto params = f.load_params();
    // The id plays no part in the comparison: with the same path and device the loaded model
    // stays, and the reply keeps its first id, "tiny", and its first reason. A load time of 0 and
    // no notices tell that nothing was loaded.
    params.model_id = "another id";
    auto second = qv::stt::handle_load(f.state, params, f.sink());
    ASSERT_TRUE(second);
    EXPECT_EQ(second->load_ms, 0u);
    EXPECT_TRUE(second->notices.empty());
    EXPECT_EQ(second->model_id, "tiny");
    EXPECT_EQ(second->why, first->why);

    // An unreadable file is refused before the loaded model is given up, so a mistaken request
    // does not leave the service without a model.
    params.model_path = (f.dir.path() / "missing.bin").string();
    auto missing = qv::stt::handle_load(f.state, params, f.sink());
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with("cannot read the model " + params.model_path + ": "))
        << missing.error().message;
    EXPECT_TRUE(f.state.model.has_value());  // untouched
}

TEST(TranscribeHandler, NoModelLoaded) {
    Fixture f;
    auto result = qv::stt::handle_transcribe(f.state, transcribe_params(jfk()), f.control(), f.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "no model is loaded (send load first)");
}

// Runs the GPU past both its limit and its grace, so the handler has to give up on it and use the
// CPU while the first run is still alive. From then on nothing the old run reports may reach the
// caller.
TEST(TranscribeHandler, AnAbandonedGpuRunSendsNothingMore) {
    Fixture f;
    f.state.config.gpu_run_limit_ms = 100;  // QV_STT_TEST=1 with QV_STT_WATCHDOG_MS=100
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto reports = std::make_shared<std::atomic<int>>(0);
    // Carries the deadline out of the engine's thread. It is written once, before the loop, and
    // read after the handler has returned.
    auto deadline = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    // A GPU that ignores its deadline and goes on reporting progress.
    f.gpu_run = [stop, finished, reports, deadline](const Samples&, const TranscribeOptions&,
                                                    const RunControl& run) {
        *deadline = run.deadline;
        // Reports about every 5 ms until told to stop and never looks at the deadline or the
        // cancel flag, so only the handler's own watchdog can end the wait.
        while (!stop->load()) {
            if (run.progress) run.progress(1);
            ++*reports;
            std::this_thread::sleep_for(5ms);
        }
        finished->store(true);
        return std::expected<Transcript, RunError>(text_of("late gpu text"));
    };
    ASSERT_TRUE(qv::stt::handle_load(f.state, f.load_params(), f.sink()));
    const auto started = std::chrono::steady_clock::now();
    auto result = qv::stt::handle_transcribe(f.state, transcribe_params(jfk()), f.control(), f.sink());
    ASSERT_TRUE(result) << result.error().message;
    // The configured limit, not the calibrated one (20 s for this recording).
    ASSERT_TRUE(deadline->has_value());
    // 10 s lies far above the configured 100 ms and well below 20 s, so a slow machine passes and
    // the wrong limit does not.
    EXPECT_LT(**deadline - started, 10s);
    EXPECT_EQ(result->text, "on the cpu");
    EXPECT_EQ(result->device.id, "CPU");
    EXPECT_EQ(result->cpu_rerun, "Fake GPU: it ran past its time limit");
    EXPECT_EQ(f.notices.back(),
              "Fake GPU failed (it ran past its time limit); the same recording was transcribed on the CPU");
    // Counted after the handler has returned. The CPU run has reported by then, so there is at
    // least one entry, and any later growth could come only from the abandoned run.
    std::size_t after = f.progress_count();
    ASSERT_GE(after, 1u);
    EXPECT_EQ(f.progress.back(), 100);  // the CPU run's, last
    const int reported = reports->load();
    std::this_thread::sleep_for(100ms);
    // Without this check the next one would prove little: a GPU run that had simply stopped would
    // also leave the count unchanged.
    EXPECT_GT(reports->load(), reported);  // the GPU run still reports ...
    EXPECT_EQ(f.progress_count(), after);  // ... and nothing of it arrives
    stop->store(true);
    while (!finished->load())
        std::this_thread::sleep_for(5ms);
    // Again a short pause for the GPU thread to return after setting its flag, as its function was
    // reached through the fixture.
    std::this_thread::sleep_for(20ms);

    // A run over its limit marks the GPU bad on disk just as a failed load does.
    auto cache = qv::stt::load_probe_cache(f.dir.path(), "0123456789abcdef");
    ASSERT_EQ(cache.cache.bad.size(), 1u);
    EXPECT_EQ(cache.cache.bad[0].reason, "it ran past its time limit");
    EXPECT_EQ(f.state.model->why, "Fake GPU: it ran past its time limit; the CPU runs instead");

    // The model is a CPU model now: no notice any more.
    f.notices.clear();
    // The second transcription succeeds without touching the GPU: the CPU model took the old one's
    // place in the state, so there is no new fallback to announce.
    ASSERT_TRUE(qv::stt::handle_transcribe(f.state, transcribe_params(jfk()), f.control(), f.sink()));
    EXPECT_TRUE(f.notices.empty());
}

// A GPU run that ends past its limit but within the grace after it keeps its text.
TEST(TranscribeHandler, AGpuRunThatEndsInItsGraceIsKept) {
    Fixture f;
    f.state.config.gpu_run_limit_ms = 100;
    // Replaces the fixture's 50 ms, which would be over before this run ends.
    f.state.config.times.gpu_grace = 2s;
    f.gpu_run = [](const Samples&, const TranscribeOptions&, const RunControl& run) {
        // Ends 100 ms past the deadline, some 200 ms after the start and well inside the 2 s of
        // grace.
        std::this_thread::sleep_until(*run.deadline + 100ms);
        return std::expected<Transcript, RunError>(text_of("late gpu text"));
    };
    ASSERT_TRUE(qv::stt::handle_load(f.state, f.load_params(), f.sink()));
    // Loading has already sent the probe's notice, so the test compares with this count and not
    // with zero.
    const std::size_t notices = f.notices.size();
    auto result = qv::stt::handle_transcribe(f.state, transcribe_params(jfk()), f.control(), f.sink());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->text, "late gpu text");
    EXPECT_EQ(result->device.id, "Vulkan0");
    EXPECT_FALSE(result->cpu_rerun.has_value());
    EXPECT_EQ(f.notices.size(), notices);
}

TEST(TranscribeHandler, ACancelledGpuRunIsNotRetriedOnTheCpu) {
    Fixture f;
    f.gpu_run = [](const Samples&, const TranscribeOptions&, const RunControl& run) {
        // Sets the flag and returns the matching error, as an engine does that notices a cancel in
        // the middle of a run.
        run.cancel->store(true);
        return std::expected<Transcript, RunError>(std::unexpected(RunError::cancelled()));
    };
    ASSERT_TRUE(qv::stt::handle_load(f.state, f.load_params(), f.sink()));
    f.notices.clear();
    auto result = qv::stt::handle_transcribe(f.state, transcribe_params(jfk()), f.control(), f.sink());
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "cancelled");
    EXPECT_TRUE(f.notices.empty());
    // A cancel says nothing about the GPU's health, so no verdict is written. The missing file
    // also shows that the successful load before it saved none.
    EXPECT_EQ(qv::stt::load_probe_cache(f.dir.path(), "0123456789abcdef").kind,
              qv::stt::CacheLoad::Kind::missing);
}

#ifndef _WIN32
// Under Wine writing and reading the 29 MB recording takes longer than the test's time.

// A silent 16 kHz mono 16-bit recording of `samples` samples.
void write_silence(const std::filesystem::path& path, std::uint32_t samples) {
    std::ofstream out(path, std::ios::binary);
    // Writes the bytes as they lie in memory. WAV numbers are little-endian, so this holds on
    // little-endian machines only.
    auto u32 = [&out](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&out](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: the header has 44 bytes, so 36 of them count, plus
    // 2 bytes per sample.
    u32(36 + samples * 2);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(1);
    u32(16000);
    // Bytes per second: 16000 samples of 2 bytes in one channel. The next two fields, 2 bytes per
    // frame and 16 bits per sample, have to agree with it.
    u32(32000);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(samples * 2);
    std::vector<char> zeros(samples * 2);
    out.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
}

TEST(TranscribeHandler, ALongRecordingGoesInChunksWithShiftedSegmentsAndTheTextAsPrompt) {
    Fixture f;
    auto params = f.load_params();
    // Makes the fake probe choose the CPU. `gpu_run` is not set in this test, so a GPU engine
    // would have nothing to call.
    params.device = qv::proto::stt::CpuDevice{};
    ASSERT_TRUE(qv::stt::handle_load(f.state, params, f.sink()));
    const auto wav = f.dir.path() / "long.wav";
    // 901 s of sound, which the handler splits in two near 600 s.
    write_silence(wav, 901 * 16000);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, std::string, int>> partials;
    RunControl run = f.control();
    run.partial = [&](std::uint32_t chunk, std::uint32_t chunks, const std::string& text, int pct) {
        partials.emplace_back(chunk, chunks, text, pct);
    };
    auto t = transcribe_params(wav.string());
    t.prompt = " asked ";
    auto result = qv::stt::handle_transcribe(f.state, t, run, f.sink());
    ASSERT_TRUE(result) << result.error().message;
    ASSERT_EQ(partials.size(), 2u);
    // The percentage is compared with itself because it depends on where the cut falls; the chunk
    // number, the count and the text are fixed.
    EXPECT_EQ(partials[0], std::make_tuple(1u, 2u, std::string("on the cpu"), std::get<3>(partials[0])));
    EXPECT_EQ(std::get<0>(partials[1]), 2u);
    EXPECT_EQ(std::get<1>(partials[1]), 2u);
    EXPECT_EQ(std::get<3>(partials[1]), 100);
    // The texts of the chunks are joined with a single space.
    EXPECT_EQ(result->text, "on the cpu on the cpu");
    ASSERT_EQ(result->segments.size(), 2u);
    EXPECT_EQ(result->segments[0].start_ms, 0);
    // The second chunk starts where the first ended: near 600 s.
    const std::int64_t offset = result->segments[1].start_ms;
    // The cut need not fall at exactly 600 s, so 30 s to either side are allowed.
    EXPECT_GE(offset, 570'000);
    EXPECT_LE(offset, 630'000);
    // The fake's segment runs from 0 to 1000 ms within its chunk; both ends must move by the same
    // offset.
    EXPECT_EQ(result->segments[1].end_ms, offset + 1000);
    EXPECT_EQ(result->timings.audio_ms, 901'000u);
    EXPECT_EQ(result->timings.decode_ms, 14u);
    // The first chunk gets the prompt as the caller wrote it, spaces included. The second gets it
    // trimmed, followed by the text so far, so that the decoder keeps its context across the cut.
    EXPECT_EQ(f.prompts, (std::vector<std::string>{" asked ", "asked on the cpu"}));
    // Progress runs over the whole recording, not per chunk.
    EXPECT_LT(f.progress.front(), 100);
    EXPECT_EQ(f.progress.back(), 100);
}
#endif

TEST(TranscribeRules, GpuTimeLimits) {
    struct Case {
        std::uint64_t samples;
        std::optional<std::uint64_t> calibrated;
        std::uint64_t limit;
    };
    // A block is 25 s of 16 kHz sound, 400,000 samples, and a started block counts as a whole one:
    // one sample more doubles the limit from 20 s to 40 s. Without a calibrated time each block
    // gets 20 s. With one, 10 s of sound calibrated at 100 ms gives 1 × 300 × 3 + 5000 = 5900.
    const Case cases[] = {
        {60 * 16000, 800, 12'200},                                      // 3 blocks × 800 × 3 + 5000
        {10 * 16000, 100, 5'900},                                       // the calibrated time is at least 300
        {60 * 16000, std::nullopt, 60'000}, {0, std::nullopt, 20'000},  // at least one block
        {25 * 16000, std::nullopt, 20'000}, {25 * 16000 + 1, std::nullopt, 40'000},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::stt::gpu_time_limit_ms(c.samples, c.calibrated), c.limit) << c.samples;
    }
    // The arguments are the chunk's own percentage, the samples before it, its length and the
    // total. Half of a chunk of 100 at the start of 200 is 50 of 200, so 25; the second chunk
    // starts at 50.
    EXPECT_EQ(qv::stt::chunk_percent(50, 0, 100, 200), 25);
    EXPECT_EQ(qv::stt::chunk_percent(100, 100, 100, 200), 100);
    EXPECT_EQ(qv::stt::chunk_percent(0, 100, 100, 200), 50);
}

TEST(ServiceConfig, SwitchesAndNumbers) {
    // A switch is on unless its value is exactly "0"; a missing variable, "false" and "00" leave
    // it on.
    EXPECT_TRUE(qv::stt::switch_on(std::nullopt));
    EXPECT_TRUE(qv::stt::switch_on("false"));
    EXPECT_TRUE(qv::stt::switch_on("00"));
    EXPECT_FALSE(qv::stt::switch_on("0"));
    EXPECT_EQ(qv::stt::parse_ms("+1500"), 1500u);
    EXPECT_EQ(qv::stt::parse_ms("-5"), std::nullopt);
    EXPECT_EQ(qv::stt::parse_ms("1.5"), std::nullopt);
    // 2 to the power of 64, one more than fits. It is refused, while the largest value on the next
    // line is still read.
    EXPECT_EQ(qv::stt::parse_ms("18446744073709551616"), std::nullopt);
    EXPECT_EQ(qv::stt::parse_ms("18446744073709551615"), 18446744073709551615u);
    EXPECT_EQ(qv::stt::thread_count(3u), 3);
    EXPECT_EQ(qv::stt::thread_count(4000000000u), 512);  // ggml's limit
    // Zero does not mean no threads: the result depends on the machine but is at least 1.
    EXPECT_GE(qv::stt::thread_count(0u), 1);
}

TEST(ServiceConfig, DeviceOverrideFromTheEnvironment) {
    qv::testing::ScopedEnv env("QV_STT_DEVICE", " CPU ");
    // Built once, while the variable says CPU. The later checks use the same object, so a device
    // stored in it would make them fail.
    const qv::stt::ServiceConfig config = qv::stt::build_service_config();
    EXPECT_TRUE(qv::stt::effective_device_preference(config, qv::proto::stt::AutoDevice{}).is_cpu());
    // Read again at each use.
    env.set("QV_STT_DEVICE", "   ");
    // Spaces alone do not name a device.
    EXPECT_TRUE(qv::stt::effective_device_preference(config, qv::proto::stt::AutoDevice{}).is_auto());
    env.set("QV_STT_DEVICE", std::nullopt);
    // With the variable removed, the preference passed in decides.
    EXPECT_TRUE(qv::stt::effective_device_preference(config, qv::proto::stt::CpuDevice{}).is_cpu());
}

TEST(ServiceConfig, TheVariablesReadAtStart) {
    using Vars = std::map<std::string, std::string, std::less<>>;
    // Reads the variables from a map, so the real environment neither affects this test nor is
    // changed by it. The map's transparent comparison lets a string_view be looked up directly.
    // The reader refers to the map, which lives until the call is over.
    auto config_of = [](const Vars& vars) {
        return qv::stt::service_config_from([&vars](std::string_view name) -> std::optional<std::string> {
            auto it = vars.find(name);
            if (it == vars.end()) return std::nullopt;
            return it->second;
        });
    };
    const qv::stt::ServiceConfig plain = config_of({});
    EXPECT_TRUE(plain.trim);
    EXPECT_TRUE(plain.auto_calibrate);
    EXPECT_FALSE(plain.fault);
    EXPECT_FALSE(plain.flash_attn);
    EXPECT_FALSE(plain.log_echo);
    EXPECT_FALSE(plain.gpu_run_limit_ms);
    EXPECT_FALSE(plain.calibration_threads);
    EXPECT_FALSE(plain.peer_error);
    // The helper's own waits, which the tests below and the integration tests shorten.
    EXPECT_EQ(plain.times.load_watchdog, std::chrono::milliseconds(60'000));
    EXPECT_EQ(plain.times.gpu_grace, std::chrono::milliseconds(3'000));
    EXPECT_EQ(plain.times.min_accept, std::chrono::milliseconds(15'000));
    EXPECT_EQ(plain.times.calibration_delay, std::chrono::milliseconds(4'000));

    // Some values are loosely written on purpose: spaces around the fault's name are trimmed, and
    // a plus sign before a number is accepted.
    const qv::stt::ServiceConfig set = config_of({{"QV_STT_TRIM", "0"},
                                                  {"QV_STT_AUTOCAL", "0"},
                                                  {"QV_STT_TEST", "1"},
                                                  {"QV_STT_FAULT", " gpu-hang "},
                                                  {"QV_STT_FLASH_ATTN", "1"},
                                                  {"QV_STT_LOG", "1"},
                                                  {"QV_STT_WATCHDOG_MS", "0"},
                                                  {"QV_STT_LOAD_WATCHDOG_MS", "+1500"},
                                                  {"QV_STT_GPU_GRACE_MS", "200"},
                                                  {"QV_STT_ACCEPT_MS", "1500"},
                                                  {"QV_STT_CALIBRATION_DELAY_MS", "1000"},
                                                  {"QV_STT_CALIBRATION_THREADS", "2"},
                                                  {"QV_STT_PEER_ERROR", "95"}});
    EXPECT_FALSE(set.trim);
    EXPECT_FALSE(set.auto_calibrate);
    EXPECT_EQ(set.fault, qv::stt::FaultMode::gpu_hang);
    EXPECT_EQ(set.flash_attn, true);
    EXPECT_TRUE(set.log_echo);
    EXPECT_EQ(set.gpu_run_limit_ms, 0u);
    EXPECT_EQ(set.times.load_watchdog, std::chrono::milliseconds(1500));
    EXPECT_EQ(set.times.gpu_grace, std::chrono::milliseconds(200));
    EXPECT_EQ(set.times.min_accept, std::chrono::milliseconds(1500));
    EXPECT_EQ(set.times.calibration_delay, std::chrono::milliseconds(1000));
    EXPECT_EQ(set.calibration_threads, 2u);
    EXPECT_EQ(set.peer_error, 95);

    // The test overrides act only with QV_STT_TEST exactly "1"; the other values are
    // taken only as written.
    const qv::stt::ServiceConfig off = config_of({{"QV_STT_TEST", "1 "},
                                                  {"QV_STT_FAULT", "gpu-init"},
                                                  {"QV_STT_FLASH_ATTN", "true"},
                                                  {"QV_STT_LOG", "yes"},
                                                  {"QV_STT_WATCHDOG_MS", "5"},
                                                  {"QV_STT_LOAD_WATCHDOG_MS", "5"},
                                                  {"QV_STT_GPU_GRACE_MS", "5"},
                                                  {"QV_STT_ACCEPT_MS", "5"},
                                                  {"QV_STT_CALIBRATION_DELAY_MS", "5"},
                                                  {"QV_STT_CALIBRATION_THREADS", "2"},
                                                  {"QV_STT_PEER_ERROR", "95"}});
    EXPECT_FALSE(off.fault);
    EXPECT_FALSE(off.flash_attn);
    EXPECT_FALSE(off.log_echo);
    EXPECT_FALSE(off.gpu_run_limit_ms);
    EXPECT_FALSE(off.calibration_threads);
    EXPECT_FALSE(off.peer_error);
    EXPECT_EQ(off.times.load_watchdog, std::chrono::milliseconds(60'000));
    EXPECT_EQ(off.times.gpu_grace, std::chrono::milliseconds(3'000));
    EXPECT_EQ(off.times.min_accept, std::chrono::milliseconds(15'000));
    EXPECT_EQ(off.times.calibration_delay, std::chrono::milliseconds(4'000));
    // This variable is read without QV_STT_TEST.
    EXPECT_EQ(config_of({{"QV_STT_FLASH_ATTN", "0"}}).flash_attn, false);
    // A negative time cannot be read, so the default of 60 s stays even though the overrides are
    // switched on.
    EXPECT_EQ(config_of({{"QV_STT_TEST", "1"}, {"QV_STT_LOAD_WATCHDOG_MS", "-5"}}).times.load_watchdog,
              std::chrono::milliseconds(60'000));
}

}  // namespace
