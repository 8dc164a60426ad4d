#pragma once
// The records of the agent gate: what an agent asks to do (GateRequest, whose fields
// stand beside "cmd" in an "agent-gate" request), the gate's answer (GateReply) and the
// gate's state as it reports it (AgentSnapshot with one PendingInfo per waiting
// question). The desktop helper reads these, so keys and their order are fixed.
//
// Keys left out when they hold nothing, rather than written as null: the request's
// "sensitive", the reply's "reason", the snapshot's "trusted_secs_left" and
// "trusted_session".

#include "qv-base/json_schema.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-proto/enums.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::proto {

struct GateRequest {
    std::string session;
    std::string tool;
    ActionClass class_ = ActionClass::observe;  // "class"
    std::string summary;
    std::optional<std::string> sensitive;  // why the action is sensitive, when it is
    bool read_only = false;

    static constexpr auto json_record = json::record(
        "GateRequest", json::required("session", &GateRequest::session),
        json::required("tool", &GateRequest::tool), json::required("class", &GateRequest::class_),
        json::required("summary", &GateRequest::summary),
        json::defaulted("sensitive", &GateRequest::sensitive).omit_if_absent(),
        json::defaulted("read_only", &GateRequest::read_only));

    friend bool operator==(const GateRequest&, const GateRequest&) = default;
};

struct GateReply {
    bool allow = false;
    std::optional<std::string> reason;  // present when refused
    AgentMode mode = AgentMode::ask;    // in force when the decision was made
    bool asked = false;                 // the decision came from a question to the person

    static constexpr auto json_record =
        json::record("GateReply", json::required("allow", &GateReply::allow),
                     json::defaulted("reason", &GateReply::reason).omit_if_absent(),
                     json::required("mode", &GateReply::mode), json::required("asked", &GateReply::asked));

    friend bool operator==(const GateReply&, const GateReply&) = default;
};

struct PendingInfo {
    std::uint64_t id = 0;
    std::string session;
    std::string tool;
    std::string summary;
    std::string why;
    std::uint64_t age_secs = 0;
    std::uint64_t age_ms = 0;  // the whole age in milliseconds, not the part below a second

    static constexpr auto json_record = json::record(
        "PendingInfo", json::required("id", &PendingInfo::id),
        json::required("session", &PendingInfo::session), json::required("tool", &PendingInfo::tool),
        json::required("summary", &PendingInfo::summary), json::required("why", &PendingInfo::why),
        json::required("age_secs", &PendingInfo::age_secs), json::required("age_ms", &PendingInfo::age_ms));

    friend bool operator==(const PendingInfo&, const PendingInfo&) = default;
};

struct AgentSnapshot {
    AgentMode mode = AgentMode::ask;
    std::optional<std::uint64_t> trusted_secs_left;  // while a trusted window is open
    std::optional<std::string> trusted_session;      // when that window is for one session
    bool estop = false;
    std::vector<PendingInfo> pending;   // in the order the questions were put
    std::vector<std::string> sessions;  // in the order first seen
    std::uint64_t allowed = 0;
    std::uint64_t denied = 0;

    static constexpr auto json_record = json::record(
        "AgentSnapshot", json::required("mode", &AgentSnapshot::mode),
        json::defaulted("trusted_secs_left", &AgentSnapshot::trusted_secs_left).omit_if_absent(),
        json::defaulted("trusted_session", &AgentSnapshot::trusted_session).omit_if_absent(),
        json::required("estop", &AgentSnapshot::estop), json::required("pending", &AgentSnapshot::pending),
        json::required("sessions", &AgentSnapshot::sessions),
        json::required("allowed", &AgentSnapshot::allowed), json::required("denied", &AgentSnapshot::denied));

    friend bool operator==(const AgentSnapshot&, const AgentSnapshot&) = default;
};

// Objects whose keys keep their written order, for a reply's "data" or the status's
// "agent". Readers: json::decode<GateReply> and the like.
json::Value serialize_gate_reply(const GateReply& reply);
json::Value serialize_pending_info(const PendingInfo& info);
json::Value serialize_agent_snapshot(const AgentSnapshot& snapshot);

// The fields of an "agent-gate" request as the request reader collected them: an object
// of the members other than "cmd" (in order, repeats kept), or an array of the elements
// after the command's name. Messages carry no position.
base::Result<GateRequest> deserialize_gate_request(const json::Value& fields);

}  // namespace qv::proto
