#pragma once
// How the dictation's speech helper client is configured at start: the helper program that
// find_speech_helper finds, the run-time folder for its socket, the environment for the
// programs the app starts, its error output in qv-stt.log beside the app's log, and the
// idle time from the settings.

#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/process.h"

namespace qv::shell {

// Creates the program's state folder first (an error is ignored: the log path is set all
// the same).
dictation::SpeechClientConfig speech_client_config(const config::Dirs& dirs, const config::Settings& settings,
                                                   const os::ChildEnv& env);

}  // namespace qv::shell
