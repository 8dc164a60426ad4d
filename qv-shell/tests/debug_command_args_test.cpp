// The debug commands' argument rules and texts: the flood's size, its command quoted for
// the pane's shell, the end marker, the mode text, the mouse events and the tray phase.

#include "debug/debug_commands.h"
#include "qv-base/json.h"

#include <gtest/gtest.h>

namespace debug_command_args_test {
namespace {

using namespace qv::shell;
using qv::base::json::Value;

// A text that does not parse fails the running test and shows itself in the message; the default
// Value returned then keeps the caller from reading an empty result. The check is an EXPECT
// because gtest's ASSERT macros need a function that returns void.
Value parsed(std::string_view text) {
    auto value = qv::base::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Value());
}

// The size is asked for in MiB. An absent, negative, fractional or non-number "mb", or arguments
// that are no object, give the default of 50 MiB (50 * 1048576 = 52428800). A whole number is held
// between 1 and 400: 0 becomes 1 MiB and 1000 becomes 400 * 1048576 = 419430400.
TEST(DebugCommandArgs, FloodSize) {
    constexpr std::uint64_t mib = 1048576;
    struct Case {
        std::string_view args;
        std::uint64_t bytes;
    } cases[] = {
        {"{}", 52428800},
        {R"({"mb":-5})", 52428800},
        {R"({"mb":"10"})", 52428800},
        {R"({"mb":1.5})", 52428800},
        {"[1]", 52428800},
        {R"({"mb":0})", mib},
        {R"({"mb":1})", mib},
        {R"({"mb":400})", 400 * mib},
        {R"({"mb":1000})", 419430400},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flood_bytes(parsed(c.args)), c.bytes) << c.args;
}

// The path holds a space and a single quote, so each quoting rule shows in the result. POSIX
// shells, and an empty program name, get the quote closed, escaped and opened again ('\'' once the
// C++ escapes are read), while PowerShell gets it doubled. "/opt/PowerShell.EXE" shows that the
// folder, the letter case and the extension do not matter to the choice. The closing \r is what
// the Enter key sends, so the shell runs the line.
TEST(DebugCommandArgs, TheFloodCommandIsQuotedForThePanesShell) {
    const std::filesystem::path path = "/run/user/1000/it's here/qv-flood-7.txt";
    struct Case {
        std::string_view program;
        std::string_view command;
    } cases[] = {
        {"/bin/sh", "cat '/run/user/1000/it'\\''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"bash", "cat '/run/user/1000/it'\\''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"C:/Program Files/Git/bin/bash.exe",
         "cat '/run/user/1000/it'\\''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"", "cat '/run/user/1000/it'\\''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"pwsh", "cat '/run/user/1000/it''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"/opt/PowerShell.EXE", "cat '/run/user/1000/it''s here/qv-flood-7.txt'; echo FLOOD-DONE-7\r"},
        {"cmd.exe", "cat /run/user/1000/it's here/qv-flood-7.txt; echo FLOOD-DONE-7\r"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flood_command(path, "FLOOD-DONE-7", c.program), c.command) << c.program;
}

// The marker is also part of the typed command, which the terminal shows before the flood has run.
// A search for the bare text would therefore report the end too early, as the first row shows; the
// second row counts only because the marker stands there again on a line of its own. A line may
// end in \r\n or without a line end, but a leading space or a further digit makes it another line.
TEST(DebugCommandArgs, TheMarkerCountsOnlyAsAWholeLine) {
    struct Case {
        std::string_view screen;
        bool found;
    } cases[] = {
        {"$ cat x; echo FLOOD-DONE-7\n", false},
        {"$ cat x; echo FLOOD-DONE-7\nFLOOD-DONE-7\n$\n", true},
        {"FLOOD-DONE-7\r\n", true},
        {"FLOOD-DONE-7", true},
        {"FLOOD-DONE-77\n", false},
        {" FLOOD-DONE-7\n", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(has_marker_line(c.screen, "FLOOD-DONE-7"), c.found) << c.screen;
}

// The order comes from the bits and not from how the caller combines them: 0x10 | 0x1 still starts
// with "show cursor". With the low 17 bits set (0x1FFFF) just twelve names appear, so bits without
// a name are passed over and leave no empty place between separators.
TEST(DebugCommandArgs, ModeTextNamesTheSetFlagsInBitOrder) {
    EXPECT_EQ(term_mode_text(0), "");
    EXPECT_EQ(term_mode_text(0x1), "show cursor");
    EXPECT_EQ(term_mode_text(0x10 | 0x1), "show cursor | bracketed paste");
    EXPECT_EQ(term_mode_text(0x1FFFF),
              "show cursor | application cursor keys | report mouse clicks | bracketed paste | SGR mouse "
              "encoding | "
              "report all mouse motion | report focus in and out | alternate screen | report mouse drags | "
              "UTF-8 mouse encoding | alternate scroll | vi mode");
    EXPECT_EQ(term_mode_text(0x4 | 0x100), "");  // bits the system does not read
}

// Eight entries go in and five events come out, in their order. The entry without a type, the one
// whose x is a string and the bare 7 are dropped without spoiling their neighbours.
TEST(DebugCommandArgs, MouseEvents) {
    auto events = read_mouse_events(parsed(R"({"events":[
        {"x":10,"y":20.5,"type":"down","button":"right"},
        {"x":10,"y":20,"button":"left"},
        {"x":"10","y":20,"type":"down"},
        {"x":11,"y":21,"type":"move","pressed":true,"button":"middle"},
        {"x":12,"y":22,"type":"whatever","pressed":true},
        {"x":13,"y":23,"type":"move","button":"right"},
        {"x":14,"y":24,"type":"up","pressed":true},
        7
    ]})"));
    // This has to stop the test on a wrong count, since the lines below index up to events[4].
    ASSERT_EQ(events.size(), 5u);
    const auto* down = std::get_if<vela::MouseDownEvent>(&events[0]);
    ASSERT_NE(down, nullptr);
    EXPECT_EQ(down->button, vela::MouseButton::right);
    EXPECT_EQ(down->position, (vela::Point<float>{10, 20.5f}));
    EXPECT_EQ(down->click_count, 1u);
    const auto* drag = std::get_if<vela::MouseMoveEvent>(&events[1]);
    ASSERT_NE(drag, nullptr);
    EXPECT_EQ(drag->pressed_button, vela::MouseButton::middle);
    // An unknown type counts as a move, and a pressed move that names no button is a drag with the
    // left one.
    const auto* left_drag = std::get_if<vela::MouseMoveEvent>(&events[2]);
    ASSERT_NE(left_drag, nullptr);
    EXPECT_EQ(left_drag->pressed_button, vela::MouseButton::left);
    // The entry names the right button but lacks "pressed", so no button is held: for a move,
    // "button" has a meaning only together with "pressed".
    const auto* hover = std::get_if<vela::MouseMoveEvent>(&events[3]);
    ASSERT_NE(hover, nullptr);
    EXPECT_EQ(hover->pressed_button, std::nullopt);
    const auto* up = std::get_if<vela::MouseUpEvent>(&events[4]);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->button, vela::MouseButton::left);

    // Neither a missing or non-array "events" nor a root that is no object is an error; the result
    // is just empty.
    for (std::string_view none : {"{}", R"({"events":{"x":1}})", R"({"events":"down"})", "[]", "null"})
        EXPECT_TRUE(read_mouse_events(parsed(none)).empty()) << none;
}

// The state is matched exactly, so "Recording" with a capital falls back to Ready, as do a number,
// a missing state and an array. "busy" is the word for Working.
TEST(DebugCommandArgs, TrayPhaseAndTexts) {
    struct Case {
        std::string_view args;
        TrayPhase phase;
    } cases[] = {
        {R"({"state":"recording"})", TrayPhase::Recording},
        {R"({"state":"busy"})", TrayPhase::Working},
        {R"({"state":"error"})", TrayPhase::Error},
        {R"({"state":"Recording"})", TrayPhase::Ready},
        {R"({"state":1})", TrayPhase::Ready},
        {"{}", TrayPhase::Ready},
        {R"(["recording"])", TrayPhase::Ready},
    };
    for (const Case& c : cases)
        EXPECT_EQ(debug_tray_phase_arg(parsed(c.args)), c.phase) << c.args;
    // In the raw string \r is still a JSON escape; the parser turns it into a real carriage
    // return, which the argument reader must keep and not trim.
    EXPECT_EQ(debug_text_arg(parsed(R"({"text":"a\r"})"), "text"), "a\r");
    EXPECT_EQ(debug_text_arg(parsed(R"({"text":5})"), "text"), "");
}

}  // namespace
}  // namespace debug_command_args_test
