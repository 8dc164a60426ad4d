// The speech helper client's configuration: the helper program, the runtime folder, the
// child environment, the idle time, and its log file in the state folder, made first.

#include "dictation/dictation_speech.h"

#include <system_error>

namespace qv::shell {

dictation::SpeechClientConfig speech_client_config(const config::Dirs& dirs, const config::Settings& settings,
                                                   const os::ChildEnv& env) {
    std::error_code ignored;
    std::filesystem::create_directories(config::app_state_dir(dirs), ignored);
    dictation::SpeechClientConfig client;
    client.program = dictation::find_speech_helper();
    client.runtime_dir = dirs.runtime;
    client.env = env;
    client.log_path = config::app_state_dir(dirs) / "qv-stt.log";
    client.idle_secs = settings.stt.idle_secs;
    return client;
}

}  // namespace qv::shell
