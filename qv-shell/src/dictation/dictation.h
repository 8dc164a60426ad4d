#pragma once
// The app's dictation: the set-up the launch step hands over, the one dictation service
// built from it (audio source, speech helper client, sound cues, clipboard deliverer,
// shell hooks, history), and the service as the shell drives it.

#include "agents/agent_service.h"
#include "common/app_command.h"
#include "common/run_switches.h"
#include "dictation/dictation_deliverer.h"
#include "dictation/dictation_hooks.h"
#include "dictation/dictation_service.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string_view>

namespace qv::dictation {
class DictationService;
using DictationServiceRef = std::shared_ptr<DictationService>;
}  // namespace qv::dictation

namespace qv::shell {

struct DictationSetup {
    // Environment changes for the programs the app starts (here: the speech helper).
    os::ChildEnv child_env;
    config::Dirs dirs;
    config::Settings settings;
    AppSender commands;
    std::shared_ptr<AgentDesk> desk;
    // The run's switches: only with debug do its feed (QV_FEED_WAV) and its minute
    // (QV_MINUTE_MS) count.
    RunSwitches switches;
    // The paste set-up of each paste method (dictation::new_paste_setup when empty);
    // tests give a memory clipboard and a recording paste back-end.
    PasteSetupFactory paste_setup;
    // The agent side (desk_dictation_agents over `desk` when null) and the wait for a
    // terminal's answer: tests give their own.
    std::shared_ptr<DictationAgents> agents;
    std::chrono::nanoseconds terminal_wait = terminal_reply_wait;
    // Counts the hooks' effect posts for the status reports (none counted when null).
    std::shared_ptr<EffectCount> effects;
};

// Builds the app's dictation service; starts no recording and no speech helper. Never
// fails: a test feed that cannot be built falls back to the microphone, a state folder
// that cannot be made is ignored, an unusable QV_MINUTE_MS is ignored.
dictation::DictationServiceRef start_dictation(DictationSetup setup);

// QV_MINUTE_MS's value: a decimal number with an optional leading "+", no blanks, within
// 64 bits and above 0; none otherwise. A minute longer than the service can count (about
// 292 years) is the longest it can.
std::optional<std::chrono::milliseconds> parse_minute_length(std::string_view text);

// The dictation service behind the shell's table of operations.
std::shared_ptr<DictationService> shell_dictation_service(dictation::DictationServiceRef service);

}  // namespace qv::shell
