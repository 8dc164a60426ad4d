// tolvane --stt probe [--calibrate]

#include "cli/local_commands.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-config/settings_file.h"
#include "qv-dictation/models.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/process.h"

namespace qv::shell {

// Starts the speech helper once with arguments built from the settings, waits for it and turns its
// end into exit code 0 or 1. The settings and the machine facts from deps choose the model, whose
// file is then searched for. Timing needs that file, so with calibrate set and no file found the
// helper is not started.
LocalOutput run_stt_probe(bool calibrate, const config::Dirs& dirs, const SttProbeDeps& deps) {
    // Settings that cannot be loaded are replaced by the defaults, so the probe still runs.
    auto loaded = config::load_user_settings(dirs);
    const config::Settings settings = loaded ? loaded->settings : config::default_settings();
    const std::filesystem::path data = config::app_data_dir(dirs);

    os::Command command;
    command.program = dictation::find_speech_helper();
    command.args = {"probe", "--data-dir", base::path_text(data), "--device", settings.stt.device};

    const DictationModelChoice model = choose_dictation_model(dirs, settings, deps.machine_facts());
    const std::string& id = model.id;
    // Without the file a plain probe goes on, just without the two model arguments.
    if (auto file = dictation::find_model_file(model.locations, id)) {
        command.args.insert(command.args.end(), {"--model", base::path_text(*file), "--model-id", id});
        if (calibrate) command.args.emplace_back("--calibrate");
    } else if (calibrate) {
        return {
            {},
            base::format("tolvane: the model {} is not on this machine, so there is nothing to time\n", id),
            1};
    }

    // In the console tolvane was started from, with its standard streams.
    command.no_window = false;
    auto child = os::spawn(command);
    if (!child) {
        return {{},
                base::format("tolvane: cannot run {}: {}\n", base::path_text(command.program),
                             child.error().message),
                1};
    }
    auto status = child->wait();
    // A wait that fails gives 1, the same as a helper that ends with an error.
    return {{}, {}, status && status->success() ? 0 : 1};
}

}  // namespace qv::shell
