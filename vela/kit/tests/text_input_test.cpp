// Tests of the text input: focus, editing keys, the clipboard, composition and the
// placeholder.

#include "vela/kit/text_input.h"
#include "kit_support.h"
#include "vela/clipboard.h"
#include "vela/headless/headless_window.h"
#include "vela/input_handler.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace vela;
using namespace vela::kit;
using namespace vela::kit::testing;

namespace {

// Two inputs, "name" and "other"; what they emit is logged.
struct Form {
    // Declared first because name and other are built from t.app(). Members go in reverse order,
    // so the subscriptions, the window handle and the two entities are released while the app
    // still stands.
    TestApp t;
    Entity<TextInput> name;
    Entity<TextInput> other;
    WindowHandle<Root> window;
    // Declared before subscriptions, so it outlives them: their callbacks push into it.
    std::vector<std::string> log;
    std::vector<Subscription> subscriptions;

    // The given text goes into "name" alone; "other" starts empty and without a placeholder. The
    // callbacks below capture this, so a Form has to stay at the address where it was built.
    explicit Form(std::string text = {})
        : name(TextInput::create(t.app(), std::move(text), "Name")), other(TextInput::create(t.app())) {
        // The ids are what click() and the tests look the inputs up by, so they are set before the
        // page opens.
        t.update([&](App&) {
            name.update(t.app(), [](TextInput& i, Context<TextInput>&) { i.set_id("name"); });
            other.update(t.app(), [](TextInput& i, Context<TextInput>&) { i.set_id("other"); });
        });
        for (auto* input : {&name, &other}) {
            // Captured by value, because this string ends with the loop step while the callbacks
            // live on. The brackets in each entry make spaces at either end of the text show:
            // "name blur [  de ]".
            const std::string who = input == &name ? "name" : "other";
            subscriptions.push_back(
                t->subscribe<TextInputEnter>(*input, [this, who](auto&, const TextInputEnter& e, App&) {
                    log.push_back(who + " enter [" + e.text + "]");
                }));
            subscriptions.push_back(
                t->subscribe<TextInputBlur>(*input, [this, who](auto&, const TextInputBlur& e, App&) {
                    log.push_back(who + " blur [" + e.text + "]");
                }));
        }
        window = open_page(t, [n = name, o = other](Window&, Context<Page>&) -> AnyElement {
                     return div().flex_col().gap(px(8)).width(px(300)).child(AnyView(n)).child(AnyView(o));
                 }).window;
        // Gives "name" the focus before the test's own steps. The click lands at the centre of a
        // 300 px wide input, past the end of the short texts used here, so the caret starts at the
        // end of the text; the expected carets below count on that.
        click("name");
    }

    void click(const char* id) { t.simulate_click(window, centre(node(t, window, id))); }
    void keys(std::string_view keystrokes) { t.simulate_keystrokes(window, keystrokes); }
    const TextInput& input() { return name.read(t.app()); }
    // Runs f on the window's text-input handler, as the platform calls it.
    template <class F>
    void with_handler(F f) {
        t.update([&](App&) {
            InputHandler* handler = t.window(window)->input_handler();
            // A failed ASSERT returns from this lambda alone: f is skipped, but the test goes on
            // after with_handler().
            ASSERT_NE(handler, nullptr);
            f(*handler);
        });
    }
};

}  // namespace

// Five keystrokes, three of them spaces, give "  de ", so the blur has to carry the text
// untrimmed. The log is compared as a whole: a second blur, or an event from "other", would fail
// the test.
TEST(TextInput, MovingTheFocusAwayEmitsOneBlurWithTheWholeText) {
    Form f;
    f.keys("space space d e space");
    EXPECT_EQ(f.input().text(), "  de ");
    EXPECT_TRUE(f.log.empty());
    f.click("other");
    EXPECT_EQ(f.log, std::vector<std::string>{"name blur [  de ]"});
    // Typing goes to the other input now.
    f.keys("x");
    EXPECT_EQ(f.input().text(), "  de ");
    EXPECT_EQ(f.other.read(f.t.app()).text(), "x");
}

// The log must hold this one entry, so a blur along with the enter would fail; the last check
// would catch a line break typed into the text.
TEST(TextInput, EnterEmitsTheTextAndTypesNothing) {
    Form f("abc");
    f.keys("enter");
    EXPECT_EQ(f.log, std::vector<std::string>{"name enter [abc]"});
    EXPECT_EQ(f.input().text(), "abc");
}

TEST(TextInput, EditingKeys) {
    struct Case {
        const char* start;
        const char* keys;
        const char* text;
        // The expected anchor too: each case ends with nothing selected.
        std::size_t caret;
    };
    // Each case starts with the caret at the end. In "ctrl-left shift-left shift-left backspace"
    // it goes from 11 to 6, the selection then reaches back to 4, and removing "o " leaves
    // "hellworld" with the caret at 4. In "shift-home left z" the left key drops the selection at
    // its start, so z goes in at 0 and replaces nothing. The é takes more than one byte in UTF-8;
    // those cases show that one key press steps over or removes the whole letter.
    const std::vector<Case> cases = {
        {"hello world", "ctrl-a x", "x", 1},
        {"hello world", "backspace", "hello worl", 10},
        {"hello world", "ctrl-backspace", "hello ", 6},
        {"hello world", "left left left delete", "hello wold", 8},
        {"hello world", "home delete", "ello world", 0},
        {"hello world", "home ctrl-delete", " world", 0},
        {"hello world", "ctrl-left", "hello world", 6},
        {"hello world", "home ctrl-right ctrl-right", "hello world", 11},
        {"hello world", "home shift-end backspace", "", 0},
        {"hello world", "ctrl-left shift-left shift-left backspace", "hellworld", 4},
        {"hello world", "shift-home left z", "zhello world", 1},
        {"héllo", "left left left left backspace", "éllo", 0},
        {"héllo", "home right right backspace", "hllo", 1},
    };
    for (const auto& c : cases) {
        // A new form for each case, so no text, selection or focus carries over from the one
        // before.
        Form f(c.start);
        f.keys(c.keys);
        EXPECT_EQ(f.input().text(), c.text) << c.start << " / " << c.keys;
        EXPECT_EQ(f.input().caret(), c.caret) << c.start << " / " << c.keys;
        EXPECT_EQ(f.input().anchor(), c.caret) << c.start << " / " << c.keys;
    }
}

TEST(TextInput, CopyCutAndPasteGoThroughThePlatformsClipboard) {
    Form f("one two");
    // Answers "" when the clipboard holds nothing. The first entry must be a string, since
    // std::get throws on another kind.
    auto clipboard = [&] {
        std::string text;
        f.t.update([&](App& cx) {
            auto item = cx.read_from_clipboard();
            if (item && !item->entries.empty()) text = std::get<ClipboardString>(item->entries[0]).text;
        });
        return text;
    };
    f.keys("ctrl-shift-left ctrl-c");
    EXPECT_EQ(clipboard(), "two");
    EXPECT_EQ(f.input().text(), "one two");
    // No new selection is made: the cut takes "two" because the copy left it selected.
    f.keys("ctrl-x");
    EXPECT_EQ(clipboard(), "two");
    EXPECT_EQ(f.input().text(), "one ");

    // The line break, two characters, has to arrive as one space: "big red" is 7 long, which is
    // where the caret ends when it is pasted at 0.
    f.t.update([](App& cx) {
        cx.write_to_clipboard(ClipboardItem{{ClipboardString{"big\r\nred", std::nullopt}}});
    });
    f.keys("home ctrl-v");
    EXPECT_EQ(f.input().text(), "big redone ");
    EXPECT_EQ(f.input().caret(), 7u);
}

TEST(TextInput, ACompositionMarkedThenCommittedLeavesOnlyTheCommittedText) {
    Form f("a");
    f.with_handler([](InputHandler& h) {
        h.replace_and_mark_text_in_range(std::nullopt, "n", Utf16Range{1, 1});
    });
    EXPECT_EQ(f.input().text(), "an");
    // Again no range is given, and the new text takes the place of the marked "n" instead of
    // following it: "anihon", not "annihon". The mark then covers the five letters after "a", 1 to
    // 6.
    f.with_handler([](InputHandler& h) {
        h.replace_and_mark_text_in_range(std::nullopt, "nihon", Utf16Range{5, 5});
        EXPECT_EQ(h.marked_text_range(), (std::optional<Utf16Range>(Utf16Range{1, 6})));
    });
    EXPECT_EQ(f.input().text(), "anihon");
    // The commit comes without a range as well, so it replaces the marked text and ends the
    // composition.
    f.t.simulate_text(f.window, "日本");
    EXPECT_EQ(f.input().text(), "a日本");
    EXPECT_FALSE(f.input().marked().has_value());
    f.with_handler([](InputHandler& h) {
        EXPECT_EQ(h.marked_text_range(), std::nullopt);
        // Handler ranges count UTF-16 units: "a日本" is 3 of them, though 7 bytes in UTF-8.
        EXPECT_EQ(h.selected_text_range(), (std::optional<Utf16Selection>(Utf16Selection{{3, 3}, false})));
        auto all = h.text_for_range({0, 3});
        ASSERT_TRUE(all);
        EXPECT_EQ(all->text, "a日本");
    });
    f.keys("b");
    EXPECT_EQ(f.input().text(), "a日本b");
}

TEST(TextInput, ThePlaceholderShowsWhileTheTextIsEmpty) {
    Form f;
    auto texts = [&] {
        const auto* tree = f.t.element_tree(f.window);
        return tree->texts_under(*tree->find("name"));
    };
    EXPECT_EQ(texts(), std::vector<std::string>{"Name"});
    f.keys("q");
    EXPECT_EQ(texts(), std::vector<std::string>{"q"});
}

TEST(TextInput, AnInputWithoutTheFocusTakesNoText) {
    Form f("a");
    f.click("other");
    // The text is sent to the window and not to an input; the window's handler belongs to
    // whichever input has the focus.
    f.t.simulate_text(f.window, "zz");
    EXPECT_EQ(f.input().text(), "a");
    EXPECT_EQ(f.other.read(f.t.app()).text(), "zz");
}

TEST(TextInput, APressPlacesTheCaretAndAShiftPressExtendsTheSelection) {
    Form f("abcdef");
    const auto box = node(f.t, f.window, "name");
    const float y = box.bounds.origin.y + box.bounds.size.height / 2;
    // One pixel inside the left edge: the caret goes from the end, where the form's own click left
    // it, to 0, and the anchor goes with it.
    f.t.simulate_click(f.window, {box.bounds.origin.x + 1, y});
    EXPECT_EQ(f.input().caret(), 0u);
    EXPECT_EQ(f.input().anchor(), 0u);
    // Near the right edge, past the last letter, so the caret stops at 6. With shift held the
    // anchor stays at 0 from the press before, which selects all six letters.
    f.t.simulate_click(f.window, {box.bounds.origin.x + box.bounds.size.width - 2, y}, MouseButton::left,
                       Modifiers{false, false, true, false, false});
    EXPECT_EQ(f.input().caret(), 6u);
    EXPECT_EQ(f.input().anchor(), 0u);
    EXPECT_EQ(f.input().selected_text(), "abcdef");
}
