// The raw capture file's creation (a failure says what keeps its folder from being made) and
// its finish: copied behind a WAV header in 1 MiB pieces while the level is measured, forced
// to disk and checked, and only then is the raw file deleted. Also the recovery at start of a
// recording that a crash left as a raw file.

#include "qv-dictation/capture_file.h"

#include "buffered_writer.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "qv-os/file.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using OpStatus = qv::base::Status;

namespace qv::dictation {

namespace {

using detail::BufferedWriter;

constexpr std::size_t chunk_bytes = BufferedWriter::buffer_bytes;
// data size + 36 must fit the 32-bit RIFF size field: a raw file this long or longer is
// refused (its even part plus 36 would wrap).
constexpr std::uint64_t longest_raw = 0x1'0000'0000ull - 36;

void put_le16(char* p, std::uint16_t v) {
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

void put_le32(char* p, std::uint32_t v) {
    put_le16(p, static_cast<std::uint16_t>(v & 0xFFFF));
    put_le16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

std::uint32_t le32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | static_cast<unsigned char>(p[i]);
    return v;
}

void wav_header(char* out, std::uint32_t data_size) {
    std::memcpy(out, "RIFF", 4);
    put_le32(out + 4, data_size + 36);
    std::memcpy(out + 8, "WAVE", 4);
    std::memcpy(out + 12, "fmt ", 4);
    put_le32(out + 16, 16);
    put_le16(out + 20, 1);  // integer samples
    put_le16(out + 22, 1);  // channels
    put_le32(out + 24, capture_rate);
    put_le32(out + 28, static_cast<std::uint32_t>(capture_bytes_per_second));
    put_le16(out + 32, 2);  // bytes per frame
    put_le16(out + 34, 16);
    std::memcpy(out + 36, "data", 4);
    put_le32(out + 40, data_size);
}

// Reads exactly n bytes; the end of the file before that is a failure.
OpStatus read_exactly(qv::os::File& file, char* out, std::size_t n) {
    std::size_t done = 0;
    while (done < n) {
        auto got = file.read(out + done, n - done);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return fail("failed to fill whole buffer");
        done += *got;
    }
    return {};
}

void remove_quietly(const fs::path& path) {
    std::error_code ignored;
    fs::remove(path, ignored);
}

// Whether the WAV file is whole: "RIFF" first, and as long as its data size says.
bool wav_is_whole(const fs::path& wav_path) {
    auto file = qv::os::File::open_read(wav_path);
    if (!file) return false;
    auto size = file->size();
    if (!size || *size <= wav_header_bytes) return false;
    char header[wav_header_bytes];
    if (!read_exactly(*file, header, sizeof header)) return false;
    return std::memcmp(header, "RIFF", 4) == 0 &&
           *size == std::uint64_t{le32(header + 40)} + wav_header_bytes;
}

}  // namespace

Result<qv::os::File> create_raw_file(const fs::path& raw_path) {
    auto raw = qv::os::File::create(raw_path);
    if (raw) return raw;
    std::string text = format("{}: {}", raw_path, raw.error().message);
    const fs::path folder = raw_path.parent_path();
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec)) return fail(std::move(text));
    // The folder is missing: find the nearest path above it that is there, and what keeps
    // the next folder down from being made in it.
    fs::path there = folder;
    fs::path next;
    while (!fs::exists(there, ec) && there.has_relative_path()) {
        next = there;
        there = there.parent_path();
    }
    if (fs::exists(there, ec) && !fs::is_directory(there, ec))
        return fail(format("{}: {} is not a folder", text, there));
    if (next.empty()) return fail(std::move(text));
    std::error_code made;
    if (fs::create_directory(next, made)) {
        // It could be made: nothing in the way now. Leave the folders as they were.
        fs::remove(next, ec);
        return fail(std::move(text));
    }
    if (!made) return fail(std::move(text));
    return fail(format("{}: the folder {} cannot be written: {}", text, there, qv::os::os_error(made).message));
}

fs::path raw_capture_path(const fs::path& wav_path) {
    fs::path raw = wav_path;
    raw.replace_extension("raw");
    return raw;
}

Result<WavStats> finish_wav(const fs::path& raw_path, const fs::path& wav_path) {
    auto raw = qv::os::File::open_read(raw_path);
    if (!raw) return fail(format("{}: {}", raw_path, raw.error().message));
    auto raw_size = raw->size();
    if (!raw_size) return fail(format("{}: {}", raw_path, raw_size.error().message));
    if (*raw_size >= longest_raw) return fail("the recording is longer than a WAV file can hold");

    auto wav = qv::os::File::create(wav_path);
    if (!wav) return fail(format("write wav: {}", wav.error().message));
    const std::uint64_t data_size = *raw_size & ~std::uint64_t{1};
    BufferedWriter out(*wav);
    char header[wav_header_bytes];
    wav_header(header, static_cast<std::uint32_t>(data_size));
    if (OpStatus s = out.write(std::string_view(header, sizeof header)); !s) {
        return fail(format("write wav: {}", s.error().message));
    }

    std::string chunk(chunk_bytes, '\0');
    float peak = 0;
    double sum = 0;
    std::uint64_t count = 0;
    for (std::uint64_t left = data_size; left > 0;) {
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_bytes));
        if (OpStatus s = read_exactly(*raw, chunk.data(), n); !s) {
            return fail(format("{}: {}", raw_path, s.error().message));
        }
        for (std::size_t i = 0; i < n; i += 2) {
            const auto s = static_cast<std::int16_t>(static_cast<unsigned char>(chunk[i]) |
                                                     static_cast<unsigned char>(chunk[i + 1]) << 8);
            const float x = static_cast<float>(s) * 0x1p-15f;
            peak = std::max(peak, std::fabs(x));
            const float square = x * x;
            sum += square;
            ++count;
        }
        if (OpStatus s = out.write(std::string_view(chunk.data(), n)); !s) {
            return fail(format("write wav: {}", s.error().message));
        }
        left -= n;
    }
    if (OpStatus s = out.flush(); !s) return fail(format("write wav: {}", s.error().message));
    if (OpStatus s = wav->sync(); !s) return fail(format("sync wav: {}", s.error().message));
    if (OpStatus s = wav->close(); !s) return fail(format("write wav: {}", s.error().message));

    WavStats stats;
    stats.data_bytes = data_size;
    stats.rms = count == 0 ? 0.0f : static_cast<float>(std::sqrt(sum / static_cast<double>(count)));
    stats.peak = peak;
    return stats;
}

Result<Recording> finish_recording(std::string_view backend, const fs::path& raw_path,
                                   const fs::path& wav_path, std::uint64_t elapsed_ms, bool ended_early,
                                   const std::optional<std::string>& capture_error, std::uint64_t limit_ms) {
    if (auto raw_size = qv::os::file_size(raw_path); !raw_size) {
        if (capture_error) return fail(format("nothing was captured — {}: {}", backend, *capture_error));
        return fail(format("nothing was captured ({})", raw_size.error().message));
    }
    auto stats = finish_wav(raw_path, wav_path);
    if (!stats) return std::unexpected(stats.error());
    auto wav_size = qv::os::file_size(wav_path);
    if (!wav_size || *wav_size != stats->data_bytes + wav_header_bytes) {
        return fail("the recording's WAV did not land on disk — the raw capture was kept");
    }
    remove_quietly(raw_path);

    const std::uint64_t sample_ms = stats->data_bytes / 2 * 1000 / capture_rate;
    Recording recording;
    recording.wav = wav_path;
    if (ended_early && sample_ms + 2000 < limit_ms) {
        std::string notice = format(
            "the microphone recorder ({}) exited before dictation stopped — was the microphone unplugged?",
            backend);
        if (capture_error) notice += format(" ({}: {})", backend, *capture_error);
        recording.notice = std::move(notice);
    } else {
        recording.at_limit = ended_early;
    }
    recording.duration_ms = ended_early ? sample_ms : elapsed_ms;
    recording.rms = stats->rms;
    recording.peak = stats->peak;
    return recording;
}

bool recording_on_disk(const fs::path& wav_path) {
    const fs::path raw_path = raw_capture_path(wav_path);
    if (wav_is_whole(wav_path)) {
        remove_quietly(raw_path);
        return true;
    }
    auto raw_size = qv::os::file_size(raw_path);
    // Half a second or less is not worth a recording.
    if (!raw_size || *raw_size <= capture_bytes_per_second / 2) return false;
    if (!finish_wav(raw_path, wav_path)) return false;
    remove_quietly(raw_path);
    return true;
}

}  // namespace qv::dictation
