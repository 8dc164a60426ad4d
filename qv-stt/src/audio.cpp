// Built with -ffp-contract=off: every product and sum here is rounded on its own, so the
// samples are the same bits on every compiler and machine.

#include "qv-stt/audio.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace qv::stt {

namespace {

// Takes the result of opening, so that files and in-memory bytes share one path and the same error
// contexts. Mixing has to come before resampling: resample_linear blends neighbouring values,
// which in interleaved audio belong to different channels.
base::Result<Samples> read_whole(base::Result<base::WavReader> opened) {
    if (!opened) return base::fail(opened.error().context("open recording"));
    base::WavReader& reader = *opened;
    Samples samples;
    if (auto read = reader.read_all_floats(samples); !read) {
        return base::fail(read.error().context("read recording"));
    }
    const base::WavSpec& spec = reader.spec();
    if (spec.channels >= 2) samples = mix_to_mono(samples, spec.channels);
    return resample_to_16k(samples, spec.sample_rate);
}

// floor(position) as an index: a negative value or NaN gives 0, a value beyond the
// largest index gives the largest.
std::uint64_t floor_index(double position) {
    // Written as a negation so that NaN is caught too; "position <= 0.0" would let it through to
    // the cast.
    if (!(position > 0.0)) return 0;
    double f = std::floor(position);
    // The bound is 2^64, the first double that no longer fits; converting it or anything larger to
    // a 64-bit integer is undefined in C++.
    if (f >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(f);
}

}  // namespace

base::Result<Samples> read_recording(const std::filesystem::path& path) {
    return read_whole(base::WavReader::open_file(path));
}

base::Result<Samples> read_recording_bytes(std::string_view bytes) {
    return read_whole(base::WavReader::open_bytes(bytes));
}

Samples mix_to_mono(const Samples& samples, std::uint32_t channels) {
    // Zero channels would divide by zero and leave the loop below stepping by 0 forever.
    if (channels == 0) channels = 1;
    const float divisor = static_cast<float>(channels);
    Samples out;
    out.reserve((samples.size() + channels - 1) / channels);
    for (std::size_t at = 0; at < samples.size(); at += channels) {
        // Negative zero is the true neutral start of a float sum: a frame of -0.0 samples stays
        // -0.0, where a start at 0.0 would change its sign bit.
        float sum = -0.0f;
        const std::size_t end = std::min<std::size_t>(samples.size(), at + channels);
        for (std::size_t i = at; i < end; ++i)
            sum += samples[i];
        // An incomplete last frame is still divided by the full channel count: 5 stereo samples
        // give 3 outputs, the last being half of the fifth sample.
        out.push_back(sum / divisor);
    }
    return out;
}

// The output length is rounded to the nearest sample: 48000 samples at 48 kHz give 16000, while a
// single one gives 0.33, hence an empty result. A rate of 0 counts as unknown and leaves the
// samples as they are.
Samples resample_to_16k(const Samples& samples, std::uint32_t rate) {
    if (samples.empty()) return {};
    if (rate == sample_rate_hz || rate == 0) return samples;
    const double ratio = 16000.0 / static_cast<double>(rate);
    const double length = std::round(static_cast<double>(samples.size()) * ratio);
    return resample_linear(ratio, samples, 0, length > 0.0 ? static_cast<std::uint64_t>(length) : 0);
}

// Makes the output samples from first up to, but not including, end. Each one depends on its own
// index k alone, so ranges made separately join up to the same bits as one whole pass.
Samples resample_linear(double ratio, const Samples& samples, std::uint64_t first, std::uint64_t end) {
    Samples out;
    if (end <= first) return out;
    out.reserve(end - first);
    const std::uint64_t count = samples.size();
    for (std::uint64_t k = first; k < end; ++k) {
        // Computed from k each time rather than by adding a step, so rounding errors do not build
        // up. From 8 kHz the ratio is 2, and k = 3 falls at 1.5, halfway between input samples 1
        // and 2.
        const double position = static_cast<double>(k) / ratio;
        const std::uint64_t i = floor_index(position);
        const float a = i < count ? samples[i] : 0.0f;
        // The last input sample has no successor and is held; positions past the input give
        // silence.
        const float b = i < count && i + 1 < count ? samples[i + 1] : a;
        const float fraction = static_cast<float>(position - static_cast<double>(i));
        out.push_back((b - a) * fraction + a);
    }
    return out;
}

// An empty optional is not an error: it means that the recording is short enough, or not in the
// right form, and is to be read whole.
base::Result<std::optional<LongRecording>> open_long_recording(const std::filesystem::path& path,
                                                               std::uint64_t limit_secs) {
    auto opened = base::WavReader::open_file(path);
    if (!opened) return base::fail(opened.error().context("open recording"));
    const base::WavSpec& spec = opened->spec();
    // next_chunk hands samples on without mixing or resampling, so only 16 kHz mono qualifies for
    // streaming.
    const bool streamable = spec.channels == 1 && spec.sample_rate == sample_rate_hz &&
                            spec.sample_format == base::WavSampleFormat::integer &&
                            spec.bits_per_sample == 16;
    if (!streamable || opened->total_samples() <= limit_secs * sample_rate_hz) {
        return std::optional<LongRecording>();
    }
    // Taken before the reader is moved into the recording below, after which it can no longer be
    // asked.
    const std::uint64_t total = opened->total_samples();
    return std::optional<LongRecording>(LongRecording{{}, std::move(*opened), total, false});
}

// Slides a 200 ms window in 50 ms steps over starts from nominal - window to nominal + window and
// cuts in the middle of the quietest one. With nominal 480000, window 80000 and 560000 pending
// samples, the starts run from 400000 to 556800 and the cuts from 401600 to 558400.
std::uint64_t quietest_cut(const Samples& pending, std::uint64_t nominal, std::uint64_t window) {
    constexpr std::uint64_t window_samples = 3200;  // 200 ms
    constexpr std::uint64_t step_samples = 800;     // 50 ms
    const std::uint64_t n = pending.size();
    // Up to two windows' worth, 6400 samples, is not worth splitting. The early return also keeps
    // n - window_samples below from wrapping around.
    if (n < 6401) return n;
    const std::uint64_t target = nominal + window;
    std::uint64_t lo = window > nominal ? 0 : nominal - window;
    lo = std::min(lo, n - window_samples);
    std::uint64_t hi = std::min(target, n - window_samples);
    hi = std::max(hi, lo);

    auto distance = [&](std::uint64_t cut) {
        return static_cast<double>(cut > nominal ? cut - nominal : nominal - cut);
    };
    double best_energy = std::numeric_limits<double>::max();
    std::uint64_t best_cut = lo + window_samples / 2;
    for (std::uint64_t s = lo; s <= hi; s += step_samples) {
        double energy = -0.0;
        for (std::uint64_t j = s; j < s + window_samples; ++j) {
            const double v = static_cast<double>(pending[j]);
            energy += v * v;
        }
        const std::uint64_t cut = s + window_samples / 2;
        // Energies within 1e-9 count as equal, and the cut nearer to nominal then wins. In digital
        // silence every window ties, so without this the earliest would be taken and chunks would
        // come out short.
        if (energy < best_energy - 1e-9 ||
            (std::fabs(energy - best_energy) <= 1e-9 && distance(cut) < distance(best_cut))) {
            best_energy = energy;
            best_cut = cut;
        }
    }
    return best_cut;
}

// Fills pending up to nominal + window, then cuts a chunk off its front; an empty optional means
// that the recording is used up. The state carries the remainder between calls, so chunks must be
// asked for in order.
base::Result<std::optional<Samples>> next_chunk(LongRecording& state, std::uint64_t nominal,
                                                std::uint64_t window) {
    const std::uint64_t target = nominal + window;
    while (state.pending.size() < target && !state.ended) {
        const std::uint64_t asked = target - state.pending.size();
        const std::size_t before = state.pending.size();
        if (auto read = state.reader.read_floats(state.pending, asked); !read) {
            return base::fail(read.error().context("read recording"));
        }
        // A read that gives less than asked marks the end, which also stops the loop from asking
        // again.
        if (state.pending.size() - before < asked) state.ended = true;
    }
    const std::uint64_t n = state.pending.size();
    if (n == 0) return std::optional<Samples>();
    // The rest goes out uncut, and the exchange leaves pending empty, so that the next call finds
    // nothing and reports the end.
    if (state.ended && n <= target) return std::optional<Samples>(std::exchange(state.pending, {}));
    const std::uint64_t cut = quietest_cut(state.pending, nominal, window);
    Samples chunk(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(cut));
    // What follows the cut stays as the start of the next chunk, so no sample is lost or given
    // twice.
    state.pending.erase(state.pending.begin(), state.pending.begin() + static_cast<std::ptrdiff_t>(cut));
    return std::optional<Samples>(std::move(chunk));
}

}  // namespace qv::stt
