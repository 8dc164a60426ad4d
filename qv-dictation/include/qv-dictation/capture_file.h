#pragma once
// The raw capture file and the WAV file made from it.
//
// The raw capture file lies beside the dictation's WAV file under the same name with
// the extension "raw": headerless signed 16-bit little-endian mono samples at 16,000 Hz
// (32,000 bytes a second). It grows while a capture runs, so a crash leaves the audio on
// disk, and it may end on an odd byte; only whole samples count. The WAV file holds the
// same samples behind a 44-byte header. The raw file is deleted only once the WAV file
// has been flushed, forced to stable storage and found whole, so at every moment one
// complete copy of the audio is on disk.

#include "qv-base/result.h"
#include "qv-dictation/audio_source.h"
#include "qv-os/file.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::dictation {

constexpr std::uint32_t capture_rate = 16000;
constexpr std::uint64_t capture_bytes_per_second = 32000;
constexpr std::uint64_t wav_header_bytes = 44;

struct WavStats {
    std::uint64_t data_bytes = 0;
    float rms = 0;
    float peak = 0;
};

// Creates the raw capture file, or empties the one that is there. Failure: "{}: {}" with
// its path and the system's text; when its folder is missing because it cannot be made,
// the cause follows: ": the folder {} cannot be written: {}" with the nearest folder above
// that is there and the system's text for making a folder in it, or ": {} is not a folder"
// when a file stands where a folder should be. Nothing is left made on the way.
qv::base::Result<qv::os::File> create_raw_file(const std::filesystem::path& raw_path);

// Writes the WAV file from the raw file and measures the levels on the way. Never
// deletes the raw file.
qv::base::Result<WavStats> finish_wav(const std::filesystem::path& raw_path,
                                      const std::filesystem::path& wav_path);

// Turns a stopped capture into its Recording: writes the WAV, checks that it landed,
// deletes the raw file, and works out the duration, the levels and the notice of a
// capture that ended early. backend names the source in messages ("WASAPI", "feed");
// elapsed_ms is how long the capture ran by the clock; limit_ms the length it was
// granted. On failure the raw file stays on disk.
qv::base::Result<Recording> finish_recording(std::string_view backend, const std::filesystem::path& raw_path,
                                             const std::filesystem::path& wav_path, std::uint64_t elapsed_ms,
                                             bool ended_early,
                                             const std::optional<std::string>& capture_error,
                                             std::uint64_t limit_ms);

// Whether a dictation's audio is on disk: a whole WAV file, or a raw capture of more than
// half a second left by a crash, which is then finished into the WAV file. The raw file
// goes once the WAV file is whole.
bool recording_on_disk(const std::filesystem::path& wav_path);

// Any WAV file, read whole, in the capture format: mixed to mono, resampled linearly to
// 16,000 Hz and cut toward zero to 16-bit samples (little-endian bytes).
qv::base::Result<std::string> convert_wav_to_capture(const std::filesystem::path& path);

}  // namespace qv::dictation
