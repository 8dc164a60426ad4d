#pragma once
// The commands of the connector hub qv-hub, one JSON line per connection on its socket
// "tolvane-hub.sock", answered by one Response line; and the two readers of the hub's
// answers that the connectors view shows.
//
// Written compact, "cmd" first, then the command's keys in order; an absent optional
// field is written as null, never left out. Nothing in this program reads a HubCommand.

#include "qv-base/json_schema.h"
#include "qv-base/json_value.h"
#include "qv-proto/client.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace qv::proto {

namespace hub {

struct Ping {
    static constexpr auto json_record = json::record("Ping");
};
struct Status {
    static constexpr auto json_record = json::record("Status");
};
struct PairNew {
    std::string kind;
    std::optional<std::string> channel;
    std::optional<std::vector<std::string>> scope;
    static constexpr auto json_record =
        json::record("PairNew", json::required("kind", &PairNew::kind),
                     json::optional("channel", &PairNew::channel), json::optional("scope", &PairNew::scope));
};
struct Devices {
    static constexpr auto json_record = json::record("Devices");
};
struct Revoke {
    std::string id;
    static constexpr auto json_record = json::record("Revoke", json::required("id", &Revoke::id));
};
struct Approvals {
    static constexpr auto json_record = json::record("Approvals");
};
struct Answer {
    std::string id;
    bool allow = false;
    static constexpr auto json_record =
        json::record("Answer", json::required("id", &Answer::id), json::required("allow", &Answer::allow));
};
struct Cut {
    static constexpr auto json_record = json::record("Cut");
};
struct Uncut {
    static constexpr auto json_record = json::record("Uncut");
};
struct ApprovalRequest {
    std::string conversation;
    std::string tool;
    json::Value input;  // written unchanged
    static constexpr auto json_record = json::record(
        "ApprovalRequest", json::required("conversation", &ApprovalRequest::conversation),
        json::required("tool", &ApprovalRequest::tool), json::required("input", &ApprovalRequest::input));
};
struct PaneEvent {
    std::string session;
    std::string kind;
    std::optional<std::string> message;
    static constexpr auto json_record = json::record(
        "PaneEvent", json::required("session", &PaneEvent::session), json::required("kind", &PaneEvent::kind),
        json::optional("message", &PaneEvent::message));
};
struct Audit {
    std::optional<std::uint32_t> limit;
    static constexpr auto json_record = json::record("Audit", json::optional("limit", &Audit::limit));
};
struct Shutdown {
    static constexpr auto json_record = json::record("Shutdown");
};

}  // namespace hub

struct HubCommand : std::variant<hub::Ping, hub::Status, hub::PairNew, hub::Devices, hub::Revoke,
                                 hub::Approvals, hub::Answer, hub::Cut, hub::Uncut, hub::ApprovalRequest,
                                 hub::PaneEvent, hub::Audit, hub::Shutdown> {
    using variant::variant;

    static constexpr auto json_union = json::tagged_union(
        "cmd", "HubCommand", json::alt("ping", "Ping"), json::alt("status", "Status"),
        json::alt("pair-new", "PairNew"), json::alt("devices", "Devices"), json::alt("revoke", "Revoke"),
        json::alt("approvals", "Approvals"), json::alt("answer", "Answer"), json::alt("cut", "Cut"),
        json::alt("uncut", "Uncut"), json::alt("approval-request", "ApprovalRequest"),
        json::alt("pane-event", "PaneEvent"), json::alt("audit", "Audit"), json::alt("shutdown", "Shutdown"));
};

// The command's line: compact JSON and one "\n".
std::string write_hub_command(const HubCommand& command);

// One exchange with the hub on its socket (hub_socket_path of the folders): the
// command's line out, one Response back, each read and write bounded by the time-out.
ControlResult encode_hub_command(const std::filesystem::path& socket, const HubCommand& command,
                                 std::chrono::nanoseconds timeout);

// The (name, text) pairs of the hub's status object, in its order: a string member's
// text, the empty text for any other value; "tailnet_url" is left out.
std::vector<std::pair<std::string, std::string>> hub_status_fields(const json::Value& status);

// One element of the hub's "approvals" list as the connectors view shows it.
struct HubApproval {
    std::string id;
    std::uint64_t tier = 2;  // a non-negative integer, else 2
    std::string summary;
    std::string evidence;
    bool tainted = false;

    friend bool operator==(const HubApproval&, const HubApproval&) = default;
};

HubApproval hub_approval_fields(const json::Value& approval);

}  // namespace qv::proto
