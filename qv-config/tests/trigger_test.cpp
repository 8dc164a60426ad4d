// Shortcut texts: both notations parsed to canonical keys, the four refusals and their
// messages, quoted texts escaping what does not print, every key with every set of modifiers
// printed both ways and read back, and the defaults printed.

#include "qv-config/trigger.h"
#include "qv-testing/outside_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace qv::config;
namespace m = qv::config::modifier;
using Kind = TriggerError::Kind;

namespace {

// One accepted text with the trigger it must give. The key is the stored name and the canonical
// text is the printed one, and they can differ: "Alt+`" stores "grave" and prints "Alt+Grave".
struct Good {
    std::string text;
    // Flags from qv::config::modifier joined by OR, 0 for none, so a repeat leaves no trace:
    // "Ctrl+Ctrl+a" gives ctrl alone.
    std::uint8_t modifiers;
    std::string key;
    std::string canonical;
};

struct Bad {
    std::string text;
    Kind kind;
    // The piece of the input that the error keeps, unescaped. Blanks around the plus form are
    // gone, so "Ctrl+ Hyper +A" carries "Hyper", but blanks inside the angle form stay, so "<
    // Ctrl>a" carries " Ctrl".
    std::string carried;
    std::string message;
};

}  // namespace

TEST(Trigger, ParsesBothNotationsToCanonicalKeys) {
    // A plus both separates and names a key. In "Ctrl++" the last one is the key, while in
    // "Ctrl++A" the empty piece between the two adds nothing and the key is "a". The number of a
    // function key may have leading zeros or a sign: "f007" is F7 and "<Alt>f+1" is Alt+F1.
    const Good cases[] = {
        {"Ctrl+Space", m::ctrl, "space", "Ctrl+Space"},
        {"<Control><Shift>space", m::ctrl | m::shift, "space", "Ctrl+Shift+Space"},
        {"<Control>space", m::ctrl, "space", "Ctrl+Space"},
        {"<Primary>Return", m::ctrl, "Return", "Ctrl+Return"},
        {"ctrl+ENTER", m::ctrl, "Return", "Ctrl+Return"},
        {"Control+return", m::ctrl, "Return", "Ctrl+Return"},
        {"Win+Return", m::super, "Return", "Super+Return"},
        {"Meta+Enter", m::super, "Return", "Super+Return"},
        {"cmd+enter", m::super, "Return", "Super+Return"},
        {"++", 0, "plus", "Plus"},
        {"Ctrl++", m::ctrl, "plus", "Ctrl+Plus"},
        {"Ctrl+plus", m::ctrl, "plus", "Ctrl+Plus"},
        {"Ctrl+Shift++", m::ctrl | m::shift, "plus", "Ctrl+Shift+Plus"},
        {"Ctrl++A", m::ctrl, "a", "Ctrl+A"},
        {"  ctrl + shift + a \t", m::ctrl | m::shift, "a", "Ctrl+Shift+A"},
        {"\u3000Ctrl+A\u00a0", m::ctrl, "a", "Ctrl+A"},  // Unicode blanks are trimmed too
        {"Ctrl+Ctrl+a", m::ctrl, "a", "Ctrl+A"},
        {"Ctrl+F12", m::ctrl, "F12", "Ctrl+F12"},
        {"Ctrl+f007", m::ctrl, "F7", "Ctrl+F7"},
        {"<Alt>f+1", m::alt, "F1", "Alt+F1"},
        {"A", 0, "a", "A"},
        {"7", 0, "7", "7"},
        {"Alt+`", m::alt, "grave", "Alt+Grave"},
        {"Alt+-", m::alt, "minus", "Alt+Minus"},
        {"Super+\\", m::super, "backslash", "Super+Backslash"},
        {"Shift+PgUp", m::shift, "Page_Up", "Shift+Page_Up"},
        {"mod1+mod4+next", m::alt | m::super, "Page_Down", "Alt+Super+Page_Down"},
        {"opt+Print", m::alt, "Print", "Alt+Print"},
    };
    for (const auto& c : cases) {
        auto t = parse_trigger(c.text);
        // An assertion that ends the test, because the lines below dereference the result. The
        // error is read only on failure, when there is one.
        ASSERT_TRUE(t) << c.text << ": " << t.error().to_string();
        EXPECT_EQ(t->modifiers, c.modifiers) << c.text;
        EXPECT_EQ(t->key, c.key) << c.text;
        EXPECT_EQ(format_trigger_canonical(*t), c.canonical) << c.text;
    }
}

TEST(Trigger, RefusesWithTheFourErrors) {
    // An unknown modifier is reported before a missing key: "Foo+" names "Foo", while "Ctrl+" has
    // no key. Function keys run from F1 to F35, so F0 and F36 are both unknown keys.
    const Bad cases[] = {
        {"", Kind::Empty, "", "empty shortcut"},
        {" \t ", Kind::Empty, "", "empty shortcut"},
        {"+", Kind::NoKey, "+", "no key in shortcut \"+\""},
        {"Ctrl+", Kind::NoKey, "Ctrl+", "no key in shortcut \"Ctrl+\""},
        {" Ctrl+Shift+ ", Kind::NoKey, "Ctrl+Shift+", "no key in shortcut \"Ctrl+Shift+\""},
        {"<Control>", Kind::NoKey, "<Control>", "no key in shortcut \"<Control>\""},
        {"<Control", Kind::NoKey, "<Control", "no key in shortcut \"<Control\""},
        {"Hyper+A", Kind::UnknownModifier, "Hyper", "unknown modifier \"Hyper\""},
        {"Foo+", Kind::UnknownModifier, "Foo", "unknown modifier \"Foo\""},
        {"Ctrl+ Hyper +A", Kind::UnknownModifier, "Hyper", "unknown modifier \"Hyper\""},
        {"<Ctrl><>a", Kind::UnknownModifier, "", "unknown modifier \"\""},
        {"<Hyper>a", Kind::UnknownModifier, "Hyper", "unknown modifier \"Hyper\""},
        {"< Ctrl>a", Kind::UnknownModifier, " Ctrl", "unknown modifier \" Ctrl\""},
        {"<Control> space", Kind::UnknownKey, " space", "unknown key \" space\""},
        {"Ctrl+F0", Kind::UnknownKey, "F0", "unknown key \"F0\""},
        {"Ctrl+F36", Kind::UnknownKey, "F36", "unknown key \"F36\""},
        {"Ctrl+F256", Kind::UnknownKey, "F256", "unknown key \"F256\""},
        {"Ctrl+!", Kind::UnknownKey, "!", "unknown key \"!\""},
        {"Ctrl+\u00e9", Kind::UnknownKey, "\u00e9", "unknown key \"\u00e9\""},
        {"Ctrl+FOO", Kind::UnknownKey, "FOO", "unknown key \"FOO\""},
        {"Ctrl+\"", Kind::UnknownKey, "\"", "unknown key \"\\\"\""},
        {"<Ctrl>a\x01", Kind::UnknownKey, "a\x01", "unknown key \"a\\u{1}\""},
        {"<Ctrl>\\\nx", Kind::UnknownKey, "\\\nx", "unknown key \"\\\\\\nx\""},
    };
    for (const auto& c : cases) {
        auto t = parse_trigger(c.text);
        // Must stop here if the text was accepted, since a parsed trigger has no error to read.
        ASSERT_FALSE(t) << c.text;
        EXPECT_EQ(t.error().kind, c.kind) << c.text;
        EXPECT_EQ(t.error().text, c.carried) << c.text;
        EXPECT_EQ(fmt_trigger_error(t.error()), c.message) << c.text;
    }
}

TEST(Trigger, QuotedTextsShowWhatDoesNotPrintAsEscapes) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {std::string("\t\r\n\0", 4), "\"\\t\\r\\n\\0\""},
        {"\x7f\u0085", "\"\\u{7f}\\u{85}\""},
        {"\u00e9\u00a0\u4e2d", "\"\u00e9\u00a0\u4e2d\""},
        // Format characters, line and paragraph separators and private use print nothing
        // of their own, and the bidirectional ones would reorder the message around them.
        {"\u00ad\u061c\u200b\u2028\u2029", "\"\\u{ad}\\u{61c}\\u{200b}\\u{2028}\\u{2029}\""},
        {"\u2066x\u2069\u202e", "\"\\u{2066}x\\u{2069}\\u{202e}\""},
        {"\ufeff\ufff9\U000e0001", "\"\\u{feff}\\u{fff9}\\u{e0001}\""},
        {"\ue000\U000f0000", "\"\\u{e000}\\u{f0000}\""},
    };
    for (const auto& [text, quoted] : cases)
        EXPECT_EQ(quote_text(text), quoted);
}

// The table of outside texts: quoted as every message quotes them, and standing as they
// are only when nothing in them is escaped.
TEST(Trigger, QuotedTextsShowOutsideTextsAsEveryMessageDoes) {
    for (const qv::testing::OutsideText& t : qv::testing::outside_texts) {
        // The brackets need no escape themselves, so they leave the answer of prints_as_written to
        // the text between them.
        const std::string text = "<" + std::string(t.text) + ">";
        EXPECT_EQ(quote_text(text), "\"<" + std::string(t.shown) + ">\"");
        EXPECT_EQ(prints_as_written(text), t.text == t.shown) << t.shown;
    }
}

TEST(Trigger, EveryKeyWithEveryModifierSetRoundTripsThroughBothPrints) {
    // The 29 named keys in their stored spelling; the loops below add the function keys, letters
    // and digits.
    std::vector<std::string> keys = {
        "space",     "Return",    "Escape",     "Tab",         "BackSpace",   "Delete", "Insert", "Home",
        "End",       "Page_Up",   "Page_Down",  "Up",          "Down",        "Left",   "Right",  "Print",
        "Menu",      "grave",     "minus",      "equal",       "plus",        "comma",  "period", "slash",
        "backslash", "semicolon", "apostrophe", "bracketleft", "bracketright"};
    for (int f = 1; f <= 35; ++f)
        keys.push_back("F" + std::to_string(f));
    for (char c = 'a'; c <= 'z'; ++c)
        keys.emplace_back(1, c);
    for (char c = '0'; c <= '9'; ++c)
        keys.emplace_back(1, c);
    // Guards this list only, 100 keys in all. A key newly added to the parser is not tried until
    // it is added here as well.
    ASSERT_EQ(keys.size(), 29u + 35u + 26u + 10u);

    for (const auto& key : keys) {
        auto built = build_trigger(0, key);
        ASSERT_TRUE(built) << key;
        EXPECT_EQ(built->key, key) << "a canonical name resolves to itself";
        // With the four flags in the low four bits, 0 to 15 covers every set, so 100 keys, 16 sets
        // and two prints make 3200 texts read back.
        for (std::uint8_t mods = 0; mods < 16; ++mods) {
            Trigger t{key, mods};
            // The two forms name the super modifier differently, Super and Win, and the parser
            // must take both back to the same flag. The plus key prints as the word "Plus", which
            // keeps it apart from the separators.
            for (const std::string& printed : {format_trigger_canonical(t), format_trigger_for_windows(t)}) {
                auto back = parse_trigger(printed);
                ASSERT_TRUE(back) << printed;
                EXPECT_EQ(*back, t) << printed;
            }
        }
    }
}

TEST(Trigger, PrintsTheDefaultsInBothForms) {
    Trigger stop{"Escape", m::ctrl | m::super};
    EXPECT_EQ(format_trigger_canonical(stop), "Ctrl+Super+Escape");
    EXPECT_EQ(format_trigger_for_windows(stop), "Ctrl+Win+Escape");
    EXPECT_EQ(fmt_trigger(stop), "Ctrl+Super+Escape");
    // The last argument is the name to print for super. This trigger lacks that flag, so "Logo"
    // does not appear, and Alt comes before Shift.
    EXPECT_EQ(format_trigger(Trigger{"BackSpace", m::alt | m::shift}, "Logo"), "Alt+Shift+BackSpace");
    EXPECT_EQ(parse_modifier("WINDOWS"), m::super);
    EXPECT_EQ(parse_modifier(""), std::nullopt);
    // Names match in any case but are not trimmed here, although parse_trigger accepts blanks
    // around the pieces of the plus form.
    EXPECT_EQ(parse_modifier("ctrl "), std::nullopt);
}
