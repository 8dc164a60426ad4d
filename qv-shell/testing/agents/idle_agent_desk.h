#pragma once
// An agent desk for tests that need one but no agents: no control request is its own, the
// gate refuses, the hub neither starts nor answers, and no KELDA health check is ever due.

#include "agents/agent_service.h"

#include <memory>

namespace qv::shell::testing {

class IdleAgentDesk final : public AgentDesk {
  public:
    std::optional<proto::Response> handle_agent_control(const proto::Request&) override {
        return std::nullopt;
    }
    proto::GateReply handle_agent_request(std::uint64_t tab, const std::string& text, bool enter,
                                          const std::optional<std::string>& session) override;
    void stop_hub() override {}
    void start_hub_if_enabled(const config::Settings&) override {}
    void emergency_stop() override {}
    base::json::Value agent_snapshot() override { return {}; }
    void update_agent_settings(const config::Settings&) override {}
    void commit_tab_send(std::uint64_t, const std::string&, bool) override {}
    void set_approval_timeout(std::chrono::seconds) override {}
    std::string kelda_status_line() override { return "KELDA: not checked in this test"; }
    bool refresh_kelda_health(std::chrono::nanoseconds) override { return false; }
    bool claim_kelda_health_check(std::chrono::nanoseconds) override { return false; }
    std::shared_ptr<agents::AgentKit> agent_kit() override { return nullptr; }
    std::shared_ptr<AgentTabSet> agent_tab_set() override { return nullptr; }
    base::Status save_hub_enabled(bool on) override;
    base::Result<base::json::Value> connectors_hub_operation(const ConnectorsOp& op) override;
    std::shared_ptr<agents::Broker> agent_broker() override { return nullptr; }
};

// The refusal of the gate and the hub: "this test has no agents".
inline constexpr const char* idle_desk_refusal = "this test has no agents";

inline std::shared_ptr<AgentDesk> idle_agent_desk() {
    return std::make_shared<IdleAgentDesk>();
}

}  // namespace qv::shell::testing
