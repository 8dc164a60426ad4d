// The dictation's audio source: in debug runs the WAV files of QV_FEED_WAV when they can
// be read, else the microphone.

#include "dictation/dictation_source.h"

#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-dictation/feed_source.h"
#include "qv-dictation/recorder.h"

namespace qv::shell {

namespace {

constexpr const char* dictation_source_log_target = "qv_shell::dictation";

}  // namespace

std::shared_ptr<dictation::AudioSource> choose_audio_source(const RunSwitches& switches,
                                                            const MicrophoneMaker& microphone) {
    if (switches.debug) {
        if (const std::optional<std::filesystem::path>& path = switches.feed_wav) {
            auto feed = dictation::new_feed_source(*path);
            if (feed) {
                QV_LOG_WARN(dictation_source_log_target,
                            "dictation is fed from {} instead of a microphone (QV_FEED_WAV)",
                            base::path_text(*path));
                return *feed;
            }
            QV_LOG_ERROR(dictation_source_log_target, "QV_FEED_WAV: {}; using the microphone",
                         feed.error().message);
        }
    }
    return microphone ? microphone() : dictation::new_mic_recorder();
}

}  // namespace qv::shell
