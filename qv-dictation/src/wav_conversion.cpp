// Any WAV file into the capture format. Unlike the microphone's path, which averages
// each output window and rounds, this interpolates linearly between the two nearest
// input samples and cuts toward zero.

#include "qv-base/format.h"
#include "qv-base/wav.h"
#include "qv-dictation/capture_file.h"
#include "qv-dictation/mixers.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::Result;

namespace qv::dictation {

Result<std::string> convert_wav_to_capture(const fs::path& path) {
    auto reader = qv::base::WavReader::open_file(path);
    if (!reader) return fail(format("{}: {}", path, reader.error().message));
    std::vector<float> samples;
    if (auto read = reader->read_all_floats(samples); !read) {
        return fail(format("{}: {}", path, read.error().message));
    }
    const std::vector<float> x = mix_to_mono_f32(samples, reader->spec().channels);
    samples = {};

    const std::uint32_t rate = std::max<std::uint32_t>(reader->spec().sample_rate, 1);
    const double ratio = 16000.0 / static_cast<double>(rate);
    const double wanted = std::round(static_cast<double>(x.size()) * ratio);
    const std::uint64_t count = wanted > 0 ? static_cast<std::uint64_t>(wanted) : 0;

    std::string out;
    out.reserve(static_cast<std::size_t>(count) * 2);
    for (std::uint64_t j = 0; j < count; ++j) {
        const double pos = static_cast<double>(j) / ratio;
        const double floor_pos = std::floor(pos);
        const auto i = static_cast<std::uint64_t>(floor_pos);
        const float a = i < x.size() ? x[i] : 0.0f;
        const float b = i + 1 < x.size() ? x[i + 1] : a;
        const auto t = static_cast<float>(pos - floor_pos);
        const float v = a + (b - a) * t;
        const float scaled = std::clamp(std::clamp(v, -1.0f, 1.0f) * 32767.0f, -32768.0f, 32767.0f);
        // A float that is not a number has no integer: it gives 0 (clamp passes it on).
        const auto s = std::isnan(scaled) ? std::int16_t{0} : static_cast<std::int16_t>(scaled);
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
        out.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
    }
    return out;
}

}  // namespace qv::dictation
