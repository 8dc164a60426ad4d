#pragma once
// The feed: an AudioSource that replays prepared WAV files instead of recording, so that
// whole dictations run without a microphone (QV_FEED_WAV in test runs). Each start takes
// the next file of the list, in turn, and converts it whole into the dictation's raw
// capture file at once; stop finishes it as a microphone recording is finished. The
// recording is as long as the file, however long start and stop lie apart.

#include "qv-base/poison_mutex.h"
#include "qv-base/result.h"
#include "qv-dictation/audio_source.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

namespace qv::dictation {

// Whether a folder entry's name has the extension "wav" in any letter case (the part
// after the last dot of a name that does not begin with that dot). Whether the entry is
// a file is not checked.
bool is_wav_file(const std::filesystem::path& path);

// The WAV files of a folder listing, in the listing's order. An entry that cannot be
// read ends the listing there.
std::vector<std::filesystem::path> collect_wav_files(std::filesystem::directory_iterator listing);

class FeedSource final : public AudioSource {
  public:
    // files: at least one.
    explicit FeedSource(std::vector<std::filesystem::path> files);

    // The preference and the limit are accepted and ignored.
    qv::base::Status start_feed(const std::filesystem::path& wav_path);
    qv::base::Result<Recording> stop_feed();
    const std::vector<std::filesystem::path>& files() const { return files_; }

    qv::base::Status start(const std::filesystem::path& wav_path, std::optional<MicPreference>,
                           std::uint32_t) override {
        return start_feed(wav_path);
    }
    qv::base::Result<Recording> stop() override { return stop_feed(); }
    // A feed has no device: always the empty choice.
    MicChoice device() override { return {}; }

  private:
    struct ActiveFeed {
        std::filesystem::path raw_path;
        std::filesystem::path wav_path;
        std::chrono::steady_clock::time_point started;
        std::uint64_t fed_ms = 0;
    };

    const std::vector<std::filesystem::path> files_;
    qv::base::PoisonMutex<std::uint64_t> turn_;
    qv::base::PoisonMutex<std::optional<ActiveFeed>> active_;
};

// A feed of the file at path (whatever its extension), or of the WAV files of the folder
// at path sorted by name; an error text when neither gives a file.
qv::base::Result<std::shared_ptr<FeedSource>> new_feed_source(const std::filesystem::path& path);

}  // namespace qv::dictation
