#pragma once
// The agent side as the control connections and the shell reach it: the agent and hub
// requests, and the gate that a text must pass before it is typed into a tab.

#include "qv-proto/gate.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace qv::shell {

class AgentControl {
  public:
    virtual ~AgentControl() = default;
    // The reply to hub-status … hub-uncut, agent-gate … agent-status, and action with
    // agent-stop; none for every other request. Runs on the caller's thread and may wait
    // for the person's answer.
    virtual std::optional<proto::Response> handle_agent_control(const proto::Request& request) = 0;
    // Whether the text may be typed into the tab; may wait for the person's answer.
    virtual proto::GateReply handle_agent_request(std::uint64_t tab, const std::string& text, bool enter,
                                                  const std::optional<std::string>& session) = 0;
};

}  // namespace qv::shell
