#pragma once
// The dictation service as the shell drives it.

#include "dictation/dictation_slot.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_events.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::dictation {
class MirrorService;
}

namespace qv::shell {

// The dictation's phase as the tray numbers it: 0 idle, 1 recording (also while it
// starts), 2 busy (transcribing or delivering).
enum class DictationActivity : std::uint8_t { idle = 0, recording = 1, busy = 2 };

// The dictation service as the shell drives it.
class DictationService : public DictationControl {
  public:
    virtual DictationActivity dictation_phase() = 0;
    virtual base::Status toggle_recording(dictation::DictationTarget target) = 0;
    virtual base::Status start_recording(dictation::DictationTarget target) = 0;
    virtual void apply_dictation_settings(const config::Settings& settings) = 0;
    // The service's own status object for the status report.
    virtual base::json::Value build_status_json() = 0;
    // The speech device of the last model load ("CPU · …"); none before the first load.
    virtual std::optional<std::string> last_speech_device() = 0;
    // Marks the history's entries that a crash left recording or transcribing as interrupted;
    // their number.
    virtual std::size_t recover_interrupted_entries() = 0;
    // The HTTP mirror's way to this service and its history.
    virtual std::shared_ptr<dictation::MirrorService> mirror_service() = 0;
};

}  // namespace qv::shell
