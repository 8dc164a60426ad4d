// The terminal view's behaviour over a fake session and a recording host: keys and text
// from the input method, the keys left after the program ends, clipboard and paste, OSC
// 52 limits, draining events, focus reports, the blink, selection, mouse reports, the
// wheel, links by scheme, and marked text in UTF-16 units.

#include "qv-term/view_core.h"

#include "qv-base/base64.h"
#include "qv-base/log_capture.h"
#include "session_support.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::term;
using qv::term::testing::eventually;
using qv::term::testing::FakeSession;
namespace ev = terminal_view_event;

// Keeps what the view asks of its host in plain fields, which the tests compare afterwards. An
// unset clipboard stands for an empty one, and tests fill it directly to set up a paste.
struct RecordingHost : TerminalViewHost {
    std::vector<TerminalViewEvent> events;
    int repaints = 0;
    int focus_moves = 0;
    std::optional<ClipboardItem> clipboard;
    std::vector<std::string> opened;

    void emit(TerminalViewEvent event) override { events.push_back(std::move(event)); }
    void repaint() override { ++repaints; }
    void focus_view() override { ++focus_moves; }
    std::optional<ClipboardItem> read_clipboard() override { return clipboard; }
    void write_clipboard_text(std::string text) override {
        clipboard = ClipboardItem{{false, std::move(text)}};
    }
    void open_url(std::string_view url) override { opened.emplace_back(url); }

    // Gives nullopt both for an empty clipboard and for an item without text, so a test can
    // compare the result with a string without checking first.
    std::optional<std::string> clipboard_text() const {
        return clipboard ? clipboard_item_text(*clipboard) : std::nullopt;
    }
};

// An 80 x 24 grid of 8 x 17 cells behind 4 pixels of padding, as a paint would lay out.
constexpr GridLayout test_layout{4, 4, 8, 17, 80, 24, 0, 1};

// The 2 pixels land in the left half of a cell: cx(3) is 30, and column 3 spans 28 to 36. A drag
// that ends there therefore leaves column 3 itself out of the selection.
float cx(int column) {
    return 4 + 8.0f * static_cast<float>(column) + 2;
}
float cy(int row) {
    return 4 + 17.0f * static_cast<float>(row) + 5;
}

struct ViewFixture : ::testing::Test {
    explicit ViewFixture(TerminalOptions options = {})
        : fake(options), view(*fake, TerminalViewOptions{}, host) {
        // No paint runs in these tests, so the layout is handed over here. Pointer positions in
        // pixels have no cells to map to without it.
        view.set_layout(test_layout);
    }
    // What the program received, without the status answers of output().
    std::string sent() const { return fake.input(); }
    // Waits until the program received exactly this.
    bool received(const std::string& bytes) const { return fake.input_becomes(bytes); }

    // Members are built in this order. The view takes the session and the host in its constructor,
    // so both must stay declared above it, and it is destroyed before them.
    FakeSession fake;
    RecordingHost host;
    TerminalViewCore view;
};

// The flags come in the order shift, alt, ctrl, so a call ending in false, false, true is a Ctrl
// chord. Keys that make no text, such as "up", leave the text unset.
KeyDown key_event(std::string name, std::optional<std::string> text = std::nullopt, bool shift = false,
                  bool alt = false, bool ctrl = false) {
    return KeyDown{KeyInput{std::move(name), std::move(text), shift, alt, ctrl, false}};
}

using ViewKeys = ViewFixture;

TEST_F(ViewKeys, TabAndBacktabThroughTheActions) {
    view.send_tab();
    view.send_backtab();
    EXPECT_TRUE(received("\t\x1b[Z"));
}

TEST_F(ViewKeys, TextMadeWithAltGrArrivesAsTextNotAsAChord) {
    // AltGr+Q on a German layout: key q, character @, Ctrl and Alt held.
    KeyDown altgr = key_event("q", "@", false, true, true);
    altgr.text_from_modifiers = true;
    // False means the view did not use the key, which leaves it to the input method. The character
    // then comes in through commit_ime_text.
    EXPECT_FALSE(view.key_down(altgr));
    view.commit_ime_text("@");
    EXPECT_TRUE(received("@"));
}

// The key press must send nothing itself: if it did, the two UTF-8 bytes of the character would
// reach the program twice and the exact comparison would not hold.
TEST_F(ViewKeys, TypedTextArrivesOnceThroughTheInputMethod) {
    EXPECT_FALSE(view.key_down(key_event("e", "\xc3\xa9")));
    view.commit_ime_text("\xc3\xa9");
    EXPECT_TRUE(received("\xc3\xa9"));
}

TEST_F(ViewKeys, ChordsAreEncodedAndClearTheSelection) {
    fake.output("hello");
    {
        // The inner block releases the emulator lock before the view is called again. Keep it that
        // way, since view calls may need the same lock.
        auto guard = fake->lock_emulator();
        guard->start_selection(SelectionType::simple, Anchor{0, 0, Side::left});
        guard->update_selection(Anchor{3, 0, Side::right});
    }
    ASSERT_TRUE(view.has_selection());
    EXPECT_TRUE(view.key_down(key_event("c", "c", false, false, true)));
    EXPECT_TRUE(view.key_down(key_event("up")));
    EXPECT_FALSE(view.key_down(key_event(".", ".", false, false, true)));  // no control byte: passes on
    // Ctrl+C is the byte 03 and the up key is ESC [ A. Ctrl+. adds nothing between or after them.
    EXPECT_TRUE(received("\x03\x1b[A"));
    EXPECT_FALSE(view.has_selection());
}

TEST_F(ViewKeys, LiteralCtrlVClearsTheSelectionAndTabKeepsIt) {
    fake.output("hello");
    auto select = [&] {
        auto guard = fake->lock_emulator();
        guard->start_selection(SelectionType::simple, Anchor{0, 0, Side::left});
        guard->update_selection(Anchor{3, 0, Side::right});
    };
    select();
    // Tab has to come first: the literal Ctrl+V, byte 0x16, drops the selection, so the other
    // order could not show that Tab keeps it.
    view.send_tab();
    EXPECT_TRUE(view.has_selection());
    view.send_literal_ctrl_v();
    EXPECT_TRUE(received("\t\x16"));
    EXPECT_FALSE(view.has_selection());
}

TEST_F(ViewKeys, ShiftPageUpScrollsTheMainScreenAndIsSentOnTheAlternate) {
    std::string lines;
    // Sixty lines on a 24-row screen leave history to scroll into. A display offset of 0 is the
    // bottom, and larger values lie further back.
    for (int i = 0; i < 60; ++i)
        lines += std::to_string(i) + "\r\n";
    fake.output(lines);
    EXPECT_TRUE(view.key_down(key_event("pageup", std::nullopt, true)));
    EXPECT_GT(fake->snapshot_terminal().display_offset, 0);
    EXPECT_TRUE(view.key_down(key_event("end", std::nullopt, true)));
    EXPECT_EQ(fake->snapshot_terminal().display_offset, 0);
    // Both keys were used up by the view for scrolling, so the program has seen nothing up to this
    // point.
    EXPECT_EQ(sent(), "");
    fake.output("\x1b[?1049h");
    EXPECT_TRUE(view.key_down(key_event("pageup", std::nullopt, true)));
    // On the alternate screen the same key goes to the program. In the sequence, 5 is Page Up and
    // the 2 is the modifier parameter for Shift, which is 1 plus 1.
    EXPECT_TRUE(received("\x1b[5;2~"));
}

TEST_F(ViewKeys, AfterTheExitOnlyRestartAndCloseKeysAreUsed) {
    fake.world->exit_child(TerminalExit{std::nullopt, 2});
    // The exit becomes known to the view through its event queue, so the test keeps draining until
    // it shows up.
    ASSERT_TRUE(eventually([&] {
        view.drain_events();
        return view.exit().has_value();
    }));
    EXPECT_EQ(exit_banner_text(*view.exit()),
              "Process exited with code 2. Enter closes this pane, R starts it again.");
    // Drops what was emitted up to the exit, so that the comparison below sees just the events of
    // the keys.
    host.events.clear();
    EXPECT_FALSE(view.key_down(key_event("r", "r", false, false, true)));  // Ctrl+R
    EXPECT_FALSE(view.key_down(key_event("r", "r", false, true, false)));  // Alt+R
    EXPECT_FALSE(view.key_down(key_event("a", "a")));
    // Shift does not stop R from restarting, while Ctrl and Alt do. Enter closes even with Ctrl
    // held.
    EXPECT_TRUE(view.key_down(key_event("R", "R", true)));  // Shift+R
    EXPECT_TRUE(view.key_down(key_event("enter", std::nullopt, false, false, true)));
    EXPECT_EQ(host.events, (std::vector<TerminalViewEvent>{ev::RestartRequested{}, ev::CloseRequested{}}));
    // Committed text takes a different path from key presses, and it too is dropped after the
    // exit.
    view.commit_ime_text("typed");
    EXPECT_EQ(sent(), "");
}

// Code 0 is left out of the text, and a given reason takes the place of the code: 137 does not
// appear beside "signal 9".
TEST(ExitBanner, StatusByCodeAndReason) {
    EXPECT_EQ(exit_banner_text(TerminalExit{std::nullopt, 0}),
              "Process exited. Enter closes this pane, R starts it again.");
    EXPECT_EQ(exit_banner_text(TerminalExit{"signal 9", 137}),
              "Process terminated by signal 9. Enter closes this pane, R starts it again.");
}

using ViewClipboard = ViewFixture;

TEST_F(ViewClipboard, CtrlVPastesByTheProgramsModeOrSendsCtrlV) {
    host.clipboard = ClipboardItem{{false, "a\nb"}};
    view.paste_or_ctrl_v();
    // The comparison covers all input since the start, so each later expectation repeats the
    // earlier bytes. Without bracketed paste the newline goes out as a carriage return.
    EXPECT_TRUE(received("a\rb"));
    fake.output("\x1b[?2004h");
    view.paste_or_ctrl_v();
    // Mode 2004 is bracketed paste: the text goes between ESC [200~ and ESC [201~, and its newline
    // stays as it is.
    EXPECT_TRUE(received("a\rb\x1b[200~a\nb\x1b[201~"));
    host.clipboard = ClipboardItem{{true, ""}};
    view.paste_or_ctrl_v();
    // The item marked true is an image. With no text to paste, the program gets the Ctrl+V byte
    // 0x16 instead.
    EXPECT_TRUE(received("a\rb\x1b[200~a\nb\x1b[201~\x16"));
    // Paste alone does nothing with an image.
    view.paste_from_clipboard();
    host.clipboard.reset();
    view.paste_from_clipboard();
    EXPECT_EQ(sent(), "a\rb\x1b[200~a\nb\x1b[201~\x16");
}

TEST_F(ViewClipboard, ClearSendsAFormFeedOnly) {
    view.clear_screen();
    EXPECT_TRUE(received("\x0c"));
}

TEST_F(ViewClipboard, AClipboardItemTypedByTheSystemIsAPaste) {
    fake.output("\x1b[?2004h");
    view.type_clipboard_item(ClipboardItem{{false, "x\x1b[201~y"}});
    // The text holds an end marker of its own. Its ESC is removed and "[201~" stays as ordinary
    // characters, so the paste ends after the y and not before it.
    EXPECT_TRUE(received("\x1b[200~x[201~y\x1b[201~"));
}

TEST_F(ViewClipboard, CopyWithoutSelectionLeavesTheClipboard) {
    host.clipboard = ClipboardItem{{false, "kept"}};
    view.copy_selection();
    EXPECT_EQ(host.clipboard_text(), "kept");
}

struct ViewOsc52 : ViewFixture {
    ViewOsc52() : ViewFixture(options()) {}
    // Static because it runs as an argument to the base constructor, before any part of the
    // fixture exists.
    static TerminalOptions options() {
        TerminalOptions o;
        o.osc52 = qv::config::Osc52::read_write;
        return o;
    }
    // Clipboard requests from the program take effect when events are drained, so each try drains
    // first. A failed ASSERT here returns from this helper only, and the calling test goes on.
    void drain_until(const std::function<bool()>& done) {
        ASSERT_TRUE(eventually([&] {
            view.drain_events();
            return done();
        }));
    }
};

TEST_F(ViewOsc52, WritesUpToTheLimitLandAndLongerOnesAreRefused) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    // Empties the capture, so records logged earlier cannot satisfy the search below.
    logs->take();
    host.clipboard = ClipboardItem{{false, "before"}};
    fake.output("\x1b]52;c;" + qv::base::base64_encode(std::string(osc52_write_limit + 1, 'x')) + "\x07");
    // The short write comes after the long one in the same stream. Once "marker" is on the
    // clipboard, the long write has been dealt with and its warning can be looked for.
    fake.output("\x1b]52;c;" + qv::base::base64_encode("marker") + "\x07");
    drain_until([&] { return host.clipboard_text() == "marker"; });
    bool warned = false;
    for (const auto& r : logs->take()) {
        if (r.target == "qv_term::view" &&
            r.message == "OSC 52 write of 1048577 bytes refused (limit 1048576)")
            warned = true;
    }
    EXPECT_TRUE(warned);
    // The limit counts decoded bytes: 1048576 of them are accepted although their base64 form is
    // 1398104 characters long.
    fake.output("\x1b]52;c;" + qv::base::base64_encode(std::string(osc52_write_limit, 'y')) + "\x07");
    drain_until([&] { return host.clipboard_text() && host.clipboard_text()->size() == osc52_write_limit; });
}

TEST_F(ViewOsc52, AReadOfAnEmptyClipboardGetsTheReplyForAnEmptyText) {
    fake.output("\x1b]52;c;?\x07");
    drain_until([&] { return !sent().empty(); });
    // The payload after "c;" is empty, but a reply is still sent, so a program waiting for one
    // gets an answer.
    EXPECT_EQ(sent(), "\x1b]52;c;\x07");
}

using ViewEvents = ViewFixture;

TEST_F(ViewEvents, ABurstIsOneDrainAndOneRepaint) {
    std::string out;
    for (int i = 1; i <= 10000; ++i)
        out += std::to_string(i) + "\r\n";
    fake.output(out + "\x1b]2;first\x07\x1b]2;\x07");
    ASSERT_TRUE(eventually([&] { return fake.wakes.value() > 0; }));
    // Repaints from before the drain do not count.
    host.repaints = 0;
    // The two are the title changes; the ten thousand printed lines add nothing to the count. An
    // empty title is passed on as no title.
    EXPECT_EQ(view.drain_events(), 2u);
    EXPECT_EQ(host.repaints, 1);
    EXPECT_EQ(host.events,
              (std::vector<TerminalViewEvent>{ev::TitleChanged{"first"}, ev::TitleChanged{std::nullopt}}));
    EXPECT_EQ(view.title(), std::nullopt);
}

TEST_F(ViewEvents, FocusReportsOnlyUnderTheirMode) {
    view.set_focus(true);
    view.set_focus(false);
    fake.output("\x1b[?1004h");
    view.set_focus(true);
    view.set_focus(false);
    EXPECT_TRUE(received("\x1b[I\x1b[O"));
}

TEST_F(ViewEvents, TheBlinkFlipsWhilePaintedAndStopsWhenNot) {
    EXPECT_FALSE(view.set_focus(true));  // cursor_blink off: no blink
    TerminalViewOptions blinking;
    blinking.cursor_blink = true;
    view.apply_options(blinking);
    // The view already had the focus, yet the answer is now true: it says whether a blink should
    // run, not whether the focus changed.
    EXPECT_TRUE(view.set_focus(true));
    EXPECT_TRUE(view.cursor_visible());
    // The argument is a count of paints. It has to differ from the last step's for the blink to go
    // on, so 1 and then 2 flip the cursor, and a second 2 ends it.
    EXPECT_TRUE(view.blink_step(1));
    EXPECT_FALSE(view.cursor_visible());
    EXPECT_TRUE(view.blink_step(2));
    EXPECT_TRUE(view.cursor_visible());
    EXPECT_FALSE(view.blink_step(2));  // not painted since: the blink ends
    view.set_focus(false);
    EXPECT_TRUE(view.cursor_visible());
}

using ViewMouse = ViewFixture;

TEST_F(ViewMouse, DoubleClickSelectsAWordAndCopyTakesIt) {
    fake.output("hello world");
    // Column 8 is the r of "world", which spans columns 6 to 10. The last argument is the click
    // count.
    view.mouse_down(PointerButton::left, cx(8), cy(0), {}, 2);
    view.mouse_up(PointerButton::left, cx(8), cy(0), {});
    EXPECT_EQ(host.events.front(), TerminalViewEvent{ev::Focused{}});
    EXPECT_EQ(host.focus_moves, 1);
    view.copy_selection();
    EXPECT_EQ(host.clipboard_text(), "world");
    // A single click clears the selection on its release.
    view.mouse_down(PointerButton::left, cx(2), cy(0), {}, 1);
    view.mouse_up(PointerButton::left, cx(2), cy(0), {});
    EXPECT_FALSE(view.has_selection());
    // Three clicks and more select the whole line.
    for (int clicks : {3, 4}) {
        view.mouse_down(PointerButton::left, cx(8), cy(0), {}, clicks);
        view.mouse_up(PointerButton::left, cx(8), cy(0), {});
        EXPECT_EQ(fake->read_selection_text(), "hello world") << clicks;
    }
}

TEST_F(ViewMouse, DraggingSelectsAndExtendsIntoTheHistory) {
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line" + std::to_string(i) + "\r\n";
    fake.output(lines);
    view.mouse_down(PointerButton::left, cx(0), cy(1), {}, 1);
    view.mouse_move(cx(5), cy(2), {}, true);
    // The 40 lines and the empty one after them make 41, so the 24 rows start at line17. Row 1 is
    // line18, and the drag ends before column 5 of line19.
    EXPECT_EQ(fake->read_selection_text(), "line18\nline1");
    view.mouse_move(cx(0), 1, {}, true);  // above the grid: one line up
    view.mouse_move(cx(0), 1, {}, true);
    EXPECT_EQ(fake->snapshot_terminal().display_offset, 2);
    view.mouse_up(PointerButton::left, cx(0), 1, {});
    auto text = fake->read_selection_text();
    ASSERT_TRUE(text);
    // The offset of 2 puts line15 in the top row, and the selection now runs backwards from its
    // start at line18.
    EXPECT_EQ(text->substr(0, 6), "line15");
}

// Output that arrives while the view is scrolled back moves the display offset on (the
// shown lines stay put) without a new paint: the drag takes the offset the emulator holds
// when it moves the selection's end, not the one the last paint saw.
TEST_F(ViewMouse, DraggingWhileOutputScrollsTheHistoryKeepsTheShownLines) {
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "line" + std::to_string(i) + "\r\n";
    fake.output(lines);
    fake->scroll_display(Scroll::delta(5));
    GridLayout painted = test_layout;
    painted.display_offset = 5;
    view.set_layout(painted);
    view.mouse_down(PointerButton::left, cx(0), cy(0), {}, 1);
    fake.output("a\r\nb\r\nc\r\n");
    // The three new lines raise the offset from 5 to 8, so line12 is still in the top row. With
    // the painted offset of 5 the drag would end on line17 instead of line14.
    ASSERT_EQ(fake->snapshot_terminal().display_offset, 8);
    view.mouse_move(cx(5), cy(2), {}, true);
    EXPECT_EQ(fake->read_selection_text(), "line12\nline13\nline1");
}

TEST_F(ViewMouse, ShiftDragUnderMouseModeSelectsAndReportsNothing) {
    // Mode 1000 asks for mouse reports; holding Shift keeps the drag for the view's own selection.
    fake.output("abcdef\x1b[?1000h");
    view.mouse_down(PointerButton::left, cx(0), cy(0), {.shift = true}, 1);
    view.mouse_move(cx(3), cy(0), {.shift = true}, true);
    view.mouse_up(PointerButton::left, cx(3), cy(0), {.shift = true});
    EXPECT_EQ(fake->read_selection_text(), "abc");  // the left half of d
    EXPECT_EQ(sent(), "");
}

TEST_F(ViewMouse, ReportsPressMotionAndRelease) {
    fake.output("\x1b[?1002h\x1b[?1006h");
    view.mouse_down(PointerButton::left, cx(0), cy(0), {}, 1);
    view.mouse_move(cx(0), cy(0), {}, true);  // same cell: nothing
    view.mouse_move(cx(1), cy(0), {}, true);
    view.mouse_up(PointerButton::left, cx(1), cy(0), {});
    view.mouse_down(PointerButton::right, cx(9), cy(4), {.ctrl = true}, 1);
    // In these SGR reports cells count from 1, M is a press or motion and m a release. Motion adds
    // 32 to the button, and the right button 2 plus 16 for Ctrl gives 18.
    EXPECT_TRUE(received("\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m\x1b[<18;10;5M"));
    EXPECT_FALSE(view.selecting());
    // A release carries the modifiers held when it happens, Shift included.
    view.mouse_up(PointerButton::right, cx(9), cy(4), {.shift = true});
    // Right button 2 plus 4 for Shift gives 6.
    EXPECT_TRUE(received("\x1b[<0;1;1M\x1b[<32;2;1M\x1b[<0;2;1m\x1b[<18;10;5M\x1b[<6;10;5m"));
}

TEST_F(ViewMouse, TheWheelReportsAtMostTenLinesScrollsOrSendsArrows) {
    fake.output("\x1b[?1000h\x1b[?1006h");
    // A wheel step up is button 64, and the 25 lines asked for are cut to ten reports.
    view.scroll_wheel(25, false, cx(0), cy(0), {});
    std::string ten;
    for (int i = 0; i < 10; ++i)
        ten += "\x1b[<64;1;1M";
    EXPECT_TRUE(received(ten));
    view.scroll_wheel(3, false, 1, 1, {});  // over the padding: nothing
    // With mouse reports off and the alternate screen on, the wheel turns into arrow keys, one for
    // each line: -2 sends down twice.
    fake.output("\x1b[?1000l\x1b[?1049h");
    view.scroll_wheel(-2, false, cx(0), cy(0), {});
    EXPECT_TRUE(received(ten + "\x1b[B\x1b[B"));
    // Application cursor mode changes the arrow's prefix from ESC [ to ESC O, for the wheel as
    // well.
    fake.output("\x1b[?1h");
    view.scroll_wheel(1, false, cx(0), cy(0), {});
    EXPECT_TRUE(received(ten + "\x1b[B\x1b[B\x1bOA"));
    // Back on the main screen without mouse reports, the wheel moves through the history and sends
    // nothing.
    fake.output("\x1b[?1l\x1b[?1049l");
    std::string lines;
    for (int i = 0; i < 40; ++i)
        lines += "x\r\n";
    fake.output(lines);
    view.scroll_wheel(3, false, cx(0), cy(0), {});
    EXPECT_EQ(fake->snapshot_terminal().display_offset, 3);
}

TEST_F(ViewMouse, CtrlClickOpensWebLinksAndRefusesOthers) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    logs->take();
    fake.output(
        "\x1b]8;;HTTPS://example.org\x1b\\web\x1b]8;;\x1b\\ "
        "\x1b]8;;file:///etc/passwd\x1b\\file\x1b]8;;\x1b\\");
    view.mouse_move(cx(1), cy(0), {.ctrl = true}, false);
    // The span is row 0, columns 0 up to but not including 3. It is there while Ctrl is held and
    // goes with the next move without it.
    EXPECT_EQ(view.hovered_link(), (std::vector<LinkSpan>{{0, 0, 3}}));
    view.mouse_move(cx(1), cy(0), {}, false);
    EXPECT_TRUE(view.hovered_link().empty());
    view.mouse_down(PointerButton::left, cx(1), cy(0), {.ctrl = true}, 1);
    // "web" and a space take columns 0 to 3, so column 5 lies in the "file" link.
    view.mouse_down(PointerButton::left, cx(5), cy(0), {.ctrl = true}, 1);
    // The scheme is compared without regard to case, but the address reaches the host as the
    // program wrote it.
    EXPECT_EQ(host.opened, (std::vector<std::string>{"HTTPS://example.org"}));
    EXPECT_FALSE(view.selecting());
    bool warned = false;
    for (const auto& r : logs->take()) {
        if (r.target == "qv_term::view" && r.message == "refused to open a link with this scheme: file")
            warned = true;
    }
    EXPECT_TRUE(warned);
    EXPECT_EQ(link_scheme("MailTo:x@y"), "mailto");
    // Without a colon the whole string comes back as the scheme.
    EXPECT_EQ(link_scheme("nocolon"), "nocolon");
    EXPECT_FALSE(link_scheme_allowed("ftp"));
}

using ViewInputMethod = ViewFixture;

TEST_F(ViewInputMethod, MarkedRangesInUtf16Units) {
    view.mark_ime_text("\xe3\x81\x82\xe3\x81\x84", std::nullopt);  // two characters of the BMP
    EXPECT_EQ(view.marked_text_range(), (std::pair<std::size_t, std::size_t>{0, 2}));
    // Four UTF-8 bytes and one character, but a surrogate pair in UTF-16, hence a length of 2.
    view.mark_ime_text("\xf0\x9f\x98\x80", std::nullopt);  // one character beyond it
    EXPECT_EQ(view.marked_text_range(), (std::pair<std::size_t, std::size_t>{0, 2}));
    // A range given by the input method is returned as it is; without one the range covers the
    // whole text.
    view.mark_ime_text("abc", std::pair<std::size_t, std::size_t>{1, 2});
    EXPECT_EQ(view.marked_text_range(), (std::pair<std::size_t, std::size_t>{1, 2}));
    // Empty marked text ends the composition, so there is no range rather than an empty one.
    view.mark_ime_text("", std::nullopt);
    EXPECT_EQ(view.marked_text_range(), std::nullopt);
    view.mark_ime_text("x", std::nullopt);
    view.commit_ime_text("x");
    EXPECT_EQ(view.marked_text(), std::nullopt);
    EXPECT_TRUE(received("x"));
}

TEST_F(ViewInputMethod, CursorBoundsFollowTheCursorCell) {
    // An empty layout, as before a first paint, still gives a box of one by one at the origin.
    view.set_layout(GridLayout{});
    EXPECT_EQ(view.ime_cursor_bounds(), (CursorBounds{0, 0, 1, 1}));
    view.set_layout(test_layout);
    fake.output("ab\r\ncd");
    // After "cd" the cursor is at column 2 of row 1: x is 4 + 16 = 20 and y is 4 + 17 = 21, with
    // the size of one cell.
    EXPECT_EQ(view.ime_cursor_bounds(), (CursorBounds{4 + 2 * 8, 4 + 17, 8, 17}));
}

}  // namespace
