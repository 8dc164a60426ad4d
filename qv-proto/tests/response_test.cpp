// Replies: one line with absent parts left out, the reading rules, the nesting limit,
// and the keys of Status and Pong.

#include "qv-proto/response.h"

#include "qv-base/json_writer.h"

#include <gtest/gtest.h>

namespace qv::proto {
namespace {

// Calls json::write with its default form and unwraps the result, so the key-order tests below
// compare the exact bytes of one line, with no indentation between members.
std::string compact_json(const json::Value& value) {
    return json::write(value).value();
}

TEST(Response, WritesOneLineLeavingOutAbsentErrorAndNullData) {
    struct Case {
        Response response;
        const char* line;
    };
    // Null data counts as absent, but json::Value(false) in the last case is real data and is
    // written. A reply may carry an error while ok is true, since neither field decides whether
    // the other appears. Object members keep the order they were given, z before a. The \r\n
    // inside an error is escaped, which leaves the closing newline as the one raw line break.
    const Case cases[] = {
        {{true, std::nullopt, {}}, "{\"ok\":true}\n"},
        {{false, "no window orb; use history, settings or connectors", {}},
         "{\"ok\":false,\"error\":\"no window orb; use history, settings or connectors\"}\n"},
        {{false, "a \"quoted\"\\ line\r\nbreak\x1f", {}},
         "{\"ok\":false,\"error\":\"a \\\"quoted\\\"\\\\ line\\r\\nbreak\\u001f\"}\n"},
        {{true, std::nullopt, json::Value(json::Object{{"z", 1}, {"a", "\xE2\x80\xA6"}})},
         "{\"ok\":true,\"data\":{\"z\":1,\"a\":\"\xE2\x80\xA6\"}}\n"},
        {{true, "both", json::Value(false)}, "{\"ok\":true,\"error\":\"both\",\"data\":false}\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(encode_response(c.response), c.line);
        // The same text is read back with its newline still attached, so the reader has to accept
        // trailing whitespace.
        EXPECT_EQ(decode_response(c.line), c.response);
    }
}

TEST(Response, ReadsTheReplyRules) {
    struct Case {
        std::string text;
        std::optional<Response> expected;  // none: refused
    };
    // Missing and null are equal for error and data, while ok must be present and a real boolean.
    // Unknown keys are skipped, but a repeated known key is refused even when both values agree,
    // as with ok given twice.
    const Case cases[] = {
        {R"({"ok":true,"extra":5})", Response{true, std::nullopt, {}}},
        {R"({"ok":true,"error":null})", Response{true, std::nullopt, {}}},
        {R"({"data":[1],"ok":false,"error":"x"})", Response{false, "x", json::Value(json::Array{1})}},
        {R"({"ok":true,"data":null})", Response{true, std::nullopt, {}}},
        {" {\"ok\":true}\r\n ", Response{true, std::nullopt, {}}},
        {R"({"ok":true,"extra":5}x)", std::nullopt},
        {R"({"error":"only an error"})", std::nullopt},
        {R"({"ok":"true"})", std::nullopt},
        {R"({"ok":null})", std::nullopt},
        {R"({"ok":true,"error":5})", std::nullopt},
        {R"({"ok":true,"ok":true})", std::nullopt},
        {R"({"ok":true,"data":1,"data":2})", std::nullopt},
        {R"(["ok"])", std::nullopt},
        // A reply is an object; the positional form of a record is not a reply.
        {R"([true])", std::nullopt},
        {R"([false,"no tab 3",null])", std::nullopt},
        {"", std::nullopt},
        {"tolvane is busy", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = decode_response(c.text);
        if (c.expected) {
            // ASSERT leaves the test here, so the next line does not dereference a refused reply.
            ASSERT_TRUE(read) << read.error().message;
            EXPECT_EQ(*read, *c.expected);
        } else {
            EXPECT_FALSE(read);
        }
    }
}

TEST(Response, NestsAtMost127Levels) {
    // The reply object counts as the first level, so levels - 1 arrays go inside it: nested(127)
    // holds 126 arrays and is read, nested(128) holds 127 and is refused. Pass at least 1, because
    // the count is unsigned and 0 would wrap.
    auto nested = [](std::size_t levels) {
        return R"({"ok":true,"data":)" + std::string(levels - 1, '[') + std::string(levels - 1, ']') + "}";
    };
    EXPECT_TRUE(decode_response(nested(127)));
    auto refused = decode_response(nested(128));
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("recursion limit exceeded"));
}

TEST(Status, KeepsItsKeysInOrderSoTheShellCanAppend) {
    // The fields are filled by position. Neighbours of the same type, such as 2 tabs and 3 panes,
    // have different values so that a swap shows up in the text.
    Status status{4242,
                  "0.1.0",
                  3600,
                  "headless",
                  false,
                  2,
                  3,
                  DictationState::recording,
                  "skipped",
                  {{Action::dictate, "Ctrl+Space", "off", "skipped: QV_SKIP_SHORTCUTS=1"},
                   {Action::agent_stop, "Ctrl+Alt+Shift+Win+F24", "registered", std::nullopt}},
                  "off"};
    json::Value object = serialize_status(status);
    // Pushed after serializing, the extra member must land behind tray, which holds only while the
    // object keeps insertion order.
    object.push("windowed", false);
    EXPECT_EQ(
        compact_json(object),
        R"({"pid":4242,"version":"0.1.0","uptime_secs":3600,"window_backend":"headless",)"
        R"("overlay_open":false,"tabs":2,"panes":3,"dictation":"recording","shortcut_backend":"skipped",)"
        R"("shortcuts":[{"action":"dictate","trigger":"Ctrl+Space","state":"off",)"
        R"("detail":"skipped: QV_SKIP_SHORTCUTS=1"},)"
        R"({"action":"agent-stop","trigger":"Ctrl+Alt+Shift+Win+F24","state":"registered"}],)"
        R"("tray":"off","windowed":false})");
    // The second shortcut has no detail, and its key is dropped rather than written as null, here
    // as well as inside the full status.
    EXPECT_EQ(compact_json(serialize_shortcut_status(status.shortcuts[1])),
              R"({"action":"agent-stop","trigger":"Ctrl+Alt+Shift+Win+F24","state":"registered"})");
}

TEST(Pong, CarriesProtocolPidAndVersion) {
    // The protocol number is not set here, so the expected 1 has to come from the library's side.
    EXPECT_EQ(compact_json(serialize_pong(Pong{.pid = 77, .version = "0.1.0"})),
              R"({"protocol":1,"pid":77,"version":"0.1.0"})");
}

}  // namespace
}  // namespace qv::proto
