// Connector hub command lines and the readers of the hub's status and approvals.

#include "qv-proto/hub.h"

#include "qv-base/json.h"

#include <gtest/gtest.h>

namespace qv::proto {
namespace {

// Covers both directions of the connector hub's JSON: commands going out as single lines, and
// status and approval replies being turned into plain fields. The command table pins every byte of
// each line, since the comparison is on text and not on parsed values. The two reader tests parse
// a literal first and then hand the value to the reader, which has no error result: it leaves out
// or replaces what it cannot use. A change to a key, its order or a fallback value therefore shows
// up as a difference here.
TEST(HubCommand, WritesCmdFirstAndAbsentOptionalsAsNull) {
    struct Case {
        HubCommand command;
        const char* line;
    };
    // An absent scope is written as null and an empty one as [], so the two stay distinct on the
    // wire. The input of an approval request keeps its own key order, "z" before "a", and the
    // largest 32-bit limit is written in full.
    const Case cases[] = {
        {hub::Ping{}, R"({"cmd":"ping"})"},
        {hub::Status{}, R"({"cmd":"status"})"},
        {hub::PairNew{"device", std::nullopt, std::nullopt},
         R"({"cmd":"pair-new","kind":"device","channel":null,"scope":null})"},
        {hub::PairNew{"chat", "slack", std::vector<std::string>{}},
         R"({"cmd":"pair-new","kind":"chat","channel":"slack","scope":[]})"},
        {hub::PairNew{"device", std::nullopt, std::vector<std::string>{"read", "write"}},
         R"({"cmd":"pair-new","kind":"device","channel":null,"scope":["read","write"]})"},
        {hub::Devices{}, R"({"cmd":"devices"})"},
        {hub::Revoke{"d-1"}, R"({"cmd":"revoke","id":"d-1"})"},
        {hub::Approvals{}, R"({"cmd":"approvals"})"},
        {hub::Answer{"a-9", false}, R"({"cmd":"answer","id":"a-9","allow":false})"},
        {hub::Cut{}, R"({"cmd":"cut"})"},
        {hub::Uncut{}, R"({"cmd":"uncut"})"},
        {hub::ApprovalRequest{"c", "Bash",
                              json::Value(json::Object{
                                  {"z", json::Object{{"k", json::Array{1, "two", nullptr}}}}, {"a", true}})},
         R"({"cmd":"approval-request","conversation":"c","tool":"Bash","input":{"z":{"k":[1,"two",null]},"a":true}})"},
        {hub::PaneEvent{"s", "exited", "line one\nline two"},
         R"({"cmd":"pane-event","session":"s","kind":"exited","message":"line one\nline two"})"},
        {hub::PaneEvent{"s", "started", std::nullopt},
         R"({"cmd":"pane-event","session":"s","kind":"started","message":null})"},
        {hub::Audit{}, R"({"cmd":"audit","limit":null})"},
        {hub::Audit{4294967295u}, R"({"cmd":"audit","limit":4294967295})"},
        {hub::Shutdown{}, R"({"cmd":"shutdown"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The writer adds the line end itself, so a caller must not append another.
        EXPECT_EQ(write_hub_command(c.command), std::string(c.line) + "\n");
    }
}

TEST(HubStatusFields, KeepsOrderShowsOnlyStringsAndHidesTheTailnetAddress) {
    auto status = json::parse(R"({"box":"den","tailnet_url":"https://x","pid":12,"cut":false,"relay":null})");
    ASSERT_TRUE(status);
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // Values that are not strings keep their key but get an empty text, so 12, false and null all
    // look the same to the caller.
    EXPECT_EQ(hub_status_fields(*status), (Pairs{{"box", "den"}, {"pid", ""}, {"cut", ""}, {"relay", ""}}));
    // A status that is not an object gives an empty list instead of an error.
    EXPECT_EQ(hub_status_fields(json::Value(json::Array{"box"})), Pairs{});
}

TEST(HubApprovalFields, FallsBackPerField) {
    struct Case {
        const char* element;
        HubApproval expected;
    };
    // One bad field does not spoil the others: a tier of 1.0 falls back to 2 while the evidence
    // beside it is kept. Tier 0 is a real value and stays 0; a negative number, a string or a
    // float becomes 2. An element that is not an object gives a default HubApproval.
    const Case cases[] = {
        {R"({"id":"a1","tier":0,"summary":"s","evidence":"e","tainted":true})", {"a1", 0, "s", "e", true}},
        {R"({"id":"a1","tier":-1})", {"a1", 2, "", "", false}},
        {R"({"id":7,"tier":"3","summary":null,"tainted":"yes"})", {"", 2, "", "", false}},
        {R"({"tier":1.0,"evidence":"e"})", {"", 2, "", "e", false}},
        {R"({"tier":18446744073709551615})", {"", 18446744073709551615u, "", "", false}},
        {R"(["a1"])", {}},
        {R"("a1")", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        auto element = json::parse(c.element);
        ASSERT_TRUE(element);
        EXPECT_EQ(hub_approval_fields(*element), c.expected);
    }
}

}  // namespace
}  // namespace qv::proto
