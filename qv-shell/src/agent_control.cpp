/*
 * Answers agent and hub requests with a fixed refusal and lets no text through to a tab. Two
 * predicates sort a control request into hub, agent or neither, and the class turns that into one
 * of two error texts or no reply. It keeps no state between calls, and neither handler waits for a
 * person.
 */
#include "qv-shell/agent_control.h"

#include <variant>

namespace qv::shell {

namespace {

constexpr const char* kGateMissing = "the agent gate is not available in this build yet";
constexpr const char* kHubMissing = "the connector hub is not available in this build yet";

bool is_hub_request(const proto::Request& request) {
    return std::holds_alternative<proto::Request::HubStatus>(request) ||
           std::holds_alternative<proto::Request::HubEnable>(request) ||
           std::holds_alternative<proto::Request::HubPair>(request) ||
           std::holds_alternative<proto::Request::HubDevices>(request) ||
           std::holds_alternative<proto::Request::HubRevoke>(request) ||
           std::holds_alternative<proto::Request::HubCut>(request) ||
           std::holds_alternative<proto::Request::HubUncut>(request);
}

bool is_agent_request(const proto::Request& request) {
    // An Action is judged by its value, not its type alone: agent_stop is an agent request, while
    // overlay gives false here and so ends as no reply.
    if (const auto* action = std::get_if<proto::Request::Action>(&request))
        return action->action == config::Action::agent_stop;
    return std::holds_alternative<proto::Request::AgentGate>(request) ||
           std::holds_alternative<proto::Request::AgentMode>(request) ||
           std::holds_alternative<proto::Request::AgentAnswer>(request) ||
           std::holds_alternative<proto::Request::AgentStop>(request) ||
           std::holds_alternative<proto::Request::AgentResume>(request) ||
           std::holds_alternative<proto::Request::AgentStatus>(request);
}

class UnavailableAgentControl final : public AgentControl {
  public:
    std::optional<proto::Response> handle_agent_control(const proto::Request& request) override {
        if (is_hub_request(request)) return proto::Response{false, kHubMissing, {}};
        if (is_agent_request(request)) return proto::Response{false, kGateMissing, {}};
        // No reply differs from a refusal: the caller learns that the request is neither a hub nor
        // an agent one.
        return std::nullopt;
    }
    proto::GateReply handle_agent_request(std::uint64_t, const std::string&, bool,
                                          const std::optional<std::string>&) override {
        proto::GateReply reply;
        // The refusal does not depend on the tab, text, enter flag or session.
        reply.allow = false;
        reply.reason = kGateMissing;
        return reply;
    }
};

}  // namespace

std::shared_ptr<AgentControl> unavailable_agent_control() {
    return std::make_shared<UnavailableAgentControl>();
}

}  // namespace qv::shell
