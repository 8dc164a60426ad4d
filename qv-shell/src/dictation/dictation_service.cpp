/*
 * Supplies a dictation service that never records. Requests to stop, toggle or start a recording
 * fail with one shared text, so callers take their usual error path, while the queries answer with
 * empty values and new settings are dropped.
 */
#include "dictation/dictation_service.h"

namespace qv::shell {

namespace {

constexpr const char* kDictationMissing = "dictation is not available in this build yet";

class UnavailableDictation final : public DictationService {
  public:
    base::Result<base::ReplyReceiver<base::json::Value>> stop_any_recording() override {
        return base::fail(kDictationMissing);
    }
    // A constant idle agrees with the failing starts: no recording begins, so no busy phase can
    // follow.
    DictationActivity dictation_phase() override { return DictationActivity::idle; }
    base::Status toggle_recording(dictation::DictationTarget) override {
        return base::fail(kDictationMissing);
    }
    base::Status start_recording(dictation::DictationTarget) override {
        return base::fail(kDictationMissing);
    }
    void apply_dictation_settings(const config::Settings&) override {}
    base::json::Value build_status_json() override { return {}; }
    std::optional<std::string> last_speech_device() override { return std::nullopt; }
    std::size_t recover_interrupted_entries() override { return 0; }
};

}  // namespace

std::shared_ptr<DictationService> unavailable_dictation_service() {
    return std::make_shared<UnavailableDictation>();
}

}  // namespace qv::shell
