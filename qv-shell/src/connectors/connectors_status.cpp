// Reading the hub's answers for the connectors window: device and chat rows (revoked
// ones left out) with the widest scope granted in words, last-seen texts, the status
// line, approvals and pairing offers. Time differences saturate rather than overflow.

#include "connectors/connectors_status.h"

#include "qv-base/format.h"

#include <array>
#include <limits>
#include <string_view>

namespace qv::shell::ui::connectors {

// The built-in reports overflow by returning true, and only then is an end of the range chosen.
// For example, 0 minus the smallest value has no 64-bit result and yields the largest value,
// because a is not negative.
std::int64_t saturating_sub(std::int64_t a, std::int64_t b) {
    std::int64_t out = 0;
    if (!__builtin_sub_overflow(a, b, &out)) return out;
    // Only a − b with signs apart overflows: towards the sign of a.
    return a < 0 ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
}

std::optional<std::int64_t> read_signed(const json::Value& value) {
    return value.as_i64();
}

std::string read_text(const json::Value& value) {
    const std::string* text = value.as_string();
    return text ? *text : std::string();
}

namespace {

// The fallback stands in only for a missing or non-string member; an empty string from the hub is
// kept as it is.
std::string text_or(const json::Value& value, std::string_view fallback) {
    const std::string* text = value.as_string();
    return text ? *text : std::string(fallback);
}

bool is_true(const json::Value& value) {
    return value.as_bool().value_or(false);
}

// Appends to rows, so the order of the calls is the order on screen. kind_key names the member
// that opens the detail text: "kind" for devices, "channel" for chats.
void add_rows(std::vector<DeviceRow>& rows, const json::Value& list, std::string_view kind_key,
              std::string_view kind_default, bool devices) {
    const json::Array* items = list.as_array();
    if (!items) return;
    for (const json::Value& item : *items) {
        // Only a JSON true hides a row; an item without the member, or with another type there, is
        // still listed.
        if (is_true(item["revoked"])) continue;
        DeviceRow row;
        row.id = read_text(item["id"]);
        row.name = text_or(item["name"], "(unnamed)");
        row.detail =
            base::format("{} · {}", text_or(item[kind_key], kind_default), scope_text(item["scope"]));
        // Chats keep none whatever their item holds.
        if (devices) row.last_seen = read_signed(item["lastSeen"]);
        rows.push_back(std::move(row));
    }
}

}  // namespace

std::vector<DeviceRow> build_device_rows(const json::Value& devices) {
    std::vector<DeviceRow> rows;
    add_rows(rows, devices["devices"], "kind", "device", true);
    add_rows(rows, devices["chats"], "channel", "chat", false);
    return rows;
}

std::string scope_text(const json::Value& scope) {
    struct Grant {
        std::string_view element;
        std::string_view text;
    };
    // Ordered from strongest to weakest, and the search below depends on it: the outer loop runs
    // over the grants, so ["chat", "admin"] gives "full access" although "chat" comes first in the
    // reply. A new scope must be placed by its strength.
    static constexpr std::array<Grant, 4> grants = {{
        {"admin", "full access"},
        {"approve-destructive", "can approve anything"},
        {"approve", "can chat and approve changes"},
        {"chat", "can chat"},
    }};
    const json::Array* items = scope.as_array();
    for (const Grant& grant : grants) {
        if (!items) break;
        for (const json::Value& item : *items) {
            const std::string* text = item.as_string();
            if (text && *text == grant.element) return std::string(grant.text);
        }
    }
    // Reached for a scope that is not an array, an empty one, and one holding only unknown names.
    return "read only";
}

std::string last_seen_text(std::optional<std::int64_t> last_seen, std::int64_t now) {
    if (!last_seen) return "never connected";
    // A last-seen time ahead of the local clock gives a negative difference, which the first test
    // below turns into "just now".
    const std::int64_t elapsed = saturating_sub(now, *last_seen);
    if (elapsed < 60) return "just now";
    // Whole units are rounded down: 119 s is "1 min ago", 3600 s is "1 h ago" and 172799 s is
    // still "1 days ago".
    if (elapsed < 3600) return base::format("{} min ago", elapsed / 60);
    if (elapsed < 86400) return base::format("{} h ago", elapsed / 3600);
    return base::format("{} days ago", elapsed / 86400);
}

// The order of the tests matters: "cut" counts only while the hub runs, and "enabled" is looked at
// only when it does not. A status that is JSON null has none of these and reads as off.
std::string hub_status_line(const std::optional<json::Value>& status) {
    static constexpr std::string_view off = "Remote access is off. Nothing listens and nothing is connected.";
    if (!status) return std::string(off);
    const json::Value& s = *status;
    if (is_true(s["running"])) {
        if (is_true(s["cut"]))
            return "Remote access is CUT: every connection is closed and nobody is answered until you "
                   "resume.";
        // A missing, negative or non-integer count reads as 0 and gives "0 clients"; only exactly
        // 1 takes the singular.
        const std::uint64_t clients = s["clients"].as_u64().value_or(0);
        std::string count = clients == 1 ? std::string("1 client") : base::format("{} clients", clients);
        return base::format("Remote access is on. {} connected now.", count);
    }
    if (is_true(s["enabled"])) return "Remote access is turned on but the hub is not running.";
    return std::string(off);
}

std::vector<proto::HubApproval> read_hub_approvals(const json::Value& approvals) {
    std::vector<proto::HubApproval> out;
    if (const json::Array* items = approvals.as_array()) {
        out.reserve(items->size());
        for (const json::Value& item : *items)
            out.push_back(proto::hub_approval_fields(item));
    }
    return out;
}

Pairing read_pairing(const std::string& kind, const std::optional<std::string>& channel,
                     const json::Value& reply) {
    // An unreadable expiry becomes 0, which offer_minutes later treats as lapsed, so the offer is
    // kept but not shown.
    const std::int64_t expires = read_signed(reply["expires"]).value_or(0);
    if (kind == "device")
        return DevicePairing{read_text(reply["code"]), read_text(reply["link"]),
                             read_text(reply["appPayload"]), expires};
    // The channel comes from the request, not from the reply, and is empty if none was asked for.
    return ChatPairing{channel.value_or(std::string()), read_text(reply["code"]), expires};
}

}  // namespace qv::shell::ui::connectors
