// The raw capture file and its WAV: the header and whole samples, levels, a raw file too long
// for a WAV, what keeps the raw file's folder from being made, the early-end rule near the
// limit, a recording recovered from disk, and other WAV files converted to the capture format.

#include "qv-dictation/capture_file.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-testing/testing.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

using namespace qv::dictation;
using namespace qv::dictation::testing;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;
namespace fs = std::filesystem;

namespace {

// Each test builds its input in a fresh temporary folder, runs one function of the capture file
// code, and checks both the returned values and what is left on disk. The raw capture is
// headerless 16 kHz mono 16-bit audio. finish_wav turns it into a WAV and leaves it in place;
// finish_recording adds the duration, the notice and the removal of the raw file;
// recording_on_disk does the finishing for a recording found later. Conversion goes the other way,
// from a WAV of another layout to raw capture bytes. Many expected values rest on 32 bytes making
// one millisecond.
std::string not_found_text() {
    return qv::os::os_error_text(qv::os::not_found_code());
}

// A raw capture of ms milliseconds of silence.
void write_silent_raw(const fs::path& path, std::uint64_t ms) {
    // resize_file needs a file that exists. The part it adds reads as zeros, which is silence, and
    // 16,000 samples a second of two bytes make 32 bytes per millisecond.
    write_file(path, "");
    fs::resize_file(path, ms * 32);
}

}  // namespace

TEST(FinishWav, WritesTheHeaderAndTheWholeSamples) {
    TempDir dir;
    // Five samples and one odd byte: the odd byte is not a sample.
    write_file(dir / "a.raw", i16_samples({16384, -16384, 16384, -16384, 0}) + "\x7F");
    auto stats = finish_wav(dir / "a.raw", dir / "a.wav");
    ASSERT_TRUE(stats) << stats.error().message;
    // The raw file has 11 bytes; the count stops at the last whole sample.
    EXPECT_EQ(stats->data_bytes, 10u);
    // Four samples of magnitude 0.5 have squares that add up to 1, divided by all five samples,
    // the zero included.
    EXPECT_FLOAT_EQ(stats->rms, std::sqrt(1.0f / 5.0f));
    EXPECT_EQ(stats->peak, 0.5f);
    EXPECT_EQ(read_file(dir / "a.wav"),
              wav_image(1, 16000, 16, false, i16_samples({16384, -16384, 16384, -16384, 0})));
    // The raw file is the caller's to delete.
    EXPECT_TRUE(fs::exists(dir / "a.raw"));
}

TEST(FinishWav, LevelsAtTheEdges) {
    struct Case {
        std::vector<std::int16_t> samples;
        float rms;
        float peak;
    };
    // No samples must give levels of 0 rather than a division by zero. Levels are fractions of
    // 32,768, so only the negative extreme reaches 1; 32767 / 32768 is 0.999969482421875.
    const Case cases[] = {
        {{}, 0.0f, 0.0f},
        {{-32768}, 1.0f, 1.0f},
        {{32767}, 0.999969482421875f, 0.999969482421875f},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "a.raw", i16_samples(c.samples));
        auto stats = finish_wav(dir / "a.raw", dir / "a.wav");
        ASSERT_TRUE(stats) << stats.error().message;
        EXPECT_EQ(stats->rms, c.rms) << c.samples.size();
        EXPECT_EQ(stats->peak, c.peak) << c.samples.size();
        // The header takes 44 bytes, and an empty capture still gets one.
        EXPECT_EQ(fs::file_size(dir / "a.wav"), 44u + 2 * c.samples.size());
    }
}

TEST(FinishWav, ARawFileTooLongForTheSizeFieldIsRefusedAndKept) {
    TempDir dir;
    // Its even part plus 36 would not fit the 32-bit RIFF size; a sparse file costs no disk.
    write_file(dir / "long.raw", "");
    // 4,294,967,260 + 36 is exactly 2^32, one more than the field can hold. An even length two
    // bytes shorter would still fit.
    fs::resize_file(dir / "long.raw", 4'294'967'260ull);
    auto stats = finish_wav(dir / "long.raw", dir / "long.wav");
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, "the recording is longer than a WAV file can hold");
    EXPECT_FALSE(fs::exists(dir / "long.wav"));
    EXPECT_EQ(fs::file_size(dir / "long.raw"), 4'294'967'260ull);

    // finish_recording passes the same error on, and must not delete the raw file as it does after
    // a success: here it is the only copy of the audio.
    auto recording =
        finish_recording("WASAPI", dir / "long.raw", dir / "long.wav", 1000, false, std::nullopt, 60000);
    ASSERT_FALSE(recording);
    EXPECT_EQ(recording.error().message, "the recording is longer than a WAV file can hold");
    EXPECT_TRUE(fs::exists(dir / "long.raw"));
}

TEST(FinishWav, AMissingRawFileIsNamed) {
    TempDir dir;
    auto stats = finish_wav(dir / "none.raw", dir / "none.wav");
    ASSERT_FALSE(stats);
    EXPECT_EQ(stats.error().message, qv::base::format("{}: {}", dir / "none.raw", not_found_text()));
}

// The raw file's folder that add_entry could not make: the message says what stands in
// the way. A folder without write access is a posix test (root writes everywhere).
TEST(CreateRawFile, AFileWhereItsFolderShouldBeIsNamed) {
    TempDir dir;
    write_file(dir / "audio", "");
    write_file(dir / "data", "");
    struct Case {
        fs::path raw;
        fs::path in_the_way;
    };
    // In the second case the obstacle is not the raw file's own folder but one two levels above
    // it, so the search has to climb past folders that do not exist.
    const Case cases[] = {
        {dir / "audio" / "1.raw", dir / "audio"},
        {dir / "data" / "tolvane" / "audio" / "2.raw", dir / "data"},
    };
    for (const Case& c : cases) {
        auto raw = create_raw_file(c.raw);
        ASSERT_FALSE(raw) << c.raw;
        const std::string& message = raw.error().message;
        // The message starts with the raw file's path and ends with the obstacle; the system's
        // words between them are not compared.
        EXPECT_TRUE(message.starts_with(qv::base::format("{}: ", c.raw))) << message;
        EXPECT_TRUE(message.ends_with(qv::base::format(": {} is not a folder", c.in_the_way))) << message;
    }
    // A folder that is there takes the file; one that is missing but could be made keeps
    // the system's words alone and is not made here.
    EXPECT_TRUE(create_raw_file(dir / "1.raw"));
    auto missing = create_raw_file(dir / "new" / "folders" / "1.raw");
    ASSERT_FALSE(missing);
#ifdef _WIN32
    // Windows has a separate code for a missing folder, distinct from the one for a missing file.
    const std::string missing_folder_text = qv::os::os_error_text(3);  // ERROR_PATH_NOT_FOUND
#else
    const std::string missing_folder_text = not_found_text();
#endif
    EXPECT_EQ(missing.error().message,
              qv::base::format("{}: {}", dir / "new" / "folders" / "1.raw", missing_folder_text));
    EXPECT_FALSE(fs::exists(dir / "new"));
}

TEST(FinishRecording, TheEarlyEndRuleNearTheLimit) {
    struct Case {
        const char* name;
        std::uint64_t audio_ms;
        bool ended_early;
        std::optional<std::string> error;
        std::optional<std::string> notice;
        bool at_limit;
        std::uint64_t duration_ms;
    };
    // The notice names the recorder; when an error is known, it follows in parentheses.
    const std::string early =
        "the microphone recorder (WASAPI) exited before dictation stopped — was the microphone unplugged?";
    // The limit passed below is 360,000 ms, and an early end counts as reaching it from 2,000 ms
    // before: 357,999 gives the notice, 358,000 gives at_limit and no notice, even though an error
    // was reported. After an early end the duration is the audio's own length; otherwise it is the
    // 5000 passed in.
    const Case cases[] = {
        {"ended early with an error", 357'999, true, "the device was unplugged",
         early + " (WASAPI: the device was unplugged)", false, 357'999},
        {"ended early without one", 1000, true, std::nullopt, early, false, 1000},
        {"ended early at the limit", 358'000, true, "the device was unplugged", std::nullopt, true, 358'000},
        {"ended at its cap", 420'000, true, std::nullopt, std::nullopt, true, 420'000},
        // Without an early end the clock's time counts, whatever the audio's length.
        {"stopped", 357'999, false, std::nullopt, std::nullopt, false, 5000},
        {"stopped, empty", 0, false, std::nullopt, std::nullopt, false, 5000},
        {"ended early, empty", 0, true, std::nullopt, early, false, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_silent_raw(dir / "d.raw", c.audio_ms);
        auto recording =
            finish_recording("WASAPI", dir / "d.raw", dir / "d.wav", 5000, c.ended_early, c.error, 360'000);
        ASSERT_TRUE(recording) << c.name << ": " << recording.error().message;
        EXPECT_EQ(recording->wav, dir / "d.wav") << c.name;
        EXPECT_EQ(recording->notice, c.notice) << c.name;
        EXPECT_EQ(recording->at_limit, c.at_limit) << c.name;
        EXPECT_EQ(recording->duration_ms, c.duration_ms) << c.name;
        EXPECT_EQ(recording->peak, 0.0f) << c.name;
        // Once the WAV is written the raw file is removed, even when a notice says that the
        // recording ended early.
        EXPECT_FALSE(fs::exists(dir / "d.raw")) << c.name;
        // The WAV keeps all the audio, also the part past the limit: 420,000 ms give 44 +
        // 13,440,000 bytes.
        EXPECT_EQ(fs::file_size(dir / "d.wav"), 44 + c.audio_ms * 32) << c.name;
    }
}

// e.raw is never created. A recorder error explains the empty result and is shown with the
// recorder's name; without one, the system's text for the missing file stands in.
TEST(FinishRecording, NothingCaptured) {
    TempDir dir;
    auto with_error = finish_recording("WASAPI", dir / "e.raw", dir / "e.wav", 10, true, "no access", 60000);
    ASSERT_FALSE(with_error);
    EXPECT_EQ(with_error.error().message, "nothing was captured — WASAPI: no access");
    auto without = finish_recording("feed", dir / "e.raw", dir / "e.wav", 10, false, std::nullopt, 60000);
    ASSERT_FALSE(without);
    EXPECT_EQ(without.error().message, "nothing was captured (" + not_found_text() + ")");
    EXPECT_FALSE(fs::exists(dir / "e.wav"));
}

TEST(RecordingOnDisk, FindsOrFinishesTheAudio) {
    // 100 samples make 200 bytes of audio and a file of 244. The cases below cut it at 100 bytes,
    // where the header announces more than the file holds, and at 44, where only the header is
    // left.
    const std::string whole = wav_image(1, 16000, 16, false, i16_samples(std::vector<std::int16_t>(100, 7)));
    // One sample more than half a second, which is 16,000 bytes, so this is the shortest raw file
    // that counts as a recording.
    const std::string raw_audio = i16_samples(std::vector<std::int16_t>(8001, 5));  // 16,002 bytes
    const std::string empty = wav_image(1, 16000, 16, false, "");
    // Same length and contents but for the tag's last letter, so only the check of the tag can
    // turn it down.
    const std::string not_riff = "RIFX" + whole.substr(4);
    struct Case {
        const char* name;
        std::optional<std::string> wav;
        std::optional<std::string> raw;
        bool on_disk;
        std::optional<std::string> wav_after;
    };
    // A whole WAV wins over the raw file: its samples are 7 and the raw file's are 5, so the
    // contents afterwards show which one was used. A WAV that is refused stays on disk as it was.
    const Case cases[] = {
        {"a whole WAV, the raw file beside it goes", whole, raw_audio, true, whole},
        {"a WAV cut short is written again from the raw file", whole.substr(0, 100), raw_audio, true,
         wav_image(1, 16000, 16, false, raw_audio)},
        {"a raw file alone is finished", std::nullopt, raw_audio, true,
         wav_image(1, 16000, 16, false, raw_audio)},
        {"half a second or less is not a recording", whole.substr(0, 100), std::string(16000, '\1'), false,
         whole.substr(0, 100)},
        {"a bare header is not whole", whole.substr(0, 44), std::nullopt, false, whole.substr(0, 44)},
        {"nor is a WAV without samples", empty, std::nullopt, false, empty},
        {"nor a file that is not RIFF", not_riff, std::nullopt, false, not_riff},
        {"nothing at all", std::nullopt, std::nullopt, false, std::nullopt},
    };
    for (const Case& c : cases) {
        TempDir dir;
        if (c.wav) write_file(dir / "f.wav", *c.wav);
        if (c.raw) write_file(dir / "f.raw", *c.raw);
        // Only the WAV's path is passed; the raw file is looked for beside it under the same name
        // with the extension .raw.
        EXPECT_EQ(recording_on_disk(dir / "f.wav"), c.on_disk) << c.name;
        if (c.wav_after) {
            EXPECT_EQ(read_file(dir / "f.wav"), *c.wav_after) << c.name;
        } else {
            EXPECT_FALSE(fs::exists(dir / "f.wav")) << c.name;
        }
        // The raw file goes whenever a recording is found, whether it was used or not, and stays
        // when it is refused, as with the one of exactly 16,000 bytes.
        EXPECT_EQ(fs::exists(dir / "f.raw"), c.raw && !c.on_disk) << c.name;
    }
}

TEST(ConvertWavToCapture, EachLayoutAndRate) {
    struct Case {
        const char* name;
        std::string wav;
        std::vector<std::int16_t> want;
    };
    // Samples become fractions of full scale, then are multiplied by 32,767 and truncated: 1000
    // gives 999.97 and so 999. At 8 kHz the midpoint of 0 and 16384 is 0.25, which gives 8191.75
    // and so 8191. At 48 kHz the inputs 0, 3, 6 and 9 are taken, so eleven samples give four. For
    // stereo, 16384 and 0 average to 8192, which also gives 8191. The 24-bit value 1 is too small
    // to survive and becomes 0.
    const Case cases[] = {
        // Even the capture format itself is scaled by 32,767 / 32,768 and cut toward zero.
        {"16 kHz mono",
         wav_image(1, 16000, 16, false, int_samples({1000, 32767, -32768, 0}, 16)),
         {999, 32766, -32767, 0}},
        {"8 kHz: midpoints, and the last sample repeated",
         wav_image(1, 8000, 16, false, int_samples({0, 16384, -16384}, 16)),
         {0, 8191, 16383, 0, -16383, -16383}},
        {"48 kHz: every third sample, no average",
         wav_image(1, 48000, 16, false,
                   int_samples({0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000}, 16)),
         {0, 2999, 5999, 8999}},
        {"stereo is averaged first",
         wav_image(2, 16000, 16, false, int_samples({16384, 0, -16384, -16384}, 16)),
         {8191, -16383}},
        {"8-bit", wav_image(1, 16000, 8, false, int_samples({-128, 64, 0}, 8)), {-32767, 16383, 0}},
        {"24-bit",
         wav_image(1, 16000, 24, false, int_samples({-8388608, 4194304, 1}, 24)),
         {-32767, 16383, 0}},
        {"32-bit",
         wav_image(1, 16000, 32, false, int_samples({std::numeric_limits<std::int32_t>::min(), 1 << 30}, 32)),
         {-32767, 16383}},
        {"float, clamped",
         wav_image(1, 16000, 32, true, f32_samples({1.5f, -0.25f, -7.0f})),
         {32767, -8191, -32767}},
        {"no samples", wav_image(2, 44100, 16, false, ""), {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_file(dir / "in.wav", c.wav);
        auto bytes = convert_wav_to_capture(dir / "in.wav");
        ASSERT_TRUE(bytes) << c.name << ": " << bytes.error().message;
        EXPECT_EQ(capture_samples(*bytes), c.want) << c.name;
        EXPECT_EQ(bytes->size() % 2, 0u) << c.name;
    }
}

// Each message starts with the file's path, so the user can tell which file was refused. For the
// missing file only that part is compared, because the rest is not fixed here.
TEST(ConvertWavToCapture, FilesThatAreNoWavAreNamed) {
    TempDir dir;
    write_file(dir / "notes.wav", "these are notes, not audio");
    auto not_wav = convert_wav_to_capture(dir / "notes.wav");
    ASSERT_FALSE(not_wav);
    EXPECT_EQ(not_wav.error().message,
              qv::base::format("{}: Ill-formed WAVE file: no RIFF tag found", dir / "notes.wav"));
    auto missing = convert_wav_to_capture(dir / "gone.wav");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().message.starts_with(qv::base::format("{}: ", dir / "gone.wav")))
        << missing.error().message;
    // The data ends inside the samples the header announces.
    write_file(dir / "cut.wav", wav_image(1, 16000, 16, false, i16_samples({1, 2, 3})).substr(0, 48));
    // Cut at 48 bytes, the file keeps its 44-byte header and two of its three samples. The
    // conversion fails as a whole instead of returning those two.
    auto cut = convert_wav_to_capture(dir / "cut.wav");
    ASSERT_FALSE(cut);
    EXPECT_EQ(cut.error().message, qv::base::format("{}: Failed to read enough bytes.", dir / "cut.wav"));
}
