// The terminal view over real programs on Linux pseudo-terminals: the echo program
// prints every read in hex, so the bytes the view sent come back as screen text.

#include "qv-term/terminal_keys.h"
#include "qv-term/terminal_view.h"
#include "vela/clipboard.h"
#include "vela/headless/headless_window.h"
#include "vela/input.h"
#include "vela/kit/root.h"
#include "vela/testing/test_app.h"

#include "../../../../../vela/kit/tests/kit_support.h"
#include "../../key_support.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::term;
using namespace std::chrono_literals;
using vela::kit::testing::centre;
using vela::kit::testing::in_window;
using vela::kit::testing::node;

std::string echo_program() {
    return qv::testing::program_dir() / "qv-term-echo-child";
}

struct PtyView : ::testing::Test {
    // Starts the program in a 648 x 416 window (80 x 24 cells) and focuses the view.
    void start(std::vector<std::string> argv, TerminalViewOptions options = {}) {
        ASSERT_TRUE(bind_terminal_keys(t.app()));
        SpawnOptions spawn;
        spawn.argv = std::move(argv);
        auto opened = vela::kit::open_view_window(
            t.app(), vela::kit::testing::sized({648, 416}), [&](vela::Window&, vela::App& cx) {
                auto made = create_terminal_view(std::move(spawn), TerminalOptions{}, options, cx);
                EXPECT_TRUE(made.has_value()) << (made ? "" : made.error().message());
                return std::move(*made);
            });
        ASSERT_TRUE(opened);
        window = opened->window;
        view.emplace(std::move(opened->view));
        in_window(t, window, [&](vela::Window& w, vela::App& cx) { view->read(cx).focus_handle().focus(w); });
    }
    // The program writes its mode sequences before "ready", so once "ready" is on the screen the
    // terminal is raw and the emulator has already read the modes.
    void echo(std::vector<std::string> modes, TerminalViewOptions options = {}) {
        modes.insert(modes.begin(), echo_program());
        start(std::move(modes), options);
        ASSERT_TRUE(shows("ready"));
    }
    // Asks for 200 lines, more than the 24 on the screen, so output that has scrolled off is still
    // found.
    std::string text() { return view->read(t.app()).session().read_recent_lines(200); }
    // Runs the app until the text appears and returns false after ten seconds. The search covers
    // older lines too, so text that was shown before matches at once; a second wait needs a
    // different text.
    bool shows(const std::string& wanted) {
        return t.run_until([&] { return text().find(wanted) != std::string::npos; }, 10s);
    }
    void set_clipboard(vela::ClipboardItem item) {
        t.update([&](vela::App& cx) { cx.write_to_clipboard(std::move(item)); });
    }
    void blur() {
        in_window(t, window, [](vela::Window& w, vela::App&) { w.blur(); });
    }
    void focus() {
        in_window(t, window, [&](vela::Window& w, vela::App& cx) { view->read(cx).focus_handle().focus(w); });
    }

    // Declared first and so destroyed last: the entity in view is released while the app still
    // exists.
    vela::TestApp t;
    vela::AnyWindowHandle window;
    std::optional<vela::Entity<TerminalView>> view;
};

TEST_F(PtyView, TheGridOfTheWindowIsTheSizeTheProgramSees) {
    // stty prints rows before columns. The loop repeats it, so a resize that comes after the
    // program has started is seen as well.
    start({"sh", "-c", "while :; do stty size; sleep 0.1; done"});
    EXPECT_TRUE(shows("24 80"));
}

TEST_F(PtyView, TabAndShiftTabGoThroughTheBindings) {
    echo({});
    t.simulate_keystrokes(window, "tab");
    // The line feed at the end pins the whole read: 09 and no byte after it. The back-tab below is
    // ESC [ Z.
    EXPECT_TRUE(shows("got: 09\n"));
    t.simulate_keystrokes(window, "shift-tab");
    EXPECT_TRUE(shows("got: 1b 5b 5a"));
}

TEST_F(PtyView, CtrlVPastesWithTheMarkersUnderBracketedPaste) {
    TerminalViewOptions options;
    options.ctrl_v_paste = true;
    echo({"2004"}, options);
    set_clipboard(vela::ClipboardItem{{vela::ClipboardString{"a\nb", {}}}});
    t.simulate_keystrokes(window, "ctrl-v");
    // ESC [200~, then a, line feed, b, then ESC [201~: inside the markers the line feed stays 0a.
    EXPECT_TRUE(shows("got: 1b 5b 32 30 30 7e 61 0a 62 1b 5b 32 30 31 7e"));
}

TEST_F(PtyView, CtrlVPastesLinesEndedByCarriageReturnsAndSendsCtrlVForAnImage) {
    TerminalViewOptions options;
    options.ctrl_v_paste = true;
    echo({}, options);
    set_clipboard(vela::ClipboardItem{{vela::ClipboardString{"a\nb", {}}}});
    t.simulate_keystrokes(window, "ctrl-v");
    // Without the markers the line feed is sent as 0d, as the Enter key would send it. An image
    // has no text to paste, so the second Ctrl+V goes through as its own control byte, 16.
    EXPECT_TRUE(shows("got: 61 0d 62"));
    set_clipboard(vela::ClipboardItem{{vela::ClipboardImage::from_bytes(vela::ImageFormat::png, {1, 2, 3})}});
    t.simulate_keystrokes(window, "ctrl-v");
    EXPECT_TRUE(shows("got: 16"));
}

TEST_F(PtyView, TheMenusClearSendsOneFormFeed) {
    echo({});
    t.simulate_click(window, {100, 100}, vela::MouseButton::right);
    // Items count from 0, and the disabled Copy counts too, so 2 is Clear.
    t.simulate_click(window, centre(node(t, window, vela::ElementId("kit-menu-item", 2))));
    EXPECT_TRUE(shows("got: 0c\n"));
}

TEST_F(PtyView, FocusOutAndInAreReportedUnderTheirMode) {
    echo({"1004"});
    blur();
    EXPECT_TRUE(shows("got: 1b 5b 4f\n"));
    focus();
    EXPECT_TRUE(shows("got: 1b 5b 49\n"));
}

TEST_F(PtyView, WithoutTheModeFocusChangesSendNothing) {
    echo({});
    blur();
    focus();
    // Bytes arrive in order, so once the z is on the screen a focus report sent earlier would be
    // there too. Without this the check for absence could pass merely by looking too soon.
    t.simulate_keystrokes(window, "z");
    ASSERT_TRUE(shows("got: 7a"));
    EXPECT_EQ(text().find("1b 5b"), std::string::npos);
}

TEST_F(PtyView, AltGrTextAndTypedTextArriveOnce) {
    echo({});
    // The key-down alone must send nothing; the character comes with the text event after it. Were
    // the key encoded as Ctrl+Alt+Q, it would show as 1b 11.
    t.simulate_input(window, vela::PlatformInput(qv::term::testing::altgr_q()));
    t.simulate_text(window, "@");
    EXPECT_TRUE(shows("got: 40\n"));
    t.simulate_text(window, "é");
    EXPECT_TRUE(shows("got: c3 a9\n"));
    EXPECT_EQ(text().find("1b 11"), std::string::npos);
}

TEST_F(PtyView, ShiftPageUpScrollsTheMainScreenAndSendsNothing) {
    // The 100 numbers overflow the 24 rows and give the screen a history to scroll. sh takes the
    // argument after its script as $0, and exec puts the echo program in the shell's place.
    std::vector<std::string> argv{"sh", "-c", "seq 100; exec \"$0\"", echo_program()};
    start(std::move(argv));
    ASSERT_TRUE(shows("ready"));
    t.simulate_keystrokes(window, "shift-pageup");
    EXPECT_GT(view->read(t.app()).session().lock_emulator()->display_offset(), 0);
    t.simulate_keystrokes(window, "z");
    ASSERT_TRUE(shows("got: 7a"));
    // These bytes are "5;2~", the tail of the sequence the next test expects for the same key.
    EXPECT_EQ(text().find("35 3b 32 7e"), std::string::npos);
}

TEST_F(PtyView, ShiftPageUpIsSentOnTheAlternateScreen) {
    echo({"1049"});
    t.simulate_keystrokes(window, "shift-pageup");
    // ESC [5;2~, where 5 is Page Up and 2 means Shift.
    EXPECT_TRUE(shows("got: 1b 5b 35 3b 32 7e"));
}

TEST_F(PtyView, AClipboardItemTypedUnderBracketedPasteArrivesFramedWithItsMarkerDefused) {
    echo({"2004"});
    // The handler is there only because the view has focus and has been painted: render registers
    // it from the canvas.
    vela::InputHandler* handler = t.window(window)->input_handler();
    ASSERT_NE(handler, nullptr);
    handler->insert_clipboard_item(vela::ClipboardItem{{vela::ClipboardString{"x\x1b[201~y", {}}}});
    // The ESC inside the text is gone, leaving "[201~" as plain characters between x and y, so
    // only the final ESC [201~ ends the paste.
    EXPECT_TRUE(shows("got: 1b 5b 32 30 30 7e 78 5b 32 30 31 7e 79 1b 5b 32 30 31 7e"));
}

}  // namespace
