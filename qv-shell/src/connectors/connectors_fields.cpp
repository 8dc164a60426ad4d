// How each finished hub operation changes the connectors window's fields. A failed
// status read empties the fields, so the window reads as off, rather than setting the
// error line; a finished pairing keeps its offer and the QR made from its app payload;
// any other success clears the revoke confirmation and asks for a fresh status.

#include "connectors/connectors_fields.h"

#include <type_traits>

namespace qv::shell::ui::connectors {

namespace {

void apply_status(ConnectorsFields& fields, ConnectorsOpResult result) {
    if (!result) {
        // Status failures are not the error line's: the window reads as off.
        fields.status.reset();
        fields.devices.clear();
        fields.approvals.clear();
        return;
    }
    const json::Value& value = *result;
    fields.status = value["status"];
    fields.devices = build_device_rows(value["devices"]);
    fields.approvals = read_hub_approvals(value["approvals"]);
}

void apply_pairing(ConnectorsFields& fields, const hub_op::Pair& pair, const json::Value& reply) {
    fields.notice.reset();
    Pairing pairing = read_pairing(pair.kind, pair.channel, reply);
    if (const auto* device = std::get_if<DevicePairing>(&pairing)) {
        auto modules = agents::qr_modules(device->app_payload);
        if (modules)
            fields.qr = std::move(*modules);
        else
            fields.qr.reset();
    } else {
        fields.qr.reset();
    }
    fields.pairing = std::move(pairing);
}

}  // namespace

bool apply_result_to_fields(ConnectorsFields& fields, const ConnectorsOp& op, ConnectorsOpResult result) {
    if (std::holds_alternative<hub_op::Status>(op)) {
        apply_status(fields, std::move(result));
        return false;
    }
    fields.busy = false;
    if (!result) {
        fields.error = std::move(result.error().message);
        return false;
    }
    fields.error.reset();
    if (const auto* pair = std::get_if<hub_op::Pair>(&op))
        apply_pairing(fields, *pair, *result);
    else
        fields.confirm_revoke.reset();
    return true;
}

}  // namespace qv::shell::ui::connectors
