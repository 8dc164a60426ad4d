// The command-line parser over tables of argument lists: every command with its
// modifiers and numbers, every refusal with its exact words (arguments quoted with
// controls and ill-formed bytes made visible), debug arguments that must be JSON, and
// the help text against its golden file.

#include "cli/cli.h"
#include "cli/visible_text.h"

#include "qv-base/json.h"
#include "qv-testing/outside_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::shell;
using qv::config::Action;
using qv::config::AgentMode;
using qv::proto::Request;
using Args = std::vector<std::string>;

namespace {

// Wraps a request as the parse result the rows below expect. The json flag is false unless a row
// pairs --json with a command sent to the socket, so most rows can leave it out.
cli::Socket sock(Request request, bool json = false) {
    return cli::Socket{std::move(request), json};
}

// Each argument is put in its own brackets, so a failing row shows where one word ends and the
// next begins. The list "--tab", "open", "" prints as [--tab] [open] [], which keeps the empty
// argument visible.
std::string show(const Args& args) {
    std::string out;
    for (const auto& a : args)
        out += "[" + a + "] ";
    return out;
}

}  // namespace

// Modifiers may stand before or after the command they belong to, and modifiers without a command
// still give the plain summon. A required value is taken even when it looks like an option: "--tab
// send 3 --enter" sends the text "--enter". An optional value is not taken when it is a known
// option: "--tab open --json" opens with no text and sets json, while "--tab open -x" passes "-x"
// on.
TEST(ParseArgs, Commands) {
    // The debug row passes this same object with a space on either side, so the comparison is
    // between parsed values and shows that outer blanks are accepted.
    auto json_object = qv::base::json::parse(R"({"x":1,"keys":["a"]})").value();
    // Numbers are read as decimal with an optional plus sign and leading zeros, so "+030" is 30
    // and "007" is 7. The rows with 4294967295 for --lines and 18446744073709551615 for --id hold
    // the largest values of 32 and 64 bits. A repeated option keeps its last value, as --from-data
    // b then c gives "c".
    struct Case {
        // The words in the order they are given, without the program's name; the empty list stands
        // for a start with no arguments.
        Args args;
        // An absent value and an empty one are different results: "--tab open" expects no text,
        // while "--tab open" followed by "" expects an empty string. Some modifiers change the
        // command itself: --send turns dictate-to-terminal into dictate-and-send but leaves
        // dictate as it was.
        CliCommand expected;
    } cases[] = {
        {{}, cli::Run{Request::Summon{}}},
        {{"--background"}, cli::Run{std::nullopt}},
        {{"--background", "--toggle"}, sock(Request::DictationToggle{})},
        {{"--enter"}, cli::Run{Request::Summon{}}},
        {{"--json"}, cli::Run{Request::Summon{}}},
        {{"--audio", "copy"}, cli::Run{Request::Summon{}}},
        {{"--lines", "5"}, cli::Run{Request::Summon{}}},
        {{"-h"}, cli::Help{}},
        {{"--help"}, cli::Help{}},
        {{"-V"}, cli::Version{}},
        {{"--version"}, cli::Version{}},
        {{"--doctor"}, cli::Doctor{}},
        {{"--overlay"}, sock(Request::Overlay{qv::proto::OverlayOp::toggle})},
        {{"--overlay", "hide"}, sock(Request::Overlay{qv::proto::OverlayOp::hide})},
        {{"--overlay", "show"}, sock(Request::Overlay{qv::proto::OverlayOp::show})},
        {{"--overlay", "--json"}, sock(Request::Overlay{qv::proto::OverlayOp::toggle}, true)},
        {{"--start"}, sock(Request::DictationStart{})},
        {{"--stop"}, sock(Request::DictationStop{})},
        {{"--dictate-to-terminal"}, sock(Request::Action{Action::dictate_to_terminal})},
        {{"--dictate-to-terminal", "--send"}, sock(Request::Action{Action::dictate_and_send})},
        {{"--send", "--action", "dictate-to-terminal"}, sock(Request::Action{Action::dictate_and_send})},
        {{"--action", "dictate", "--send"}, sock(Request::Action{Action::dictate})},
        {{"--action", "agent-stop"}, sock(Request::Action{Action::agent_stop})},
        {{"--paste", "ls -la"}, sock(Request::TerminalPaste{"ls -la", false})},
        {{"--enter", "--paste", "--x"}, sock(Request::TerminalPaste{"--x", true})},
        {{"--history"}, sock(Request::Window{"history"})},
        {{"--settings"}, sock(Request::Window{"settings"})},
        {{"--status", "--json"}, sock(Request::Status{}, true)},
        {{"--quit"}, sock(Request::Quit{})},
        {{"--autostart", "on"}, cli::Autostart{AutostartStep::on}},
        {{"--systemd-unit", "print"}, cli::SystemdUnit{UnitStep::print}},
        {{"--shortcuts", "apply", "--dry-run"}, cli::DesktopShortcuts{ShortcutsStep::apply, true}},
        {{"--migrate", "apply", "--dry-run", "--disable-vantrel", "--audio", "link"},
         cli::Migrate{MigrateStep::apply, "link", std::nullopt, std::nullopt, true, true}},
        {{"--from-config", "a", "--from-data", "b", "--from-data", "c", "--migrate", "plan"},
         cli::Migrate{MigrateStep::plan, std::nullopt, "a", "c", false, false}},
        {{"--stt", "probe"}, cli::SttProbe{false}},
        {{"--calibrate", "--stt", "probe"}, cli::SttProbe{true}},
        {{"--kelda", "connect-remote"}, cli::KeldaAccess{KeldaStep::connect_remote}},
        {{"--skills", "unlink"}, cli::Skills{SkillsStep::unlink}},
        {{"--agent", "status"}, sock(Request::AgentStatus{})},
        {{"--agent", "stop"}, sock(Request::AgentStop{})},
        {{"--agent", "resume"}, sock(Request::AgentResume{})},
        {{"--agent", "mode", " Trusted "},
         sock(Request::AgentMode{AgentMode::trusted, std::nullopt, std::nullopt})},
        {{"--minutes", "+030", "--agent", "mode", "ask", "--session", "s1"},
         sock(Request::AgentMode{AgentMode::ask, 30u, "s1"})},
        {{"--agent", "answer", "y", "--id", "4"}, sock(Request::AgentAnswer{true, 4u})},
        {{"--agent", "answer", "no"}, sock(Request::AgentAnswer{false, std::nullopt})},
        {{"--id", "18446744073709551615", "--agent", "answer", "yes"},
         sock(Request::AgentAnswer{true, 18446744073709551615u})},
        {{"--tab", "list"}, sock(Request::TabList{})},
        {{"--tab", "open"}, sock(Request::TabOpen{std::nullopt})},
        {{"--tab", "open", "--json"}, sock(Request::TabOpen{std::nullopt}, true)},
        {{"--tab", "open", "-x"}, sock(Request::TabOpen{"-x"})},
        {{"--tab", "open", ""}, sock(Request::TabOpen{""})},
        {{"--tab", "send", "3", "--enter"}, sock(Request::TabSend{3, "--enter", false, std::nullopt})},
        {{"--tab", "send", "3", "hi", "--enter", "--session", "a"},
         sock(Request::TabSend{3, "hi", true, "a"})},
        {{"--tab", "read", "2", "--lines", "+7"}, sock(Request::TabRead{2, 7u})},
        {{"--lines", "007", "--tab", "read", "2"}, sock(Request::TabRead{2, 7u})},
        {{"--lines", "4294967295", "--tab", "read", "0"}, sock(Request::TabRead{0, 4294967295u})},
        {{"--hub", "status"}, sock(Request::HubStatus{})},
        {{"--hub", "on"}, sock(Request::HubEnable{true})},
        {{"--hub", "off"}, sock(Request::HubEnable{false})},
        {{"--hub", "panel"}, sock(Request::Window{"connectors"})},
        {{"--hub", "pair"}, sock(Request::HubPair{"device", std::nullopt})},
        {{"--hub", "pair", "device"}, sock(Request::HubPair{"device", std::nullopt})},
        {{"--hub", "pair", "--json"}, sock(Request::HubPair{"device", std::nullopt}, true)},
        {{"--hub", "pair", "chat", "slack"}, sock(Request::HubPair{"chat", "slack"})},
        {{"--hub", "devices"}, sock(Request::HubDevices{})},
        {{"--hub", "revoke", "telegram:42"}, sock(Request::HubRevoke{"telegram:42"})},
        {{"--hub", "cut"}, sock(Request::HubCut{})},
        {{"--hub", "uncut"}, sock(Request::HubUncut{})},
        {{"--debug", "rss"}, sock(Request::Debug{"rss", nullptr})},
        {{"--debug", "press", R"( {"x":1,"keys":["a"]} )"}, sock(Request::Debug{"press", json_object})},
        {{"--debug", "press", "--json"}, sock(Request::Debug{"press", nullptr}, true)},
        {{"--debug", "--weird-op"}, sock(Request::Debug{"--weird-op", nullptr})},
    };
    // One loop serves the whole table, so a new command needs only a new row, and a failure is
    // told apart by its printed arguments.
    for (const auto& c : cases) {
        auto got = parse_args(c.args);
        // A refused row has no command to compare, so the test stops here with the parser's
        // message instead of reading an empty result on the next line.
        ASSERT_TRUE(got) << show(c.args) << got.error().message;
        // The whole command is compared, optional members included, so a modifier that leaks into
        // the wrong field fails its row. A mismatch does not stop the loop, and the later rows are
        // still checked.
        EXPECT_TRUE(*got == c.expected) << show(c.args);
    }
}

// A missing word and a wrong word get different messages: "--tab" alone says what it needs, while
// "--tab bogus" quotes the word and lists what to use. A bad word also outranks the clash of two
// actions, since "--toggle --tab bogus" expects the message about the tab. The same action given
// twice is still two actions, as "--help --help" shows.
TEST(ParseArgs, Refusals) {
    // Words are matched in their exact case here: "Hide", "Probe", "Dictate" and the answer "Y"
    // are all refused. The agent mode is looser, since the table of commands accepts " Trusted ",
    // yet a refused mode is quoted with its blanks, as in " Yolo ".
    struct Case {
        // The number rows sit just outside the accepted range. 4294967296 is one more than 32 bits
        // hold and 18446744073709551616 one more than 64 bits, and both get the same words as a
        // missing number. A minus sign, a leading blank, a lone plus and an empty string are
        // refused as well.
        Args args;
        // The full text, compared to the last character. For an unknown option this includes the
        // blank line and the hint to try the help, so a change of wording in the parser must be
        // made here too.
        std::string message;
    } cases[] = {
        {{"--toggle", "--stop"}, "only one action option at a time"},
        {{"--status", "--quit"}, "only one action option at a time"},
        {{"--help", "--help"}, "only one action option at a time"},
        {{"--toggle", "--tab", "bogus"}, "--tab \"bogus\": use list, open, send or read"},
        {{"--overlay", "Hide"}, "unknown option \"Hide\"\n\nTry `tolvane --help`."},
        {{"--lines=5"}, "unknown option \"--lines=5\"\n\nTry `tolvane --help`."},
        {{"-json"}, "unknown option \"-json\"\n\nTry `tolvane --help`."},
        {{"toggle"}, "unknown option \"toggle\"\n\nTry `tolvane --help`."},
        {{"--TOGGLE"}, "unknown option \"--TOGGLE\"\n\nTry `tolvane --help`."},
        {{"--"}, "unknown option \"--\"\n\nTry `tolvane --help`."},
        {{"a\"b\\c\x1b[31m\n"}, "unknown option \"a\\\"b\\\\c\\u{1b}[31m\\n\"\n\nTry `tolvane --help`."},
        {{"--id"}, "--id needs a number"},
        {{"--id", "18446744073709551616"}, "--id needs a number"},
        {{"--lines", "-1"}, "--lines needs a number"},
        {{"--lines", "4294967296"}, "--lines needs a number"},
        {{"--lines", ""}, "--lines needs a number"},
        {{"--lines", "+"}, "--lines needs a number"},
        {{"--lines", " 5"}, "--lines needs a number"},
        {{"--minutes", "x"}, "--minutes needs a number of minutes"},
        {{"--session"}, "--session needs a session id"},
        {{"--tab"}, "--tab needs list, open, send or read"},
        {{"--tab", "send", "x", "hi"}, "--tab send needs a tab number and the text"},
        {{"--tab", "send"}, "--tab send needs a tab number and the text"},
        {{"--tab", "send", "3"}, "--tab send needs the text to send"},
        {{"--tab", "read"}, "--tab read needs a tab number"},
        {{"--tab", "read", "-2"}, "--tab read needs a tab number"},
        {{"--kelda"}, "--kelda needs status, connect, connect-remote or forget"},
        {{"--kelda", "on"}, "--kelda \"on\": use status, connect, connect-remote or forget"},
        {{"--stt"}, "--stt needs probe"},
        {{"--stt", "Probe"}, "--stt \"Probe\": use probe"},
        {{"--hub"}, "--hub needs status, on, off, panel, pair, devices, revoke, cut or uncut"},
        {{"--hub", "list"},
         "--hub \"list\": use status, on, off, panel, pair, devices, revoke, cut or uncut"},
        {{"--hub", "pair", "chat"}, "--hub pair chat needs telegram or slack"},
        {{"--hub", "pair", "chat", "mail"}, "--hub pair chat \"mail\": use telegram or slack"},
        {{"--hub", "revoke"}, "--hub revoke needs a device id or channel:user"},
        {{"--agent"}, "--agent needs status, mode, answer, stop or resume"},
        {{"--agent", "go"}, "--agent \"go\": use status, mode, answer, stop or resume"},
        {{"--agent", "mode"}, "--agent mode needs watch, ask or trusted"},
        {{"--agent", "mode", " Yolo "}, "--agent mode \" Yolo \": use watch, ask or trusted"},
        {{"--agent", "answer"}, "--agent answer needs yes or no"},
        {{"--agent", "answer", "Y"}, "--agent answer \"Y\": use yes or no"},
        {{"--audio"}, "--audio needs reference, link or copy"},
        {{"--debug"}, "--debug needs an operation"},
        {{"--paste"}, "--paste needs the text to paste"},
        {{"--action"},
         "--action needs a name: dictate, overlay, dictate-to-terminal, dictate-and-send or agent-stop"},
        {{"--action", "Dictate"},
         "unknown action \"Dictate\"; use dictate, overlay, dictate-to-terminal, dictate-and-send or "
         "agent-stop"},
        {{"--skills"}, "--skills needs status, link or unlink"},
        {{"--skills", "list"}, "--skills \"list\": use status, link or unlink"},
        {{"--migrate"}, "--migrate needs plan, apply, undo or status"},
        {{"--migrate", "go"}, "--migrate \"go\": use plan, apply, undo or status"},
        {{"--from-data"}, "--from-data needs a directory"},
        {{"--from-config"}, "--from-config needs a directory"},
        {{"--autostart"}, "--autostart needs on, off or status"},
        {{"--autostart", "yes"}, "--autostart \"yes\": use on, off or status"},
        {{"--shortcuts"}, "--shortcuts needs apply, remove, status or print"},
        {{"--shortcuts", "x"}, "--shortcuts \"x\": use apply, remove, status or print"},
        {{"--systemd-unit"}, "--systemd-unit needs install, remove or print"},
        {{"--systemd-unit", "x"}, "--systemd-unit \"x\": use install, remove or print"},
    };
    // Runs through all refusals even after a mismatch in the wording, so one run lists each
    // message that changed.
    for (const auto& c : cases) {
        auto got = parse_args(c.args);
        // The error can be read only when the parse failed, so an accepted row ends the test here,
        // before the next line asks for a message that is not there.
        ASSERT_FALSE(got) << show(c.args);
        // Both strings are printed on a mismatch, together with the arguments that led to them.
        EXPECT_EQ(got.error().message, c.message) << show(c.args);
    }
}

// The lone brace opens an object that never closes. The test holds the parser to its own prefix
// and to naming a position, but leaves the JSON reader's wording and the column number open, so
// those may change without breaking it.
TEST(ParseArgs, DebugArgumentsMustBeJson) {
    auto got = parse_args({"--debug", "press", "{"});
    ASSERT_FALSE(got);
    // A reference into the error held by got, so got has to stay alive and unchanged while m is in
    // use.
    const std::string& m = got.error().message;
    EXPECT_TRUE(m.starts_with("--debug arguments must be JSON: ")) << m;
    // The position tells the user where the argument went wrong; the column is left out of the
    // match on purpose of the pattern, which ends right before the number.
    EXPECT_NE(m.find(" at line 1 column "), std::string::npos) << m;
}

// Three groups are told apart: plain text only gains its quotes, letters outside ASCII pass
// through as they are, and controls turn into escapes.
TEST(QuoteArgument, ControlsBecomeEscapes) {
    EXPECT_EQ(quote_argument("plain"), "\"plain\"");
    // The bytes C3 A9 are the well-formed UTF-8 for one accented letter, so they must come out
    // unchanged and not as two byte escapes.
    EXPECT_EQ(quote_argument("caf\xC3\xA9"), "\"caf\xC3\xA9\"");
    // The length 6 is needed because the text starts with a zero byte, where a constructor that
    // looks for the terminator would stop at once. The last two bytes, C2 9B, form one code point,
    // so six bytes give five escapes.
    EXPECT_EQ(quote_argument(std::string("\0\t\r\x7f\xC2\x9b", 6)), "\"\\0\\t\\r\\u{7f}\\u{9b}\"");
}

// A byte that does not decode must never reach the terminal as it is: a lone 0x9b is CSI
// to a terminal that takes 8-bit controls.
TEST(VisibleText, IllFormedBytesBecomeEscapes) {
    struct Case {
        // Some inputs are written as two adjacent literals, such as "\x9b" "31m". In one literal
        // the hex escape would run on and take the digits 3 and 1 as part of its number.
        std::string text;
        std::string visible;
        // The visible form between double quotes; for these texts the quoting adds nothing else.
        std::string quoted;
        std::string json;
    };
    const Case cases[] = {
        {"\x9b" "31m", "\\x9b31m", "\"\\x9b31m\"", "\\ufffd31m"},
        {"a\x80z", "a\\x80z", "\"a\\x80z\"", "a\\ufffdz"},
        // A sequence cut short: each byte that does not decode is escaped on its own.
        {"\xE2\x82", "\\xe2\\x82", "\"\\xe2\\x82\"", "\\ufffd\\ufffd"},
        {"\xE2\x82" "x", "\\xe2\\x82x", "\"\\xe2\\x82x\"", "\\ufffd\\ufffdx"},
        {"\xFF", "\\xff", "\"\\xff\"", "\\ufffd"},
        // Well-formed text outside ASCII stays as it is, the replacement character included.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD",
         "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD\"", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBD"},
        // The code point U+009B, well formed, stays the control escape it always was.
        {"\xC2\x9b", "\\u{9b}", "\"\\u{9b}\"", "\\u009b"},
    };
    // The expected visible form is used as the label of a failure, since the raw input could
    // itself upset the terminal that prints it.
    for (const auto& c : cases) {
        EXPECT_EQ(visible_text(c.text), c.visible) << c.visible;
        // Setting the second argument must make no difference to any text in this table.
        EXPECT_EQ(visible_text(c.text, true), c.visible) << c.visible;
        EXPECT_EQ(quote_argument(c.text), c.quoted) << c.visible;
        EXPECT_EQ(visible_json(c.text), c.json) << c.visible;
    }
}

// The table of outside texts, printed and quoted as every message shows them.
TEST(VisibleText, OutsideTextsAsEveryMessageShowsThem) {
    // The same shared table drives both printers, so a text added there is checked here without a
    // new row.
    for (const qv::testing::OutsideText& t : qv::testing::outside_texts) {
        // The angle brackets give each text a neighbour on both sides, so an escape that swallows
        // or drops the character next to it is noticed.
        const std::string text = "<" + std::string(t.text) + ">";
        const std::string shown = "<" + std::string(t.shown) + ">";
        EXPECT_EQ(visible_text(text), shown);
        // Quoting may add only the outer quotes to what the plain form shows, so the two printers
        // cannot drift apart on these texts.
        EXPECT_EQ(quote_argument(text), "\"" + shown + "\"");
    }
    // JSON keeps its form: a bidirectional control is escaped the JSON way.
    EXPECT_EQ(visible_json("\"\xE2\x80\xAEgpj.exe\xE2\x81\xA6\""), "\"\\u202egpj.exe\\u2066\"");
}

// The help text and its golden file have to change together. The comparison covers the whole file,
// blanks and line ends included.
TEST(UsageText, MatchesTheGoldenFile) {
    EXPECT_EQ(usage_text, qv::testing::read_file(qv::testing::source_dir() / "resources" / "expected" /
                                                 "tolvane-help.txt"));
    // Pins the last line and its newline apart from the golden file, so a text cut short in both
    // places would still fail.
    EXPECT_TRUE(usage_text.ends_with("(see docs/performance.md)\n"));
}
