#pragma once
// Where a dictation's audio comes from: the microphone recorder, or a feed of WAV files
// in test runs. Both put the audio into a raw capture file beside the dictation's WAV
// file while they run, and finish it into the WAV file on stop.

#include "qv-base/result.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::dictation {

// The microphone the settings name (dictation.input_device_id and its label).
struct MicPreference {
    std::string id;
    std::string label;  // may be empty

    friend bool operator==(const MicPreference&, const MicPreference&) = default;
};

// The device a recording uses, and a word for the user on how it was chosen.
struct MicChoice {
    std::optional<std::string> device_id;  // none: the system's default input device
    std::optional<std::string> notice;

    friend bool operator==(const MicChoice&, const MicChoice&) = default;
};

// A finished recording.
struct Recording {
    std::filesystem::path wav;
    // For the user, when the capture ended before the dictation stopped.
    std::optional<std::string> notice;
    std::uint64_t duration_ms = 0;
    // Levels on the scale where a sample s stands for s / 32,768.
    float rms = 0;
    float peak = 0;
    // The capture ended early, but so near its limit that it counts as stopped there.
    bool at_limit = false;
};

// The dictation service holds one source for its whole life: start on the press thread,
// stop on the dictation worker (or a reset), device at any time.
class AudioSource {
  public:
    virtual ~AudioSource() = default;
    // Begins capturing for the WAV file at wav_path. limit_secs is the length granted
    // to the recording, in whole seconds.
    virtual qv::base::Status start(const std::filesystem::path& wav_path,
                                   std::optional<MicPreference> preference, std::uint32_t limit_secs) = 0;
    // Ends the capture and finishes the WAV file.
    virtual qv::base::Result<Recording> stop() = 0;
    // The device of the latest start, and how it was chosen.
    virtual MicChoice device() = 0;
};

// The raw capture file of a dictation: its WAV path with the extension "raw".
std::filesystem::path raw_capture_path(const std::filesystem::path& wav_path);

}  // namespace qv::dictation
