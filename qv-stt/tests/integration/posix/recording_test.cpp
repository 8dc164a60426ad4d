// Recordings as sox writes them, long recordings read in chunks, and a forged header in a
// process whose memory is limited.

#include "qv-stt/audio.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace qv::stt {
namespace {

namespace fs = std::filesystem;

// Runs a shell command and returns its standard output.
std::string run(const std::string& command) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[65536];
    // The length-based append keeps zero bytes, which raw float samples are full of, so the string
    // holds exactly what the command wrote.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, pipe)) > 0;)
        out.append(buf, n);
    // pclose waits for the command and gives its exit status, so a failing sox marks the test as
    // failed while the output gathered so far is still returned.
    EXPECT_EQ(pclose(pipe), 0) << command;
    return out;
}

// sox writes the same tone in each format, then decodes its own file to raw floats, and those
// floats are the reference for read_recording.
TEST(Recordings, SoxFilesOfEveryFormatReadAsSoxReadsThem) {
    qv::testing::TempDir tmp;
    struct Format {
        const char* name;
        const char* options;
    };
    for (const Format& f :
         {Format{"u8", "-b 8 -e unsigned-integer"}, Format{"s16", "-b 16 -e signed-integer"},
          Format{"s24", "-b 24 -e signed-integer"}, Format{"s32", "-b 32 -e signed-integer"},
          Format{"f32", "-b 32 -e floating-point"}}) {
        const fs::path wav = tmp / (std::string(f.name) + ".wav");
        run("sox -n -r 16000 -c 1 " + std::string(f.options) + " '" + wav.string() +
            "' synth 0.5 sine 440 sine 1230 vol 0.7 2>&1");
        const std::string raw = run("sox '" + wav.string() + "' -t f32 - 2>/dev/null");
        // The copy below moves raw.size() bytes into raw.size() / 4 floats, so a size that is no
        // multiple of 4 would run past the vector.
        ASSERT_EQ(raw.size() % 4, 0u);
        Samples expected(raw.size() / 4);
        std::memcpy(expected.data(), raw.data(), raw.size());
        auto samples = read_recording(wav);
        ASSERT_TRUE(samples) << f.name << ": " << samples.error().message;
        // Half a second at 16000 Hz is 8000 samples.
        ASSERT_EQ(samples->size(), 8000u) << f.name;
        ASSERT_EQ(samples->size(), expected.size()) << f.name;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            // The tolerance is far below one 16-bit step (1/32768, about 3e-5), so a sample off by
            // one step fails.
            ASSERT_NEAR((*samples)[i], expected[i], 1e-6) << f.name << " sample " << i;
        }
    }
}

// Low byte first, as WAV wants it, whatever the byte order of the machine.
void put16(std::ofstream& out, std::uint16_t v) {
    out.put(char(v & 0xFF)).put(char(v >> 8));
}
void put32(std::ofstream& out, std::uint32_t v) {
    put16(out, std::uint16_t(v & 0xFFFF));
    put16(out, std::uint16_t(v >> 16));
}

// The 44-byte header of a 16-bit PCM file announcing `data_bytes`.
void write_header(std::ofstream& out, std::uint32_t rate, std::uint32_t data_bytes,
                  std::uint16_t channels = 1) {
    out.write("RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36, plus the data.
    put32(out, 36 + data_bytes);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, channels);
    put32(out, rate);
    put32(out, rate * 2 * channels);
    put16(out, std::uint16_t(2 * channels));
    put16(out, 16);
    out.write("data", 4);
    put32(out, data_bytes);
}

// The limit is 900 s, or 14,400,000 samples at 16 kHz, and only one sample more makes a recording
// long. The 44.1 kHz file lasts 1000 s and is still not opened as long.
TEST(Recordings, OnlyLongMonoSixteenKilohertzFilesAreReadInChunks) {
    qv::testing::TempDir tmp;
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::uint64_t samples;
        bool long_recording;
    };
    for (const Case& c :
         {Case{"exact.wav", 16000, 14'400'000, false}, Case{"one-more.wav", 16000, 14'400'001, true},
          Case{"cd.wav", 44100, 44'100'000, false}}) {
        std::ofstream out(tmp / c.name, std::ios::binary);
        // No samples follow the header, so the length can only come from the size it announces.
        write_header(out, c.rate, std::uint32_t(c.samples * 2));
        out.close();
        auto opened = open_long_recording(tmp / c.name, 900);
        ASSERT_TRUE(opened) << opened.error().message;
        // The outer result tells whether the file could be opened, the inner optional whether it
        // is a long recording.
        EXPECT_EQ(opened->has_value(), c.long_recording) << c.name;
    }
    auto missing = open_long_recording(tmp / "none.wav", 900);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "open recording: No such file or directory (os error 2)");
}

TEST(Recordings, FifteenMinutesAndOneSecondGiveTwoChunksCutInTheQuietestWindow) {
    qv::testing::TempDir tmp;
    constexpr std::uint64_t total = 901 * 16000;
    // Noise everywhere except a quiet second starting at 610 s.
    constexpr std::uint64_t quiet_from = 610 * 16000, quiet_to = 611 * 16000;
    {
        std::ofstream out(tmp / "long.wav", std::ios::binary);
        write_header(out, 16000, std::uint32_t(total * 2));
        std::string block;
        std::uint32_t seed = 1;
        for (std::uint64_t i = 0; i < total; ++i) {
            // A fixed seed and wrapping 32-bit arithmetic give the same noise on every run, which
            // lets the check of sample 1000 below compute it anew.
            seed = seed * 1664525u + 1013904223u;
            std::int16_t v =
                (i >= quiet_from && i < quiet_to) ? 0 : std::int16_t((seed >> 16) % 20000 - 10000);
            block += char(std::uint16_t(v) & 0xFF);
            block += char(std::uint16_t(v) >> 8);
        }
        out.write(block.data(), std::streamsize(block.size()));
    }
    auto opened = open_long_recording(tmp / "long.wav", 900);
    ASSERT_TRUE(opened && *opened) << (opened ? "" : opened.error().message);
    LongRecording& state = **opened;
    EXPECT_EQ(state.total, total);

    auto first = next_chunk(state, 9'600'000, 480'000);
    ASSERT_TRUE(first && *first) << (first ? "" : first.error().message);
    const std::uint64_t cut = (*first)->size();
    // The bounds are 9,600,000 less and plus 480,000 samples (570 s and 630 s), each moved 1600
    // samples later.
    EXPECT_GE(cut, 9'121'600u);
    EXPECT_LE(cut, 10'081'600u);
    // The cut must also lie at least 0.1 s inside the quiet second, between 9,761,600 and
    // 9,774,400.
    EXPECT_GE(cut, quiet_from + 1600);
    EXPECT_LE(cut, quiet_to - 1600);
    // The generator steps before each sample is made, so sample 1000 takes 1001 steps. Dividing by
    // 32768 brings 16-bit values into the range from -1 to 1.
    EXPECT_FLOAT_EQ((**first)[1000], float(std::int16_t([] {
                                         std::uint32_t seed = 1;
                                         for (int i = 0; i <= 1000; ++i)
                                             seed = seed * 1664525u + 1013904223u;
                                         return (seed >> 16) % 20000 - 10000;
                                     }())) /
                                         32768.0f);

    auto second = next_chunk(state, 9'600'000, 480'000);
    ASSERT_TRUE(second && *second);
    // No sample is lost or repeated at the cut.
    EXPECT_EQ(cut + (*second)->size(), total);
    // The end is an empty optional, not an error, and asking again gives the same.
    for (int i = 0; i < 2; ++i) {
        auto done = next_chunk(state, 9'600'000, 480'000);
        ASSERT_TRUE(done);
        EXPECT_FALSE(done->has_value());
    }
}

// Reads the recording with at most 256 MiB of address space and exits 0 when it was
// refused with the reader's message.
[[noreturn]] void read_in_little_memory(const fs::path& path) {
    // This must run in a process of its own, since the lowered hard limit would stay with the test
    // program.
    rlimit limit{256u << 20, 256u << 20};
    if (setrlimit(RLIMIT_AS, &limit) != 0) std::exit(3);
    auto samples = read_recording(path);
    // EXPECT_EXIT matches its pattern against the child's error output, so the message has to go
    // there.
    std::fprintf(stderr, "%s\n", samples ? "read" : samples.error().message.c_str());
    std::exit(!samples && samples.error().message == "read recording: Failed to read enough bytes." ? 0 : 1);
}

TEST(Recordings, AForgedHeaderFailsWithinLimitedMemory) {
    if (qv::testing::built_with_address_sanitizer())
        GTEST_SKIP() << "AddressSanitizer keeps terabytes of address space for its shadow memory, so no "
                        "limit on address space leaves room for a read; this runs in the ordinary build";
    qv::testing::TempDir tmp;
    {
        // 100 bytes whose data chunk announces 2 GiB.
        std::ofstream out(tmp / "forged.wav", std::ios::binary);
        write_header(out, 16000, 0x80000000u);
        // 44 bytes of header and these 56 make 100.
        out.write(std::string(56, '\x01').data(), 56);
    }
    ASSERT_EQ(fs::file_size(tmp / "forged.wav"), 100u);
    const fs::path path = tmp / "forged.wav";
    EXPECT_EXIT(read_in_little_memory(path), ::testing::ExitedWithCode(0),
                "read recording: Failed to read enough bytes.");
}

}  // namespace
}  // namespace qv::stt
