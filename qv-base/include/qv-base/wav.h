#pragma once
// Reading WAV files: the RIFF/WAVE header with its fmt and data chunks, then the samples
// in order, from a file or from a whole file image in memory.
//
// Samples are integers of 8, 16, 24 (in 3 or 4 bytes) or 32 bits, or 32-bit floats;
// "samples" always counts every channel's (a stereo frame is two samples). 8-bit samples
// are stored unsigned and arrive as value - 128; a sample whose valid bits are fewer than
// its container's (24 bits in 4 bytes) arrives as its valid bits.
//
// Nothing trusts the header's lengths further than the input goes: a data chunk that
// announces more than the input holds is read until the input ends, which fails with
// "Failed to read enough bytes.", and no buffer is ever sized by the announcement alone.
//
// Messages: the system's text for a file that cannot be opened or read; "Failed to read
// enough bytes." when the input ends inside the header or the data; for a header that is
// refused "Ill-formed WAVE file: " and a reason such as "no RIFF tag found"; for samples
// read as a type that cannot hold them "The sample has more bits than the destination
// type." or "The sample format differs from the destination format."; "The wave format
// of the file is not supported." for a format tag other than PCM, IEEE float and their
// extensible forms.

#include "qv-base/result.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::base {

enum class WavSampleFormat : std::uint8_t { integer, floating };

struct WavSpec {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    // The bits that carry the sample: 8, 16, 24 or 32.
    std::uint16_t bits_per_sample = 0;
    WavSampleFormat sample_format = WavSampleFormat::integer;
    // The bytes each sample takes in the file: 1 to 4.
    std::uint16_t bytes_per_sample = 0;

    friend bool operator==(const WavSpec&, const WavSpec&) = default;
};

// Where the bytes come from.
class WavInput {
  public:
    virtual ~WavInput() = default;
    // Reads up to n bytes; fewer only at the end of the input.
    virtual Result<std::size_t> read(char* out, std::size_t n) = 0;
    // Passes over n bytes; going past the end is not an error here (the next read finds
    // the end).
    virtual Status skip(std::uint64_t n) = 0;
    // The bytes left, when the input knows.
    virtual std::optional<std::uint64_t> remaining() const = 0;
};

class WavReader {
  public:
    // Opens a file and reads its header.
    static Result<WavReader> open_file(const std::filesystem::path& path);
    // Reads the header of a whole file image, which must outlive the reader.
    static Result<WavReader> open_bytes(std::string_view image);
    static Result<WavReader> open_bytes(std::string&& image) = delete;  // it would not outlive the reader
    // Reads the header from any input.
    static Result<WavReader> open(std::unique_ptr<WavInput> input);

    const WavSpec& spec() const { return spec_; }
    // The samples the data chunk announces (its length divided by the sample size).
    std::uint64_t total_samples() const { return total_; }
    std::uint64_t samples_read() const { return read_; }

    // Each appends the next samples to `out`, at most `count` and fewer only when the
    // announced samples run out. On a failure the samples decoded before it stay in `out`.
    // read_i16: integer samples of up to 16 bits. read_i32: integer samples of any width.
    // read_f32: float samples.
    Status read_i16(std::vector<std::int16_t>& out, std::uint64_t count);
    Status read_i32(std::vector<std::int32_t>& out, std::uint64_t count);
    Status read_f32(std::vector<float>& out, std::uint64_t count);

    // The next samples as floats in [-1, 1): 16-bit integers times 2^-15, integers of
    // any other width divided by 2^(bits - 1) (a 32-bit float division), floats as they
    // are; all arithmetic in 32-bit float. Same rules as the readers above.
    Status read_floats(std::vector<float>& out, std::uint64_t count);

    // Every sample that is left, as read_floats gives them.
    Status read_all_floats(std::vector<float>& out) { return read_floats(out, total_ - read_); }

    WavReader(WavReader&&) noexcept;
    WavReader& operator=(WavReader&&) noexcept;
    ~WavReader();

  private:
    explicit WavReader(std::unique_ptr<WavInput> input) : input_(std::move(input)) {}
    Status read_header();
    // Decodes up to count samples, each handed to sink(int32 or float) by the stored type.
    template <class Sink>
    Status decode(std::uint64_t count, Sink&& sink);
    std::uint64_t reserve_for(std::uint64_t count) const;

    std::unique_ptr<WavInput> input_;
    WavSpec spec_;
    std::uint64_t total_ = 0;
    std::uint64_t read_ = 0;
    std::vector<char> buffer_;
};

}  // namespace qv::base
