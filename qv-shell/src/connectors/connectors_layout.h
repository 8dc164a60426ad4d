#pragma once
// What the connectors window shows for its fields at one moment: every text, label and
// switch of the render worked out without the UI framework, so that the drawing layer
// only places it.

#include "connectors/connectors_fields.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qv::shell::ui::connectors {

// One waiting approval's card.
struct ApprovalCard {
    std::string id;
    std::string header;  // the tier's text, with the taint note
    std::string summary;
    bool phone_note = false;              // tier 3 and up
    std::optional<std::string> evidence;  // cut at 300 code points; none when empty or the summary
    friend bool operator==(const ApprovalCard&, const ApprovalCard&) = default;
};

// One row of "Paired devices and chats".
struct DeviceLine {
    std::string id;
    std::string name;
    std::string detail;        // "{detail} · {last seen}"
    std::string revoke_label;  // "Revoke for good?" on the armed row
    friend bool operator==(const DeviceLine&, const DeviceLine&) = default;
};

// The pairing card shown under the pair buttons.
struct PairingCard {
    bool device = false;      // else a chat's
    std::string instruction;  // the muted line above the code
    std::string code;         // as shown: the code, or "/pair {code}" for a chat
    std::string expiry;       // "Works once, for {} more minutes."
    std::string link;         // a device pairing's link
    bool qr = false;          // a device card with the QR canvas
    friend bool operator==(const PairingCard&, const PairingCard&) = default;
};

struct ConnectorsLayout {
    bool running = false;
    bool cut = false;
    std::string status_line;  // drawn in the danger colour while cut
    std::string power_label;
    std::optional<std::string> cut_label;  // the cut button, only while running
    bool pair_disabled = false;
    bool answer_disabled = false;
    std::vector<ApprovalCard> approvals;
    std::vector<std::string> channel_lines;
    std::vector<DeviceLine> devices;
    std::optional<PairingCard> card;
};

// now: the wall clock in whole seconds since the Unix epoch (0 before 1970).
ConnectorsLayout connectors_layout(const ConnectorsFields& fields, std::int64_t now);

// "Read", "Change", "Destructive or outward" or "Never".
std::string tier_text(std::uint64_t tier);

// The whole minutes left of an offer, rounded up; none once it has lapsed.
std::optional<std::int64_t> offer_minutes(std::int64_t expires, std::int64_t now);

// The QR code's drawing: a square canvas of (n + 4) x 4 px with a quiet zone of two
// modules, and one 4 x 4 px square per dark module, in px from the canvas's corner.
inline constexpr float qr_module_px = 4;
float qr_canvas_side(std::size_t rows);
struct QrSquare {
    float x = 0;
    float y = 0;
    friend bool operator==(const QrSquare&, const QrSquare&) = default;
};
std::vector<QrSquare> qr_squares(const agents::QrModules& modules);

// The current wall clock for the render, in whole seconds (0 before 1970).
std::int64_t wall_clock_seconds();

}  // namespace qv::shell::ui::connectors
