#pragma once
// The microphone recorder: the AudioSource of every dictation that is not a test run.
// Start chooses the input device from the configured microphone, starts the capture
// thread "wasapi-capture" and waits for it to report that the microphone runs; the
// thread appends the audio, converted to 16 kHz mono 16-bit, to the raw capture file
// beside the dictation's WAV file as it arrives, so a crash leaves the capture on disk.
// Stop ends the thread and finishes the raw file into the WAV file.

#include "qv-base/poison_mutex.h"
#include "qv-base/result.h"
#include "qv-dictation/audio_capture.h"
#include "qv-dictation/audio_source.h"
#include "qv-dictation/capture_thread.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::dictation {

// One input device as the doctor report lists it; id and label are both its name.
struct InputDevice {
    std::string id;
    std::string label;
    bool is_default = false;

    friend bool operator==(const InputDevice&, const InputDevice&) = default;
};

// Each input device's name, in the system's order, flagged when it is the default one.
// Devices whose name cannot be read are left out; a list that cannot be had is empty.
std::vector<InputDevice> enumerate_input_devices(AudioHost& host);

// The input devices for the doctor report; never fails.
std::vector<InputDevice> list_input_devices(AudioHost& host);
std::vector<InputDevice> list_input_devices();

// The device for a configured microphone: its id when a device has that id, else the
// first device with its (non-empty) label, with a notice that the id is stale, else the
// system default, with a notice that the microphone was not found.
MicChoice pick_input_device(const MicPreference& preference, const std::vector<InputDevice>& devices);

// Starts a named thread; qv::os::start_thread unless a test says otherwise.
using ThreadStarter =
    std::function<qv::base::Result<std::thread>(std::string name, std::function<void()> body)>;

struct RecorderOptions {
    // The system's audio capture when none.
    std::shared_ptr<AudioHost> host;
    // How long start waits for the capture thread to report that the microphone runs.
    std::chrono::milliseconds ready_wait{8000};
    ThreadStarter start_thread;
};

// Start's error when the capture thread does not answer within `wait`: "within 8 seconds"
// at the default wait.
std::string no_answer_message(std::chrono::milliseconds wait);

class MicRecorder final : public AudioSource {
  public:
    explicit MicRecorder(RecorderOptions options = {});
    ~MicRecorder() override;
    MicRecorder(const MicRecorder&) = delete;
    MicRecorder& operator=(const MicRecorder&) = delete;

    // Holds the capture lock until it returns, the wait for the thread included, so a
    // start or stop that comes meanwhile waits.
    qv::base::Status start_capture(const std::filesystem::path& wav_path,
                                   std::optional<MicPreference> preference, std::uint32_t limit_secs);
    qv::base::Result<Recording> stop_capture();
    // The choice of the latest start that got as far as choosing.
    MicChoice capture_device();
    std::vector<InputDevice> list_input_devices();

    qv::base::Status start(const std::filesystem::path& wav_path, std::optional<MicPreference> preference,
                           std::uint32_t limit_secs) override {
        return start_capture(wav_path, std::move(preference), limit_secs);
    }
    qv::base::Result<Recording> stop() override { return stop_capture(); }
    MicChoice device() override { return capture_device(); }

  private:
    struct Capture;
    std::shared_ptr<AudioHost> host_;
    std::chrono::milliseconds ready_wait_;
    ThreadStarter start_thread_;
    // Lock order: the capture lock, then the choice lock.
    qv::base::PoisonMutex<std::unique_ptr<Capture>> capture_;
    qv::base::PoisonMutex<MicChoice> choice_;
};

std::shared_ptr<AudioSource> new_mic_recorder();
std::shared_ptr<MicRecorder> new_mic_recorder(RecorderOptions options);

}  // namespace qv::dictation
