// The connectors window's layout from its fields: status and power labels, the cut
// button, approval cards (a long evidence text cut short), channel lines, device lines
// with their last-seen text and armed revoke, and the pairing card while its offer
// lasts (never while access is cut). Also the QR squares inside a two-module margin.

#include "connectors/connectors_layout.h"

#include "qv-base/format.h"
#include "qv-base/utf.h"

#include <chrono>

namespace qv::shell::ui::connectors {

namespace {

// Counted in code points rather than bytes, so the byte length of a cut text varies with its
// script.
constexpr std::size_t evidence_code_points = 300;

// No status yet, a missing member and a member that is not a boolean all read as false, so the
// layout before the first status read shows the hub as neither running nor cut.
bool member_true(const std::optional<json::Value>& status, std::string_view key) {
    return status && (*status)[key].as_bool().value_or(false);
}

ApprovalCard approval_card(const proto::HubApproval& approval) {
    ApprovalCard card;
    card.id = approval.id;
    card.header = tier_text(approval.tier);
    if (approval.tainted) card.header += " · raised: untrusted content came earlier";
    card.summary = approval.summary;
    // Tier 3 and everything above it, so cards headed "Never" carry the note as well.
    card.phone_note = approval.tier >= 3;
    // The comparison uses the whole evidence text, before the cut, so evidence that merely repeats
    // the summary is dropped at any length.
    if (!approval.evidence.empty() && approval.evidence != approval.summary)
        card.evidence = std::string(base::cut_code_points(approval.evidence, evidence_code_points));
    return card;
}

// A cut only hides the card: the offer stays in the fields, so the card comes back after a resume
// if the offer has not lapsed by then.
std::optional<PairingCard> pairing_card(const ConnectorsFields& fields, bool cut, std::int64_t now) {
    if (cut || !fields.pairing) return std::nullopt;
    PairingCard card;
    std::int64_t expires = 0;
    if (const auto* device = std::get_if<DevicePairing>(&*fields.pairing)) {
        card.device = true;
        card.instruction = "Scan the QR with the Tolvane app, or type this code on the page:";
        card.code = device->code;
        card.link = device->link;
        // Only a flag is passed on; the module matrix stays in the fields, where the render
        // fetches it.
        card.qr = fields.qr.has_value();
        expires = device->expires;
    } else {
        const auto& chat = std::get<ChatPairing>(*fields.pairing);
        card.instruction = base::format("Send this to your {} bot in a direct message:", chat.channel);
        card.code = "/pair " + chat.code;
        expires = chat.expires;
    }
    // Both kinds of offer share this check. An expiry the hub did not give as an integer was
    // stored as 0, which counts as lapsed for every time from wall_clock_seconds, so such an offer
    // gets no card.
    auto minutes = offer_minutes(expires, now);
    if (!minutes) return std::nullopt;
    card.expiry = base::format("Works once, for {} more minutes.", *minutes);
    return card;
}

}  // namespace

std::string tier_text(std::uint64_t tier) {
    if (tier <= 1) return "Read";
    if (tier == 2) return "Change";
    if (tier == 3) return "Destructive or outward";
    return "Never";
}

// The saturating difference keeps an extreme expiry from the hub from wrapping round and turning a
// live offer into a lapsed one or the reverse.
std::optional<std::int64_t> offer_minutes(std::int64_t expires, std::int64_t now) {
    const std::int64_t left = saturating_sub(expires, now);
    if (left <= 0) return std::nullopt;
    // Rounds up without adding 59 first, which could overflow when the difference sits at the top
    // of its range: 60 s gives 1, 61 s gives 2, and a last single second still gives 1.
    return left / 60 + (left % 60 != 0 ? 1 : 0);
}

float qr_canvas_side(std::size_t rows) {
    // Four more modules are the margin of two on either side: 21 rows give (21 + 4) x 4 = 100 px.
    return static_cast<float>(rows + 4) * qr_module_px;
}

std::vector<QrSquare> qr_squares(const agents::QrModules& modules) {
    std::vector<QrSquare> squares;
    for (std::size_t y = 0; y < modules.size(); ++y) {
        for (std::size_t x = 0; x < modules[y].size(); ++x) {
            // The offset of two steps over the margin, so the module at row 0, column 0 lands at
            // (8, 8) px. The outer index is the row and becomes y.
            if (modules[y][x])
                squares.push_back(
                    {static_cast<float>(x + 2) * qr_module_px, static_cast<float>(y + 2) * qr_module_px});
        }
    }
    return squares;
}

std::int64_t wall_clock_seconds() {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    const std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(since).count();
    return seconds < 0 ? 0 : seconds;
}

ConnectorsLayout connectors_layout(const ConnectorsFields& fields, std::int64_t now) {
    ConnectorsLayout layout;
    layout.running = member_true(fields.status, "running");
    layout.cut = member_true(fields.status, "cut");
    layout.status_line = hub_status_line(fields.status);
    layout.power_label = layout.running ? "Turn remote access off" : "Turn remote access on";
    if (layout.running) layout.cut_label = layout.cut ? "Resume" : "Cut remote access now";
    // Pairing needs uncut access as well as an idle window, while approvals can still be answered
    // during a cut.
    layout.pair_disabled = fields.busy || layout.cut;
    layout.answer_disabled = fields.busy;
    for (const proto::HubApproval& approval : fields.approvals)
        layout.approvals.push_back(approval_card(approval));
    if (fields.status) {
        if (const json::Value& channels = (*fields.status)["channels"]; channels.is_object()) {
            for (const auto& [name, text] : proto::hub_status_fields(channels))
                layout.channel_lines.push_back(base::format("{}: {}", name, text));
        }
    }
    for (const DeviceRow& row : fields.devices) {
        DeviceLine line;
        line.id = row.id;
        line.name = row.name;
        line.detail = base::format("{} · {}", row.detail, last_seen_text(row.last_seen, now));
        // With no row armed the optional equals no id, so every row reads "Revoke".
        line.revoke_label = fields.confirm_revoke == row.id ? "Revoke for good?" : "Revoke";
        layout.devices.push_back(std::move(line));
    }
    // Takes the cut flag worked out above, so the card and the disabled pair buttons follow the
    // same reading of the status.
    layout.card = pairing_card(fields, layout.cut, now);
    return layout;
}

}  // namespace qv::shell::ui::connectors
