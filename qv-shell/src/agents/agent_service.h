#pragma once
// The shared agent state as the shell drives it: the gate, its kit, the connector hub and
// the KELDA health.

#include "agents/agent_control.h"
#include "common/connectors_op.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-proto/request.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::agents {
class AgentKit;
class Broker;
}  // namespace qv::agents

namespace qv::shell {

struct AgentTabSet;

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
    // Claims the next KELDA health check: true when the cached answer is older than
    // max_age and no claimed check is under way (a claim ends with the next refresh, or
    // lapses after max_age). So a check runs when it is due, not once per asker.
    virtual bool claim_kelda_health_check(std::chrono::nanoseconds) { return true; }
    // The agents context and the agent-tab set the Hub shares.
    virtual std::shared_ptr<agents::AgentKit> agent_kit() = 0;
    virtual std::shared_ptr<AgentTabSet> agent_tab_set() = 0;
    // hub.enabled switched in settings.toml under the settings writer lock.
    virtual base::Status save_hub_enabled(bool on) = 0;
    // One operation of the connectors window on the hub: its reply's data or the error.
    virtual base::Result<base::json::Value> connectors_hub_operation(const ConnectorsOp& op) = 0;
    // The context line of the window in front for a dictation aimed at an agent; none
    // when capture is off or failed.
    virtual std::optional<std::string> capture_agent_context() { return std::nullopt; }
    // A spoken yes or no to the oldest waiting question: "approval {id}: yes"; else none.
    virtual std::optional<std::string> answer_by_voice(const std::string&) { return std::nullopt; }
    // The agent gate, for the overlay's controls.
    virtual std::shared_ptr<agents::Broker> agent_broker() = 0;
};

}  // namespace qv::shell
