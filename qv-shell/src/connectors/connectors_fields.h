#pragma once
// What the connectors window knows: the last answers of the hub as its view keeps them,
// and how each finished operation changes them. The render draws only from these fields.

#include "common/connectors_op.h"
#include "connectors/connectors_status.h"
#include "qv-agents/qr.h"
#include "qv-base/result.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell::ui::connectors {

// The operations' own names (the window's namespace hides the hub control's).
namespace hub_op = ::qv::shell::connectors;

// A JSON value, or the operation's error text.
using ConnectorsOpResult = base::Result<base::json::Value>;

// Runs one operation against the hub and waits for it; called on a background thread.
using ConnectorsOperation = std::function<ConnectorsOpResult(const ConnectorsOp&)>;

struct ConnectorsFields {
    // The status member of the last successful status read (JSON null when the answer
    // had none); none before the first read and after a failed one.
    std::optional<json::Value> status;
    std::vector<DeviceRow> devices;
    std::vector<proto::HubApproval> approvals;
    // The last pairing offer; replaced only by the next successful pairing.
    std::optional<Pairing> pairing;
    // The device pairing's app payload as a QR module matrix.
    std::optional<agents::QrModules> qr;
    // The last failed user operation's message.
    std::optional<std::string> error;
    std::optional<std::string> notice;
    // The id whose Revoke button was pressed once and waits for the second press.
    std::optional<std::string> confirm_revoke;
    // A user operation is in flight.
    bool busy = false;
};

// Changes the fields by the finished operation and its result; answers whether a status
// read follows (after every successful change).
bool apply_result_to_fields(ConnectorsFields& fields, const ConnectorsOp& op, ConnectorsOpResult result);

}  // namespace qv::shell::ui::connectors
