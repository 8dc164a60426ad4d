// The terminal view in a headless window over a fake pseudo-console, driven through the
// framework's own input: the bindings and typed text, Ctrl+V under its flag, focus
// reports, selection and the menu, links, the wheel, the exit banner, the blink, the
// input method, clipboard items, new options, and a failed start.

#include "qv-term/terminal_view.h"

#include "qv-term/fake_pty.h"
#include "qv-term/terminal_keys.h"
#include "vela/clipboard.h"
#include "vela/headless/headless_platform.h"
#include "vela/input.h"
#include "vela/kit/menu.h"

#include "../../../vela/kit/tests/kit_support.h"
#include "../../tests/session_support.h"

#include "key_support.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace qv::term;
using namespace std::chrono_literals;
using qv::term::testing::eventually;
using vela::kit::testing::centre;
using vela::kit::testing::has_node;
using vela::kit::testing::in_window;
using vela::kit::testing::node;
namespace ev = terminal_view_event;

// A terminal view on a fake pseudo-console in a 648 x 416 window (80 x 24 cells of
// 8 x 17 at 13 px, inside 4 px of padding).
struct ViewFixture : ::testing::Test {
    // Options that matter to the first paint have to be passed in here. The subscription is made
    // once the window exists, so events emitted while the view is being created are not in the
    // list. A failed ASSERT leaves only this helper, not the test that called it.
    void open(TerminalViewOptions options = {}) {
        ASSERT_TRUE(bind_terminal_keys(t.app()));
        SessionSetup setup;
        setup.spawner = std::make_shared<FakePtySpawner>(world);
        SpawnOptions spawn;
        spawn.argv = {"prog"};
        auto opened = vela::kit::open_view_window(
            t.app(), vela::kit::testing::sized({648, 416}), [&](vela::Window&, vela::App& cx) {
                auto made = create_terminal_view(std::move(spawn), TerminalOptions{}, options, cx, setup);
                EXPECT_TRUE(made.has_value());
                return std::move(*made);
            });
        ASSERT_TRUE(opened);
        window = opened->window;
        view.emplace(std::move(opened->view));
        events_sub = t->subscribe<TerminalViewEvent>(
            *view, [this](vela::Entity<TerminalView>, const TerminalViewEvent& e, vela::App&) {
                events.push_back(e);
            });
        t.run_until_idle();
    }
    void focus() {
        in_window(t, window, [&](vela::Window& w, vela::App& cx) { view->read(cx).focus_handle().focus(w); });
    }
    // Output from the program, parsed and drained (the 4 ms of the event task passed).
    void output(const std::string& bytes) {
        // The count is taken before the push, or an answer that came quickly would already be in
        // it and the wait would never end. The status request ESC[5n goes last, so its answer
        // shows that the bytes before it have been parsed.
        const std::size_t before = replies();
        world->push_output(bytes + "\x1b[5n");
        ASSERT_TRUE(eventually([&] { return replies() > before; }));
        t.run_until_idle();
        t.advance(5ms);
    }
    std::size_t replies() const { return qv::term::testing::status_replies(world->input()); }
    // What the view sent the program (status answers left out), once it stops changing.
    std::string input() {
        // The sleep is real time, since the test clock does not move the session's own writes. The
        // tests use this to show that nothing was sent; for bytes that must arrive they poll with
        // input_becomes.
        t.run_until_idle();
        std::this_thread::sleep_for(20ms);
        return qv::term::testing::without_status_replies(world->input());
    }
    // Compares everything sent since the start, not just the newest bytes, so a test with two
    // steps repeats the first step's bytes in its second expectation. A byte too many fails as
    // surely as a missing one.
    bool input_becomes(const std::string& expected) {
        return eventually([&] {
            t.run_until_idle();
            return qv::term::testing::without_status_replies(world->input()) == expected;
        });
    }
    // The centre of a cell.
    static vela::Point<float> cell(int column, int row) {
        // The padding, the cells before this one, then half a cell: cell(7, 0) is x = 4 + 56 + 4 =
        // 64 and y = 4 + 8 = 12, inside column 7, which runs from 60 to 68.
        return {4 + column * 8.0f + 4, 4 + row * 17.0f + 8};
    }
    // Down and up at the same point with no move between, so it never drags. The click count is
    // taken from the caller and not worked out from timing: a double click is a press with 1 and
    // then one with 2, or just the one with 2.
    void press(vela::Point<float> at, vela::MouseButton button, vela::Modifiers mods = {},
               std::uint32_t clicks = 1) {
        t.simulate_input(window, vela::PlatformInput(vela::MouseDownEvent{button, at, mods, clicks, false}));
        t.simulate_input(window, vela::PlatformInput(vela::MouseUpEvent{button, at, mods, clicks}));
    }
    void set_clipboard(vela::ClipboardItem item) {
        t.update([&](vela::App& cx) { cx.write_to_clipboard(std::move(item)); });
    }
    std::optional<std::string> clipboard_text() {
        auto item = t->read_from_clipboard();
        if (!item || item->entries.empty()) return std::nullopt;
        if (auto* s = std::get_if<vela::ClipboardString>(&item->entries[0])) return s->text;
        return std::nullopt;
    }
    const TerminalView& state() { return view->read(t.app()); }
    // Lines scrolled back from the newest output, 0 at the bottom. The emulator's lock is a
    // temporary that lasts until the offset has been read.
    int offset() { return state().session().lock_emulator()->display_offset(); }
    // Looks the handler up anew at each call. The test has to call focus() first, as it is the
    // focused view that registers one.
    vela::InputHandler& ime() {
        vela::InputHandler* handler = t.window(window)->input_handler();
        EXPECT_NE(handler, nullptr) << "the focused view registers itself";
        return *handler;
    }

    // Members are destroyed from last to first: the subscription and the view's handle go before
    // the app they belong to, which must stay first.
    vela::TestApp t;
    // Shared with the spawner given to the session, so the test can still feed output, end the
    // child and read the input after the view has taken over the spawn.
    std::shared_ptr<FakePtyWorld> world = std::make_shared<FakePtyWorld>();
    vela::AnyWindowHandle window;
    std::optional<vela::Entity<TerminalView>> view;
    std::vector<TerminalViewEvent> events;
    vela::Subscription events_sub;
};

TEST_F(ViewFixture, TheRootCarriesItsIdAndTheGridFitsTheWindow) {
    open();
    // Opening paints exactly once, and that paint sizes the grid: (648 - 8) / 8 = 80 columns and
    // (416 - 8) / 17 = 24 rows.
    EXPECT_EQ(state().paint_cache().paint_count, 1u);
    ASSERT_FALSE(world->resizes().empty());
    EXPECT_EQ(world->resizes().back().columns, 80);
    EXPECT_EQ(world->resizes().back().rows, 24);
    EXPECT_TRUE(has_node(t, window, "qv-terminal"));
}

TEST_F(ViewFixture, TabAndShiftTabGoThroughTheBindingsAndTypedTextArrivesOnce) {
    open();
    focus();
    t.simulate_keystrokes(window, "tab shift-tab a");
    t.simulate_text(window, "é");
    // Tab is the byte 9, Shift+Tab is ESC[Z, and é arrives as its two UTF-8 bytes. The single "a"
    // shows that a key-down and its text are not both sent.
    EXPECT_TRUE(input_becomes("\t\x1b[Za\xc3\xa9"));
}

TEST_F(ViewFixture, AltGrTextMadeByModifiersArrivesAsItsCharacterOnly) {
    open();
    focus();
    // The key-down and its text come as two inputs. Ctrl and Alt are held in the first, yet it
    // must send nothing of its own, or bytes for Ctrl+Alt+Q would stand before the "@".
    t.simulate_input(window, vela::PlatformInput(qv::term::testing::altgr_q()));
    t.simulate_text(window, "@");
    EXPECT_TRUE(input_becomes("@"));
}

TEST_F(ViewFixture, CtrlVPastesOnlyUnderItsFlagAndSendsCtrlVWithoutText) {
    TerminalViewOptions options;
    options.ctrl_v_paste = true;
    open(options);
    focus();
    // Bracketed paste on: the text goes out between ESC[200~ and ESC[201~ with its newline kept,
    // where a paste without the mode turns it into a carriage return.
    output("\x1b[?2004h");
    set_clipboard(vela::ClipboardItem{{vela::ClipboardString{"ls\n", {}}}});
    t.simulate_keystrokes(window, "ctrl-v");
    EXPECT_TRUE(input_becomes("\x1b[200~ls\n\x1b[201~"));
    // An image has no text to paste, so the key falls back to its control byte 0x16, after the
    // bytes of the first paste.
    set_clipboard(vela::ClipboardItem{{vela::ClipboardImage::from_bytes(vela::ImageFormat::png, {1, 2, 3})}});
    t.simulate_keystrokes(window, "ctrl-v");
    EXPECT_TRUE(input_becomes("\x1b[200~ls\n\x1b[201~\x16"));
}

TEST_F(ViewFixture, WithoutTheFlagCtrlVIsTheControlByte) {
    open();
    focus();
    set_clipboard(vela::ClipboardItem{{vela::ClipboardString{"ls", {}}}});
    t.simulate_keystrokes(window, "ctrl-v");
    EXPECT_TRUE(input_becomes("\x16"));
}

TEST_F(ViewFixture, FocusReportsOnlyUnderTheirMode) {
    open();
    focus();
    in_window(t, window, [](vela::Window& w, vela::App&) { w.blur(); });
    EXPECT_EQ(input(), "");
    output("\x1b[?1004h");
    focus();
    in_window(t, window, [](vela::Window& w, vela::App&) { w.blur(); });
    EXPECT_TRUE(input_becomes("\x1b[I\x1b[O"));
}

TEST_F(ViewFixture, ADoubleClickSelectsAWordThatCopyPutsOnTheClipboard) {
    open();
    output("hello world");
    events.clear();
    // Column 7 is the "o" of "world", which covers columns 6 to 10. Each of the two presses emits
    // its own Focused, hence two events after the clear.
    press(cell(7, 0), vela::MouseButton::left, {}, 1);
    press(cell(7, 0), vela::MouseButton::left, {}, 2);
    EXPECT_TRUE(state().core().has_selection());
    EXPECT_EQ(events, (std::vector<TerminalViewEvent>{ev::Focused{}, ev::Focused{}}));
    t.simulate_keystrokes(window, "ctrl-shift-c");
    EXPECT_EQ(clipboard_text(), "world");
    // A single click clears the selection on release.
    press(cell(2, 0), vela::MouseButton::left);
    EXPECT_FALSE(state().core().has_selection());
}

TEST_F(ViewFixture, TheMenusCopyIsDisabledUntilSomethingIsSelectedAndClearSendsAFormFeed) {
    open();
    output("hello world");
    press(cell(3, 3), vela::MouseButton::right);
    ASSERT_TRUE(has_node(t, window, "kit-menu"));
    std::vector<std::string> labels;
    in_window(t, window, [&](vela::Window& w, vela::App& cx) { labels = vela::kit::menu_labels(w, cx); });
    EXPECT_EQ(labels, (std::vector<std::string>{"Copy", "Paste", "Clear"}));
    // Items are found by their place in the label list: 0 is Copy and 2 is Clear. Adding or moving
    // an item shifts these ids.
    EXPECT_TRUE(node(t, window, vela::ElementId("kit-menu-item", 0)).disabled);
    t.simulate_click(window, centre(node(t, window, vela::ElementId("kit-menu-item", 2))));
    EXPECT_TRUE(input_becomes("\x0c"));

    press(cell(0, 0), vela::MouseButton::left, {}, 2);
    ASSERT_TRUE(state().core().has_selection());
    press(cell(3, 3), vela::MouseButton::right);
    EXPECT_FALSE(node(t, window, vela::ElementId("kit-menu-item", 0)).disabled);
    t.simulate_click(window, centre(node(t, window, vela::ElementId("kit-menu-item", 0))));
    EXPECT_EQ(clipboard_text(), "hello");
}

TEST_F(ViewFixture, MenuItemsOfAViewThatIsGoneDoNothing) {
    open();
    t.update([&](vela::App& cx) {
        (void)window.update(cx, [&](vela::Window& w, vela::App& app) {
            // A default weak handle refers to no view, as when the view closes while its menu is
            // still open. Each handler that is set must notice this and return.
            auto gone = build_terminal_menu(vela::WeakEntity<TerminalView>(), true);
            for (auto& item : gone)
                if (item.handler) item.handler(w, app);
        });
    });
    EXPECT_EQ(input(), "");
}

TEST_F(ViewFixture, CtrlClickOpensAnHttpsLinkAndRefusesAFileLink) {
    open();
    output(
        "\x1b]8;;HTTPS://example.org\x1b\\site\x1b]8;;\x1b\\ "
        "\x1b]8;;file:///etc/passwd\x1b\\file\x1b]8;;\x1b\\");
    vela::Modifiers ctrl;
    ctrl.control = true;
    // "site" fills columns 0 to 3 and "file" columns 5 to 8, so the clicks land on one link each.
    // The scheme is matched whatever its case, and the address is opened as the program wrote it.
    press(cell(1, 0), vela::MouseButton::left, ctrl);
    press(cell(6, 0), vela::MouseButton::left, ctrl);
    EXPECT_EQ(t.platform().opened_urls(), std::vector<std::string>{"HTTPS://example.org"});
}

TEST_F(ViewFixture, TheWheelScrollsByLinesAndByPixelsKeepingTheRest) {
    open();
    std::string lines;
    for (int i = 0; i < 100; ++i)
        lines += std::to_string(i) + "\r\n";
    output(lines);
    auto wheel = [&](vela::ScrollDelta::Unit unit, float y) {
        t.simulate_input(window,
                         vela::PlatformInput(vela::ScrollWheelEvent{cell(5, 5), {unit, {0, y}}, {}, {}}));
        t.run_until_idle();
    };
    wheel(vela::ScrollDelta::Unit::lines, 3);
    EXPECT_EQ(offset(), 3);
    // Half of a 17 px row: the first 8.5 moves nothing but is kept, and the second makes 17, one
    // whole line, so the offset goes from 3 to 4.
    wheel(vela::ScrollDelta::Unit::pixels, 8.5f);
    EXPECT_EQ(offset(), 3);
    wheel(vela::ScrollDelta::Unit::pixels, 8.5f);
    EXPECT_EQ(offset(), 4);
    wheel(vela::ScrollDelta::Unit::lines, -4);
    EXPECT_EQ(offset(), 0);
}

TEST_F(ViewFixture, AfterTheExitTheBannerShowsAndOnlyRAndEnterAnswer) {
    open();
    focus();
    world->exit_child(TerminalExit{std::nullopt, 2});
    // The exit reaches the view through its event task, so each try runs the app and moves the
    // test clock past that task's 4 ms wait.
    ASSERT_TRUE(eventually([&] {
        t.run_until_idle();
        t.advance(5ms);
        return state().core().exit().has_value();
    }));
    const vela::ElementDebugTree* tree = t.element_tree(window);
    ASSERT_NE(tree, nullptr);
    const std::string json = t.element_tree_json(window);
    EXPECT_NE(json.find("Process exited with code 2. Enter closes this pane, R starts it again."),
              std::string::npos);
    events.clear();
    // R with Ctrl or Alt is no answer to the banner, while Shift+R and Ctrl+Enter are. None of
    // these keys may reach the program's input either.
    t.simulate_keystrokes(window, "ctrl-r alt-r x");
    EXPECT_TRUE(events.empty());
    t.simulate_keystrokes(window, "shift-r ctrl-enter");
    EXPECT_EQ(events, (std::vector<TerminalViewEvent>{ev::RestartRequested{}, ev::CloseRequested{}}));
    EXPECT_EQ(input(), "");
}

TEST_F(ViewFixture, TheBlinkRunsWhileFocusedAndPaintedAndStopsWhenNot) {
    TerminalViewOptions options;
    options.cursor_blink = true;
    open(options);
    focus();
    EXPECT_TRUE(state().blinking());
    EXPECT_TRUE(state().core().cursor_visible());
    t.advance(530ms);
    EXPECT_FALSE(state().core().cursor_visible());
    t.advance(530ms);
    EXPECT_TRUE(state().core().cursor_visible());
    in_window(t, window, [](vela::Window& w, vela::App&) { w.blur(); });
    EXPECT_FALSE(state().blinking());
    EXPECT_TRUE(state().core().cursor_visible());
    // A blink still running would flip at 530, 1060 and 1590 ms and leave the cursor hidden after
    // 2 s, so an odd number of flips is what makes this wait a real check.
    t.advance(2s);
    EXPECT_TRUE(state().core().cursor_visible());
}

TEST_F(ViewFixture, WithoutBlinkNoTaskRunsAndTheCursorStays) {
    open();
    focus();
    EXPECT_FALSE(state().blinking());
    t.advance(2s);
    EXPECT_TRUE(state().core().cursor_visible());
}

TEST_F(ViewFixture, TheInputMethodComposesThroughTheWindowsHandler) {
    open();
    focus();
    std::optional<vela::Bounds<float>> bounds;
    std::optional<vela::Utf16Range> marked;
    ime().replace_and_mark_text_in_range(std::nullopt, "ni😀", std::nullopt);
    marked = ime().marked_text_range();
    bounds = ime().bounds_for_range({0, 0});
    t.run_until_idle();
    // The range counts UTF-16 units: "n" and "i" are one each and the emoji is a surrogate pair,
    // so 4 in all. The composition itself is not sent; only the text that replaces it below is.
    EXPECT_EQ(marked, (vela::Utf16Range{0, 4}));
    EXPECT_EQ(bounds, (vela::Bounds<float>{{4, 4}, {8, 17}}));
    ime().replace_text_in_range(std::nullopt, "你");
    EXPECT_TRUE(input_becomes("你"));
    EXPECT_FALSE(state().core().marked_text().has_value());
}

TEST_F(ViewFixture, AClipboardItemTypedIntoTheViewIsAPaste) {
    open();
    focus();
    output("\x1b[?2004h");
    ime().insert_clipboard_item(vela::ClipboardItem{{vela::ClipboardString{"x\x1b[201~y", {}}}});
    // The ESC inside the pasted text is dropped and the rest of its sequence stays as plain
    // characters. Kept, it would end the paste after "x" and the program would take "y" as typed.
    EXPECT_TRUE(input_becomes("\x1b[200~x[201~y\x1b[201~"));
}

TEST_F(ViewFixture, ApplyingOptionsRepaintsWithTheNewPaletteAndPasteGoesToTheProgram) {
    open();
    const auto before = state().paint_cache().paint_count;
    TerminalViewOptions options;
    options.palette[palette_entry::background] = Rgb{1, 2, 3};
    t.update([&](vela::App& cx) {
        // Neither step needs focus or a frame asked for by the test: applying the options must
        // itself bring the repaint. Bracketed paste is off here, so the newline goes out as a
        // carriage return with no markers around the text.
        view->update(cx, [&](TerminalView& v, vela::Context<TerminalView>& c) {
            v.apply_view_options(options, c);
            v.paste_to_terminal("a\nb", c);
        });
    });
    EXPECT_GT(state().paint_cache().paint_count, before);
    EXPECT_EQ(node(t, window, "qv-terminal").background, to_hsla(Rgb{1, 2, 3}));
    EXPECT_TRUE(input_becomes("a\rb"));
}

TEST(CreateTerminalView, AFailedStartIsReturnedUnchanged) {
    vela::TestApp t;
    auto world = std::make_shared<FakePtyWorld>();
    // Has to be set before the view is created, since the start is tried during that call. The
    // failure comes back as the spawn error in the result, with no window opened.
    world->fail_start("no such program");
    SessionSetup setup;
    setup.spawner = std::make_shared<FakePtySpawner>(world);
    SpawnOptions spawn;
    spawn.argv = {"nothing"};
    auto made =
        create_terminal_view(std::move(spawn), TerminalOptions{}, TerminalViewOptions{}, t.app(), setup);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error().kind, SpawnError::Kind::start);
}

}  // namespace
