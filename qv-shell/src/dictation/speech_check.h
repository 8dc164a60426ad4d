#pragma once
// The check a little after start-up of which device dictation will run on: the speech
// helper's probe, its status saved for the settings window, and a notice when dictation
// fell back to the processor.

#include "common/app_command.h"
#include "common/run_switches.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-dictation/speech_status.h"
#include "qv-os/process.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace qv::shell {

struct SpeechCheck {
    std::chrono::nanoseconds delay = default_speech_check_delay;
    config::Settings settings;
    std::filesystem::path data_dir;
    os::ChildEnv child_env;
    AppSender commands;
    std::function<void(std::chrono::nanoseconds)> sleep;
    // The probe (it saves the status itself).
    std::function<base::Result<dictation::SpeechStatus>(
        const std::filesystem::path& program, const std::filesystem::path& data_dir,
        const std::string& device, const std::string& model_id, std::chrono::nanoseconds limit,
        const os::ChildEnv& env)>
        probe;
    // A notice whose click opens the settings page "speech".
    std::function<void(std::string_view title, std::string_view text, std::string_view link_text,
                       AppSender app)>
        notify_with_click;
};

// The real waits, probe and notification.
SpeechCheck program_speech_check();

// Body of the thread "speech-check".
void run_speech_check(const SpeechCheck& check);

}  // namespace qv::shell
