// The doctor's real neighbours.

#include "cli/doctor.h"
#include "import/vantrel_import.h"
#include "qv-config/autostart.h"
#include "qv-dictation/deliver.h"

namespace qv::shell {

namespace {

#ifdef _WIN32
// Answers the doctor's questions by passing them to the dictation, config and import code, so that
// the report can be written against the DoctorOps interface alone. The one object behind
// real_doctor_ops holds no data; what a caller gets is asked for anew at each call.
constexpr bool has_run_key = true;
#else
constexpr bool has_run_key = false;
#endif

class RealDoctorOps final : public DoctorOps {
  public:
    dictation::MachineFacts machine_facts() override { return dictation::read_machine_facts(); }
    std::vector<dictation::InputDevice> input_devices() override { return dictation::list_input_devices(); }
    std::string describe_paste_method() override { return dictation::describe_paste_method(); }
    bool has_autostart() override { return has_run_key; }
    bool query_autostart() override { return config::query_autostart(); }
    std::string format_autostart_location() override { return config::format_autostart_location(); }
    std::optional<ImportState> load_migration_state(const config::Dirs& dirs) override {
        // The shell:: is needed: inside the class the bare name finds this member, not the free
        // function.
        auto state = shell::load_migration_state(dirs);
        if (!state) return std::nullopt;
        return ImportState{state->imported_entries, state->disabled.keybindings.size()};
    }
    std::optional<std::uint64_t> check_migration_offer(const std::filesystem::path& home,
                                                       const config::Dirs& dirs) override {
        auto offer = shell::check_migration_offer(locate_import_sources(home), dirs);
        if (!offer) return std::nullopt;
        // An offer of 0 entries is still an offer and differs from the empty result above.
        return offer->entries;
    }
};

}  // namespace

DoctorOps& real_doctor_ops() {
    // Built at the first call and kept until the program ends, so the reference stays valid.
    static RealDoctorOps ops;
    return ops;
}

}  // namespace qv::shell
