// The agent gate's records: optional keys written only when present, requests read from
// collected pairs, agent modes as people type them, and the exact order of the protocol words.

#include "qv-proto/gate.h"

#include "qv-base/json_record.h"
#include "qv-base/json_writer.h"

#include <gtest/gtest.h>

namespace qv::proto {
namespace {

// Checks the text the agent gate's records turn into and the values they are read back from.
// Records are serialized to a JSON value, and this helper writes that value as one compact string,
// so each comparison covers key order and left-out keys as well as the values. The reading tests
// go the other way, from JSON text, collected pairs or a plain list to a record or an error
// message. The last two tests cover the words for modes, actions and states, first as loosely
// typed text and then as exact protocol text.
std::string compact(const json::Value& value) {
    return json::write(value).value();
}

TEST(GateReply, LeavesReasonOutWhenAllowed) {
    EXPECT_EQ(compact(serialize_gate_reply({true, std::nullopt, AgentMode::ask, false})),
              R"({"allow":true,"mode":"ask","asked":false})");
    EXPECT_EQ(compact(serialize_gate_reply({false, "the emergency stop is on", AgentMode::watch, true})),
              R"({"allow":false,"reason":"the emergency stop is on","mode":"watch","asked":true})");
}

// Three snapshots cover no optional key, one of the two, and both. An absent optional must leave
// no key at all, while empty lists and zero counts are still written.
TEST(AgentSnapshot, WritesOptionalKeysOnlyWhenPresent) {
    AgentSnapshot none;
    EXPECT_EQ(compact(serialize_agent_snapshot(none)),
              R"({"mode":"ask","estop":false,"pending":[],"sessions":[],"allowed":0,"denied":0})");

    // A trusted mode may carry a time left without a session, so the two optionals must be written
    // independently of each other.
    AgentSnapshot all_sessions{AgentMode::trusted, 59u, std::nullopt, false, {}, {"a", "b"}, 3, 1};
    EXPECT_EQ(compact(serialize_agent_snapshot(all_sessions)),
              R"({"mode":"trusted","trusted_secs_left":59,"estop":false,"pending":[],"sessions":["a","b"],)"
              R"("allowed":3,"denied":1})");

    // The denied count is the largest unsigned 64-bit number. It must come out with all its
    // digits, which a trip through a double or a signed integer would not keep.
    AgentSnapshot one_session{AgentMode::trusted,
                              600u,
                              "s1",
                              true,
                              {{4, "s1", "Bash", "make", "runs a command", 2, 2500}},
                              {"s1"},
                              0,
                              18446744073709551615u};
    json::Value written = serialize_agent_snapshot(one_session);
    EXPECT_EQ(compact(written),
              R"({"mode":"trusted","trusted_secs_left":600,"trusted_session":"s1","estop":true,)"
              R"("pending":[{"id":4,"session":"s1","tool":"Bash","summary":"make","why":"runs a command",)"
              R"("age_secs":2,"age_ms":2500}],"sessions":["s1"],"allowed":0,"denied":18446744073709551615})");
    // A pending entry must have the same form on its own as inside a snapshot, so a change to one
    // writer shows up here if the other does not follow.
    EXPECT_EQ(compact(serialize_pending_info(one_session.pending[0])), compact(written["pending"][0]));

    // What the overlay and the desktop helper read back.
    for (const AgentSnapshot* s : {&none, &all_sessions, &one_session}) {
        // Comparing the read result with the record also fails when reading fails, so no separate
        // check is needed. For the first snapshot this shows that the missing optional keys read
        // back as empty optionals.
        EXPECT_EQ(json::from_value<AgentSnapshot>(serialize_agent_snapshot(*s)), *s);
    }
    auto reply = json::decode<GateReply>(R"({"allow":false,"reason":"no","mode":"ask","asked":true})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(*reply, (GateReply{false, "no", AgentMode::ask, true}));
}

TEST(GateRequest, ReadsFromCollectedPairsOrElements) {
    // The unknown "extra" pair with its nested value is skipped, the null "sensitive" reads as
    // absent, and the missing "read_only" becomes false.
    json::Object pairs{{"extra", json::Object{{"x", json::Array{}}}},
                       {"session", "s"},
                       {"tool", "t"},
                       {"class", "input"},
                       {"summary", "u"},
                       {"sensitive", nullptr}};
    EXPECT_EQ(deserialize_gate_request(json::Value(pairs)),
              (GateRequest{"s", "t", ActionClass::input, "u", std::nullopt, false}));

    // The object keeps both pairs, so the reader itself has to notice the repeat. It refuses even
    // though the two values are equal.
    pairs.push_back({"tool", "t"});
    auto repeated = deserialize_gate_request(json::Value(pairs));
    ASSERT_FALSE(repeated);
    EXPECT_EQ(repeated.error().message, "duplicate field `tool`");

    // In the list form the position alone names the field: session, tool, class, summary,
    // sensitive, read_only.
    EXPECT_EQ(deserialize_gate_request(json::Value(json::Array{"s", "t", "command", "u", "why", true})),
              (GateRequest{"s", "t", ActionClass::command, "u", "why", true}));
    auto short_list = deserialize_gate_request(json::Value(json::Array{"s", "t", "command"}));
    ASSERT_FALSE(short_list);
    EXPECT_EQ(short_list.error().message, "invalid length 3, expected struct GateRequest with 6 elements");
}

TEST(AgentMode, ParsesWhatAPersonTypes) {
    struct Case {
        const char* text;
        std::optional<AgentMode> mode;
    };
    // Case and outer white space do not matter, but the word must be whole: "trust" is not
    // completed to "trusted", and the space inside "a sk" is not removed.
    const Case cases[] = {
        {" Trusted ", AgentMode::trusted},
        {"ASK", AgentMode::ask},
        {"\twatch\n", AgentMode::watch},
        {"trust", std::nullopt},
        {"", std::nullopt},
        {"a sk", std::nullopt},
        // White space in Unicode's sense: an em space and a no-break space.
        {"\xE2\x80\x83wAtCh\xC2\xA0", AgentMode::watch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(parse_agent_mode(c.text), c.mode);
    }
}

// Unlike the typed modes above, these texts match by exact case, so "Dictate" and "Idle" give
// nothing. Underscores in the C++ names stand as hyphens in the text, as in "dictate-and-send".
TEST(ProtocolEnums, TextsAreExactAndOrdered) {
    EXPECT_EQ(config::to_text(ActionClass::system), "system");
    EXPECT_EQ(config::to_text(DictationState::busy), "busy");
    EXPECT_EQ(config::to_text(OverlayOp::toggle), "toggle");
    EXPECT_EQ(config::enum_from_text<Action>("dictate-and-send"), Action::dictate_and_send);
    EXPECT_EQ(config::enum_from_text<Action>("Dictate"), std::nullopt);
    EXPECT_EQ(config::enum_from_text<DictationState>("Idle"), std::nullopt);
    EXPECT_EQ(json::enum_name(AgentMode::trusted), "trusted");
}

}  // namespace
}  // namespace qv::proto
