#pragma once
// A dictation service for tests that need one but never dictate: always idle, every press
// refused, its HTTP mirror's routes answering an idle status and an empty history.

#include "dictation/dictation_service.h"

#include <memory>

namespace qv::shell::testing {

class IdleDictation final : public DictationService {
  public:
    base::Result<base::ReplyReceiver<base::json::Value>> stop_any_recording() override;
    DictationActivity dictation_phase() override { return DictationActivity::idle; }
    base::Status toggle_recording(dictation::DictationTarget target) override;
    base::Status start_recording(dictation::DictationTarget target) override;
    void apply_dictation_settings(const config::Settings&) override {}
    base::json::Value build_status_json() override { return {}; }
    std::optional<std::string> last_speech_device() override { return std::nullopt; }
    std::size_t recover_interrupted_entries() override { return 0; }
    std::shared_ptr<dictation::MirrorService> mirror_service() override;
};

// The refusal of every press: "this test does not dictate".
inline constexpr const char* idle_dictation_refusal = "this test does not dictate";

inline std::shared_ptr<DictationService> idle_dictation() {
    return std::make_shared<IdleDictation>();
}

}  // namespace qv::shell::testing
