// Recordings over WAV images built in the tests: mixing to mono, linear resampling to 16 kHz,
// 8-, 16-, 24-bit and float samples read whole, reader faults with their prefixes, and where a
// long recording is cut (the quietest window nearest the nominal length).

#include "qv-stt/audio.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace qv::stt {
namespace {

void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A PCM or float WAV image.
std::string wav_image(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, bool floating,
                      const std::string& data) {
    std::string s = "RIFF";
    put32(s, std::uint32_t(36 + data.size()));
    s += "WAVEfmt ";
    put32(s, 16);
    put16(s, floating ? 3 : 1);
    put16(s, channels);
    put32(s, rate);
    put32(s, rate * channels * bits / 8);
    put16(s, channels * bits / 8);
    put16(s, bits);
    s += "data";
    put32(s, std::uint32_t(data.size()));
    return s + data;
}

std::string i16s(const std::vector<std::int16_t>& v) {
    std::string s;
    for (std::int16_t x : v)
        put16(s, std::uint16_t(x));
    return s;
}

TEST(Audio, MixToMonoAveragesFramesAndDividesAShortLastFrameByTheChannelCount) {
    EXPECT_EQ(mix_to_mono({1.0f, 0.0f, 0.5f, 0.5f, 0.25f}, 2), (Samples{0.5f, 0.5f, 0.125f}));
    EXPECT_EQ(mix_to_mono({0.3f, 0.6f, 0.9f}, 3), (Samples{(0.3f + 0.6f + 0.9f) / 3.0f}));
    EXPECT_EQ(mix_to_mono({}, 2), Samples{});
    // The sum starts at -0.0, so silence of negative zeros stays negative zero.
    Samples negative_zero = mix_to_mono({-0.0f, -0.0f}, 2);
    ASSERT_EQ(negative_zero.size(), 1u);
    EXPECT_TRUE(std::signbit(negative_zero[0]));
}

TEST(Audio, LinearResamplingToSixteenKilohertz) {
    EXPECT_EQ(resample_to_16k({0.0f, 1.0f, 0.5f}, 8000), (Samples{0.0f, 0.5f, 1.0f, 0.75f, 0.5f, 0.5f}));
    EXPECT_EQ(resample_to_16k({0.25f, -1.0f}, 16000), (Samples{0.25f, -1.0f}));
    EXPECT_EQ(resample_to_16k({0.25f, -1.0f}, 0), (Samples{0.25f, -1.0f}));
    EXPECT_EQ(resample_to_16k({}, 8000), Samples{});
    // 48 kHz keeps every third sample; 3 samples give 1.
    Samples in48;
    for (int i = 0; i < 9; ++i)
        in48.push_back(float(i));
    EXPECT_EQ(resample_to_16k(in48, 48000), (Samples{0.0f, 3.0f, 6.0f}));
    // The output length is rounded, halves away from zero: 5 samples at 32 kHz give 3, 5 at
    // 48 kHz give 2.
    EXPECT_EQ(resample_to_16k({0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 32000), (Samples{0.0f, 2.0f, 4.0f}));
    EXPECT_EQ(resample_to_16k({0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, 48000), (Samples{0.0f, 3.0f}));
    // 44.1 kHz: round(100 × 16000 / 44100) = 36 samples; sample k reads near k × 2.75625.
    Samples ramp;
    for (int i = 0; i < 100; ++i)
        ramp.push_back(float(i) / 128.0f);
    Samples out = resample_to_16k(ramp, 44100);
    ASSERT_EQ(out.size(), 36u);
    EXPECT_NEAR(out[10], 27.5625f / 128.0f, 1e-6);
    // Positions past the input give 0; a range can start anywhere.
    EXPECT_EQ(resample_linear(2.0, {0.0f, 1.0f}, 3, 6), (Samples{1.0f, 0.0f, 0.0f}));
}

TEST(Audio, WholeRecordingsOfEveryFormat) {
    EXPECT_EQ(*read_recording_bytes(wav_image(1, 16000, 16, false, i16s({-32768, 32767, 0}))),
              (Samples{-1.0f, 0.999969482421875f, 0.0f}));
    // Stereo with an odd sample count: the last frame has one sample, halved.
    EXPECT_EQ(*read_recording_bytes(wav_image(2, 16000, 16, false, i16s({16384, 0, -16384}))),
              (Samples{0.25f, -0.25f}));
    EXPECT_EQ(*read_recording_bytes(wav_image(1, 16000, 8, false, std::string("\x80\x00\xC0", 3))),
              (Samples{0.0f, -1.0f, 0.5f}));
    EXPECT_EQ(
        *read_recording_bytes(wav_image(1, 16000, 24, false, std::string("\x00\x00\x80\x00\x00\x40", 6))),
        (Samples{-1.0f, 0.5f}));
    std::string f32(8, '\0');
    const float values[2] = {0.1f, -0.7f};
    std::memcpy(f32.data(), values, 8);
    EXPECT_EQ(*read_recording_bytes(wav_image(1, 8000, 32, true, f32)), resample_to_16k({0.1f, -0.7f}, 8000));
    EXPECT_EQ(*read_recording_bytes(wav_image(1, 16000, 16, false, "")), Samples{});
}

TEST(Audio, ReaderFaultsCarryTheirPrefix) {
    auto refused = read_recording_bytes("RIFX");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "open recording: Failed to read enough bytes.");
    std::string image = wav_image(1, 16000, 16, false, i16s({1, 2, 3}));
    image[40] = 10;  // the data chunk announces 10 bytes and holds 6
    auto cut = read_recording_bytes(image);
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, "read recording: Failed to read enough bytes.");
    auto missing = read_recording("/nonexistent/tolvane.wav");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open recording: No such file or directory (os error 2)");
}

TEST(Audio, TheQuietestWindowNearTheNominalLengthIsTheCut) {
    // Loud everywhere but two equally silent stretches; the one nearer the nominal wins.
    Samples loud(30000, 0.5f);
    for (int i = 10000; i < 14000; ++i)
        loud[i] = 0.0f;
    for (int i = 20400; i < 24400; ++i)
        loud[i] = 0.0f;
    // nominal 20000, window 10000: windows start between 10000 and 26800.
    EXPECT_EQ(quietest_cut(loud, 20000, 10000), 22000u);
    EXPECT_EQ(quietest_cut(loud, 14000, 10000), 12000u);
    // Everywhere equally loud: the window nearest the nominal length; on a tie the earlier.
    Samples flat(30000, 0.25f);
    EXPECT_EQ(quietest_cut(flat, 20000, 10000), 19600u);  // 19600 and 20400 tie
    EXPECT_EQ(quietest_cut(flat, 20000, 9600), 20000u);   // a cut right at the nominal length
    // The last window, starting at nominal + window, is a candidate too.
    Samples late(34000, 0.5f);
    for (int i = 30000; i < 33200; ++i)
        late[i] = 0.0f;
    EXPECT_EQ(quietest_cut(late, 20000, 10000), 31600u);
    // Energies within 1e-9 of each other are equally quiet: a window nearest the nominal
    // length wins although silent ones lie further off.
    Samples hushed(30000, 0.0f);
    hushed[21000] = 1e-5f;
    EXPECT_EQ(quietest_cut(hushed, 20000, 10000), 19600u);
    // Short pending audio is not cut.
    EXPECT_EQ(quietest_cut(Samples(6400, 0.1f), 3000, 1000), 6400u);
}

}  // namespace
}  // namespace qv::stt
