// The mixers, one per sample type over one loop: each frame's sum starts from its first
// sample rather than from zero, so that a lone -0.0 stays as it is.

#include "qv-dictation/mixers.h"

namespace qv::dictation {

namespace {

// Integer subtractions happen before the conversion to float, in `convert`.
template <class Sample, class Convert>
std::vector<float> mix(std::span<const Sample> block, std::size_t channels, Convert convert) {
    if (channels == 0) channels = 1;
    const float divisor = static_cast<float>(channels);
    std::vector<float> out;
    out.reserve((block.size() + channels - 1) / channels);
    for (std::size_t at = 0; at < block.size(); at += channels) {
        const std::size_t end = at + channels < block.size() ? at + channels : block.size();
        // Starting from the first sample rather than from 0 keeps a lone -0.0 as it is.
        float sum = convert(block[at]);
        for (std::size_t i = at + 1; i < end; ++i)
            sum += convert(block[i]);
        out.push_back(sum / divisor);
    }
    return out;
}

}  // namespace

std::vector<float> mix_to_mono_f32(std::span<const float> block, std::size_t channels) {
    return mix(block, channels, [](float x) { return x; });
}

std::vector<float> mix_to_mono_u8(std::span<const std::uint8_t> block, std::size_t channels) {
    return mix(block, channels, [](std::uint8_t x) { return static_cast<float>(int{x} - 128) * 0x1p-7f; });
}

std::vector<float> mix_to_mono_i16(std::span<const std::int16_t> block, std::size_t channels) {
    return mix(block, channels, [](std::int16_t x) { return static_cast<float>(x) * 0x1p-15f; });
}

std::vector<float> mix_to_mono_u16(std::span<const std::uint16_t> block, std::size_t channels) {
    return mix(block, channels,
               [](std::uint16_t x) { return static_cast<float>(int{x} - 32768) * 0x1p-15f; });
}

std::vector<float> mix_to_mono_i32(std::span<const std::int32_t> block, std::size_t channels) {
    return mix(block, channels, [](std::int32_t x) { return static_cast<float>(x) * 0x1p-31f; });
}

}  // namespace qv::dictation
