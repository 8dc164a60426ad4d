#pragma once
// `tolvane --doctor`: what works on this machine and what does not, one row per check,
// without a running app. It reads the settings (whose load may migrate an older file,
// as at start-up), the folders, the environment, the models folders and the speech
// helper's cached reports; its only outward actions are one trial bind of the HTTP
// mirror's port, released at once, and one connect to the control socket, closed unused,
// which tells whether an app runs. Nothing is logged.
//
// What belongs to neighbouring parts of the program comes through DoctorOps, so the
// report can be checked against a fake; the real table calls them.

#include "common/path_search.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-dictation/models.h"
#include "qv-dictation/recorder.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

enum class DoctorStatus : std::uint8_t { Fail, Ok, Info };

struct DoctorRow {
    std::string label;
    std::string detail;
    DoctorStatus status = DoctorStatus::Info;

    friend bool operator==(const DoctorRow&, const DoctorRow&) = default;
};

// The import from Vantrel as stored: history entries imported, keybindings switched off.
struct ImportState {
    std::uint64_t imported_entries = 0;
    std::size_t keybindings_off = 0;
};

class DoctorOps {
  public:
    virtual ~DoctorOps() = default;

    virtual dictation::MachineFacts machine_facts() = 0;
    virtual std::vector<dictation::InputDevice> input_devices() = 0;

    // How text is typed into other programs.
    virtual std::string describe_paste_method() = 0;

    // Start at sign-in: whether it is on, and where its value lives. has_autostart is
    // false where the system has no Run key (Linux), and the row says so.
    virtual bool has_autostart() = 0;
    virtual bool query_autostart() = 0;
    virtual std::string format_autostart_location() = 0;

    // The import from Vantrel. The offer's sources are located from `home`; none when no
    // import can be offered.
    virtual std::optional<ImportState> load_migration_state(const config::Dirs& dirs) = 0;
    virtual std::optional<std::uint64_t> check_migration_offer(const std::filesystem::path& home,
                                                               const config::Dirs& dirs) = 0;
};

// The program's own neighbours.
DoctorOps& real_doctor_ops();

// The rows, in order. program: the running executable's path as the entry worked it out
// ("tolvane" when the system cannot tell).
std::vector<DoctorRow> run_doctor(const config::Dirs& dirs, std::string_view program, DoctorOps& ops);

// One printed line: the mark ("ok  ", "FAIL" or four spaces), the label padded to 20
// (never cut), the detail; control characters in label and detail as escapes.
std::string format_doctor_row(const DoctorRow& row);

// The model that dictation uses: `dictation.model` as written when it holds anything
// besides white space, else the recommended one.
std::string chosen_model_id(std::string_view setting, const dictation::ModelRecommendation& recommended);

// What the doctor and `--stt probe` look at: where model files are looked for, the
// recommendation for this machine (its facts and the data folder's gpu-probe.json; both
// ask for an English model whatever the dictation language), and the model chosen.
struct DictationModelChoice {
    dictation::ModelLocations locations;
    dictation::ModelRecommendation recommended;
    std::string id;
};
DictationModelChoice choose_dictation_model(const config::Dirs& dirs, const config::Settings& settings,
                                            const dictation::MachineFacts& facts);

// The detail of the "speech device" row after "stt.device = {}; ": what gpu-probe.json's
// text says of the last probe, or the "not probed yet" hint when it is not JSON.
std::string last_probe_text(std::optional<std::string_view> probe_file_text);

}  // namespace qv::shell
