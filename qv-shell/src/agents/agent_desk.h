#pragma once
// The program's agent desk: the agent gate (Broker), the agents context, the tabs that run
// agents, the line typed into each tab from outside and the cached answer of KELDA's
// health. Built once before the control server starts; every control thread holds it.

#include "agents/agent_context.h"
#include "agents/agent_service.h"
#include "agents/hub_control.h"
#include "agents/tab_send_gate.h"
#include "common/agent_tabs.h"
#include "qv-agents/kelda.h"
#include "qv-agents/kit.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace qv::agents {
class Broker;
}

namespace qv::shell {

struct KeldaHealth {
    std::string text = "not checked yet";
    std::optional<std::string> version;
    bool ok = false;
    std::optional<std::chrono::steady_clock::time_point> checked_at;
};

// What the desk asks of the world; tests put their own in.
struct DeskWorld {
    std::function<agents::KeldaHealthCheck(std::string_view api)> check_kelda = [](std::string_view api) {
        return agents::check_kelda_health(api);
    };
    std::function<std::chrono::steady_clock::time_point()> now = [] {
        return std::chrono::steady_clock::now();
    };
    HubWaits hub_waits;
    ContextWaits context_waits;
};

inline constexpr std::string_view caller_refused =
    "refused: cannot tell who is asking. Answer in the overlay (y or n), by voice, or from a terminal "
    "outside "
    "Tolvane.";

class ProgramAgentDesk final : public AgentDesk {
  public:
    ProgramAgentDesk(config::Dirs dirs, std::shared_ptr<agents::Broker> broker,
                     std::shared_ptr<agents::AgentKit> kit, DeskWorld world,
                     std::filesystem::path hub_program = "qv-hub");

    std::optional<proto::Response> handle_agent_control(const proto::Request& request) override;
    proto::GateReply handle_agent_request(std::uint64_t tab, const std::string& text, bool enter,
                                          const std::optional<std::string>& session) override;
    void stop_hub() override;
    void start_hub_if_enabled(const config::Settings& settings) override;
    void emergency_stop() override;
    base::json::Value agent_snapshot() override;
    void update_agent_settings(const config::Settings& settings) override;
    void commit_tab_send(std::uint64_t tab, const std::string& text, bool enter) override;
    void set_approval_timeout(std::chrono::seconds timeout) override;
    std::string kelda_status_line() override;
    bool refresh_kelda_health(std::chrono::nanoseconds max_age) override;
    bool claim_kelda_health_check(std::chrono::nanoseconds max_age) override;
    std::shared_ptr<agents::AgentKit> agent_kit() override { return kit_; }
    std::shared_ptr<AgentTabSet> agent_tab_set() override { return agent_tabs_; }
    base::Status save_hub_enabled(bool on) override;
    base::Result<base::json::Value> connectors_hub_operation(const ConnectorsOp& op) override;
    std::optional<std::string> capture_agent_context() override;
    std::optional<std::string> answer_by_voice(const std::string& transcript) override;
    std::shared_ptr<agents::Broker> agent_broker() override { return broker_; }

    // The refusal of the requests that change the gate or the hub.
    std::string check_control_caller() const { return std::string(caller_refused); }
    KeldaHealth read_kelda_health();
    agents::Broker& broker() { return *broker_; }
    PendingLines& pending_lines() { return pending_; }
    HubControl& hub() { return *hub_; }

  private:
    config::Dirs dirs_;
    std::shared_ptr<agents::Broker> broker_;
    std::shared_ptr<agents::AgentKit> kit_;
    std::shared_ptr<AgentTabSet> agent_tabs_ = std::make_shared<AgentTabSet>();
    PendingLines pending_;
    std::mutex health_mutex_;
    KeldaHealth health_;
    std::optional<std::chrono::steady_clock::time_point> check_claimed_at_;  // under health_mutex_
    DeskWorld world_;
    std::unique_ptr<HubControl> hub_;
    std::atomic<std::uint64_t> screenshots_{0};
};

// The desk of this run: the Broker from the settings (its emergency-stop marker
// "tolvane-estop" in the run-time folder), the agents context with the desktop helper found
// from the program's path, the connector hub program found from it (or the run's
// QV_HUB_BIN), and the host link.
std::shared_ptr<ProgramAgentDesk> start_agent_desk(const config::Dirs& dirs, const config::Settings& settings,
                                                   const std::filesystem::path& program,
                                                   std::function<void()> on_change, DeskWorld world = {},
                                                   const std::optional<std::filesystem::path>& hub_bin = {});

}  // namespace qv::shell
