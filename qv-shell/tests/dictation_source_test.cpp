// The dictation's audio source chosen from the run's switches with a stand-in microphone:
// a debug run fed from the WAV files of QV_FEED_WAV, a feed that cannot be built falling
// back to the microphone with an error line, and the feed ignored outside debug runs.

#include "dictation/dictation_source.h"
#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-dictation/feed_source.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

using namespace qv::dictation;
using qv::base::CapturedRecord;
using qv::base::LogLevel;
using qv::base::path_text;
namespace fs = std::filesystem;

namespace {

// Stands for the microphone: only who made it matters.
class StandInMicrophone final : public AudioSource {
  public:
    // Both ways to a recording report failure, so a test can only compare this source by its
    // pointer and no sound device is ever touched.
    qv::base::Status start(const fs::path&, std::optional<MicPreference>, std::uint32_t) override {
        return qv::base::fail("not a microphone");
    }
    qv::base::Result<Recording> stop() override { return qv::base::fail("not a microphone"); }
    MicChoice device() override { return {}; }
};

struct SourceChoice {
    std::shared_ptr<AudioSource> source;
    std::vector<CapturedRecord> lines;
    bool microphone = false;
};

// The switches are read from the environment in here, so a test has to set or unset QV_FEED_WAV
// before it calls this.
SourceChoice choose(bool debug) {
    auto* logs = qv::base::capture_logs();
    EXPECT_NE(logs, nullptr);
    // Records captured before this point are thrown away, so that the lines returned come from
    // this choice alone.
    if (logs) logs->take();
    auto microphone = std::make_shared<StandInMicrophone>();
    SourceChoice choice;
    // The switches as the start-up reads them (QV_FEED_WAV), this run's debug.
    qv::shell::RunSwitches switches = qv::shell::read_run_switches();
    switches.debug = debug;
    choice.source = qv::shell::choose_audio_source(switches, [&] { return microphone; });
    // Pointer identity, not type: true only if the factory above was called and its result was
    // handed back unchanged.
    choice.microphone = choice.source == microphone;
    if (logs) {
        // Records of other targets are dropped, which lets the tests compare the whole vector
        // instead of searching it.
        for (CapturedRecord& r : logs->take())
            if (r.target == "qv_shell::dictation") choice.lines.push_back(std::move(r));
    }
    return choice;
}

}  // namespace

TEST(DictationSource, ADebugRunIsFedFromTheWavFilesOfTheFolder) {
    qv::testing::TempDir dir;
    fs::create_directories(dir / "feed");
    // Written out of order so that the sorted result shows. The extension matches in either case,
    // "c.wave" has another one, and ".wav" is a bare name with no extension to std::filesystem.
    for (const char* name : {"b.wav", "a.WAV", "c.wave", ".wav"})
        qv::testing::write_file(dir / "feed" / name, "");
    qv::testing::ScopedEnv env("QV_FEED_WAV", path_text(dir / "feed"));
    SourceChoice choice = choose(true);
    auto feed = std::dynamic_pointer_cast<FeedSource>(choice.source);
    ASSERT_NE(feed, nullptr);
    EXPECT_EQ(feed->files(), (std::vector<fs::path>{dir / "feed" / "a.WAV", dir / "feed" / "b.wav"}));
    EXPECT_EQ(choice.lines, (std::vector<CapturedRecord>{{LogLevel::warn, "qv_shell::dictation",
                                                          "dictation is fed from " + path_text(dir / "feed") +
                                                              " instead of a microphone (QV_FEED_WAV)"}}));
}

TEST(DictationSource, AFeedThatCannotBeBuiltFallsBackToTheMicrophone) {
    qv::testing::TempDir dir;
    fs::create_directories(dir / "empty");
    const std::string missing = path_text(dir / "missing.wav");
    const std::string empty = path_text(dir / "empty");
    // Two ways to fail: a path where nothing exists, and a folder that exists but holds no WAV
    // file. Each has its own message inside the same error line.
    for (auto [path, message] : {std::pair{missing, missing + " is not a WAV file or a folder of them"},
                                 std::pair{empty, "no WAV files in " + empty}}) {
        qv::testing::ScopedEnv env("QV_FEED_WAV", path);
        SourceChoice choice = choose(true);
        EXPECT_TRUE(choice.microphone) << path;
        EXPECT_EQ(choice.lines,
                  (std::vector<CapturedRecord>{{LogLevel::error, "qv_shell::dictation",
                                                "QV_FEED_WAV: " + message + "; using the microphone"}}));
    }
}

TEST(DictationSource, TheFeedIsReadOnlyInADebugRun) {
    qv::testing::TempDir dir;
    // The feed exists and is named by the variable, so only the debug switch can explain the
    // microphone and the missing log line.
    qv::testing::write_file(dir / "a.wav", "");
    qv::testing::ScopedEnv env("QV_FEED_WAV", path_text(dir / "a.wav"));
    SourceChoice plain = choose(false);
    EXPECT_TRUE(plain.microphone);
    EXPECT_TRUE(plain.lines.empty());

    // The other half: a debug run with no feed asked for takes the microphone silently, unlike a
    // feed that fails, which logs an error.
    env.set("QV_FEED_WAV", std::nullopt);
    SourceChoice unset = choose(true);
    EXPECT_TRUE(unset.microphone);
    EXPECT_TRUE(unset.lines.empty());
}
