// Fuzz target for the WAV reader: whatever the bytes, the header is read or refused, and
// the samples of a header that was read are decoded in small steps until they end or a
// step fails; integer samples come out in [-1, 1], and the count never runs past what
// the data chunk announced. Memory is bounded by the input, whatever the announcement
// (the fuzzer's malloc limit holds it to that).

#include "qv-base/wav.h"
#include "qv-testing/fuzz.h"

#include <vector>

using qv::testing::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto reader = qv::base::WavReader::open_bytes(qv::testing::fuzz::bytes_of(data, size));
    if (!reader) {
        require(qv::testing::fuzz::one_line(reader.error().message), "wav", "a refusal of more than one line");
        return 0;
    }
    const bool integer = reader->spec().sample_format == qv::base::WavSampleFormat::integer;
    std::vector<float> samples;
    for (;;) {
        const std::size_t before = samples.size();
        auto step = reader->read_floats(samples, 1000);
        require(reader->samples_read() <= reader->total_samples(), "wav", "more samples than announced");
        require(reader->samples_read() == samples.size(), "wav", "the count differs from the samples given");
        if (!step) {
            require(qv::testing::fuzz::one_line(step.error().message), "wav", "a failure of more than one line");
            break;
        }
        if (samples.size() == before) break;
    }
    if (integer) {
        for (float s : samples) require(s >= -1.0f && s <= 1.0f, "wav", "an integer sample outside [-1, 1]");
    }
    return 0;
}
