// The mirror's routes over the app's dictation service.
#include "qv-dictation/http_mirror.h"
#include "qv-dictation/pipeline.h"

namespace qv::dictation {

namespace {

// Lets the routes work against the MirrorService interface while the real work stays in the
// dictation service. Each method passes its arguments and result through unchanged, except
// list_entries, which reads the entries from the service's history. No state of its own is kept
// here.
class ServiceForMirror final : public MirrorService {
  public:
    explicit ServiceForMirror(DictationServiceRef service) : service_(std::move(service)) {}

    base::json::Value build_status_json() override { return service_->build_status_json(); }
    PhaseSummary dictation_phase() override { return service_->dictation_phase(); }
    base::Status start_recording(DictationTarget target) override {
        return service_->start_recording(target);
    }
    base::Result<Outcome> stop_and_wait(std::chrono::nanoseconds limit) override {
        return service_->stop_and_wait(limit);
    }
    base::json::Value recover_dictation() override { return service_->recover_dictation(); }
    base::Result<std::string> copy_entry(const std::string& id, bool paste, bool raw) override {
        return service_->copy_entry(id, paste, raw);
    }
    base::Result<std::string> transcribe_again(const std::string& id) override {
        return service_->transcribe_again(id);
    }
    // The qualified name is needed: inside the class a bare list_entries finds this member, which
    // takes no argument, and hides the free function.
    std::vector<Entry> list_entries() override { return qv::dictation::list_entries(service_->history()); }

  private:
    DictationServiceRef service_;
};

}  // namespace

// The adapter takes over the caller's shared pointer, and the mirror then holds the adapter
// through the interface alone.
std::shared_ptr<MirrorService> mirror_service(std::shared_ptr<DictationService> service) {
    return std::make_shared<ServiceForMirror>(std::move(service));
}

}  // namespace qv::dictation
