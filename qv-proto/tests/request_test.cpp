// Control requests: each command's golden line both ways, defaults, other key orders
// and the array form, the readers' refusals, big whole numbers, nesting and command names.

#include "qv-proto/request.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::proto {
namespace {

using R = Request;

// Tests control requests as text in and out. A table of golden pairs drives the round trip: each
// request is encoded and compared with its line, then the line is decoded and compared with the
// request. Further tables feed the decoder the looser forms it accepts and the faults it refuses,
// with the whole message compared. The remaining tests cover the edges of number size and nesting
// depth, the lookup of a command by name, and how a refusal quotes what it was given.
struct Golden {
    Request request;
    const char* line;
};

// Every command once (agent-gate, agent-mode and debug twice), written and read back.
const std::vector<Golden>& golden_requests() {
    static const std::vector<Golden> table = {
        {R::Ping{}, R"({"cmd":"ping"})"},
        {R::Summon{}, R"({"cmd":"summon"})"},
        {R::Action{Action::dictate_to_terminal}, R"({"cmd":"action","action":"dictate-to-terminal"})"},
        {R::Overlay{OverlayOp::hide}, R"({"cmd":"overlay","op":"hide"})"},
        {R::DictationToggle{}, R"({"cmd":"dictation-toggle"})"},
        {R::DictationStart{}, R"({"cmd":"dictation-start"})"},
        {R::DictationStop{}, R"({"cmd":"dictation-stop"})"},
        {R::TerminalPaste{"line 1\nsaid \"hi\" \\ caf\xC3\xA9\x01\t", false},
         R"({"cmd":"terminal-paste","text":"line 1\nsaid \"hi\" \\ café\u0001\t","enter":false})"},
        {R::Window{"orb"}, R"({"cmd":"window","kind":"orb"})"},
        {R::AgentGate{"s1", "Bash", ActionClass::command, "rm -rf build", std::nullopt, false},
         R"({"cmd":"agent-gate","session":"s1","tool":"Bash","class":"command","summary":"rm -rf build","read_only":false})"},
        {R::AgentGate{"s2", "screenshot", ActionClass::observe, "", "reads the screen", true},
         R"({"cmd":"agent-gate","session":"s2","tool":"screenshot","class":"observe","summary":"","sensitive":"reads the screen","read_only":true})"},
        {R::AgentMode{AgentMode::trusted, 30u, "s1"},
         R"({"cmd":"agent-mode","mode":"trusted","minutes":30,"session":"s1"})"},
        {R::AgentMode{}, R"({"cmd":"agent-mode","mode":null,"minutes":null,"session":null})"},
        {R::AgentAnswer{true, 7u}, R"({"cmd":"agent-answer","yes":true,"id":7})"},
        {R::AgentStop{}, R"({"cmd":"agent-stop"})"},
        {R::AgentResume{}, R"({"cmd":"agent-resume"})"},
        {R::AgentStatus{}, R"({"cmd":"agent-status"})"},
        {R::TabList{}, R"({"cmd":"tab-list"})"},
        {R::TabOpen{}, R"({"cmd":"tab-open","profile":null})"},
        {R::TabSend{2, "ls", true, std::nullopt},
         R"({"cmd":"tab-send","tab":2,"text":"ls","enter":true,"session":null})"},
        {R::TabRead{18446744073709551615u, 4294967295u},
         R"({"cmd":"tab-read","tab":18446744073709551615,"lines":4294967295})"},
        {R::HubStatus{}, R"({"cmd":"hub-status"})"},
        {R::HubEnable{true}, R"({"cmd":"hub-enable","on":true})"},
        {R::HubPair{"chat", "telegram"}, R"({"cmd":"hub-pair","kind":"chat","channel":"telegram"})"},
        {R::HubDevices{}, R"({"cmd":"hub-devices"})"},
        {R::HubRevoke{"dev-1"}, R"({"cmd":"hub-revoke","id":"dev-1"})"},
        {R::HubCut{}, R"({"cmd":"hub-cut"})"},
        {R::HubUncut{}, R"({"cmd":"hub-uncut"})"},
        {R::Status{}, R"({"cmd":"status"})"},
        {R::Quit{}, R"({"cmd":"quit"})"},
        {R::Debug{"flood", json::Value(json::Object{{"path", "/tmp/x"},
                                                    {"bytes", 1048576},
                                                    {"nested", json::Array{1, -2, 1.5, nullptr, true}}})},
         R"({"cmd":"debug","op":"flood","args":{"path":"/tmp/x","bytes":1048576,"nested":[1,-2,1.5,null,true]}})"},
        {R::Debug{"hub-state", {}}, R"({"cmd":"debug","op":"hub-state","args":null})"},
    };
    return table;
}

TEST(Request, EveryCommandWritesItsGoldenLineAndReadsBack) {
    // One flag for each command name, set through the request's index. A new command without a
    // golden row leaves its flag false.
    std::vector<bool> seen(request_command_names.size());
    for (const Golden& g : golden_requests()) {
        SCOPED_TRACE(g.line);
        seen[g.request.index()] = true;
        // The encoder ends each line itself; the table holds the lines without their line end, and
        // the decoder accepts them that way.
        EXPECT_EQ(encode_request(g.request), std::string(g.line) + "\n");
        auto read = decode_request(g.line);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, g.request);
        // The opening {"cmd":" is 8 characters long, so the command's name starts at offset 8.
        // This ties name() to the word that is really written.
        EXPECT_EQ(g.request.name(), std::string_view(g.line).substr(8, g.request.name().size()));
    }
    // The table has 32 rows, but three commands appear twice, so 29 different flags are set.
    // Adding a command means changing this number as well as the table.
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), 29);
}

TEST(Request, ReadsDefaultsOtherOrdersAndTheArrayForm) {
    struct Case {
        const char* text;
        Request expected;
    };
    // A "cmd" or "read_only" inside an unknown key's value must not be taken for the request's
    // own. An enum value may be a string or an object with that one word as its key and null or {}
    // as its value. In the array form the command comes first and the fields follow in order;
    // trailing fields that are optional or have a default may be left off, so ["tab-read",3] reads
    // without a line count and ["overlay"] toggles.
    const Case cases[] = {
        {R"({"cmd":"ping","extra":{"nested":[1,{"cmd":"quit"}]},"cmd2":null})", R::Ping{}},
        {" \t{\"cmd\":\"ping\"}\r\n", R::Ping{}},
        {R"({"op":"show","cmd":"overlay"})", R::Overlay{OverlayOp::show}},
        {R"({"x":1,"cmd":"overlay"})", R::Overlay{OverlayOp::toggle}},
        {R"({"cmd":"overlay","op":{"hide":null}})", R::Overlay{OverlayOp::hide}},
        {R"({"cmd":"overlay","op":{"show":{}}})", R::Overlay{OverlayOp::show}},
        {R"({"cmd":"terminal-paste","text":"a"})", R::TerminalPaste{"a", false}},
        {R"({"cmd":"agent-mode"})", R::AgentMode{}},
        {R"({"cmd":"agent-mode","mode":null,"minutes":0})", R::AgentMode{std::nullopt, 0u, std::nullopt}},
        {R"({"cmd":"tab-send","text":"x","tab":0,"session":"s"})", R::TabSend{0, "x", false, "s"}},
        {R"({"cmd":"debug","op":"x"})", R::Debug{"x", {}}},
        {R"({"summary":"s","class":"input","tool":"t","session":"a","cmd":"agent-gate"})",
         R::AgentGate{"a", "t", ActionClass::input, "s", std::nullopt, false}},
        {R"({"cmd":"agent-gate","session":"a","tool":"t","class":{"command":null},"summary":"s","sensitive":null,"extra":{"read_only":5}})",
         R::AgentGate{"a", "t", ActionClass::command, "s", std::nullopt, false}},
        {R"(["tab-read", 3, 40])", R::TabRead{3, 40u}},
        {R"(["tab-read",3])", R::TabRead{3, std::nullopt}},
        {R"(["overlay"])", R::Overlay{OverlayOp::toggle}},
        {R"(["agent-mode","ask"])", R::AgentMode{AgentMode::ask, std::nullopt, std::nullopt}},
        {R"(["ping"])", R::Ping{}},
        {R"(["debug","op"])", R::Debug{"op", {}}},
        {R"(["agent-gate","s","t","system","sum"])",
         R::AgentGate{"s", "t", ActionClass::system, "sum", std::nullopt, false}},
        {R"(["agent-gate","s","t","system","sum","why"])",
         R::AgentGate{"s", "t", ActionClass::system, "sum", "why", false}},
        {R"(["agent-gate","s","t","system","sum",null,true])",
         R::AgentGate{"s", "t", ActionClass::system, "sum", std::nullopt, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = decode_request(c.text);
        ASSERT_TRUE(read) << read.error().message;
        // The whole request is compared, so a default that changes, such as toggle for "op" or
        // false for "enter", fails here.
        EXPECT_EQ(*read, c.expected);
    }
}

TEST(Request, RefusesWithTheReadersMessages) {
    struct Case {
        std::string text;
        std::string message;
    };
    // Where a position is given, it is the last character read: in {"cmd":"PING"} the closing
    // quote is column 13. The key order is free, so the other fields can be judged only once the
    // command is known. A field with a default may be missing but not null: null is refused for
    // "enter", "op" and "read_only". Array lengths do not count the command's name, so
    // ["tab-read"] has length 0, and a list that is too short is told the full number of fields,
    // not the smallest number that would do.
    const Case cases[] = {
        // Faults of the scan and of "cmd": with the position.
        {R"({"cmd":"PING"})",
         "unknown variant `PING`, expected one of `ping`, `summon`, `action`, `overlay`, `dictation-toggle`, "
         "`dictation-start`, `dictation-stop`, `terminal-paste`, `window`, `agent-gate`, `agent-mode`, "
         "`agent-answer`, `agent-stop`, `agent-resume`, `agent-status`, `tab-list`, `tab-open`, `tab-send`, "
         "`tab-read`, `hub-status`, `hub-enable`, `hub-pair`, `hub-devices`, `hub-revoke`, `hub-cut`, "
         "`hub-uncut`, `status`, `quit`, `debug` at line 1 column 13"},
        {R"({"cmd":"ping","cmd":"ping"})", "duplicate field `cmd` at line 1 column 19"},
        {R"({"tab":1})", "missing field `cmd` at line 1 column 9"},
        {"[]", "missing field `cmd` at line 1 column 2"},
        {R"({"cmd":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 8"},
        {"5", "invalid type: integer `5`, expected internally tagged enum Request at line 1 column 1"},
        {R"("ping")",
         "invalid type: string \"ping\", expected internally tagged enum Request at line 1 column 6"},
        {R"({"cmd":"ping"} x)", "trailing characters at line 1 column 16"},
        {"{\"cmd\":\"ping\"}\n{\"cmd\":\"quit\"}", "trailing characters at line 2 column 1"},
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n", "EOF while parsing a value at line 2 column 0"},
        {R"({"cmd":"ping")", "EOF while parsing an object at line 1 column 13"},
        {R"({"cmd":"ping",})", "trailing comma at line 1 column 15"},
        // Faults in the command's fields: without a position.
        {R"({"cmd":"tab-send","tab":-1,"text":"ls"})", "invalid value: integer `-1`, expected u64"},
        {R"({"cmd":"tab-send","tab":1.0,"text":"ls"})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"cmd":"tab-read","tab":1,"lines":4294967296})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"cmd":"hub-revoke","id":7})", "invalid type: integer `7`, expected a string"},
        {R"({"cmd":"overlay","op":null})", "invalid type: null, expected string or map"},
        {R"({"cmd":"overlay","op":"Hide"})",
         "unknown variant `Hide`, expected one of `show`, `hide`, `toggle`"},
        {R"({"cmd":"overlay","op":{"hide":null,"show":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"cmd":"overlay","op":{}})", "invalid value: map, expected map with a single key"},
        {R"({"cmd":"action","action":"Dictate"})",
         "unknown variant `Dictate`, expected one of `dictate`, `overlay`, `dictate-to-terminal`, "
         "`dictate-and-send`, `agent-stop`"},
        {R"({"cmd":"action"})", "missing field `action`"},
        {R"({"cmd":"terminal-paste","text":"a","enter":null})", "invalid type: null, expected a boolean"},
        {R"({"cmd":"agent-mode","mode":"Trusted"})",
         "unknown variant `Trusted`, expected one of `watch`, `ask`, `trusted`"},
        {R"({"cmd":"agent-answer","id":1})", "missing field `yes`"},
        {R"({"cmd":"tab-send","tab":1,"text":"a","text":"b"})", "duplicate field `text`"},
        {R"({"cmd":"tab-send","tab":1,"text":["a"]})", "invalid type: sequence, expected a string"},
        {R"({"cmd":"hub-enable","on":{}})", "invalid type: map, expected a boolean"},
        // The agent gate's own rules.
        {R"({"cmd":"agent-gate","session":"s","tool":"t","class":"Command","summary":"x"})",
         "unknown variant `Command`, expected one of `observe`, `input`, `command`, `system`"},
        {R"({"cmd":"agent-gate","session":"s","tool":"t","class":2,"summary":"x"})",
         "invalid type: integer `2`, expected string or map"},
        {R"({"cmd":"agent-gate","session":"s","tool":"t","class":{"command":1},"summary":"x"})",
         "invalid type: integer `1`, expected unit"},
        {R"({"cmd":"agent-gate","session":"s","tool":"t","class":"input","summary":"x","read_only":1})",
         "invalid type: integer `1`, expected a boolean"},
        {R"({"cmd":"agent-gate","session":"s","tool":"t","class":"input","summary":"x","read_only":null})",
         "invalid type: null, expected a boolean"},
        {R"({"cmd":"agent-gate","class":"input","summary":"x"})", "missing field `session`"},
        {R"({"cmd":"agent-gate","session":"s","session":"s","tool":"t","class":"input","summary":"x"})",
         "duplicate field `session`"},
        {R"({"cmd":"agent-gate","session":null,"tool":"t","class":"input","summary":"x"})",
         "invalid type: null, expected a string"},
        // The array form's lengths.
        {R"(["tab-read"])", "invalid length 0, expected struct variant Request::TabRead with 2 elements"},
        {R"(["action"])", "invalid length 0, expected struct variant Request::Action with 1 element"},
        {R"(["tab-send",1])", "invalid length 1, expected struct variant Request::TabSend with 4 elements"},
        {R"(["debug"])", "invalid length 0, expected struct variant Request::Debug with 2 elements"},
        {R"(["ping",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["action","overlay",1])", "invalid length 2, expected 1 element in sequence"},
        {R"(["tab-read",1,2,3])", "invalid length 3, expected 2 elements in sequence"},
        {R"(["agent-gate","s","t"])", "invalid length 2, expected struct GateRequest with 6 elements"},
        {R"(["agent-gate","s","t","input","x",null,false,7])",
         "invalid length 7, expected 6 elements in sequence"},
        {R"([7])", "invalid type: integer `7`, expected variant identifier at line 1 column 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = decode_request(c.text);
        ASSERT_FALSE(read);
        // The message is compared in full, so the list of command names in the first case must
        // change whenever a command is added, renamed or moved.
        EXPECT_EQ(read.error().message, c.message);
    }
}

// The request object is the first level; arrays inside "args" make the rest.
std::string nested_debug(std::size_t levels) {
    // Levels must be at least 1, since levels - 1 is unsigned and would wrap around at 0. For 127
    // levels the text has 126 opening and 126 closing brackets.
    return R"({"cmd":"debug","op":"x","args":)" + std::string(levels - 1, '[') +
           std::string(levels - 1, ']') + "}";
}

TEST(Request, AWholeNumberBeyond64BitsIsAFloat) {
    // This is 2 to the power of 64, one more than the largest value "tab" can hold. It is refused
    // as a number of the wrong type, not as an integer out of range.
    auto refused = decode_request(R"({"cmd":"tab-send","tab":18446744073709551616,"text":"ls"})");
    ASSERT_FALSE(refused);
    // The start and the end are compared separately, which leaves the digits of the printed float
    // open.
    EXPECT_TRUE(refused.error().message.starts_with("invalid type: floating point `"));
    EXPECT_TRUE(refused.error().message.ends_with("`, expected u64"));
}

TEST(Request, NestsAtMost127Levels) {
    // Accepting the text is not enough: the loop below walks the decoded value to show that no
    // level was dropped.
    auto deepest = decode_request(nested_debug(127));
    ASSERT_TRUE(deepest) << deepest.error().message;
    // The pointer refers into the decoded request, so that request must outlive the walk.
    const json::Value* v = &std::get<R::Debug>(*deepest).args;
    // Starts at 1 for the request object, which is not part of "args". The 126 arrays bring it to
    // 127.
    std::size_t depth = 1;
    while (v->is_array()) {
        ++depth;
        // The innermost array is empty, so there is no element to step to and the pointer becomes
        // null.
        v = v->size() ? &v->get_array()[0] : nullptr;
        // Leaves before the loop condition can use the null pointer.
        if (!v) break;
    }
    EXPECT_EQ(depth, 127u);

    std::string too_deep = nested_debug(128);
    auto refused = decode_request(too_deep);
    ASSERT_FALSE(refused);
    // The text for 128 levels has 127 opening brackets after a prefix of 31 characters. The search
    // gives the offset 31 of the first one, and adding 127 gives column 158, counted from 1, of
    // the last. With the object as level 1, that bracket opens level 128, so the reader must stop
    // right there.
    std::size_t column = too_deep.find(std::string(127, '[')) + 127;
    EXPECT_EQ(refused.error().message, "recursion limit exceeded at line 1 column " + std::to_string(column));
}

TEST(Request, IdentifiesCommandsExactly) {
    // The result is the command's place in the list of names, counted from 0. These three numbers
    // pin the first, the tenth and the last, so a command inserted before them or a changed order
    // is noticed.
    EXPECT_EQ(identify_request_command("ping"), 0u);
    EXPECT_EQ(identify_request_command("agent-gate"), 9u);
    EXPECT_EQ(identify_request_command("debug"), 28u);
    // Nothing is trimmed or folded: another case, an underscore for the hyphen, an empty name and
    // a trailing space are all refused.
    for (const char* wrong : {"PING", "Debug", "tab_send", "", "ping "}) {
        auto refused = identify_request_command(wrong);
        ASSERT_FALSE(refused) << wrong;
        EXPECT_TRUE(refused.error().message.starts_with(std::string("unknown variant `") + wrong +
                                                        "`, expected one of `ping`, `summon`, "));
        // The message ends with the last name and has no position, because this function is given
        // only a name and not a line of text. The decoder adds the position when it reports the
        // same fault.
        EXPECT_TRUE(refused.error().message.ends_with("`quit`, `debug`"));
    }
}

// The refused name comes from the sender, so it may hold line ends. Quoting them as escapes keeps
// the message on one line.
TEST(Request, ARefusalQuotesControlCharactersAsEscapes) {
    struct Case {
        std::string line;
        std::string starts;
        std::string ends;
    };
    const Case cases[] = {
        {"[\"\\n\"]", "unknown variant `\\n`, expected one of `ping`, ", "`debug` at line 1 column 5"},
        {R"({"cmd":"tab-\r\nlist\u0007"})", "unknown variant `tab-\\r\\nlist\\u{7}`, expected one of `ping`, ",
         "`debug` at line 1 column 27"},
    };
    for (const auto& c : cases) {
        auto refused = decode_request(c.line);
        ASSERT_FALSE(refused) << c.line;
        const std::string& message = refused.error().message;
        EXPECT_TRUE(message.starts_with(c.starts)) << message;
        EXPECT_TRUE(message.ends_with(c.ends)) << message;
        // Looks for the raw characters themselves, anywhere in the message and not only in the
        // quoted name.
        EXPECT_EQ(message.find_first_of("\n\r\a"), std::string::npos) << message;
    }
    // The lookup by name gets a real line feed here, with no JSON decoding before it, and must
    // escape it in the same way.
    auto refused = identify_request_command("\n");
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("unknown variant `\\n`, ")) << refused.error().message;
}

}  // namespace
}  // namespace qv::proto
