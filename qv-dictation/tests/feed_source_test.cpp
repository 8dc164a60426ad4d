// The feed: a folder's WAV files in turn by name, a file in the capture format copied and as
// long as its samples, other formats converted, paths that feed nothing, one recording at a
// time with the turn moving on after a failed start, and which names count as WAV files.

#include "qv-dictation/feed_source.h"

#include "qv-base/format.h"
#include "qv-dictation/capture_file.h"
#include "qv-testing/testing.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qv::dictation;
using namespace qv::dictation::testing;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;
namespace fs = std::filesystem;

namespace {

// One channel, 16 kHz, 16 bits: the format the feed copies without conversion. At that rate 16
// samples last a millisecond, so 1600 make 100 ms.
std::string capture_wav(std::size_t samples, std::int16_t value) {
    return wav_image(1, 16000, 16, false, i16_samples(std::vector<std::int16_t>(samples, value)));
}

}  // namespace

// The files are written out of order and with mixed extension case, so the expected list shows
// both the sorting and the match on .WAV. The .txt and .wave files must not take a turn.
TEST(FeedSource, FeedsTheFolderWavFilesInTurnSortedByName) {
    TempDir dir;
    fs::create_directory(dir / "feed");
    write_file(dir / "feed" / "b.wav", capture_wav(1600, 200));
    write_file(dir / "feed" / "a.WAV", capture_wav(3200, 100));
    write_file(dir / "feed" / "notes.txt", "not audio");
    write_file(dir / "feed" / "c.wave", capture_wav(10, 1));
    auto feed = new_feed_source(dir / "feed");
    ASSERT_TRUE(feed) << feed.error().message;
    EXPECT_EQ((*feed)->files(), (std::vector<fs::path>{dir / "feed" / "a.WAV", dir / "feed" / "b.wav"}));

    // a.WAV holds 3200 samples (200 ms) and b.wav 1600 (100 ms). The third start wraps round to
    // a.WAV, and the lengths tell which file was fed.
    const std::uint64_t want_ms[] = {200, 100, 200};
    for (int i = 0; i < 3; ++i) {
        const fs::path out = dir / ("d" + std::to_string(i) + ".wav");
        ASSERT_TRUE((*feed)->start(out, MicPreference{"x", "y"}, 1)) << i;
        auto recording = (*feed)->stop();
        ASSERT_TRUE(recording) << recording.error().message;
        EXPECT_EQ(recording->duration_ms, want_ms[i]) << i;
    }
    // The microphone preference passed to start has no effect: the feed still reports a default
    // choice.
    EXPECT_EQ((*feed)->device(), MicChoice{});
}

TEST(FeedSource, AFileInTheCaptureFormatIsCopiedAndLastsAsLongAsItsSamples) {
    TempDir dir;
    std::vector<std::int16_t> samples(32000);
    // Since 7 is odd, the products stay distinct modulo 65536 for all 32000 samples, so a shifted,
    // repeated or reordered copy would not compare equal.
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(i * 7);
    const std::string audio = i16_samples(samples);
    write_file(dir / "speech.bin", wav_image(1, 16000, 16, false, audio));
    // A single file is fed whatever its extension.
    auto feed = new_feed_source(dir / "speech.bin");
    ASSERT_TRUE(feed) << feed.error().message;

    ASSERT_TRUE((*feed)->start(dir / "d.wav", std::nullopt, 60));
    // The headerless samples are complete as soon as start returns; the feed does not pace them in
    // real time.
    EXPECT_EQ(read_file(dir / "d.raw"), audio);
    // The wait shows that the duration comes from the samples and not the clock: 32000 / 16000 is
    // 2000 ms, though only some 120 ms pass.
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    auto recording = (*feed)->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_EQ(recording->duration_ms, 2000u);
    EXPECT_EQ(recording->notice, std::nullopt);
    EXPECT_FALSE(recording->at_limit);
    // Stopping turns the raw capture into the WAV file and removes the raw one.
    EXPECT_EQ(read_file(dir / "d.wav"), wav_image(1, 16000, 16, false, audio));
    EXPECT_FALSE(fs::exists(dir / "d.raw"));
}

TEST(FeedSource, OtherFormatsGoThroughTheConversion) {
    TempDir dir;
    // 0.1 s of 8 kHz stereo.
    std::string audio;
    for (int i = 0; i < 800; ++i)
        audio += int_samples({16384, 0}, 16);
    write_file(dir / "in.wav", wav_image(2, 8000, 16, false, audio));
    auto feed = new_feed_source(dir / "in.wav");
    ASSERT_TRUE(feed);
    ASSERT_TRUE((*feed)->start(dir / "d.wav", std::nullopt, 60));
    auto recording = (*feed)->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_EQ(recording->duration_ms, 100u);
    // 800 frames at 8 kHz last 100 ms, which is 1600 mono samples of 2 bytes at 16 kHz, after a
    // 44-byte header.
    EXPECT_EQ(fs::file_size(dir / "d.wav"), 44u + 1600 * 2);
    // The mean of the two channels, 16384 and 0, is 8192, and the converted peak lands one step
    // lower. The comparison is exact, so a change to the scaling or rounding shows here.
    EXPECT_EQ(recording->peak, 8191.0f / 32768.0f);
}

TEST(FeedSource, PathsThatFeedNothing) {
    TempDir dir;
    fs::create_directory(dir / "empty");
    write_file(dir / "empty" / "notes.txt", "");
    // A name that is nothing but the extension does not count, so this folder has files and still
    // feeds nothing.
    write_file(dir / "empty" / ".wav", "");
    auto empty = new_feed_source(dir / "empty");
    ASSERT_FALSE(empty);
    EXPECT_EQ(empty.error().message, qv::base::format("no WAV files in {}", dir / "empty"));
    auto missing = new_feed_source(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message,
              qv::base::format("{} is not a WAV file or a folder of them", dir / "missing"));
}

TEST(FeedSource, OneRecordingAtATimeAndAFileThatIsNoWavFailsItsStart) {
    TempDir dir;
    fs::create_directory(dir / "feed");
    write_file(dir / "feed" / "a.wav", "not a wave file");
    write_file(dir / "feed" / "b.wav", capture_wav(160, 1));
    auto feed = new_feed_source(dir / "feed");
    ASSERT_TRUE(feed);
    EXPECT_EQ((*feed)->stop().error().message, "not recording");

    auto bad = (*feed)->start(dir / "d.wav", std::nullopt, 60);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().message,
              qv::base::format("{}: Ill-formed WAVE file: no RIFF tag found", dir / "feed" / "a.wav"));
    // A failed start must not leave the feed in its recording state.
    EXPECT_EQ((*feed)->stop().error().message, "not recording");

    // The turn moved on all the same.
    ASSERT_TRUE((*feed)->start(dir / "d.wav", std::nullopt, 60));
    // The refused second start leaves the running recording alone: the stop below still returns
    // b.wav's 160 samples, 10 ms.
    EXPECT_EQ((*feed)->start(dir / "e.wav", std::nullopt, 60).error().message, "already recording");
    auto recording = (*feed)->stop();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->duration_ms, 10u);
    EXPECT_EQ((*feed)->stop().error().message, "not recording");
}

TEST(FeedSource, WhichNamesAreWavFiles) {
    // Only the last extension counts, in either case, and something must stand before it. A
    // leading dot is fine when more follows, as in .x.wav. The names are judged as text, since
    // none of these files exist.
    const std::pair<const char*, bool> cases[] = {
        {"a.wav", true}, {"B.WAV", true}, {"c.Wav", true},      {"a..wav", true}, {"c.wave", false},
        {".wav", false}, {"wav", false},  {"x.wav.txt", false}, {"x.", false},    {"dir/.x.wav", true},
    };
    for (const auto& [name, wav] : cases)
        EXPECT_EQ(is_wav_file(name), wav) << name;
}
