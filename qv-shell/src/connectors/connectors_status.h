#pragma once
// What the connectors window reads of the connector hub's answers, and the texts it makes
// of them. The hub's JSON is read leniently: a text member that is missing or not a string
// reads as empty, a flag counts only when it is JSON true, a signed number is a JSON
// integer that fits 64 signed bits, an unsigned one a JSON integer from 0 up; anything
// else falls back to the default named. Nothing here fails.

#include "qv-base/json_value.h"
#include "qv-proto/hub.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::shell::ui::connectors {

namespace json = base::json;

// One row of "Paired devices and chats": devices first, then chats.
struct DeviceRow {
    std::string id;
    std::string name;                       // "(unnamed)" when the member is not a string
    std::string detail;                     // "{kind or channel} · {scope text}"
    std::optional<std::int64_t> last_seen;  // Unix seconds; never for chats

    friend bool operator==(const DeviceRow&, const DeviceRow&) = default;
};

// The hub's pairing offer as the window keeps it.
struct DevicePairing {
    std::string code;
    std::string link;
    std::string app_payload;
    std::int64_t expires = 0;  // Unix seconds
    friend bool operator==(const DevicePairing&, const DevicePairing&) = default;
};
struct ChatPairing {
    std::string channel;  // as the pairing asked for it: "telegram", "slack" or empty
    std::string code;
    std::int64_t expires = 0;
    friend bool operator==(const ChatPairing&, const ChatPairing&) = default;
};
using Pairing = std::variant<DevicePairing, ChatPairing>;

// a − b, held at the ends of the signed 64-bit range instead of overflowing.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b);

// The member read as a signed 64-bit integer, or none.
std::optional<std::int64_t> read_signed(const json::Value& value);
// The member's text, or the empty text.
std::string read_text(const json::Value& value);

// The rows of the hub's devices reply (its "devices" and "chats" arrays), revoked ones
// left out, in the reply's order.
std::vector<DeviceRow> build_device_rows(const json::Value& devices);

// "full access", "can approve anything", "can chat and approve changes", "can chat" or
// "read only", by the strongest string of the scope array.
std::string scope_text(const json::Value& scope);

// "never connected", "just now", "{} min ago", "{} h ago" or "{} days ago".
std::string last_seen_text(std::optional<std::int64_t> last_seen, std::int64_t now);

// The window's status line for the last status read (none before the first one and after
// a failed one).
std::string hub_status_line(const std::optional<json::Value>& status);

// One approval per element of the hub's approvals array, in order; nothing when it is
// not an array.
std::vector<proto::HubApproval> read_hub_approvals(const json::Value& approvals);

// The hub's reply to a pairing of this kind ("device" or another) and channel.
Pairing read_pairing(const std::string& kind, const std::optional<std::string>& channel,
                     const json::Value& reply);

}  // namespace qv::shell::ui::connectors
