// The recorder over the system's audio capture, as Wine provides it. The ctest entries
// say which machine the test runs on through QV_TEST_CAPTURE: "none" (no sound device:
// no capture endpoint) or "null" (HOME holds an .asoundrc that makes ALSA's null plugin
// the default capture device: one endpoint that delivers silence). Run by hand without
// it, these tests skip.

#include "qv-dictation/audio_capture.h"
#include "qv-dictation/paste_keys.h"
#include "qv-dictation/recorder.h"
#include "qv-os/env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

using namespace qv::dictation;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

bool capture_machine_is(const char* kind) {
    return qv::os::env_var("QV_TEST_CAPTURE") == std::optional<std::string>(kind);
}

}  // namespace

TEST(WasapiNoDevice, NoEndpointMeansNoMicrophone) {
    if (!capture_machine_is("none")) GTEST_SKIP() << "QV_TEST_CAPTURE is not \"none\"";
    auto host = platform_audio_host();
    EXPECT_EQ(host->default_input_device(), nullptr);
    auto devices = host->input_devices();
    ASSERT_TRUE(devices) << devices.error().message;
    EXPECT_TRUE(devices->empty());
    EXPECT_TRUE(list_input_devices().empty());

    qv::testing::TempDir dir;
    auto mic = new_mic_recorder();
    auto started = mic->start(dir / "d.wav", MicPreference{"USB Mic", "USB Mic"}, 60);
    ASSERT_FALSE(started);
    EXPECT_EQ(
        started.error().message,
        "no microphone found — plug one in, or check Settings > Privacy & security > Microphone (let desktop "
        "apps use it)");
    EXPECT_EQ(mic->device().notice,
              "the configured microphone 'USB Mic' was not found — recording from the system default");
}

TEST(WasapiNullCapture, TheNullDeviceRecordsSilence) {
    if (!capture_machine_is("null")) GTEST_SKIP() << "QV_TEST_CAPTURE is not \"null\"";
    const auto devices = list_input_devices();
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0], (InputDevice{"In: default", "In: default", true}));
    auto config = platform_audio_host()->default_input_device()->default_input_config();
    ASSERT_TRUE(config) << config.error().message;
    EXPECT_EQ(*config, (InputConfig{2, 48000, SampleFormat::F32}));

    qv::testing::TempDir dir;
    auto mic = new_mic_recorder();
    ASSERT_TRUE(mic->start(dir / "d.wav", MicPreference{"In: default", ""}, 60));
    EXPECT_EQ(mic->device(), (MicChoice{"In: default", std::nullopt}));
    std::this_thread::sleep_for(300ms);
    auto recording = mic->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_GT(recording->duration_ms, 0u);
    EXPECT_EQ(recording->peak, 0.0f);
    EXPECT_EQ(recording->notice, std::nullopt);
    EXPECT_FALSE(fs::exists(dir / "d.raw"));

    const std::string wav = qv::testing::read_file(dir / "d.wav");
    ASSERT_GT(wav.size(), 44u);
    // 16 kHz mono 16-bit, and some audio came.
    EXPECT_EQ(wav.substr(20, 16),
              std::string("\x01\x00\x01\x00\x80\x3e\x00\x00\x00\x7d\x00\x00\x02\x00\x10\x00", 16));
}

TEST(SendInputUnderWine, ThePasteChordGoesInWhole) {
    EXPECT_TRUE(send_paste_keystrokes(false));
}
