// Key encoding over a table of keystrokes and modes (cursor keys, function and editing
// keys, Tab, Enter, Space, Escape, Backspace, control bytes, Alt, the kitty flags), and
// the CSI u form carrying its text only when that text is printable.

#include "qv-term/key_encoding.h"

#include "qv-term/vt/terminal.h"

#include <gtest/gtest.h>

namespace {

using qv::term::KeyInput;
namespace mode = qv::term::mode;

// Compares the bytes encoded for a keystroke with the sequences terminal programs read. key() and
// the Mods constants build each KeyInput in short form, and a table pairs it with mode bits and
// the expected bytes; nullopt there means the encoder produces nothing for that key. The remaining
// tests call encode_csi_u and with_escape_prefix directly, to pin down the text field and the Alt
// prefix apart from any key name.
constexpr std::uint32_t kitty1 = mode::disambiguate_esc_codes;
constexpr std::uint32_t kitty8 = mode::report_all_keys_as_esc;

// Designated initialisers must follow the order of declaration, so moving a field here breaks
// constants such as ctrl_alt, which names alt before ctrl.
struct Mods {
    bool shift = false, alt = false, ctrl = false, win = false;
};

// The text is separate from the name and absent by default: alt+x is tested both ways, and a lone
// "a" under kitty 8 carries its text only because the row passes it.
KeyInput key(std::string name, Mods m = {}, std::optional<std::string> text = std::nullopt) {
    return KeyInput{std::move(name), std::move(text), m.shift, m.alt, m.ctrl, m.win};
}

constexpr Mods shift{.shift = true};
constexpr Mods alt{.alt = true};
constexpr Mods ctrl{.ctrl = true};
constexpr Mods win{.win = true};
constexpr Mods ctrl_alt{.alt = true, .ctrl = true};
constexpr Mods ctrl_shift{.shift = true, .ctrl = true};

TEST(KeyEncoding, KeystrokesUnderModes) {
    struct Case {
        const char* what;
        KeyInput key;
        std::uint32_t modes;
        // nullopt and an empty string are different results. Rows that expect a NUL byte build a
        // std::string with a length, because a plain literal would end at the NUL.
        std::optional<std::string> bytes;
    };
    // The modifier number is 1 plus shift 1, alt 2, ctrl 4 and win 8: ctrl+up has 5,
    // ctrl+shift+tab 6, win+insert 9. Without kitty, ctrl with a letter keeps the low five bits,
    // so v, 0x76, becomes 0x16, and alt puts an ESC in front. Under kitty 1 plain Enter stays "\r"
    // and shift+tab keeps its old form, while shift+enter changes to CSI u, as the old form could
    // not tell it from Enter.
    const Case cases[] = {
        {"up", key("up"), 0, "\x1b[A"},
        {"up, application cursor", key("up"), mode::app_cursor, "\x1bOA"},
        {"ctrl+up", key("up", ctrl), 0, "\x1b[1;5A"},
        {"ctrl+up, application cursor", key("up", ctrl), mode::app_cursor, "\x1b[1;5A"},
        {"left", key("left"), 0, "\x1b[D"},
        {"home, application cursor", key("home"), mode::app_cursor, "\x1bOH"},
        {"end", key("end"), 0, "\x1b[F"},
        {"shift+end", key("end", shift), 0, "\x1b[1;2F"},
        {"f1 ignores the cursor mode", key("f1"), 0, "\x1bOP"},
        {"alt+f4", key("f4", alt), 0, "\x1b[1;3S"},
        {"shift+f5", key("f5", shift), 0, "\x1b[15;2~"},
        {"f6", key("f6"), 0, "\x1b[17~"},
        {"f20", key("f20"), 0, "\x1b[34~"},
        {"f21 is unknown", key("f21"), 0, std::nullopt},
        {"alt+delete", key("delete", alt), 0, "\x1b[3;3~"},
        {"pageup", key("pageup"), 0, "\x1b[5~"},
        {"shift+pageup", key("pageup", shift), 0, "\x1b[5;2~"},
        {"win+insert", key("insert", win), 0, "\x1b[2;9~"},
        {"arrows ignore kitty", key("down"), kitty8, "\x1b[B"},
        {"tab", key("tab"), 0, "\t"},
        {"shift+tab", key("tab", shift), 0, "\x1b[Z"},
        {"alt+tab", key("tab", alt), 0, "\x1b\t"},
        {"shift+tab, kitty 1", key("tab", shift), kitty1, "\x1b[Z"},
        {"ctrl+shift+tab, kitty 1", key("tab", ctrl_shift), kitty1, "\x1b[9;6u"},
        {"tab, kitty 8", key("tab"), kitty8, "\x1b[9u"},
        {"enter", key("enter"), 0, "\r"},
        {"alt+enter", key("enter", alt), 0, "\x1b\r"},
        {"shift+enter, kitty 1", key("enter", shift), kitty1, "\x1b[13;2u"},
        {"enter, kitty 1", key("enter"), kitty1, "\r"},
        {"space", key("space", {}, " "), 0, " "},
        {"ctrl+space", key("space", ctrl, " "), 0, std::string(1, '\0')},
        {"ctrl+alt+space", key("space", ctrl_alt, " "), 0, std::string("\x1b\0", 2)},
        {"ctrl+space, kitty 1", key("space", ctrl, " "), kitty1, "\x1b[32;5;32u"},
        {"escape", key("escape"), 0, "\x1b"},
        {"alt+escape", key("escape", alt), 0, "\x1b\x1b"},
        {"escape, kitty 1", key("escape"), kitty1, "\x1b[27u"},
        {"escape, kitty 8", key("escape"), kitty8, "\x1b[27u"},
        {"backspace", key("backspace"), 0, "\x7f"},
        {"ctrl+backspace", key("backspace", ctrl), 0, "\x08"},
        {"alt+backspace", key("backspace", alt), 0, "\x1b\x7f"},
        {"ctrl+backspace, kitty 1", key("backspace", ctrl), kitty1, "\x1b[127;5u"},
        {"ctrl+a", key("a", ctrl), 0, "\x01"},
        {"ctrl+A named in capitals", key("A", ctrl), 0, "\x01"},
        {"ctrl+alt+a", key("a", ctrl_alt), 0, "\x1b\x01"},
        {"ctrl+a, kitty 1", key("a", ctrl), kitty1, "\x1b[97;5u"},
        {"a, kitty 8, with its text", key("a", {}, "a"), kitty8, "\x1b[97;1;97u"},
        {"ctrl+2", key("2", ctrl), 0, std::string(1, '\0')},
        {"ctrl+[", key("[", ctrl), 0, "\x1b"},
        {"ctrl+\\", key("\\", ctrl), 0, "\x1c"},
        {"ctrl+]", key("]", ctrl), 0, "\x1d"},
        {"ctrl+~", key("~", ctrl), 0, "\x1e"},
        {"ctrl+/", key("/", ctrl), 0, "\x1f"},
        {"ctrl+?", key("?", ctrl), 0, "\x7f"},
        {"ctrl+v", key("v", ctrl), 0, "\x16"},
        {"ctrl+. has no control byte", key(".", ctrl), 0, std::nullopt},
        {"alt+x sends its text", key("x", alt, "x"), 0, "\x1bx"},
        {"alt+x without text sends its name", key("x", alt), 0, "\x1bx"},
        {"shift+a passes on", key("a", shift, "A"), 0, std::nullopt},
        {"win+a passes on without kitty", key("a", win), 0, std::nullopt},
        {"win+a, kitty 1", key("a", win), kitty1, "\x1b[97;9u"},
        {"an unknown long name", key("brightnessup"), 0, std::nullopt},
        {"a non-ASCII single character with alt", key("é", alt, "é"), 0, "\x1b\xc3\xa9"},
    };
    // The row's label is printed on failure, since the bytes alone would not say which keystroke
    // went wrong.
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::encode_key(c.key, c.modes), c.bytes) << c.what;
    }
}

TEST(KeyEncoding, CsiUWritesTheTextOnlyWhenItIsPrintable) {
    using qv::term::encode_csi_u;
    // The key code stays that of the unshifted key, 97 for a, while the text field holds the code
    // point of what was typed, 65 for A; shift makes the modifier 1 + 1 = 2.
    EXPECT_EQ(encode_csi_u(97, true, false, false, false, "A"), "\x1b[97;2;65u");
    // With no modifiers the number is 1. It is written here only because the text field follows it
    // and fields are found by position; without text it is left out.
    EXPECT_EQ(encode_csi_u(97, false, false, false, false, "a"), "\x1b[97;1;97u");
    // Several code points share the one text field, joined by colons.
    EXPECT_EQ(encode_csi_u(97, false, false, false, false, "ab"), "\x1b[97;1;97:98u");
    EXPECT_EQ(encode_csi_u(97, false, false, false, false), "\x1b[97u");
    EXPECT_EQ(encode_csi_u(97, false, false, false, false, ""), "\x1b[97u");
    // A control character leaves the text out; m only above 1.
    EXPECT_EQ(encode_csi_u(97, false, false, false, false, "\x01"), "\x1b[97u");
    // Dropping the text does not drop the modifier: ctrl gives 1 + 4 = 5.
    EXPECT_EQ(encode_csi_u(97, false, false, true, false, "\x01"), "\x1b[97;5u");
    // This control character takes two bytes in UTF-8, neither of them below 0x20, so a test of
    // single bytes for low values would miss it.
    EXPECT_EQ(encode_csi_u(97, false, false, false, false, "\xc2\x85"), "\x1b[97u");  // U+0085
    // Alt and win give 1 + 2 + 8 = 11, and the text is the code point U+00E9, 233, not its two
    // UTF-8 bytes.
    EXPECT_EQ(encode_csi_u(101, false, true, false, true, "é"), "\x1b[101;11;233u");
}

TEST(KeyEncoding, EscapePrefixOnlyWithAlt) {
    // The literal is split because a hex escape takes every hex digit after it: written as one,
    // "\x1ba" would be read as a single escape.
    EXPECT_EQ(qv::term::with_escape_prefix(true, "a"),
              "\x1b"
              "a");
    EXPECT_EQ(qv::term::with_escape_prefix(false, "a"), "a");
}

}  // namespace
