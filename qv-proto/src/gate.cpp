// The agent gate's records to and from JSON values, and the agent mode read from what a
// person types (white space trimmed, any case).

#include "qv-proto/gate.h"

#include "qv-base/json_record.h"
#include "qv-base/unicode.h"

namespace qv::proto {

json::Value serialize_gate_reply(const GateReply& reply) {
    return json::to_value(reply);
}

json::Value serialize_pending_info(const PendingInfo& info) {
    return json::to_value(info);
}

json::Value serialize_agent_snapshot(const AgentSnapshot& snapshot) {
    return json::to_value(snapshot);
}

base::Result<GateRequest> deserialize_gate_request(const json::Value& fields) {
    return json::from_value<GateRequest>(fields);
}

std::optional<AgentMode> parse_agent_mode(std::string_view text) {
    std::string word(base::trim_white_space(text));
    for (char& c : word) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return config::enum_from_text<AgentMode>(word);
}

}  // namespace qv::proto
