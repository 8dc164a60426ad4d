// The idle agent desk's refusals.

#include "agents/idle_agent_desk.h"

namespace qv::shell::testing {

// Answers the gate, the saving of the hub switch and the connectors' operations with one fixed
// refusal, whatever the arguments, so a test gets a denial or an error and no state changes.
proto::GateReply IdleAgentDesk::handle_agent_request(std::uint64_t, const std::string&, bool,
                                                     const std::optional<std::string>&) {
    proto::GateReply reply;
    reply.allow = false;
    reply.reason = idle_desk_refusal;
    return reply;
}

base::Status IdleAgentDesk::save_hub_enabled(bool) {
    return base::fail(idle_desk_refusal);
}

base::Result<base::json::Value> IdleAgentDesk::connectors_hub_operation(const ConnectorsOp&) {
    return base::fail(idle_desk_refusal);
}

}  // namespace qv::shell::testing
