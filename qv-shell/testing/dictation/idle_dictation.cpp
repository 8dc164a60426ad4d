// The idle dictation service and its mirror.

#include "dictation/idle_dictation.h"

#include "qv-dictation/http_mirror.h"
#include "qv-dictation/pipeline.h"

namespace qv::shell::testing {

namespace {

// Keeps no state and starts nothing: attempts to start, stop, copy or transcribe fail with the one
// refusal text from the header, while questions about phase, status and history succeed with idle
// or empty answers. The service hands out the mirror through mirror_service, and both refuse with
// the same text, so a test sees one message whichever way it comes in.
class IdleMirror final : public dictation::MirrorService {
  public:
    base::json::Value build_status_json() override {
        base::json::Value status = base::json::Value::object();
        status.push("phase", "idle");
        // The key is present with a null value, not left out, so a reader of the status finds both
        // fields.
        status.push("startedMs", nullptr);
        return status;
    }
    dictation::PhaseSummary dictation_phase() override { return dictation::PhaseSummary::idle; }
    base::Status start_recording(dictation::DictationTarget) override {
        return base::fail(idle_dictation_refusal);
    }
    base::Result<dictation::Outcome> stop_and_wait(std::chrono::nanoseconds) override {
        return base::fail(idle_dictation_refusal);
    }
    base::json::Value recover_dictation() override { return {}; }
    base::Result<std::string> copy_entry(const std::string&, bool, bool) override {
        return base::fail(idle_dictation_refusal);
    }
    base::Result<std::string> transcribe_again(const std::string&) override {
        return base::fail(idle_dictation_refusal);
    }
    std::vector<dictation::Entry> list_entries() override { return {}; }
};

}  // namespace

base::Result<base::ReplyReceiver<base::json::Value>> IdleDictation::stop_any_recording() {
    return base::fail(idle_dictation_refusal);
}

base::Status IdleDictation::toggle_recording(dictation::DictationTarget) {
    return base::fail(idle_dictation_refusal);
}

base::Status IdleDictation::start_recording(dictation::DictationTarget) {
    return base::fail(idle_dictation_refusal);
}

std::shared_ptr<dictation::MirrorService> IdleDictation::mirror_service() {
    // Each call makes a new mirror. Having no state, they are interchangeable, and one may outlive
    // the service that made it.
    return std::make_shared<IdleMirror>();
}

}  // namespace qv::shell::testing
