// The transcribe request: a recording read whole, or a long one in chunks of about ten
// minutes, each run under its device's time limit, with the CPU taking over from a GPU
// that fails.

#include "qv-base/channel.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-os/machine.h"
#include "qv-os/thread.h"
#include "qv-stt/service.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>

namespace qv::stt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Handed to open_long_recording; when that comes back empty, the recording is read whole instead
// of in chunks.
constexpr std::uint64_t long_limit_secs = 900;
constexpr std::uint64_t chunk_samples = 9'600'000;  // 600 s
constexpr std::uint64_t chunk_window = 480'000;     // 30 s

// Converting a double outside the target range is undefined, so the ends are caught first. The
// negated test also sends NaN to 0. The large literal rounds to 2^64 as a double, and every value
// below it fits.
std::uint64_t to_u64_saturating(double value) {
    if (!(value >= 0)) return 0;
    if (value >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(value);
}

std::int32_t to_i32_clamped(double value) {
    // Has to come first: clamp would pass NaN through, and casting it is undefined.
    if (std::isnan(value)) return 0;
    value = std::clamp(value, static_cast<double>(std::numeric_limits<std::int32_t>::min()),
                       static_cast<double>(std::numeric_limits<std::int32_t>::max()));
    return static_cast<std::int32_t>(value);
}

// The progress of a run that the handler may give up on: once closed, nothing more
// reaches the caller's callback.
struct ProgressGate {
    std::mutex mutex;
    bool open = true;
    std::function<void(int)> target;

    void report(int pct) {
        // The lock is held during the callback, so close waits for a report already under way, and
        // no callback is running once it returns. A callback that used the same gate would
        // deadlock.
        std::lock_guard lock(mutex);
        if (open && target) target(pct);
    }
    void close() {
        std::lock_guard lock(mutex);
        open = false;
    }
};

// The last `count` characters of the text.
std::string_view last_chars(std::string_view text, std::size_t count) {
    // Counts code points, not bytes, so the cut never lands inside a character. From 1000
    // characters with a count of 400, the first 600 are dropped. The result is a view into the
    // caller's text.
    std::size_t have = base::count_code_points(text);
    if (have <= count) return text;
    return text.substr(base::cut_code_points(text, have - count).size());
}

std::string trim_white_space(std::string_view text) {
    return std::string(base::trim_white_space(text));
}

using RunResult = std::expected<Transcript, RunError>;

// The GPU run on its own thread, waited for at most `wait`; a failure is the error text
// that goes into the notice and the bad mark.
std::expected<Transcript, RunError> run_on_gpu_thread(std::shared_ptr<SpeechEngine> engine,
                                                      std::shared_ptr<const Samples> samples,
                                                      const TranscribeOptions& options, RunControl controls,
                                                      std::chrono::milliseconds wait) {
    // Shared with the thread, which may still report progress after this function has returned.
    auto gate = std::make_shared<ProgressGate>();
    gate->target = std::move(controls.progress);
    if (gate->target) controls.progress = [gate](int pct) { gate->report(pct); };
    // The gate covers only progress; a partial callback left in place could still be called by a
    // run that was given up.
    controls.partial = nullptr;

    auto [tx, rx] = base::bounded_channel<RunResult>(1);
    // The thread takes its own shares of the engine and the samples, so both stay alive for a run
    // that goes on after the wait has ended.
    auto thread = os::start_thread("gpu-transcribe", [tx = tx, engine, samples, options, controls] {
        tx.send(engine->transcribe(*samples, options, controls));
    });
    if (!thread) {
        return std::unexpected(RunError::failed(
            base::format("cannot start the transcription thread: {}", thread.error().message)));
    }
    thread->detach();
    tx = {};
    auto received = rx.recv_timeout(wait);
    // Closed on success and timeout alike, before the caller acts on the result, so late progress
    // from this run cannot mix with that of a CPU rerun.
    gate->close();
    if (!received) return std::unexpected(RunError::timed_out());
    return std::move(*received);
}

}  // namespace

// Counts the audio in blocks of 25 s, rounded up and at least one. Calibrated, each block gets
// three times its measured time, taken as at least 300 ms, plus 5 s for the whole run; otherwise
// 20 s per block. For 60 s of audio, 3 blocks: a calibrated 1000 ms gives 14,000 ms, no
// calibration gives 60,000 ms.
std::uint64_t gpu_time_limit_ms(std::uint64_t samples, std::optional<std::uint64_t> calibrated) {
    double blocks = std::ceil(static_cast<double>(samples) / 16000.0 / 25.0);
    if (blocks < 1) blocks = 1;
    if (calibrated) {
        double per = static_cast<double>(std::max<std::uint64_t>(*calibrated, 300));
        std::uint64_t limit = to_u64_saturating(blocks * per * 3.0);
        // Adding the 5 s to a saturated limit would wrap round to a tiny one, so it stays at the
        // maximum.
        return limit > std::numeric_limits<std::uint64_t>::max() - 5000
                   ? std::numeric_limits<std::uint64_t>::max()
                   : limit + 5000;
    }
    return to_u64_saturating(blocks * 20'000.0);
}

// Turns progress within one chunk into progress through the whole recording. Halfway through the
// second 600 s chunk of a 1800 s recording gives 50. The total must not be 0, which the caller
// ensures by raising it to at least 1.
std::int32_t chunk_percent(std::int32_t pct, std::uint64_t first, std::uint64_t length, std::uint64_t total) {
    double whole =
        (static_cast<double>(pct) * static_cast<double>(length) / 100.0 + static_cast<double>(first)) /
        static_cast<double>(total) * 100.0;
    return to_i32_clamped(whole);
}

// A CPU engine runs on the calling thread; a GPU engine runs on its own under a limit. When the
// GPU fails, the model in the state is switched to the CPU, so later chunks and requests go
// straight there.
base::Result<RunOutcome> transcribe_with_time_limit(ServiceState& state,
                                                    const std::shared_ptr<const Samples>& samples,
                                                    const TranscribeOptions& options, const RunControl& run,
                                                    const NoticeSink& notice) {
    if (!state.model || !state.model->engine) return base::fail("no model is loaded (send load first)");
    LoadedModel& model = *state.model;
    std::shared_ptr<SpeechEngine> engine = model.engine;
    // A copy, because the name and id are still needed after the engine has been released below.
    const DeviceInfo device = engine->device();
    RunControl controls = run;
    // A fault given with the run takes precedence over the configured one.
    controls.fault = run.fault ? run.fault : state.config.fault;
    controls.partial = nullptr;

    if (device.kind == proto::stt::DeviceKind::cpu) {
        auto done = engine->transcribe(*samples, options, controls);
        if (!done) return base::fail(done.error().text());
        return RunOutcome{std::move(*done), device, std::nullopt};
    }

    std::uint64_t limit = 0;
    if (state.config.gpu_run_limit_ms) {
        limit = *state.config.gpu_run_limit_ms;
    } else {
        limit = gpu_time_limit_ms(samples->size(),
                                  calibrated_ms(model.probe.cache, model.probe.model_id, device.id));
    }
    // Far-off limits are capped at a century, which no run reaches.
    limit = std::min<std::uint64_t>(limit, 3'153'600'000'000ULL);
    // The engine gets this deadline, while the wait below is longer by gpu_grace, leaving a run
    // that stops at its deadline time to return its own error.
    controls.deadline = Clock::now() + std::chrono::milliseconds(limit);

    auto gpu = run_on_gpu_thread(engine, samples, options, controls,
                                 std::chrono::milliseconds(limit) + state.config.times.gpu_grace);
    if (gpu) return RunOutcome{std::move(*gpu), device, std::nullopt};
    // A cancelled run says nothing against the GPU, so the device is not marked bad and nothing is
    // run again.
    if (gpu.error().kind == RunError::Kind::cancelled) return base::fail(gpu.error().text());

    const std::string failure = gpu.error().text();
    const std::string reason = base::format("{}: {}", device.name, failure);
    notice(
        base::format("{} failed ({}); the same recording was transcribed on the CPU", device.name, failure));
    mark_device_bad(model.probe, device, failure, base::path_from_utf8(model.params.data_dir));
    // Both shares go before the CPU load, so an engine that has finished can free its memory
    // first; a timed-out thread still holds its own. If the CPU then fails too, the model stays
    // without an engine, and a new load is needed.
    model.engine.reset();
    engine.reset();

    EngineRequest request;
    request.model_path = base::path_from_utf8(model.params.model_path);
    request.model_id = model.params.model_id;
    request.device = model.probe.cpu;
    request.threads = thread_count(model.params.threads);
    if (model.params.vad_model) request.vad_model = base::path_from_utf8(*model.params.vad_model);
    request.flash_attn = state.config.flash_attn;
    auto cpu = state.ops.load(request);
    if (!cpu) {
        return base::fail(base::format("the GPU failed and the CPU could not load the model either: {}",
                                       cpu.error().message));
    }
    // Built afresh instead of copied from controls, whose deadline the GPU run may have used up
    // and whose fault would strike this run as well.
    RunControl cpu_controls;
    cpu_controls.cancel = run.cancel;
    cpu_controls.progress = run.progress;
    auto done = (*cpu)->transcribe(*samples, options, cpu_controls);
    if (!done)
        return base::fail(base::format("the GPU failed and the CPU run failed too: {}", done.error().text()));
    // The state takes over the CPU engine only after its run has succeeded.
    model.why = base::format("{}; the CPU runs instead", reason);
    model.probe.choice.device = (*cpu)->device();
    model.engine = *cpu;
    return RunOutcome{std::move(*done), (*cpu)->device(), reason};
}

base::Result<TranscribeResult> handle_transcribe(ServiceState& state, const TranscribeParams& params,
                                                 const RunControl& run, const NoticeSink& notice) {
    const auto start = Clock::now();
    const fs::path wav = base::path_from_utf8(params.wav);
    auto opened = open_long_recording(wav, long_limit_secs);
    if (!opened) return std::unexpected(opened.error());

    TranscribeResult result;
    result.id = params.id;
    if (!*opened) {
        auto read = read_recording(wav);
        if (!read) return std::unexpected(read.error());
        // Shared and const because a GPU thread that was given up may still be reading the samples
        // while the CPU transcribes them.
        auto samples = std::make_shared<const Samples>(std::move(*read));
        TranscribeOptions options{params.language, params.prompt, params.vad};
        auto outcome = transcribe_with_time_limit(state, samples, options, run, notice);
        if (!outcome) return std::unexpected(outcome.error());
        if (state.config.trim) os::trim_working_set();
        result.text = std::move(outcome->transcript.text);
        result.segments = std::move(outcome->transcript.segments);
        result.timings.audio_ms = to_u64_saturating(static_cast<double>(samples->size()) / 16000.0 * 1000.0);
        result.timings.vad_ms = outcome->transcript.vad_ms;
        result.timings.decode_ms = outcome->transcript.decode_ms;
        result.device = std::move(outcome->device);
        result.cpu_rerun = std::move(outcome->cpu_rerun);
        result.vad_used = outcome->transcript.vad_used;
    } else {
        LongRecording& recording = **opened;
        // At least 1, since the percentages below divide by it.
        const std::uint64_t total = std::max<std::uint64_t>(recording.total, 1);
        std::uint64_t done = 0;
        std::uint32_t chunk = 0;
        bool any = false;
        for (;;) {
            auto next = next_chunk(recording, chunk_samples, chunk_window);
            if (!next) return std::unexpected(next.error());
            // An empty chunk marks the end of the recording, as opposed to a read error, which
            // fails the whole request.
            if (!*next) break;
            // Checked between chunks too, so a cancelled request does not start another engine
            // run.
            if (run.cancel && run.cancel->load()) return base::fail("cancelled");
            auto samples = std::make_shared<const Samples>(std::move(**next));

            // The end of the text so far follows the caller's prompt, giving the next chunk
            // context across the cut. With nothing recognised yet, the prompt goes through
            // unchanged.
            std::string tail = trim_white_space(last_chars(result.text, 400));
            std::string asked = trim_white_space(params.prompt);
            std::string prompt = tail.empty() ? params.prompt : asked.empty() ? tail : asked + " " + tail;
            TranscribeOptions options{params.language, prompt, params.vad};
            // Carries no partial callback, because this loop reports each finished chunk itself.
            RunControl controls;
            controls.deadline = run.deadline;
            controls.cancel = run.cancel;
            controls.fault = run.fault;
            if (run.progress) {
                // Copied by value: done moves on after the run, while the callback must keep the
                // start of its own chunk.
                const std::uint64_t first = done, length = samples->size();
                controls.progress = [progress = run.progress, first, length, total](int pct) {
                    progress(chunk_percent(pct, first, length, total));
                };
            }
            auto outcome = transcribe_with_time_limit(state, samples, options, controls, notice);
            if (!outcome) return std::unexpected(outcome.error());
            if (state.config.trim) os::trim_working_set();

            // Segment times count from the start of their chunk, so they are moved by the audio
            // before it; after one full chunk that is 600,000 ms. This has to happen before done
            // is advanced.
            shift_segments(result.segments, outcome->transcript.segments,
                           static_cast<std::int64_t>(done * 1000 / 16000));
            std::string text = trim_white_space(outcome->transcript.text);
            // A silent chunk adds neither text nor a stray space.
            if (!text.empty()) {
                if (!result.text.empty()) result.text += ' ';
                result.text += text;
            }
            result.timings.vad_ms += outcome->transcript.vad_ms;
            result.timings.decode_ms += outcome->transcript.decode_ms;
            result.vad_used = result.vad_used || outcome->transcript.vad_used;
            // The device is that of the latest chunk, while the first rerun reason is kept: chunks
            // after a fallback run on the CPU and bring no reason of their own.
            result.device = outcome->device;
            if (!result.cpu_rerun) result.cpu_rerun = outcome->cpu_rerun;
            any = true;
            ++chunk;
            done += samples->size();
            if (run.partial) {
                // Guards the unsigned subtraction in case more samples were read than announced.
                // The chunk count is what is finished plus the rest rounded up: for 24,000,000
                // samples, after the first full chunk, 1 + 2 = 3.
                std::uint64_t left = total > done ? total - done : 0;
                auto chunks = static_cast<std::uint32_t>(chunk + (left + chunk_samples - 1) / chunk_samples);
                run.partial(chunk, chunks, text,
                            to_i32_clamped(static_cast<double>(done) / static_cast<double>(total) * 100.0));
            }
        }
        // Not one chunk was read; chunks that merely held no speech count as audio and give an
        // empty text instead.
        if (!any) return base::fail("the recording had no audio in it");
        // Counted from the samples actually read, not from the announced total.
        result.timings.audio_ms = done * 1000 / 16000;
    }
    // Measured from before the file was opened, so it includes reading and any reload on the CPU,
    // which decode_ms alone would not show.
    result.timings.total_ms = whole_ms(Clock::now() - start);
    result.rss_kb = os::working_set_kb();
    result.peak_rss_kb = os::peak_working_set_kb();
    return result;
}

}  // namespace qv::stt
