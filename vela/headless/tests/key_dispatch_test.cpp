// Tests of key dispatch: bindings in their contexts, capture and bubbling, and keys that
// arrive as text.

#include "element_support.h"
#include "vela/actions.h"
#include "vela/canvas.h"
#include "vela/view_input_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::testing;

namespace {

// The name is the text by which bind_keys finds the action, so it has to match the strings in the
// bindings below letter for letter.
struct TerminalPaste {
    static constexpr std::string_view name = "terminal::Paste";
};
struct TerminalNewTab {
    static constexpr std::string_view name = "terminal::NewTab";
};
struct WorkspaceNewTab {
    static constexpr std::string_view name = "workspace::NewTab";
};
struct SwitchTab {
    static constexpr std::string_view name = "workspace::SwitchTab";
};

using Log = std::shared_ptr<std::vector<std::string>>;

// A workspace ("Workspace") around a terminal ("Terminal", with the ctrl_v_paste flag
// when set) that holds the focus and takes text through its canvas.
struct Terminal {
    // Made once with the state and reused by each render, so the focus stays on the same box from
    // frame to frame.
    FocusHandle focus = FocusHandle::create();
    bool ctrl_v_paste = false;
    // Copied into the capture listener at render time, so a change takes effect only once the view
    // has rendered again.
    bool stop_in_capture = false;
    std::string typed;
    // Shared, because the listeners of a rendered frame hold their own reference and write to the
    // same vector the test reads.
    Log log = std::make_shared<std::vector<std::string>>();

    // Builds the two nested boxes with listeners that capture copies and a weak handle, never
    // this. The capture listener logs the whole keystroke ("capture ctrl-v") while the bubble
    // listeners log only its key ("terminal bubble v"), which explains the differing texts in the
    // expected logs.
    AnyElement render(Window&, Context<Terminal>& cx) {
        KeyContext context("Terminal");
        // Adds the flag to the context that predicates are checked against, so "Terminal &&
        // ctrl_v_paste" holds only for frames rendered with it set.
        if (ctrl_v_paste) context.add("ctrl_v_paste");
        Log l = log;
        bool stop = stop_in_capture;
        // Makes a listener that logs a fixed text. Its first parameter is generic so that one
        // helper serves each of the action types.
        auto note = [l](std::string what) {
            return [l, what](const auto&, Window&, App&) { l->push_back(what); };
        };
        // Weak, so that the canvas callback does not keep the entity alive.
        auto weak = cx.weak_entity();
        FocusHandle f = focus;
        return div()
            .id("workspace")
            .key_context("Workspace")
            .size_full()
            .capture_key_down([l, stop](const KeyDownEvent& e, Window& w, App&) {
                l->push_back("capture " + keystroke_text(e.keystroke));
                // Stopping here keeps the key from the bindings as well as from the bubble
                // listeners, since capture runs before both.
                if (stop) w.stop_propagation();
            })
            .on_key_down([l](const KeyDownEvent& e, Window&, App&) {
                l->push_back("workspace bubble " + e.keystroke.key);
            })
            .on_action<WorkspaceNewTab>(note("workspace new tab"))
            .on_action<SwitchTab>(note("switch tab"))
            .child(div()
                       .id("terminal")
                       .key_context(context)
                       .track_focus(focus)
                       .size_full()
                       .on_key_down([l](const KeyDownEvent& e, Window&, App&) {
                           l->push_back("terminal bubble " + e.keystroke.key);
                       })
                       .on_action<TerminalPaste>(note("paste"))
                       .on_action<TerminalNewTab>(note("terminal new tab"))
                       .child(canvas([](Bounds<float>, Window&, App&) {},
                                     [f, weak](Bounds<float>, Window& w, App&) {
                                         // Done while the canvas paints, so text input depends on
                                         // a painted frame. Tying the handler to f means the
                                         // window has none once this focus is gone.
                                         w.handle_input(f, view_input_handler(weak, w));
                                     })
                                  .size_full()));
    }

    // Text input: what arrives is appended.
    std::optional<Utf16Selection> selected_text_range(Window&, Context<Terminal>&) {
        return Utf16Selection{{typed.size(), typed.size()}, false};
    }
    // No text is ever marked here: this answers none, and the calls that mark and unmark text do
    // nothing.
    std::optional<Utf16Range> marked_text_range(Window&, Context<Terminal>&) { return std::nullopt; }
    std::optional<TextForRange> text_for_range(Utf16Range, Window&, Context<Terminal>&) {
        return std::nullopt;
    }
    // Ignores the range and appends, which is enough because the tests only type at the end. The
    // notification makes the view render again after the change.
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view text, Window&,
                               Context<Terminal>& cx) {
        typed += text;
        cx.notify();
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
                                        std::optional<Utf16Range>, Window&, Context<Terminal>&) {}
    void unmark_text(Window&, Context<Terminal>&) {}
    std::optional<Bounds<float>> bounds_for_range(Utf16Range range, Window&, Context<Terminal>&) {
        // Puts the caret 8 units to the right for each step of range.start, so a test can tell
        // from the x position which offset was asked for.
        return Bounds<float>{{static_cast<float>(range.start) * 8, 4}, {2, 16}};
    }
};

// An app with one focused Terminal window, settled and ready for keys. A test binds its keys after
// construction, then drives the window and compares the log.
struct Fixture {
    TestApp t;
    WindowHandle<Terminal> window;

    Fixture() {
        // Has to come before any bind_keys call, which refuses an action that is not registered.
        register_actions<TerminalPaste, TerminalNewTab, WorkspaceNewTab, SwitchTab>(t.app());
        auto opened = t->open_window(sized({400, 300}), [](Window& w, App& cx) {
            return cx.new_entity<Terminal>([&](Context<Terminal>&) {
                Terminal term;
                // The focus is taken while the root is being built, and the constructor then runs
                // until idle, so the first key a test sends finds the terminal focused.
                term.focus.focus(w);
                return term;
            });
        });
        EXPECT_TRUE(opened);
        window = *opened;
        t.run_until_idle();
    }
    // Runs f on the state and the window, then notifies. The notification is needed because render
    // copies the flags into the context and the listeners; without it a changed flag would not
    // reach them.
    template <class F>
    void with(F f) {
        t.update([&](App& cx) {
            (void)window.update_root(cx, [&](Terminal& term, Window& w, Context<Terminal>& c) {
                f(term, w);
                c.notify();
            });
        });
    }
    // Casts away the const of read, so a change made through it notifies nobody. Use with for
    // anything render has to see; the log is not rendered, so clear may go this way.
    Terminal& term() { return const_cast<Terminal&>(window.root(t.app())->read(t.app())); }
    // A copy, so a log taken earlier does not change as more keys arrive.
    std::vector<std::string> log() { return *term().log; }
    void clear() { term().log->clear(); }
};

}  // namespace

TEST(KeyBindings, AFlaggedBindingFiresOnlyWhileTheFocusedContextCarriesTheFlag) {
    Fixture fx;
    ASSERT_TRUE(bind_keys(fx.t.app(), {{"ctrl-v", "terminal::Paste", "Terminal && ctrl_v_paste"}}));
    fx.t.simulate_keystrokes(fx.window, "ctrl-v");
    // Without the flag the predicate fails, so the key passes the capture listener and then
    // bubbles from the terminal out to the workspace.
    EXPECT_EQ(fx.log(),
              (std::vector<std::string>{"capture ctrl-v", "terminal bubble v", "workspace bubble v"}));
    fx.with([](Terminal& term, Window&) { term.ctrl_v_paste = true; });
    fx.clear();
    fx.t.simulate_keystrokes(fx.window, "ctrl-v");
    // Now the binding takes the key: the action runs and neither bubble listener hears it.
    EXPECT_EQ(fx.log(), (std::vector<std::string>{"capture ctrl-v", "paste"}));
    EXPECT_EQ(fx.term().typed, "");
}

TEST(KeyBindings, TheDeeperContextWinsAndACaptureListenerSeesTheKeyFirst) {
    Fixture fx;
    // The first two bindings share a keystroke and both contexts are on the focus path, so only
    // depth decides between them: Terminal lies inside Workspace and wins.
    ASSERT_TRUE(bind_keys(fx.t.app(), {{"ctrl-shift-t", "terminal::NewTab", "Terminal"},
                                       {"ctrl-shift-t", "workspace::NewTab", "Workspace"},
                                       {"ctrl-alt-1", "workspace::SwitchTab", "Workspace"}}));
    fx.t.simulate_keystrokes(fx.window, "ctrl-shift-t");
    EXPECT_EQ(fx.log(), (std::vector<std::string>{"capture ctrl-shift-t", "terminal new tab"}));
    // A binding of an outer context reaches a key the inner one does not bind.
    fx.clear();
    fx.t.simulate_keystrokes(fx.window, "ctrl-alt-1");
    EXPECT_EQ(fx.log(), (std::vector<std::string>{"capture ctrl-alt-1", "switch tab"}));
    // A capture listener that stops the key ends it before the bindings.
    fx.with([](Terminal& term, Window&) { term.stop_in_capture = true; });
    fx.clear();
    fx.t.simulate_keystrokes(fx.window, "ctrl-shift-t");
    // Neither an action nor a bubble entry follows, although ctrl-shift-t is still bound in both
    // contexts.
    EXPECT_EQ(fx.log(), (std::vector<std::string>{"capture ctrl-shift-t"}));
}

TEST(KeyBindings, AnUnboundPrintableKeyBubblesThenArrivesAsTextOnce) {
    Fixture fx;
    ASSERT_TRUE(bind_keys(fx.t.app(), {{"ctrl-v", "terminal::Paste", "Terminal"}}));
    // A space separates keystrokes, so this sends two: x, then y with Shift held.
    fx.t.simulate_keystrokes(fx.window, "x shift-y");
    EXPECT_EQ(fx.log(),
              (std::vector<std::string>{"capture x", "terminal bubble x", "workspace bubble x",
                                        "capture shift-y", "terminal bubble y", "workspace bubble y"}));
    // The listeners log the key as "y" while the text that arrives is "Y". Two keys give two
    // characters, so neither was typed twice.
    EXPECT_EQ(fx.term().typed, "xY");
}

TEST(KeyBindings, CaptureListenersRunRootDownAndAnActionNobodyHandlesLeavesTheKeyToTheHandlers) {
    TestApp t;
    register_actions<WorkspaceNewTab>(t.app());
    // The action is registered and its binding matches the pane's outer context, but no element
    // below has a listener for it. That is the case under test.
    ASSERT_TRUE(bind_keys(t.app(), {{"ctrl-shift-t", "workspace::NewTab", "Workspace"}}));
    FocusHandle focus = FocusHandle::create();
    Log log = std::make_shared<std::vector<std::string>>();
    auto note = [log](std::string what) {
        return [log, what](const KeyDownEvent&, Window&, App&) { log->push_back(what); };
    };
    auto window = open_scratch(t, [&](Window&, Context<Scratch>&) {
        return div()
            .id("root")
            .size_full()
            .capture_key_down(note("root capture"))
            .child(div()
                       .id("workspace")
                       .key_context("Workspace")
                       .size_full()
                       .capture_key_down(note("workspace capture"))
                       .on_key_down(note("workspace bubble"))
                       .child(div()
                                  .id("pane")
                                  .key_context("Terminal")
                                  .track_focus(focus)
                                  .size_full()
                                  .capture_key_down(note("pane capture"))
                                  .on_key_down(note("pane bubble"))));
    });
    // open_scratch gives nothing the focus, so the pane has to take it here; the path from the
    // root to the focused box is what the key then follows.
    t.update([&](App& cx) { (void)window.update(cx, [&](Window& w, App&) { focus.focus(w); }); });
    // No element handles the workspace's action here: the key is not lost to it.
    auto result = t.simulate_input(window, PlatformInput(KeyDownEvent{*parse_keystroke("ctrl-shift-t")}));
    // Still propagating: a matched binding without a listener does not count as handling the key.
    EXPECT_TRUE(result.propagate);
    // Capture goes from the root in to the pane, and bubbling from the pane out. The root has only
    // a capture listener, so there are five entries and not six.
    EXPECT_EQ(*log, (std::vector<std::string>{"root capture", "workspace capture", "pane capture",
                                              "pane bubble", "workspace bubble"}));
}

TEST(KeyBindings, AKeyWhoseTextComesFromItsModifiersIsTextAndRunsNoBinding) {
    Fixture fx;
    ASSERT_TRUE(bind_keys(fx.t.app(), {{"ctrl-alt-7", "workspace::SwitchTab", "Workspace"}}));
    // AltGr+7 on a German layout: Ctrl and Alt held, "{" typed.
    Keystroke altgr{Modifiers{.control = true, .alt = true}, "7", "{"};
    // The last argument marks the text as coming from the modifiers; it is the only difference
    // from the event sent at the end of this test.
    auto result = fx.t.simulate_input(fx.window, PlatformInput(KeyDownEvent{altgr, false, true}));
    EXPECT_TRUE(result.propagate);
    // The key event alone types nothing, so the text is sent as a second step. The log stays at
    // the three key entries because text passes no key listener.
    fx.t.simulate_text(fx.window, "{");
    EXPECT_EQ(fx.log(),
              (std::vector<std::string>{"capture ctrl-alt-7", "terminal bubble 7", "workspace bubble 7"}));
    EXPECT_EQ(fx.term().typed, "{");
    // The same keystroke without the flag is the binding.
    fx.clear();
    fx.t.simulate_input(fx.window, PlatformInput(KeyDownEvent{altgr, false, false}));
    EXPECT_EQ(fx.log(), (std::vector<std::string>{"capture ctrl-alt-7", "switch tab"}));
}

TEST(KeyBindings, DispatchKeystrokeTypesAsIfTypedAndDispatchInputDoesNot) {
    Fixture fx;
    auto a = parse_keystroke("a");
    ASSERT_TRUE(a);
    // A plain printable key carries its own text, which is what dispatch_keystroke goes on to
    // type.
    ASSERT_EQ(a->key_char, std::optional<std::string>("a"));
    bool taken = false;
    // Sends the key and, as nothing takes it, types its text too. It answers true because the text
    // was taken.
    fx.t.update([&](App& cx) {
        (void)fx.window.update(cx, [&](Window& w, App&) { taken = w.dispatch_keystroke(*a); });
    });
    EXPECT_TRUE(taken);
    EXPECT_EQ(fx.term().typed, "a");
    DispatchEventResult result;
    // Only delivers the event. The result says nobody handled it, and the typed text stays at one
    // "a" where a second would make it "aa".
    fx.t.update([&](App& cx) {
        (void)fx.window.update(
            cx, [&](Window& w, App&) { result = w.dispatch_input(PlatformInput(KeyDownEvent{*a})); });
    });
    EXPECT_TRUE(result.propagate);
    EXPECT_FALSE(result.default_prevented);
    EXPECT_EQ(fx.term().typed, "a");
    // A bound key is taken by its action and types nothing.
    ASSERT_TRUE(bind_keys(fx.t.app(), {{"a", "terminal::Paste", "Terminal"}}));
    fx.t.update([&](App& cx) {
        (void)fx.window.update(cx, [&](Window& w, App&) { taken = w.dispatch_keystroke(*a); });
    });
    EXPECT_TRUE(taken);
    // True again, but this time because of the action: still one "a", so the key's text was not
    // typed as well.
    EXPECT_EQ(fx.term().typed, "a");
}

TEST(KeyBindings, TheParserReadsModifiersAndNamedKeysAndRefusesWithAMessage) {
    // One keystroke text with what it should parse to; typed is empty where the key carries no
    // text, as with a named key or one held with Ctrl.
    struct Case {
        const char* text;
        Modifiers modifiers;
        const char* key;
        std::optional<std::string> typed;
    };
    // The dash is both the separator and a key: "-" alone is the key, and in "ctrl--" the first
    // dash separates while the second is the key. "space" is a named key that still carries text.
    for (const Case& c : std::initializer_list<Case>{
             {"ctrl-shift-alt-v", {.control = true, .alt = true, .shift = true}, "v", std::nullopt},
             {"ctrl-pagedown", {.control = true}, "pagedown", std::nullopt},
             {"ctrl-alt-1", {.control = true, .alt = true}, "1", std::nullopt},
             {"shift-tab", {.shift = true}, "tab", std::nullopt},
             {"f5", {}, "f5", std::nullopt},
             {"-", {}, "-", "-"},
             {"ctrl--", {.control = true}, "-", std::nullopt},
             {"y", {}, "y", "y"},
             {"space", {}, "space", " "},
         }) {
        SCOPED_TRACE(c.text);
        auto parsed = parse_keystroke(c.text);
        ASSERT_TRUE(parsed) << parsed.error().to_string();
        EXPECT_EQ(parsed->modifiers, c.modifiers);
        EXPECT_EQ(parsed->key, c.key);
        EXPECT_EQ(parsed->key_char, c.typed);
        // Checks that the written form parses back to the same written form. It is not compared
        // with c.text, so an order of modifiers other than the given one would pass; only "-" has
        // to come back exactly.
        EXPECT_EQ(keystroke_text(*parsed), c.text == std::string("-")
                                               ? "-"
                                               : keystroke_text(*parse_keystroke(keystroke_text(*parsed))));
    }
    // Each text fails differently, among them modifiers with no key after them, a key name that
    // does not exist, and a second key after a space. The message has to quote the text it
    // refused.
    for (const char* bad : {"ctrl-shift-", "ctrl-", "", "ctrl-nokey", "ctrl-a b"}) {
        SCOPED_TRACE(bad);
        auto refused = parse_keystroke(bad);
        ASSERT_FALSE(refused);
        EXPECT_NE(refused.error().to_string().find(std::string("\"") + bad + "\""), std::string::npos)
            << refused.error().to_string();
    }
    EXPECT_EQ(parse_keystroke("ctrl-shift-").error().to_string(),
              "invalid keystroke \"ctrl-shift-\": it names no key");
}

// Boxes painted nowhere (outside the window, or inside one outside it) still take part
// in a frame: the focused one and the one around it get their keys, the focused one its
// actions, and the Tab key reaches them.
TEST(KeyBindings, BoxesOutsideTheWindowKeepTheirFocusKeysActionsAndTabStops) {
    // The window is 200 by 100. The first outer box spans -500 to -480, left of it, and the box
    // with "stop" starts at 900, right of it.
    TestApp t;
    register_actions<TerminalPaste>(t.app());
    ASSERT_TRUE(bind_keys(t.app(), {{"ctrl-v", "terminal::Paste", "Hidden"}}));
    auto log = std::make_shared<std::vector<std::string>>();
    FocusHandle focus = FocusHandle::create();
    auto window = open_scratch(
        t,
        [log, focus](Window&, Context<Scratch>&) {
            return div()
                .size_full()
                .child(div()
                           .position_absolute()
                           .left(px(-500))
                           .top(px(10))
                           .size(px(20))
                           .background(rgb(0x202020))
                           .on_key_down([log](const KeyDownEvent& e, Window&, App&) {
                               // This listener is on the box around the focused one, which has
                               // neither id nor focus of its own, so it hears the key only through
                               // bubbling.
                               log->push_back("around " + keystroke_text(e.keystroke));
                           })
                           .child(div()
                                      .id("hidden")
                                      .key_context("Hidden")
                                      .track_focus(focus)
                                      .background(rgb(0x404040))
                                      .on_key_down([log](const KeyDownEvent& e, Window&, App&) {
                                          log->push_back("key " + keystroke_text(e.keystroke));
                                      })
                                      .on_action<TerminalPaste>([log](const TerminalPaste&, Window&, App&) {
                                          log->push_back("paste");
                                      })
                                      .child(text("far left"))))
                .child(div()
                           .position_absolute()
                           .left(px(900))
                           .top(px(10))
                           .child(div().id("stop").focusable().on_click(
                               [log](const ClickEvent&, Window&, App&) { log->push_back("pressed"); })));
        },
        {200, 100});
    t.update([&](App& cx) { (void)window.update(cx, [&](Window& w, App&) { focus.focus(w); }); });
    t.run_until_idle();
    // x reaches both key listeners. ctrl-v is taken by the action, so it logs only "paste". tab
    // passes both listeners and, unhandled, moves the focus to "stop". There space acts as a
    // click, and as "stop" lies outside the first box, no "key" or "around" entry follows.
    t.simulate_keystrokes(window, "x ctrl-v tab space");
    EXPECT_EQ(*log,
              (std::vector<std::string>{"key x", "around x", "paste", "key tab", "around tab", "pressed"}));
}

// A box's focus look shows while it holds the focus and the window shows keyboard cues,
// which it does from the first key pressed in it on.
TEST(KeyBindings, AFocusedBoxTakesItsFocusLookOnceAKeyWasPressedInTheWindow) {
    TestApp t;
    FocusHandle focus = FocusHandle::create();
    auto window = open_scratch(t, [focus](Window&, Context<Scratch>&) {
        // Differs from the plain background only in the last digit, 1 against 2, which is enough
        // because the colours are compared and not looked at.
        auto ring = [](StyleRefinement& s) { s.background(rgb(0x000002)); };
        return div().size_full().child(
            div().track_focus(focus).size(px(20)).background(rgb(0x000001)).focus_visible(ring));
    });
    // Reads the scene anew on each call, as a new frame may have replaced it. The box is expected
    // to paint the only quad; with any other count a default colour comes back, so a stray quad is
    // not mistaken for the box.
    auto background = [&] {
        const Scene& scene = *t.window(window)->last_scene();
        return scene.quads.size() == 1 ? scene.quads[0].background.solid : Hsla{};
    };
    EXPECT_EQ(background(), rgb(0x000001));
    // Focus given from code is not a key press, so the plain background has to stay.
    t.update([&](App& cx) { (void)window.update(cx, [&](Window& w, App&) { focus.focus(w); }); });
    t.run_until_idle();
    EXPECT_EQ(background(), rgb(0x000001)) << "focused, before any key";
    // Nothing is bound to x and no listener takes it; the press alone turns the keyboard cues on.
    t.simulate_keystrokes(window, "x");
    EXPECT_EQ(background(), rgb(0x000002)) << "focused, after a key";
    t.update([&](App& cx) { (void)window.update(cx, [&](Window& w, App&) { w.blur(); }); });
    t.run_until_idle();
    EXPECT_EQ(background(), rgb(0x000001)) << "after the focus left";
}

TEST(KeyBindings, ABatchWithABadBindingBindsNothing) {
    Fixture fx;
    // The first binding is valid on its own. Only the second names an unregistered action, so if
    // ctrl-v worked afterwards, part of a refused batch would have been kept.
    auto unregistered = bind_keys(fx.t.app(), {{"ctrl-v", "terminal::Paste", "Terminal"},
                                               {"ctrl-w", "terminal::Close", "Terminal"}});
    ASSERT_FALSE(unregistered);
    EXPECT_EQ(unregistered.error().to_string(),
              "cannot bind \"ctrl-w\" to terminal::Close: the action is not registered");
    // The action is known this time, but the predicate has nothing after its "&&".
    auto bad_predicate = bind_keys(fx.t.app(), {{"ctrl-v", "terminal::Paste", "Terminal &&"}});
    ASSERT_FALSE(bad_predicate);
    // One key press checks both refusals: a binding left over from either batch would log "paste"
    // in place of the two bubble entries.
    fx.t.simulate_keystrokes(fx.window, "ctrl-v");
    EXPECT_EQ(fx.log(),
              (std::vector<std::string>{"capture ctrl-v", "terminal bubble v", "workspace bubble v"}));
}

TEST(TextInput, TheFocusedCanvasIsTheWindowsTextHandlerAndTheCaretReachesTheInputMethod) {
    Fixture fx;
    auto* platform_window = fx.t.window(fx.window);
    // Stops the test here when there is no handler, since the next lines call through it.
    ASSERT_NE(platform_window->input_handler(), nullptr);
    EXPECT_TRUE(platform_window->input_handler()->accepts_text_input());
    // Sent as text and not as keys, so it goes straight to the handler and needs no key with an é.
    fx.t.simulate_text(fx.window, "héllo");
    EXPECT_EQ(fx.term().typed, "héllo");
    // x is 48 = 6 * 8: the selection starts at typed.size(), which is 6 because é takes two bytes,
    // and bounds_for_range multiplies that by 8. The other numbers are the fixed ones it returns.
    EXPECT_EQ(platform_window->ime_position(),
              (std::optional<Bounds<float>>(Bounds<float>{{48, 4}, {2, 16}})));
    // Without the focus nothing takes text.
    fx.with([](Terminal&, Window& w) { w.blur(); });
    // Asked for again through the platform window, as the handler fetched earlier belongs to the
    // time before the blur.
    EXPECT_EQ(platform_window->input_handler(), nullptr);
    // z would type its text if a handler were left, so the unchanged text shows that the key found
    // none.
    fx.t.simulate_keystrokes(fx.window, "z");
    EXPECT_EQ(fx.term().typed, "héllo");
}
