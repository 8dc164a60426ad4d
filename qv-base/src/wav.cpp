// The WAV reader: the RIFF header and its chunks (other chunks passed over with their
// padding), then the samples decoded piece by piece into the type asked for. The file
// input is in wav_file.cpp.

#include "qv-base/wav.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace qv::base {

namespace {

// read_header compares an error's message with this text to tell a plain end of input from a
// failure of the input itself, so both places must go on using the same constant.
constexpr std::string_view short_read = "Failed to read enough bytes.";
constexpr std::string_view too_wide = "The sample has more bits than the destination type.";
constexpr std::string_view other_format = "The sample format differs from the destination format.";
constexpr std::string_view unsupported = "The wave format of the file is not supported.";

constexpr std::uint16_t tag_pcm = 1;
constexpr std::uint16_t tag_float = 3;
constexpr std::uint16_t tag_extensible = 0xFFFE;
// The sub-format GUIDs of the extensible form end in the same 14 bytes; the first two
// hold the plain format tag.
constexpr unsigned char sub_format_tail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                               0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Decoded in pieces of this many bytes, so a long recording never needs its size in memory.
constexpr std::size_t buffer_bytes = 64 * 1024;

std::unexpected<Error> ill_formed(std::string_view why) {
    return fail("Ill-formed WAVE file: " + std::string(why));
}

// Each byte passes through unsigned char first. Where char is signed, the bytes FF 01 would
// otherwise give 0xFFFF instead of 0x01FF, because the low byte would be sign-extended over the
// high one.
std::uint16_t le16(const char* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) | static_cast<unsigned char>(p[1])
                                                                             << 8);
}

// The high half is widened to an unsigned 32-bit value before the shift. Left as 16 bits it would
// be promoted to int, and a half of 0x8000 or more would be shifted into the sign bit.
std::uint32_t le32(const char* p) {
    return static_cast<std::uint32_t>(le16(p)) | static_cast<std::uint32_t>(le16(p + 2)) << 16;
}

// Reads exactly n bytes, or fails with the input's error or short_read. `got` tells how
// many came before the end.
Status read_exact(WavInput& input, char* out, std::size_t n, std::size_t* got = nullptr) {
    std::size_t done = 0;
    while (done < n) {
        auto r = input.read(out + done, n - done);
        if (!r) return std::unexpected(r.error());
        // An input may return fewer bytes than asked without being at its end, hence the loop; a
        // count of 0 is what means the end.
        if (*r == 0) break;
        done += *r;
    }
    // An input error returns before this point and leaves the caller's count as it was, so callers
    // set it to 0 beforehand.
    if (got) *got = done;
    if (done < n) return fail(std::string(short_read));
    return {};
}

// Holds a view of the bytes and no copy, so the caller's image must outlive the reader. pos_ never
// passes the size of the image, which keeps the subtractions below from wrapping.
class ImageInput final : public WavInput {
  public:
    explicit ImageInput(std::string_view image) : image_(image) {}

    Result<std::size_t> read(char* out, std::size_t n) override {
        std::size_t k = std::min(n, image_.size() - pos_);
        std::memcpy(out, image_.data() + pos_, k);
        pos_ += k;
        return k;
    }
    Status skip(std::uint64_t n) override {
        // The smaller value is chosen in 64 bits before it is narrowed. Skipping beyond the end
        // succeeds and stops at the end; the next read then returns 0 and shows up as a short
        // read.
        pos_ += static_cast<std::size_t>(std::min<std::uint64_t>(n, image_.size() - pos_));
        return {};
    }
    std::optional<std::uint64_t> remaining() const override { return image_.size() - pos_; }

  private:
    std::string_view image_;
    std::size_t pos_ = 0;
};

}  // namespace

// Defined in wav_file.cpp.
Result<std::unique_ptr<WavInput>> open_wav_file_input(const std::filesystem::path& path);

Result<WavReader> WavReader::open_file(const std::filesystem::path& path) {
    auto input = open_wav_file_input(path);
    if (!input) return std::unexpected(input.error());
    return open(std::move(*input));
}

Result<WavReader> WavReader::open_bytes(std::string_view image) {
    return open(std::make_unique<ImageInput>(image));
}

Result<WavReader> WavReader::open(std::unique_ptr<WavInput> input) {
    WavReader reader(std::move(input));
    // The header must be read before a reader is handed out: the later methods divide by
    // bytes_per_sample, which is set here.
    if (auto header = reader.read_header(); !header) return std::unexpected(header.error());
    return reader;
}

WavReader::WavReader(WavReader&&) noexcept = default;
WavReader& WavReader::operator=(WavReader&&) noexcept = default;
WavReader::~WavReader() = default;

// Walks the chunks until it meets "data" and returns with the input standing on the first sample,
// where decode goes on. A fmt chunk has to come before the data, and chunks after the data are not
// looked at. The RIFF size in bytes 4 to 7 is not used.
Status WavReader::read_header() {
    char head[12];
    if (auto r = read_exact(*input_, head, sizeof head); !r) return r;
    if (std::memcmp(head, "RIFF", 4) != 0) return ill_formed("no RIFF tag found");
    if (std::memcmp(head + 8, "WAVE", 4) != 0) return ill_formed("no WAVE tag found");

    bool have_fmt = false;
    for (;;) {
        char chunk[8];
        std::size_t got = 0;
        if (auto r = read_exact(*input_, chunk, sizeof chunk, &got); !r) {
            // Only an end exactly between two chunks, with no fmt seen yet, is reported as a
            // missing fmt chunk. A chunk header cut short, an end after fmt but before data, and
            // an input error keep their own message.
            if (got == 0 && !have_fmt && r.error().message == short_read)
                return ill_formed("missing fmt chunk");
            return r;
        }
        const std::uint32_t length = le32(chunk + 4);
        // A chunk of odd length is followed by one padding byte, so length 5 takes up 6. The sum
        // is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0 in 32.
        const std::uint64_t padded = std::uint64_t{length} + (length & 1);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (length < 16) return ill_formed("invalid fmt chunk size");
            // Room for the longest form that is read: 16 bytes, then the 2 bytes of the extra
            // size, then 22 bytes of extension.
            char fmt[40];
            if (auto r = read_exact(*input_, fmt, 16); !r) return r;
            std::uint16_t tag = le16(fmt);
            const std::uint16_t channels = le16(fmt + 2);
            const std::uint32_t rate = le32(fmt + 4);
            const std::uint16_t block_align = le16(fmt + 12);
            const std::uint16_t container_bits = le16(fmt + 14);
            std::uint16_t valid_bits = container_bits;
            std::uint64_t consumed = 16;
            if (tag == tag_extensible && length < 40)
                return ill_formed("unexpected WAVEFORMATEXTENSIBLE size");
            // One byte past the basic 16 cannot hold the two-byte extra size.
            if (length == 17) return ill_formed("unexpected fmt chunk size");
            if (length >= 18) {
                if (auto r = read_exact(*input_, fmt + 16, 2); !r) return r;
                // The number of bytes that follow the first 18. The extensible form needs exactly
                // 22; in other forms they must fit into the chunk and are then skipped unread.
                const std::uint16_t extra = le16(fmt + 16);
                consumed = 18;
                if (tag == tag_extensible) {
                    if (extra != 22) return ill_formed("unexpected WAVEFORMATEXTENSIBLE size");
                    if (auto r = read_exact(*input_, fmt + 18, 22); !r) return r;
                    consumed = 40;
                    // Zero here leaves the container's bits in force as the valid bits.
                    if (le16(fmt + 18) != 0) valid_bits = le16(fmt + 18);
                    if (std::memcmp(fmt + 26, sub_format_tail, sizeof sub_format_tail) != 0) {
                        return fail(std::string(unsupported));
                    }
                    // From here on an extensible header is treated like a plain one with this tag.
                    tag = le16(fmt + 24);
                } else if (18 + std::uint64_t{extra} > length) {
                    return ill_formed("unexpected WAVEFORMATEX size");
                }
            }
            // consumed is 16, 18 or 40, and the length checks above ensure the chunk has at least
            // that many bytes, so the difference cannot wrap. The skip leaves the input at the
            // next chunk header.
            if (auto r = input_->skip(padded - consumed); !r) return r;

            if (channels == 0) return ill_formed("file contains zero channels");
            if (tag != tag_pcm && tag != tag_float) return fail(std::string(unsupported));
            if (container_bits == 0 || valid_bits == 0) return ill_formed("bits per sample is 0");
            if (container_bits % 8 != 0 || valid_bits % 8 != 0) {
                return ill_formed("bits per sample is not a multiple of 8");
            }
            if (valid_bits > container_bits) return ill_formed("sample bits exceeds size of sample");
            if (tag == tag_float && (valid_bits != 32 || container_bits != 32)) {
                return ill_formed("bits per sample is not 32");
            }
            // A plain header may keep a narrower sample in a wider slot (24 bits in 4
            // bytes); the block alignment tells.
            std::uint32_t bytes = container_bits / 8;
            // Two channels of 24 bits normally give an alignment of 6. An alignment of 8 divides
            // evenly into 4 bytes a channel, more than 3, and is taken as a wider slot; 4 or 7 is
            // refused. The division relies on the zero-channel check above.
            if (block_align != std::uint32_t{channels} * bytes) {
                const bool wider_slot = block_align % channels == 0 && block_align / channels > bytes;
                if (!wider_slot) return ill_formed("inconsistent fmt chunk");
                bytes = block_align / channels;
            }
            // decode handles widths of 1 to 4 bytes. Together with the 32-bit rule for floats,
            // this also means a float sample is exactly 4 bytes wide.
            if (bytes > 4) return fail(std::string(unsupported));
            spec_ = WavSpec{channels, rate, valid_bits,
                            tag == tag_float ? WavSampleFormat::floating : WavSampleFormat::integer,
                            static_cast<std::uint16_t>(bytes)};
            have_fmt = true;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) return ill_formed("missing fmt chunk");
            if (length % spec_.bytes_per_sample != 0) {
                return ill_formed("data chunk length is not a multiple of sample size");
            }
            // Counts single samples over all channels, not frames: 12 bytes of 16-bit stereo give
            // 6.
            total_ = length / spec_.bytes_per_sample;
            return {};
        } else if (auto r = input_->skip(padded); !r) {
            return r;
        }
    }
}

// Limits a reservation to what the input can still deliver, so a header that claims far more data
// than is present does not cause a huge allocation. An input that cannot tell its remaining size
// leaves the header's count as the limit.
std::uint64_t WavReader::reserve_for(std::uint64_t count) const {
    std::uint64_t n = std::min(count, total_ - read_);
    if (auto left = input_->remaining()) n = std::min(n, *left / spec_.bytes_per_sample);
    return n;
}

// Reads up to count samples, or as many as are left, and hands them to the sink in order. The
// format is tested at run time, so the sink is compiled for both float and int32_t, which is why
// the callers' lambdas take auto.
template <class Sink>
Status WavReader::decode(std::uint64_t count, Sink&& sink) {
    const std::size_t width = spec_.bytes_per_sample;
    // The unused low bits of a slot: 24 valid bits in 4 bytes give 8, so 0x12345600 becomes
    // 0x123456.
    const int shift = static_cast<int>(width * 8) - spec_.bits_per_sample;
    const bool floating = spec_.sample_format == WavSampleFormat::floating;
    std::uint64_t left = std::min(count, total_ - read_);
    if (buffer_.empty() && left > 0) buffer_.resize(buffer_bytes);
    // Rounded down so that a piece ends on a whole sample: at width 3 it is 21845 samples, or
    // 65535 bytes.
    const std::size_t per_piece = buffer_.size() / width;
    while (left > 0) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, per_piece));
        std::size_t got = 0;
        // The status is kept until the samples that did arrive have been passed on; returning at
        // once would lose them.
        Status status = read_exact(*input_, buffer_.data(), want * width, &got);
        // Bytes of a sample cut short are dropped: 7 bytes at width 2 give 3 samples.
        const std::size_t whole = got / width;
        const char* p = buffer_.data();
        for (std::size_t i = 0; i < whole; ++i, p += width) {
            if (floating) {
                float f;
                std::memcpy(&f, p, sizeof f);
                sink(f);
                continue;
            }
            std::int32_t v;
            switch (width) {
                case 1:
                    // 8-bit samples are stored unsigned around 128: 0 becomes -128, 128 becomes 0
                    // and 255 becomes 127.
                    v = static_cast<std::int32_t>(static_cast<unsigned char>(p[0])) - 128;
                    break;
                case 2:
                    // The cast to 16 bits restores the sign: 0xFFFF becomes -1.
                    v = static_cast<std::int16_t>(le16(p));
                    break;
                case 3:
                    // Sign-extend the 24 bits through the top of a 32-bit word.
                    v = static_cast<std::int32_t>(
                            static_cast<std::uint32_t>(static_cast<unsigned char>(p[0])) << 8 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 16 |
                            static_cast<std::uint32_t>(static_cast<unsigned char>(p[2])) << 24) >>
                        8;
                    break;
                default:
                    v = static_cast<std::int32_t>(le32(p));
                    break;
            }
            // The valid bits sit at the top of a wider slot.
            sink(shift > 0 ? v >> shift : v);
        }
        // Counted before the status is returned, so after a failure read_ still matches what the
        // sink received.
        read_ += whole;
        left -= whole;
        if (!status) return status;
    }
    return {};
}

// Appends to out. Asking for more than is left is no error and yields the rest. The format checks
// come before out is touched, but a failure during decoding leaves the samples read so far in it.
Status WavReader::read_i16(std::vector<std::int16_t>& out, std::uint64_t count) {
    if (spec_.sample_format != WavSampleFormat::integer) return fail(std::string(other_format));
    // Narrower samples are accepted and keep their own range: the largest 8-bit sample arrives as
    // 127, not scaled up.
    if (spec_.bits_per_sample > 16) return fail(std::string(too_wide));
    out.reserve(out.size() + reserve_for(count));
    return decode(count, [&](auto v) { out.push_back(static_cast<std::int16_t>(v)); });
}

Status WavReader::read_i32(std::vector<std::int32_t>& out, std::uint64_t count) {
    if (spec_.sample_format != WavSampleFormat::integer) return fail(std::string(other_format));
    // No width check is needed, since read_header admits at most 32 bits.
    out.reserve(out.size() + reserve_for(count));
    return decode(count, [&](auto v) { out.push_back(static_cast<std::int32_t>(v)); });
}

// Takes float files only and passes the values on unscaled; read_floats is the one that converts
// integers.
Status WavReader::read_f32(std::vector<float>& out, std::uint64_t count) {
    if (spec_.sample_format != WavSampleFormat::floating) return fail(std::string(other_format));
    out.reserve(out.size() + reserve_for(count));
    return decode(count, [&](auto v) { out.push_back(static_cast<float>(v)); });
}

Status WavReader::read_floats(std::vector<float>& out, std::uint64_t count) {
    out.reserve(out.size() + reserve_for(count));
    if (spec_.sample_format == WavSampleFormat::floating) {
        return decode(count, [&](auto v) { out.push_back(static_cast<float>(v)); });
    }
    if (spec_.bits_per_sample == 16) {
        // The factor is exactly 1/32768, so -32768 becomes -1 and 16384 becomes 0.5.
        return decode(count, [&](auto v) { out.push_back(static_cast<float>(v) * 0.000030517578125f); });
    }
    // 2^(bits - 1) as an integer power of two, made a float, and divided by.
    const float scale = static_cast<float>(std::uint64_t{1} << (spec_.bits_per_sample - 1));
    // At 24 bits the scale is 8388608, so 4194304 becomes 0.5. A float cannot hold every 32-bit
    // value: 2147483647 rounds up to 2147483648 and gives exactly 1.
    return decode(count, [&](auto v) { out.push_back(static_cast<float>(v) / scale); });
}

}  // namespace qv::base
