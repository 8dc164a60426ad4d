#pragma once
// The services the shell drives that live in other parts of the program, each reached
// through a small table of operations, with the stand-ins a build without them uses: they
// refuse every operation with "{feature} is not available in this build yet" and answer
// queries idle or empty.

#include "agents/agent_control.h"
#include "common/app_command.h"
#include "common/connectors_op.h"
#include "dictation/dictation_slot.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_events.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::os {
class RegistryAccess;
}
namespace qv::agents {
class AgentKit;
class Broker;
}

namespace qv::dictation {
class MirrorService;
}

namespace qv::shell {

struct AgentTabSet;

// The dictation's phase as the tray numbers it: 0 idle, 1 recording (also while it
// starts), 2 busy (transcribing or delivering).
enum class DictationActivity : std::uint8_t { idle = 0, recording = 1, busy = 2 };

// The dictation service as the shell drives it.
class DictationService : public DictationControl {
  public:
    virtual DictationActivity dictation_phase() = 0;
    virtual base::Status toggle_recording(dictation::DictationTarget target) = 0;
    virtual base::Status start_recording(dictation::DictationTarget target) = 0;
    virtual void apply_dictation_settings(const config::Settings& settings) = 0;
    // The service's own status object for the status report.
    virtual base::json::Value build_status_json() = 0;
    // The speech device of the last model load ("CPU · …"); none before the first load.
    virtual std::optional<std::string> last_speech_device() = 0;
    // Marks the history's entries that a crash left recording or transcribing as interrupted;
    // their number.
    virtual std::size_t recover_interrupted_entries() = 0;
    // The HTTP mirror's way to this service and its history; none where the build has no
    // dictation service, and then the mirror does not start.
    virtual std::shared_ptr<dictation::MirrorService> mirror_service() { return nullptr; }
};

// The shared agent state: the gate, its kit, the connector hub and the KELDA health.
class AgentDesk : public AgentControl {
  public:
    // Shutdown to the connector hub, up to 4 s, then kill.
    virtual void stop_hub() = 0;
    // Starts the connector hub when hub.enabled is set; logs a failure itself.
    virtual void start_hub_if_enabled(const config::Settings& settings) = 0;
    // The emergency stop of the gate.
    virtual void emergency_stop() = 0;
    // The gate's state, written as JSON; null when it cannot be written.
    virtual base::json::Value agent_snapshot() = 0;
    virtual void update_agent_settings(const config::Settings& settings) = 0;
    // A text the gate let through was typed into the tab: the tab's pending line now
    // holds it (and is submitted with enter), so the gate judges what the terminal holds.
    virtual void commit_tab_send(std::uint64_t tab, const std::string& text, bool enter) = 0;
    virtual void set_approval_timeout(std::chrono::seconds timeout) = 0;
    virtual std::string kelda_status_line() = 0;
    // Asks KELDA's health unless the cached answer is younger than max_age; whether the
    // stored answer changed.
    virtual bool refresh_kelda_health(std::chrono::nanoseconds max_age) = 0;
    // The agents context and the agent-tab set the Hub shares; none in a build without them.
    virtual std::shared_ptr<agents::AgentKit> agent_kit() { return nullptr; }
    virtual std::shared_ptr<AgentTabSet> agent_tab_set() { return nullptr; }
    // hub.enabled switched in settings.toml under the settings writer lock.
    virtual base::Status save_hub_enabled(bool on);
    // One operation of the connectors window on the hub: its reply's data or the error.
    virtual base::Result<base::json::Value> connectors_hub_operation(const ConnectorsOp& op);
    // The context line of the window in front for a dictation aimed at an agent; none
    // when capture is off or failed.
    virtual std::optional<std::string> capture_agent_context() { return std::nullopt; }
    // A spoken yes or no to the oldest waiting question: "approval {id}: yes"; else none.
    virtual std::optional<std::string> answer_by_voice(const std::string&) { return std::nullopt; }
    // The agent gate, for the overlay's controls; none in a build without one.
    virtual std::shared_ptr<agents::Broker> agent_broker() { return nullptr; }
};

// Start at sign-in, and the import from the earlier dictation program.
class SignInAndImport {
  public:
    virtual ~SignInAndImport() = default;
    // Whether the program starts at sign-in.
    virtual bool query_autostart() = 0;
    virtual base::Status enable_autostart(const std::filesystem::path& program) = 0;
    virtual base::Status disable_autostart() = 0;
    // Finds the earlier program's data in the user's home folder and imports it
    // (recordings by reference; with switch_off its hotkey and start at sign-in are
    // turned off); the report's lines.
    virtual base::Result<std::vector<std::string>> run_import(const config::Dirs& dirs, bool switch_off) = 0;
    // Remembers that the import is not wanted; its outcome is not needed.
    virtual void dismiss_import(const config::Dirs& dirs) = 0;
};

std::shared_ptr<DictationService> unavailable_dictation_service();
// The program's own: start at sign-in in the current user's Run key of the registry
// given (the system's by default), the import from Vantrel's folders in the home folder.
std::shared_ptr<SignInAndImport> program_sign_in_and_import();
std::shared_ptr<SignInAndImport> program_sign_in_and_import(os::RegistryAccess& registry);
std::shared_ptr<AgentDesk> unavailable_agent_desk();
// hub-status, hub-enable, hub-pair, hub-devices, hub-revoke, hub-cut and hub-uncut.
bool is_hub_request(const proto::Request& request);

}  // namespace qv::shell
