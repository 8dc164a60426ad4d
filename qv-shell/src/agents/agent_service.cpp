/*
 * Gives the shell an agent desk for a build that has neither the gate nor the hub. A control
 * request is sorted by kind: hub and gate requests are refused with a fixed text, and other
 * requests get no answer, which tells the caller that the desk does not handle them. Text meant
 * for a tab is refused too, so the calls that would act on a working gate or hub can be empty.
 */
#include "agents/agent_service.h"

#include "qv-base/log.h"

#include <variant>

namespace qv::shell {

namespace {

constexpr const char* kGateMissing = "the agent gate is not available in this build yet";
constexpr const char* kHubMissing = "the connector hub is not available in this build yet";

// An Action request counts only when it is agent_stop. Other actions return false here and end as
// nullopt in handle_agent_control, not as a refusal.
bool is_agent_request(const proto::Request& request) {
    if (const auto* action = std::get_if<proto::Request::Action>(&request))
        return action->action == config::Action::agent_stop;
    return std::holds_alternative<proto::Request::AgentGate>(request) ||
           std::holds_alternative<proto::Request::AgentMode>(request) ||
           std::holds_alternative<proto::Request::AgentAnswer>(request) ||
           std::holds_alternative<proto::Request::AgentStop>(request) ||
           std::holds_alternative<proto::Request::AgentResume>(request) ||
           std::holds_alternative<proto::Request::AgentStatus>(request);
}

class UnavailableAgentDesk final : public AgentDesk {
  public:
    std::optional<proto::Response> handle_agent_control(const proto::Request& request) override {
        if (is_hub_request(request)) return proto::Response{false, kHubMissing, {}};
        if (is_agent_request(request)) return proto::Response{false, kGateMissing, {}};
        return std::nullopt;
    }
    proto::GateReply handle_agent_request(std::uint64_t, const std::string&, bool,
                                          const std::optional<std::string>&) override {
        // With allow false for every text, no send is let through, which is why commit_tab_send
        // below has no pending line to keep.
        proto::GateReply reply;
        reply.allow = false;
        reply.reason = kGateMissing;
        return reply;
    }
    void stop_hub() override {}
    void start_hub_if_enabled(const config::Settings& settings) override {
        // With the hub switched off in the settings nothing is logged, since nobody expected it to
        // start.
        if (settings.hub.enabled)
            QV_LOG_WARN("qv_shell::hub", "the connector hub did not start: {}", kHubMissing);
    }
    void emergency_stop() override {}
    base::json::Value agent_snapshot() override { return {}; }
    void update_agent_settings(const config::Settings&) override {}
    void commit_tab_send(std::uint64_t, const std::string&, bool) override {}
    void set_approval_timeout(std::chrono::seconds) override {}
    std::string kelda_status_line() override { return "KELDA: not available in this build yet"; }
    // False means that the stored answer did not change; the status line above is a constant.
    bool refresh_kelda_health(std::chrono::nanoseconds) override { return false; }
    // Nothing to ask: no check is ever due.
    bool claim_kelda_health_check(std::chrono::nanoseconds) override { return false; }
};

}  // namespace

base::Status AgentDesk::save_hub_enabled(bool) {
    return base::fail(kHubMissing);
}

base::Result<base::json::Value> AgentDesk::connectors_hub_operation(const ConnectorsOp&) {
    return base::fail(kHubMissing);
}

// These are the seven kinds that hub_operation answers in hub_control.cpp. A kind added to one
// list belongs in the other as well.
bool is_hub_request(const proto::Request& request) {
    return std::holds_alternative<proto::Request::HubStatus>(request) ||
           std::holds_alternative<proto::Request::HubEnable>(request) ||
           std::holds_alternative<proto::Request::HubPair>(request) ||
           std::holds_alternative<proto::Request::HubDevices>(request) ||
           std::holds_alternative<proto::Request::HubRevoke>(request) ||
           std::holds_alternative<proto::Request::HubCut>(request) ||
           std::holds_alternative<proto::Request::HubUncut>(request);
}

std::shared_ptr<AgentDesk> unavailable_agent_desk() {
    return std::make_shared<UnavailableAgentDesk>();
}

}  // namespace qv::shell
