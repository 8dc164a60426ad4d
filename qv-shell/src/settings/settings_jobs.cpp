// The settings window's look at the machine (each catalogue model's state, the GPU probe
// file, the recommendation, the import offer, the cached speech status, the installed
// models) and its speech check. A language other than English or auto wants a
// multilingual model.

#include "settings/settings_jobs.h"

#include "qv-base/unicode.h"
#include "qv-dictation/model_download.h"
#include "qv-dictation/stt_client.h"

#include <system_error>

namespace qv::shell {

// The comparison is on the whole trimmed text, so " de " gives true, " en " gives false, and a
// regional form such as "en-US" gives true.
bool wants_multilingual(std::string_view language) {
    std::string_view t = base::trim_white_space(language);
    return !t.empty() && t != "en" && t != "auto";
}

// Each lambda asks when it is called, not when the struct is built, so a scan sees the downloads
// and machine facts as they stand while it runs.
ScanSources program_scan_sources() {
    return ScanSources{
        [](std::string_view id) { return dictation::is_downloading(id); },
        [](std::string_view id) { return dictation::last_download_error(id); },
        [] { return dictation::read_machine_facts(); },
    };
}

MachineScan scan_machine(const ScanInput& input, const ScanSources& sources) {
    MachineScan scan;
    for (const auto& model : dictation::model_catalog()) {
        bool downloading = sources.is_downloading(model.id);
        dictation::ModelState state = dictation::model_state(input.locations, model.id, downloading);
        // With an error code the file check does not throw: a missing or unreadable path just
        // gives false, which is why ec is not looked at.
        std::error_code ec;
        bool in_folder =
            std::filesystem::is_regular_file(dictation::model_file_name(input.locations, model.id), ec);
        ModelRow row;
        // Left empty when there is no partial file, so "none" stays distinct from a partial file
        // of 0 bytes.
        if (state.has_part) row.partial = state.part_bytes;
        row.last_error = sources.last_download_error(model.id);
        row.id = std::string(model.id);
        row.state = state.state;
        row.in_models_folder = in_folder;
        scan.models.push_back(std::move(row));
    }
    bool multilingual = wants_multilingual(input.form.dictation.language);
    std::filesystem::path data_dir = config::app_data_dir(input.dirs);
    scan.gpu_probe = dictation::read_gpu_probe_file(data_dir);
    // The recommendation weighs the facts, the probe file and the language together, so all three
    // must be read before it.
    dictation::MachineFacts facts = sources.machine_facts();
    scan.recommendation = dictation::recommend_model(facts, scan.gpu_probe, multilingual);
    scan.import_offer = check_migration_offer(locate_import_sources(input.home), input.dirs);
    if (auto cached = dictation::load_speech_status(data_dir)) scan.speech_status = std::move(cached->status);
    scan.installed = dictation::list_installed_models(input.locations);
    return scan;
}

// The probe's result, error included, goes back unchanged. `probe` must hold a callable, since
// calling an empty std::function throws.
base::Result<dictation::SpeechStatus> run_speech_check(const SpeechCheckInput& input,
                                                       const SpeechProbe& probe) {
    std::string device = dictation::probe_device_preference(input.form.stt.device);
    std::string model = dictation::probe_model_id(input.form, input.data_dir);
    std::filesystem::path helper = dictation::find_speech_helper();
    return probe(helper, input.data_dir, device, model, input.limit, input.child_env);
}

}  // namespace qv::shell
