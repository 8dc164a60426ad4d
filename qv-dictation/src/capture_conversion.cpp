// The capture conversion as a running window average: each input sample is split over the
// output windows it falls in, a full window gives one 16-bit sample, and the bytes past the
// raw file's cap are cut to an even length.

#include "qv-dictation/capture_conversion.h"

#include <algorithm>
#include <cmath>

namespace qv::dictation {

namespace {

// What one complete output window gives: the average, clamped, scaled and rounded.
std::int16_t output_sample(double acc, double step) {
    const double v = acc / step;
    if (std::isnan(v)) return 0;
    const double scaled = std::round(std::clamp(v, -1.0, 1.0) * 32767.0);
    return static_cast<std::int16_t>(std::clamp(scaled, -32768.0, 32767.0));
}

}  // namespace

CaptureConversion::CaptureConversion(std::uint32_t sample_rate, std::uint32_t limit_secs)
    : step(static_cast<double>(std::max<std::uint32_t>(sample_rate, 1)) / 16000.0),
      remaining(step),
      cap(std::uint64_t{limit_secs} * 32000 + 1'920'000) {
    scratch.reserve(8192);
}

void write_capture_block(CaptureConversion& state, std::span<const float> block, qv::os::File& raw,
                         std::uint64_t& written, bool& cap_reached) {
    state.scratch.clear();
    for (const float sample : block) {
        const double x = sample;
        double f = 1.0;
        while (f > 1e-12) {
            const double e = std::min(f, state.remaining);
            state.acc = state.acc + e * x;
            state.remaining = state.remaining - e;
            f = f - e;
            if (state.remaining <= 1e-9) {
                const auto s = static_cast<std::uint16_t>(output_sample(state.acc, state.step));
                state.scratch.push_back(static_cast<char>(s & 0xFF));
                state.scratch.push_back(static_cast<char>(s >> 8));
                state.remaining = state.step;
                state.acc = 0;
            }
        }
    }
    const std::uint64_t budget = written >= state.cap ? 0 : state.cap - written;
    if (state.scratch.size() > budget) {
        state.scratch.resize(static_cast<std::size_t>(budget & ~std::uint64_t{1}));
        cap_reached = true;
    }
    if (state.scratch.empty()) return;
    if (raw.write_all(state.scratch)) written += state.scratch.size();
}

}  // namespace qv::dictation
