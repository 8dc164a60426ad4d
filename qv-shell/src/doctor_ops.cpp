// The doctor's real neighbours. The import from Vantrel and the description of the
// paste method are not in this build yet: their rows say so.

#include "qv-config/autostart.h"
#include "qv-shell/doctor.h"

namespace qv::shell {

namespace {

class RealDoctorOps final : public DoctorOps {
  public:
    dictation::MachineFacts machine_facts() override { return dictation::read_machine_facts(); }
    std::vector<dictation::InputDevice> input_devices() override { return dictation::list_input_devices(); }
    std::optional<std::string> describe_paste_method() override { return std::nullopt; }
#ifdef _WIN32
    bool has_autostart() override {
        return true;
    }
#else
    bool has_autostart() override {
        return false;
    }
#endif
    bool query_autostart() override {
        return config::query_autostart();
    }
    std::string format_autostart_location() override {
        return config::format_autostart_location();
    }
    bool has_import() override {
        return false;
    }
    std::optional<ImportState> load_migration_state(const config::Dirs&) override {
        return std::nullopt;
    }
    std::optional<std::uint64_t> check_migration_offer(const std::filesystem::path&,
                                                       const config::Dirs&) override {
        return std::nullopt;
    }
};

}  // namespace

DoctorOps& real_doctor_ops() {
    static RealDoctorOps ops;
    return ops;
}

}  // namespace qv::shell
