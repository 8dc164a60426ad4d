// The feed: a file already in the capture format is copied into the raw capture file in
// pieces, any other is converted whole first; the next file's turn moves on even when a start
// fails, and the recording's length is the file's, not the time between start and stop.

#include "qv-dictation/feed_source.h"

#include "buffered_writer.h"
#include "qv-base/format.h"
#include "qv-base/wav.h"
#include "qv-dictation/capture_file.h"
#include "qv-os/error.h"
#include "qv-os/file.h"

#include <algorithm>
#include <limits>
#include <system_error>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::Result;
using OpStatus = qv::base::Status;
using Clock = std::chrono::steady_clock;

namespace qv::dictation {

namespace {

// Samples read and written at a time on the fast path.
constexpr std::uint64_t piece_samples = 64 * 1024;

bool is_capture_format(const qv::base::WavSpec& spec) {
    return spec.channels == 1 && spec.sample_rate == capture_rate &&
           spec.sample_format == qv::base::WavSampleFormat::integer && spec.bits_per_sample == 16;
}

// Copies the samples of a file already in the capture format; the number copied.
Result<std::uint64_t> copy_samples(qv::base::WavReader& reader, const fs::path& fed,
                                   const fs::path& raw_path) {
    auto raw = create_raw_file(raw_path);
    if (!raw) return std::unexpected(raw.error());
    detail::BufferedWriter out(*raw);
    std::vector<std::int16_t> samples;
    std::string bytes;
    std::uint64_t copied = 0;
    for (;;) {
        samples.clear();
        OpStatus read = reader.read_i16(samples, piece_samples);
        bytes.clear();
        for (std::int16_t s : samples) {
            bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) & 0xFF));
            bytes.push_back(static_cast<char>(static_cast<std::uint16_t>(s) >> 8));
        }
        if (OpStatus s = out.write(bytes); !s) return fail(format("{}: {}", raw_path, s.error().message));
        copied += samples.size();
        if (!read) return fail(format("{}: {}", fed, read.error().message));
        if (samples.size() < piece_samples) break;
    }
    if (OpStatus s = out.flush(); !s) return fail(format("{}: {}", raw_path, s.error().message));
    return copied;
}

// Converts any other file and writes it in one go; the number of samples written.
Result<std::uint64_t> convert_samples(const fs::path& fed, const fs::path& raw_path) {
    auto bytes = convert_wav_to_capture(fed);
    if (!bytes) return std::unexpected(bytes.error());
    auto raw = create_raw_file(raw_path);
    if (!raw) return std::unexpected(raw.error());
    if (OpStatus s = raw->write_all(*bytes); !s) return fail(format("{}: {}", raw_path, s.error().message));
    return bytes->size() / 2;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

bool is_wav_file(const fs::path& path) {
    // extension() of ".wav" is empty: a name that begins with its only dot has none.
    return ascii_iequals(qv::base::path_text(path.filename().extension()), ".wav");
}

std::vector<fs::path> collect_wav_files(fs::directory_iterator listing) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto end = fs::directory_iterator(); listing != end; listing.increment(ec)) {
        if (ec) break;
        if (is_wav_file(listing->path())) out.push_back(listing->path());
    }
    return out;
}

FeedSource::FeedSource(std::vector<fs::path> files) : files_(std::move(files)) {}

OpStatus FeedSource::start_feed(const fs::path& wav_path) {
    auto active = active_.lock();
    if (active.poisoned()) return fail("recorder lock poisoned");
    if (*active) return fail("already recording");

    fs::path fed;
    {
        // The turn moves on even when the rest of this start fails.
        auto turn = turn_.lock();
        fed = files_[*turn % files_.size()];
        ++*turn;
    }
    const fs::path raw_path = raw_capture_path(wav_path);
    auto reader = qv::base::WavReader::open_file(fed);
    if (!reader) return fail(format("{}: {}", fed, reader.error().message));
    auto samples = is_capture_format(reader->spec()) ? copy_samples(*reader, fed, raw_path)
                                                     : convert_samples(fed, raw_path);
    if (!samples) return std::unexpected(samples.error());
    *active = ActiveFeed{raw_path, wav_path, Clock::now(), *samples * 1000 / capture_rate};
    return {};
}

Result<Recording> FeedSource::stop_feed() {
    ActiveFeed feed;
    {
        auto active = active_.lock();
        if (active.poisoned()) return fail("recorder lock poisoned");
        if (!*active) return fail("not recording");
        feed = std::move(**active);
        active->reset();
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - feed.started);
    auto recording =
        finish_recording("feed", feed.raw_path, feed.wav_path, static_cast<std::uint64_t>(elapsed.count()),
                         false, std::nullopt, std::numeric_limits<std::uint64_t>::max());
    if (!recording) return recording;
    recording->duration_ms = feed.fed_ms;
    return recording;
}

Result<std::shared_ptr<FeedSource>> new_feed_source(const fs::path& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) {
        fs::directory_iterator listing(path, ec);
        if (ec) return fail(format("{}: {}", path, qv::os::os_error(ec).message));
        std::vector<fs::path> files = collect_wav_files(std::move(listing));
        if (files.empty()) return fail(format("no WAV files in {}", path));
        std::sort(files.begin(), files.end());
        return std::make_shared<FeedSource>(std::move(files));
    }
    if (fs::exists(path, ec)) return std::make_shared<FeedSource>(std::vector<fs::path>{path});
    return fail(format("{} is not a WAV file or a folder of them", path));
}

}  // namespace qv::dictation
