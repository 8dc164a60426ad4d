// The connectors window's reading of the hub's answers and the texts and layout it makes
// of them, as tables of answers and what the window shows.

#include "connectors/connectors_status.h"
#include "connectors/connectors_fields.h"
#include "connectors/connectors_layout.h"

#include "qv-base/json.h"

#include <gtest/gtest.h>

#include <limits>

namespace connectors_status_test {
namespace {

namespace json = qv::base::json;
using namespace qv::shell::ui::connectors;
namespace op = qv::shell::connectors;

constexpr std::int64_t min_i64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t max_i64 = std::numeric_limits<std::int64_t>::max();

// Text that does not parse is recorded as a failure and replaced by a default value, so the
// calling test goes on without reading an empty result.
json::Value parse(std::string_view text) {
    auto value = json::parse(text);
    EXPECT_TRUE(value) << text;
    return value ? *value : json::Value();
}

// The unit changes exactly at 60, 3600 and 86400 seconds, and each count is rounded down. A gap of
// 3 * 86400 + 5 seconds is 259205, which gives 3 days. The unit is not bent for one, so a single
// day reads "1 days ago".
TEST(ConnectorsReading, LastSeenText) {
    const std::int64_t now = 1'700'000'000;
    struct Case {
        // No value means the device has never connected; it is not the same as a time of zero.
        std::optional<std::int64_t> last_seen;
        std::int64_t now;
        std::string want;
    };
    // A time ahead of now gives a negative gap and reads "just now". For the smallest time the gap
    // is held at 9223372036854775807 seconds, which divided by 86400 is 106751991167300 whole
    // days.
    const Case cases[] = {
        {std::nullopt, now, "never connected"},
        {now - 59, now, "just now"},
        {now - 60, now, "1 min ago"},
        {now - 3599, now, "59 min ago"},
        {now - 3600, now, "1 h ago"},
        {now - 86399, now, "23 h ago"},
        {now - 86400, now, "1 days ago"},
        {now - 3 * 86400 - 5, now, "3 days ago"},
        {now + 500, now, "just now"},  // a clock ahead of this one
        {max_i64, 0, "just now"},
        // The subtraction would overflow: it is held at the largest count of seconds.
        {min_i64, now, "106751991167300 days ago"},
        {min_i64, 0, "106751991167300 days ago"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(last_seen_text(c.last_seen, c.now), c.want) << c.want;
}

// A result that does not fit is held at the nearest end of the range instead of wrapping round to
// the other sign.
TEST(ConnectorsReading, SaturatingSubtraction) {
    EXPECT_EQ(saturating_sub(5, 7), -2);
    // The true result is one more than the largest value, so it is held at the largest.
    EXPECT_EQ(saturating_sub(0, min_i64), max_i64);
    EXPECT_EQ(saturating_sub(min_i64, 1), min_i64);
    EXPECT_EQ(saturating_sub(max_i64, -1), max_i64);
    // This one fits exactly: -1 minus the largest value is the smallest value. It guards against a
    // check that clamps one step too early.
    EXPECT_EQ(saturating_sub(-1, max_i64), min_i64);
}

// The strongest scope decides, wherever it stands in the list: admin, then approve-destructive,
// then approve, then chat. Whatever is not recognised falls back to "read only", so odd input is
// never shown as more access than it gives.
TEST(ConnectorsReading, ScopeText) {
    struct Case {
        const char* scope;
        const char* want;
    };
    // A scope counts only as a string directly in the list. "admin" as a bare string, as a key of
    // an object or in a nested list has no effect.
    const Case cases[] = {
        {R"(["approve","admin"])", "full access"},
        {R"(["chat","admin"])", "full access"},
        {R"(["approve-destructive","admin"])", "full access"},
        {R"(["chat","approve-destructive","approve"])", "can approve anything"},
        {R"(["chat","approve"])", "can chat and approve changes"},
        {R"(["read","chat"])", "can chat"},
        {R"(["read"])", "read only"},
        {R"([])", "read only"},
        {R"(null)", "read only"},
        {R"("admin")", "read only"},
        {R"([1, true, {"admin":1}, ["admin"]])", "read only"},  // non-strings ignored
        {R"([7, "chat"])", "can chat"},
        {R"(["Admin", "ADMIN "])", "read only"},  // whole and case-sensitive
    };
    for (const Case& c : cases)
        EXPECT_EQ(scope_text(parse(c.scope)), c.want) << c.scope;
}

// Flags count only as JSON true, so "yes" and "true" in quotes are ignored. Cut matters only while
// the hub runs: with enabled and cut but no running, the line says the hub is not running. A
// client count of -1 or 1.0 is read as 0.
TEST(ConnectorsReading, StatusLine) {
    const std::string off = "Remote access is off. Nothing listens and nothing is connected.";
    const std::string cut =
        "Remote access is CUT: every connection is closed and nobody is answered until you resume.";
    struct Case {
        // An absent status and a JSON null are separate inputs, though both read as off.
        std::optional<const char*> status;
        std::string want;
    };
    const Case cases[] = {
        {std::nullopt, off},
        {"null", off},
        {R"({"running":true,"cut":true,"clients":3})", cut},
        {R"({"running":true,"clients":1})", "Remote access is on. 1 client connected now."},
        {R"({"running":true,"clients":2})", "Remote access is on. 2 clients connected now."},
        {R"({"running":true})", "Remote access is on. 0 clients connected now."},
        {R"({"running":true,"clients":-1})", "Remote access is on. 0 clients connected now."},
        {R"({"running":true,"clients":1.0})", "Remote access is on. 0 clients connected now."},
        {R"({"running":true,"cut":"true"})", "Remote access is on. 0 clients connected now."},
        {R"({"running":false,"enabled":true})", "Remote access is turned on but the hub is not running."},
        {R"({"enabled":true,"cut":true})", "Remote access is turned on but the hub is not running."},
        {R"({"running":"yes","enabled":false})", off},
        {R"({"running":false,"enabled":false})", off},
    };
    for (const Case& c : cases) {
        // Stays empty for the absent row, so the function sees a missing status and not a parsed
        // null.
        std::optional<json::Value> status;
        if (c.status) status = parse(*c.status);
        EXPECT_EQ(hub_status_line(status), c.want) << c.status.value_or("(absent)");
    }
}

// The input names the chats first, so the order of the rows has to come from the reader and not
// from the JSON. Only a revoked member that is JSON true hides a row: d2 and c2 go, while d3 with
// "true" in quotes stays.
TEST(ConnectorsReading, DeviceRowsSkipRevokedAndListChatsAfterDevices) {
    json::Value devices = parse(R"({
        "chats": [
            {"id":"c1","name":"Team","channel":"slack","scope":["chat","admin"]},
            {"id":"c2","revoked":true,"name":"Gone"},
            {"id":"c3","lastSeen":5}
        ],
        "devices": [
            {"id":"d1","name":"Phone","kind":"phone","scope":["approve"],"lastSeen":100,"revoked":false},
            {"id":"d2","name":"Old","revoked":true},
            {"id":"d3","revoked":"true"},
            {"id":7,"name":"","lastSeen":1.5},
            {"name":"Big","lastSeen":9223372036854775808}
        ]})");
    // A missing name becomes "(unnamed)", but an empty one stays empty. The id 7 is not a string
    // and turns into an empty id. The times 1.5 and 9223372036854775808, one past the 64-bit
    // range, are treated as no time at all.
    const std::vector<DeviceRow> want = {
        {"d1", "Phone", "phone · can chat and approve changes", 100},
        {"d3", "(unnamed)", "device · read only", std::nullopt},
        {"", "", "device · read only", std::nullopt},
        {"", "Big", "device · read only", std::nullopt},
        {"c1", "Team", "slack · full access", std::nullopt},
        {"c3", "(unnamed)", "chat · read only", std::nullopt},
    };
    EXPECT_EQ(build_device_rows(devices), want);
    EXPECT_TRUE(build_device_rows(parse("{}")).empty());
    // Members of the wrong shape, an object or a string where a list belongs, give no rows and no
    // error.
    EXPECT_TRUE(build_device_rows(parse(R"({"devices":{"id":"x"},"chats":"no"})")).empty());
    EXPECT_TRUE(build_device_rows(parse("[]")).empty());
}

// Members of the wrong type fall back one at a time and the entry itself is kept, so a request
// with odd fields still reaches the user.
TEST(ConnectorsReading, ApprovalsAndPairingReplies) {
    auto approvals = read_hub_approvals(parse(R"([
        {"id":"a","tier":3,"summary":"rm -rf build","evidence":"e","tainted":true},
        {"id":"b","tier":-1,"tainted":"true"},
        {"id":"c","tier":2.0,"summary":5}
    ])"));
    ASSERT_EQ(approvals.size(), 3u);
    EXPECT_EQ(approvals[0], (qv::proto::HubApproval{"a", 3, "rm -rf build", "e", true}));
    // A tier of -1 is not an unsigned integer and falls back to 2. The tainted flag in quotes
    // counts as false.
    EXPECT_EQ(approvals[1], (qv::proto::HubApproval{"b", 2, "", "", false}));
    // The tier 2.0 is written as a fraction, so this 2 is the fallback and not the value that was
    // read. The summary 5 is no string and becomes empty.
    EXPECT_EQ(approvals[2], (qv::proto::HubApproval{"c", 2, "", "", false}));
    EXPECT_TRUE(read_hub_approvals(parse(R"({"id":"a"})")).empty());
    EXPECT_TRUE(read_hub_approvals(json::Value()).empty());

    json::Value reply = parse(R"({"code":"K7","link":"https://l","appPayload":"tv1:x","expires":1000})");
    EXPECT_EQ(read_pairing("device", std::nullopt, reply),
              Pairing(DevicePairing{"K7", "https://l", "tv1:x", 1000}));
    // The same reply read for a chat keeps only the code and the expiry; the link and the payload
    // are left behind.
    EXPECT_EQ(read_pairing("chat", "telegram", reply), Pairing(ChatPairing{"telegram", "K7", 1000}));
    // A number as code, a string as expiry and a missing channel give empty strings and 0.
    EXPECT_EQ(read_pairing("chat", std::nullopt, parse(R"({"code":1,"expires":"1000"})")),
              Pairing(ChatPairing{"", "", 0}));
    EXPECT_EQ(read_pairing("device", std::nullopt, parse(R"({"expires":-9223372036854775808})")),
              Pairing(DevicePairing{"", "", "", min_i64}));
}

// --- What the answers do to the fields ---

json::Value status_answer() {
    // One device and one approval are enough to tell a filled list from one that was emptied.
    return parse(R"({"status":{"running":true,"clients":1},
                     "devices":{"devices":[{"id":"d1","name":"Phone"}]},
                     "approvals":[{"id":"a1","summary":"s"}]})");
}

// The background read may come back while another operation is under way, so it must leave that
// operation's busy flag, messages, confirmation and offer untouched.
TEST(ConnectorsFieldsTable, StatusAnswersReplaceTheListsAndNothingElse) {
    ConnectorsFields f;
    f.busy = true;
    f.error = "e";
    f.notice = "n";
    f.confirm_revoke = "d1";
    f.pairing = ChatPairing{"slack", "c", 9};
    // The function returns whether a status read should follow. It is false here, or each read
    // would ask for the next one.
    EXPECT_FALSE(apply_result_to_fields(f, op::Status{}, status_answer()));
    ASSERT_TRUE(f.status);
    EXPECT_EQ((*f.status)["clients"], json::Value(1));
    EXPECT_EQ(f.devices.size(), 1u);
    EXPECT_EQ(f.approvals.size(), 1u);
    EXPECT_TRUE(f.busy);
    EXPECT_EQ(f.error, "e");
    EXPECT_EQ(f.notice, "n");
    EXPECT_EQ(f.confirm_revoke, "d1");
    EXPECT_EQ(f.pairing, Pairing(ChatPairing{"slack", "c", 9}));

    // An answer without a status member keeps a JSON null; a failure empties everything
    // it wrote and shows no error.
    EXPECT_FALSE(apply_result_to_fields(f, op::Status{}, parse(R"({"devices":{}})")));
    ASSERT_TRUE(f.status);
    EXPECT_TRUE(f.status->is_null());
    EXPECT_TRUE(f.devices.empty());
    EXPECT_TRUE(f.approvals.empty());
    // Fills the lists again, so that the failure on the next line has something to empty.
    apply_result_to_fields(f, op::Status{}, status_answer());
    EXPECT_FALSE(apply_result_to_fields(f, op::Status{}, qv::base::fail("the hub refused")));
    EXPECT_FALSE(f.status);
    EXPECT_TRUE(f.devices.empty());
    EXPECT_TRUE(f.approvals.empty());
    // Still the earlier error: a failed read does not put its own message in its place.
    EXPECT_EQ(f.error, "e");
    EXPECT_TRUE(f.busy);
}

TEST(ConnectorsFieldsTable, ChangesClearBusyAndErrorAndFollowWithAStatusRead) {
    // Every operation except the status read and the pairing, which have rules of their own.
    const qv::shell::ConnectorsOp changes[] = {op::On{},  op::Off{},  op::Revoke{"d1"}, op::Answer{"a", true},
                                               op::Cut{}, op::Uncut{}};
    for (const auto& change : changes) {
        ConnectorsFields f;
        f.busy = true;
        f.error = "old";
        f.notice = "kept";
        f.confirm_revoke = "d1";
        f.pairing = ChatPairing{"slack", "c", 9};
        // These replies are empty objects and say nothing of the new state, so the result asks for
        // a status read to fetch it.
        EXPECT_TRUE(apply_result_to_fields(f, change, json::Value::object()));
        EXPECT_FALSE(f.busy);
        EXPECT_FALSE(f.error);
        // The change has gone through, so a revoke that was waiting for its second click is
        // dropped.
        EXPECT_FALSE(f.confirm_revoke);
        EXPECT_EQ(f.notice, "kept");
        EXPECT_TRUE(f.pairing);

        // A failure keeps everything but busy and the error.
        f.busy = true;
        f.confirm_revoke = "d2";
        // A failure asks for no status read, since nothing is known to have changed.
        EXPECT_FALSE(apply_result_to_fields(f, change, qv::base::fail("the hub refused")));
        EXPECT_FALSE(f.busy);
        EXPECT_EQ(f.error, "the hub refused");
        // The confirmation stays after a failure, so the user can try the revoke again without
        // arming it first.
        EXPECT_EQ(f.confirm_revoke, "d2");
        EXPECT_TRUE(f.pairing);
    }
}

// One set of fields goes through several pairings in a row, so each step also checks what the one
// before has left behind.
TEST(ConnectorsFieldsTable, PairingsReplaceTheOfferAndTheQr) {
    ConnectorsFields f;
    f.busy = true;
    f.error = "old";
    f.notice = "The link is on the clipboard";
    f.confirm_revoke = "d1";
    json::Value reply = parse(R"({"code":"K7","link":"https://l","appPayload":"tv1:pair","expires":1000})");
    EXPECT_TRUE(apply_result_to_fields(f, op::Pair{"device", std::nullopt}, reply));
    EXPECT_FALSE(f.busy);
    EXPECT_FALSE(f.error);
    // The notice spoke of the old link and would be wrong beside the new offer.
    EXPECT_FALSE(f.notice);
    // Unlike the other changes, a pairing leaves a waiting revoke confirmation in place.
    EXPECT_EQ(f.confirm_revoke, "d1");
    EXPECT_EQ(f.pairing, Pairing(DevicePairing{"K7", "https://l", "tv1:pair", 1000}));
    ASSERT_TRUE(f.qr);
    // The squares encode the app payload and not the link, which stands in the same reply.
    EXPECT_EQ(*f.qr, *qv::agents::qr_modules("tv1:pair"));

    // A device reply without a payload encodes the empty text.
    EXPECT_TRUE(apply_result_to_fields(f, op::Pair{"device", std::nullopt}, parse(R"({"code":"Q"})")));
    ASSERT_TRUE(f.qr);
    EXPECT_EQ(*f.qr, *qv::agents::qr_modules(""));

    // A payload the encoder refuses keeps the offer without a QR.
    json::Value huge = json::Value::object();
    huge.set("code", "H");
    // At 8000 characters the payload is beyond the capacity of even the largest QR code, so the
    // encoder has to refuse it.
    huge.set("appPayload", std::string(8000, 'x'));
    EXPECT_TRUE(apply_result_to_fields(f, op::Pair{"device", std::nullopt}, huge));
    EXPECT_FALSE(f.qr);
    EXPECT_EQ(std::get<DevicePairing>(*f.pairing).code, "H");

    // Puts a device offer with a QR back, so the chat pairing after it can be seen to remove the
    // squares.
    apply_result_to_fields(f, op::Pair{"device", std::nullopt}, reply);
    EXPECT_TRUE(
        apply_result_to_fields(f, op::Pair{"chat", "telegram"}, parse(R"({"code":"C","expires":5})")));
    EXPECT_FALSE(f.qr);
    EXPECT_EQ(f.pairing, Pairing(ChatPairing{"telegram", "C", 5}));

    // A failed pairing keeps the offer and its QR.
    apply_result_to_fields(f, op::Pair{"device", std::nullopt}, reply);
    EXPECT_FALSE(apply_result_to_fields(f, op::Pair{"chat", "slack"}, qv::base::fail("no")));
    EXPECT_EQ(f.pairing, Pairing(DevicePairing{"K7", "https://l", "tv1:pair", 1000}));
    // The old offer is still valid at the hub's end of the exchange as far as the fields know, so
    // its squares stay with it.
    EXPECT_TRUE(f.qr);
    EXPECT_EQ(f.error, "no");
}

// --- The layout ---

TEST(ConnectorsLayoutTable, OfferMinutesRoundUpAndLapse) {
    // A started minute counts in full: 60 seconds left give 1, 61 give 2 and 600 give 10. An offer
    // whose expiry equals now has lapsed and gives no value.
    struct Case {
        std::int64_t expires, now;
        std::optional<std::int64_t> want;
    };
    // The ends of the range must not overflow. The largest expiry leaves a remainder of 7 when
    // divided by 60, so the result is the quotient plus one; adding 59 before dividing would run
    // past the range.
    const Case cases[] = {
        {1001, 1000, 1},     {1060, 1000, 1},  {1061, 1000, 2},
        {1600, 1000, 10},    {1000, 1000, {}}, {999, 1000, {}},
        {min_i64, 1000, {}}, {min_i64, 0, {}}, {max_i64, 0, max_i64 / 60 + 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(offer_minutes(c.expires, c.now), c.want) << c.expires << " at " << c.now;
}

// The power label follows running alone, so a hub that is enabled but not running still offers to
// turn on. Pairing is blocked while busy or cut, but answering only while busy.
TEST(ConnectorsLayoutTable, EachHubStateShowsItsButtons) {
    struct Case {
        std::optional<const char*> status;
        bool busy;
        std::string power;
        // Present only while the hub runs: it offers the cut, or "Resume" once the cut is made.
        std::optional<std::string> cut_label;
        bool pair_disabled;
        bool card;
        bool danger;
    };
    const Case cases[] = {
        {std::nullopt, false, "Turn remote access on", std::nullopt, false, true, false},
        {R"({"running":false,"enabled":false})", false, "Turn remote access on", std::nullopt, false, true,
         false},
        {R"({"running":false,"enabled":true})", true, "Turn remote access on", std::nullopt, true, true,
         false},
        {R"({"enabled":true})", false, "Turn remote access on", std::nullopt, false, true, false},
        {R"({"running":true})", false, "Turn remote access off", "Cut remote access now", false, true, false},
        {R"({"running":true})", true, "Turn remote access off", "Cut remote access now", true, true, false},
        {R"({"running":true,"cut":true})", false, "Turn remote access off", "Resume", true, false, true},
    };
    for (const Case& c : cases) {
        ConnectorsFields f;
        if (c.status) f.status = parse(*c.status);
        f.busy = c.busy;
        // Expires 1000 seconds after the time passed below, so the offer is current in every row
        // and only the cut can hide its card.
        f.pairing = ChatPairing{"slack", "c", 2000};
        ConnectorsLayout l = connectors_layout(f, 1000);
        const char* what = c.status.value_or("(absent)");
        EXPECT_EQ(l.power_label, c.power) << what;
        EXPECT_EQ(l.cut_label, c.cut_label) << what;
        EXPECT_EQ(l.pair_disabled, c.pair_disabled) << what;
        EXPECT_EQ(l.answer_disabled, c.busy) << what;
        EXPECT_EQ(l.card.has_value(), c.card) << what;
        EXPECT_EQ(l.cut, c.danger) << what;
    }
}

// Tiers 0 and 1 share one text, and everything from 4 upwards reads "Never", so a tier this table
// does not know is shown as the strictest.
TEST(ConnectorsLayoutTable, ApprovalCards) {
    const std::string note_tiers[] = {"Read", "Read", "Change", "Destructive or outward", "Never"};
    for (std::uint64_t tier = 0; tier <= 4; ++tier)
        EXPECT_EQ(tier_text(tier), note_tiers[tier]);
    EXPECT_EQ(tier_text(7), "Never");
    EXPECT_EQ(tier_text(std::numeric_limits<std::uint64_t>::max()), "Never");

    // One character more than the limit of 300, each two bytes long, so the text has 602 bytes and
    // a cut by bytes would give another result.
    std::string long_evidence;
    for (int i = 0; i < 301; ++i)
        long_evidence += "é";
    ConnectorsFields f;
    // Evidence is shown only when it adds something: a0 has none and a1 repeats its summary, so
    // both cards go without, while a3 keeps its own.
    f.approvals = {
        {"a0", 2, "ls", "", false},
        {"a1", 3, "rm x", "rm x", true},
        {"a2", 7, "push", long_evidence, false},
        {"a3", 1, "cat", "read a file", false},
    };
    ConnectorsLayout l = connectors_layout(f, 0);
    ASSERT_EQ(l.approvals.size(), 4u);
    EXPECT_EQ(l.approvals[0], (ApprovalCard{"a0", "Change", "ls", false, std::nullopt}));
    EXPECT_EQ(l.approvals[1],
              (ApprovalCard{"a1", "Destructive or outward · raised: untrusted content came earlier", "rm x",
                            true, std::nullopt}));
    ASSERT_TRUE(l.approvals[2].evidence);
    EXPECT_EQ(l.approvals[2].header, "Never");
    // Set here for tier 7 and not for the cards of tiers 1 and 2.
    EXPECT_TRUE(l.approvals[2].phone_note);
    // The cut falls between characters: 300 of them at two bytes each are 600 bytes.
    EXPECT_EQ(*l.approvals[2].evidence, long_evidence.substr(0, 600)) << "300 code points of two bytes each";
    EXPECT_EQ(l.approvals[3], (ApprovalCard{"a3", "Read", "cat", false, "read a file"}));
}

TEST(ConnectorsLayoutTable, ChannelFieldsAndDeviceLines) {
    ConnectorsFields f;
    f.status = parse(R"({"running":true,"channels":{"tailnet_url":"u","chat":"@bot","port":7}})");
    // The first device was seen 120 seconds before the time passed to the layout, which gives "2
    // min ago".
    f.devices = {{"d1", "Phone", "phone · full access", 1000 - 120}, {"c1", "Team", "slack · can chat", {}}};
    // Only the row with this id changes its button to the question; the other keeps "Revoke".
    f.confirm_revoke = "c1";
    ConnectorsLayout l = connectors_layout(f, 1000);
    // The tailnet_url member gets no line, and the port keeps its label with nothing after it
    // because 7 is not a string.
    EXPECT_EQ(l.channel_lines, (std::vector<std::string>{"chat: @bot", "port: "}));
    const std::vector<DeviceLine> want = {
        {"d1", "Phone", "phone · full access · 2 min ago", "Revoke"},
        {"c1", "Team", "slack · can chat · never connected", "Revoke for good?"},
    };
    EXPECT_EQ(l.devices, want);

    // Channels that are not an object, or are missing, give no lines.
    for (const char* status : {R"({"channels":["a"]})", R"({"channels":"chat"})", R"({})", "null"}) {
        f.status = parse(status);
        EXPECT_TRUE(connectors_layout(f, 0).channel_lines.empty()) << status;
    }
    f.status.reset();
    EXPECT_TRUE(connectors_layout(f, 0).channel_lines.empty());
}

TEST(ConnectorsLayoutTable, PairingCards) {
    ConnectorsFields f;
    // 61 seconds are left at the time 1000, so the card says 2 minutes. No squares are set yet,
    // and the last member of the card is false.
    f.pairing = DevicePairing{"K7", "https://l", "p", 1061};
    ConnectorsLayout l = connectors_layout(f, 1000);
    ASSERT_TRUE(l.card);
    EXPECT_EQ(*l.card, (PairingCard{true, "Scan the QR with the Tolvane app, or type this code on the page:",
                                    "K7", "Works once, for 2 more minutes.", "https://l", false}));
    // A single square is enough, since the card only tells whether there is a QR.
    f.qr = qv::agents::QrModules{{true}};
    EXPECT_TRUE(connectors_layout(f, 1000).card->qr);
    EXPECT_FALSE(connectors_layout(f, 1061).card) << "gone once expired";

    // An empty channel is put into the sentence as it is, which leaves two blanks before "bot".
    f.pairing = ChatPairing{"", "C9", 1001};
    l = connectors_layout(f, 1000);
    ASSERT_TRUE(l.card);
    EXPECT_EQ(*l.card, (PairingCard{false, "Send this to your  bot in a direct message:", "/pair C9",
                                    "Works once, for 1 more minutes.", "", false}));
    f.pairing = ChatPairing{"telegram", "C9", min_i64};
    EXPECT_FALSE(connectors_layout(f, 1000).card);
}

// Each module is 4 units wide inside a margin of 8, so 25 modules need 8 + 100 + 8 = 116. In the
// small grid the dark modules at (0, 0) and (1, 1) start at 8 and 12, and light ones give no
// square.
TEST(ConnectorsLayoutTable, QrSquares) {
    EXPECT_EQ(qr_canvas_side(25), 116.0f);
    qv::agents::QrModules modules = {{true, false}, {false, true}};
    EXPECT_EQ(qr_squares(modules), (std::vector<QrSquare>{{8, 8}, {12, 12}}));
}

}  // namespace
}  // namespace connectors_status_test
