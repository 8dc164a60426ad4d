// The microphone recorder on Linux: no devices, so a start fails with the no-microphone text
// and leaves no raw file behind.

#include "qv-dictation/recorder.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace qv::dictation;

TEST(RecorderLinux, LinuxHasNoMicrophone) {
    EXPECT_TRUE(list_input_devices().empty());
    qv::testing::TempDir dir;
    auto mic = new_mic_recorder();
    auto started = mic->start(dir / "d.wav", std::nullopt, 60);
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error().message,
        "no microphone found — plug one in, or check Settings > Privacy & security > Microphone (let desktop "
        "apps use it)");
    EXPECT_FALSE(std::filesystem::exists(dir / "d.raw"));
    EXPECT_EQ(mic->stop().error().message, "not recording");
}
