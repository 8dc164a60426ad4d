// The capture files against sox, a program of its own: what sox writes the feed reads,
// and what finishing writes soxi reads.

#include "qv-dictation/capture_file.h"
#include "qv-dictation/feed_source.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace qv::dictation;
using qv::testing::TempDir;
namespace fs = std::filesystem;

namespace {

// Runs a program and gives what it printed; fails the test when it does not succeed.
std::string run(const std::string& program, std::vector<std::string> args) {
    qv::os::Command command;
    command.program = program;
    command.args = std::move(args);
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::null();
    auto child = qv::os::spawn(command);
    EXPECT_TRUE(child) << program << ": " << child.error().message;
    if (!child) return {};
    auto out = child->take_stdout()->read_to_end();
    auto status = child->wait();
    EXPECT_TRUE(status && status->success()) << program;
    return out ? *out : std::string();
}

}  // namespace

TEST(Sox, ASoxMadeStereoFileAtFortyFourPointOneIsConverted) {
    TempDir dir;
    const fs::path made = dir / "tone.wav";
    run("sox", {"-n", "-r", "44100", "-c", "2", "-b", "16", made.string(), "synth", "1.5", "sine", "440",
                "vol", "0.5"});
    auto feed = new_feed_source(made);
    ASSERT_TRUE(feed) << feed.error().message;
    ASSERT_TRUE((*feed)->start(dir / "d.wav", std::nullopt, 60));
    auto recording = (*feed)->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    // 66,150 frames at 16,000 / 44,100 make 24,000 samples.
    EXPECT_EQ(recording->duration_ms, 1500u);
    EXPECT_EQ(fs::file_size(dir / "d.wav"), 44u + 24000 * 2);
    EXPECT_NEAR(recording->peak, 0.5f, 0.01f);
}

TEST(Sox, SoxiReadsTheFinishedWav) {
    TempDir dir;
    qv::testing::write_file(dir / "d.raw", std::string(2 * 12345 + 1, '\x11'));
    ASSERT_TRUE(finish_wav(dir / "d.raw", dir / "d.wav"));
    const std::string wav = (dir / "d.wav").string();
    EXPECT_EQ(run("soxi", {"-r", wav}), "16000\n");
    EXPECT_EQ(run("soxi", {"-c", wav}), "1\n");
    EXPECT_EQ(run("soxi", {"-b", wav}), "16\n");
    EXPECT_EQ(run("soxi", {"-e", wav}), "Signed Integer PCM\n");
    EXPECT_EQ(run("soxi", {"-s", wav}), "12345\n");
}
