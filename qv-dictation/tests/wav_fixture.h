#pragma once
// WAV files for the tests: a plain RIFF/WAVE image with one fmt and one data chunk.

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace qv::dictation::testing {

inline void put_le(std::string& out, std::uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i) & 0xFF);
}

// data: the sample bytes as they lie in the file.
inline std::string wav_image(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, bool floating,
                             const std::string& data) {
    const std::uint16_t align = static_cast<std::uint16_t>(channels * bits / 8);
    std::string out = "RIFF";
    put_le(out, static_cast<std::uint32_t>(36 + data.size()), 4);
    out += "WAVEfmt ";
    put_le(out, 16, 4);
    put_le(out, floating ? 3 : 1, 2);
    put_le(out, channels, 2);
    put_le(out, rate, 4);
    put_le(out, rate * align, 4);
    put_le(out, align, 2);
    put_le(out, bits, 2);
    out += "data";
    put_le(out, static_cast<std::uint32_t>(data.size()), 4);
    return out + data;
}

// Integer samples of 8 (stored unsigned), 16, 24 or 32 bits.
inline std::string int_samples(std::initializer_list<std::int32_t> values, int bits) {
    std::string out;
    for (std::int32_t v : values)
        put_le(out, static_cast<std::uint32_t>(bits == 8 ? v + 128 : v), bits / 8);
    return out;
}

inline std::string i16_samples(const std::vector<std::int16_t>& values) {
    std::string out;
    for (std::int16_t v : values)
        put_le(out, static_cast<std::uint16_t>(v), 2);
    return out;
}

inline std::string f32_samples(std::initializer_list<float> values) {
    std::string out;
    for (float v : values) {
        std::uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put_le(out, bits, 4);
    }
    return out;
}

// The 16-bit samples of a capture-format byte string.
inline std::vector<std::int16_t> capture_samples(const std::string& bytes) {
    std::vector<std::int16_t> out;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                static_cast<unsigned char>(bytes[i + 1]) << 8));
    return out;
}

}  // namespace qv::dictation::testing
