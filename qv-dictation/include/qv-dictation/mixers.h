#pragma once
// Interleaved sample blocks mixed down to mono 32-bit floats: one float per frame of
// `channels` samples, each sample converted by its type (below), the converted values
// added in channel order in 32-bit float and the sum divided by the channel count, also
// for a shorter last frame. A channel count of 0 counts as 1.
//
//   f32: x            u8: (x - 128) * 2^-7     i16: x * 2^-15
//   u16: (x - 32768) * 2^-15                   i32: x * 2^-31

#include <cstdint>
#include <span>
#include <vector>

namespace qv::dictation {

std::vector<float> mix_to_mono_f32(std::span<const float> block, std::size_t channels);
std::vector<float> mix_to_mono_u8(std::span<const std::uint8_t> block, std::size_t channels);
std::vector<float> mix_to_mono_i16(std::span<const std::int16_t> block, std::size_t channels);
std::vector<float> mix_to_mono_u16(std::span<const std::uint16_t> block, std::size_t channels);
std::vector<float> mix_to_mono_i32(std::span<const std::int32_t> block, std::size_t channels);

}  // namespace qv::dictation
