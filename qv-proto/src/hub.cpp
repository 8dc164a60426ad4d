// The connector hub's command lines and their sending, and the readers of its status
// (members in order, a value that is no string shown empty, the tailnet address left out)
// and of an approval (each field falling back on its own).

#include "qv-proto/hub.h"

#include "serialize_failed.h"

namespace qv::proto {

std::string write_hub_command(const HubCommand& command) {
    return detail::encode_line(command);
}

ControlResult encode_hub_command(const std::filesystem::path& socket, const HubCommand& command,
                                 std::chrono::nanoseconds timeout) {
    return send_control_request(socket, write_hub_command(command), timeout);
}

std::vector<std::pair<std::string, std::string>> hub_status_fields(const json::Value& status) {
    std::vector<std::pair<std::string, std::string>> fields;
    const json::Object* members = status.as_object();
    if (!members) return fields;
    for (const json::Member& member : *members) {
        if (member.key == "tailnet_url") continue;
        const std::string* text = member.value.as_string();
        fields.emplace_back(member.key, text ? *text : std::string());
    }
    return fields;
}

HubApproval hub_approval_fields(const json::Value& approval) {
    auto text = [&](std::string_view key) {
        const std::string* value = approval[key].as_string();
        return value ? *value : std::string();
    };
    HubApproval fields;
    fields.id = text("id");
    if (const json::Value& tier = approval["tier"]; tier.is_u64()) fields.tier = tier.get_u64();
    fields.summary = text("summary");
    fields.evidence = text("evidence");
    fields.tainted = approval["tainted"].as_bool().value_or(false);
    return fields;
}

}  // namespace qv::proto
