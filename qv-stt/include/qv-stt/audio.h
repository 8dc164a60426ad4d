#pragma once
// Recordings as whisper.cpp takes them: 32-bit float samples, mono, 16,000 a second.
// A WAV file (or a file image) is read whole, its integer samples made floats in
// [-1, 1), its channels averaged and its rate changed by linear interpolation; a long
// mono 16 kHz 16-bit recording can instead be read in chunks of about ten minutes, each
// cut in the quietest 200 ms near its nominal length.

#include "qv-base/result.h"
#include "qv-base/wav.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::stt {

using Samples = std::vector<float>;

inline constexpr std::uint32_t sample_rate_hz = 16000;

// Whole recordings. "open recording: {}" when the WAV cannot be opened, "read
// recording: {}" when a sample cannot be read (then nothing is returned).
base::Result<Samples> read_recording(const std::filesystem::path& path);
base::Result<Samples> read_recording_bytes(std::string_view bytes);

// One sample per frame of `channels` samples: their sum in order (from -0.0) divided
// by the channel count, also for a shorter last frame.
Samples mix_to_mono(const Samples& samples, std::uint32_t channels);

// To 16 kHz; a rate of 16,000 or 0 leaves the samples as they are.
Samples resample_to_16k(const Samples& samples, std::uint32_t rate);

// Output samples first .. end - 1 of a linear interpolation at `ratio` output samples
// per input sample. Past the last input sample it repeats it; past the input it gives 0.
Samples resample_linear(double ratio, const Samples& samples, std::uint64_t first, std::uint64_t end);

// A long recording read a chunk at a time.
struct LongRecording {
    Samples pending;  // read and not yet handed out
    base::WavReader reader;
    std::uint64_t total = 0;  // the samples the header announces
    bool ended = false;       // the reader delivered fewer samples than were asked for
};

// A mono 16 kHz 16-bit file of more than limit_secs × 16,000 samples opens for reading
// in chunks; any other readable file gives none (read it whole).
base::Result<std::optional<LongRecording>> open_long_recording(const std::filesystem::path& path,
                                                               std::uint64_t limit_secs);

// The next chunk, none when the recording is used up. Pending is filled to nominal +
// window samples; the chunk ends in the middle of the quietest 200 ms window that starts
// between nominal - window and nominal + window (in steps of 50 ms), the one nearest the
// nominal length among equally quiet ones. A read failure keeps what was read in pending.
base::Result<std::optional<Samples>> next_chunk(LongRecording& state, std::uint64_t nominal,
                                                std::uint64_t window);

// Where next_chunk cuts `pending`: its length when it is shorter than 6,401 samples.
std::uint64_t quietest_cut(const Samples& pending, std::uint64_t nominal, std::uint64_t window);

}  // namespace qv::stt
