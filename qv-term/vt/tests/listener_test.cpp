// What the emulator tells its listener and answers the program with.

#include "support.h"

#include "qv-base/base64.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

// The recorder is declared before the terminal because members are built in that order and
// destroyed in reverse: the listener the terminal is given exists for the terminal's whole life.
struct Listened {
    Recorder recorder;
    Terminal terminal;
    explicit Listened(TerminalConfig c = config(24, 80)) : terminal(c, &recorder) {}
    Listened(ClipboardAccess access) : terminal(with_clipboard(access), &recorder) {}
    // Static, because it runs in the initializer list before the terminal member exists.
    static TerminalConfig with_clipboard(ClipboardAccess access) {
        TerminalConfig c = config(24, 80);
        c.clipboard = access;
        return c;
    }
    // The qualified name is needed: inside the struct a plain feed would find this member and not
    // the helper.
    void feed(std::string_view bytes) { qv::term::testing::feed(terminal, bytes); }
};

}  // namespace

TEST(Listener, TitlesBellAndTheTitleStack) {
    Listened l;
    // A BEL that ends a string does not ring. Of the two at the end the first closes the icon
    // name, which gives no event, and the second is the one "bell".
    l.feed("\x1b]0;one\x07\x1b]2;two\x1b\\\x1b]1;icon only\x07\x07");
    l.feed("\x1b[22t\x1b]2;three\x07\x1b[23t");  // push "two", set, pop back to "two"
    l.feed("\x1b]2;cut\x1b[1m");                 // cut short by another sequence: dropped
    l.feed("\x1b]2;\x07");                       // an empty title resets
    l.feed("\x1b[23t");                          // nothing left to pop
    l.feed(
        "\x1b]2;x\x07\x1b"
        "c");  // a full reset resets the title
    EXPECT_EQ(l.recorder.events,
              (std::vector<std::string>{"title:one", "title:two", "bell", "title:three", "title:two",
                                        "title-reset", "title:x", "title-reset"}));
}

TEST(Listener, TitleStackIsBounded) {
    Listened l;
    // Each title is pushed right after it is set, so t0 to t14 go on the stack and the five
    // oldest, t0 to t4, fall off.
    for (int i = 0; i < 15; ++i)
        l.feed("\x1b]2;t" + std::to_string(i) + "\x07\x1b[22t");
    // Setting the titles gave events too; they are cleared so that the count below is of pops
    // alone.
    l.recorder.events.clear();
    // The last five of the fifteen pops meet an empty stack and give no event. The first pop
    // reports t14 although that is the title already set.
    for (int i = 0; i < 15; ++i)
        l.feed("\x1b[23t");
    // Only the ten newest were kept.
    ASSERT_EQ(l.recorder.events.size(), 10u);
    EXPECT_EQ(l.recorder.events.front(), "title:t14");
    EXPECT_EQ(l.recorder.events.back(), "title:t5");
}

TEST(Listener, ReportsAnsweredByTheEmulator) {
    struct Case {
        std::string query;
        std::string answer;
    };
    // In the answers to the mode queries (those ending in $p) the number after the semicolon is 1
    // for set, 2 for reset and 0 for a mode that is not known.
    const Case cases[] = {
        {"\x1b[c", "\x1b[?62;22c"},
        {"\x1b[0c", "\x1b[?62;22c"},
        {"\x1b[>c", "\x1b[>1;10;0c"},
        {"\x1b[5n", "\x1b[0n"},
        {"\x1b[3;7H\x1b[6n", "\x1b[3;7R"},
        {"\x1b[2;5r\x1b[?6h\x1b[2;3H\x1b[6n", "\x1b[2;3R"},  // relative to the region
        {"\x1b[?6n", "\x1b[?1;1R"},
        {"\x1b[18t", "\x1b[8;24;80t"},
        {"\x1b[?2004h\x1b[?2004$p", "\x1b[?2004;1$y"},
        {"\x1b[?1000$p", "\x1b[?1000;2$y"},
        {"\x1b[?1000h\x1b[?1002h\x1b[?1000$p", "\x1b[?1000;2$y"},  // replaced by drag tracking
        {"\x1b[?7$p", "\x1b[?7;1$y"},
        {"\x1b[?1049h\x1b[?1049$p", "\x1b[?1049;1$y"},
        {"\x1b[?9999$p", "\x1b[?9999;0$y"},
        {"\x1b[4h\x1b[4$p", "\x1b[4;1$y"},
        {"\x1b[20$p", "\x1b[20;2$y"},
        {"\x1b[?2026$p", "\x1b[?2026;2$y"},
        {"\x1b[?u", ""},  // no keyboard protocol without acceptance
        {"\x1b[>1u\x1b[?u", ""},
        {"\x1b[=5u\x1b[?u", ""},
    };
    for (const Case& c : cases) {
        // A new terminal for each case, since many queries set modes or margins that would change
        // the next answer.
        Listened l;
        l.feed(c.query);
        EXPECT_EQ(l.recorder.written, c.answer) << c.query.substr(1);
    }
}

TEST(Listener, KeyboardFlagsWhenAccepted) {
    struct Case {
        std::string bytes;
        std::string answer;
        // The bits expected on top of the initial modes, once all the bytes have been read.
        std::uint32_t modes;
    };
    // In these sequences > pushes flags, < pops one entry or the number given, and = changes the
    // flags in place: alone it replaces them, with 2 it adds and with 3 it removes. So 1 followed
    // by 8;2 gives 9, and 9 followed by 1;3 gives 8.
    const Case cases[] = {
        {"\x1b[?u", "\x1b[?0u", 0},
        {"\x1b[>1u\x1b[?u", "\x1b[?1u", mode::disambiguate_esc_codes},
        {"\x1b[>1u\x1b[>8u\x1b[?u", "\x1b[?8u", mode::report_all_keys_as_esc},
        {"\x1b[>1u\x1b[>8u\x1b[<u\x1b[?u", "\x1b[?1u", mode::disambiguate_esc_codes},
        {"\x1b[>1u\x1b[>8u\x1b[<5u\x1b[?u", "\x1b[?0u", 0},
        {"\x1b[=9u\x1b[?u", "\x1b[?9u", mode::disambiguate_esc_codes | mode::report_all_keys_as_esc},
        {"\x1b[=1u\x1b[=8;2u\x1b[?u", "\x1b[?9u",
         mode::disambiguate_esc_codes | mode::report_all_keys_as_esc},
        {"\x1b[=9u\x1b[=1;3u\x1b[?u", "\x1b[?8u", mode::report_all_keys_as_esc},
        // The stack keeps the sixteen newest entries: popping more empties it.
        {[] {
             std::string pushes;
             // Each push saves the flags in force before it, so twenty pushes save 0 to 19 and the
             // newest sixteen are 4 to 19. Sixteen pops therefore come back to 4, and one more
             // finds nothing and gives 0.
             for (int i = 1; i <= 20; ++i)
                 pushes += "\x1b[>" + std::to_string(i) + "u";
             return pushes + "\x1b[<16u\x1b[?u\x1b[<u\x1b[?u";
         }(),
         "\x1b[?4u\x1b[?0u", 0},
        // The alternate screen has flags of its own.
        {"\x1b[>1u\x1b[?1049h\x1b[?u", "\x1b[?0u", mode::alt_screen},
        {"\x1b[>1u\x1b[?1049h\x1b[>8u\x1b[?1049l\x1b[?u", "\x1b[?1u", mode::disambiguate_esc_codes},
    };
    for (const Case& c : cases) {
        TerminalConfig cfg = config(24, 80);
        cfg.kitty_keyboard = true;
        Listened l(cfg);
        l.feed(c.bytes);
        EXPECT_EQ(l.recorder.written, c.answer) << c.bytes.substr(1);
        // The whole mode word is compared, so a flag left over from a popped entry or from the
        // other screen fails the case.
        EXPECT_EQ(l.terminal.mode(), mode::initial | c.modes) << c.bytes.substr(1);
    }
}

TEST(Listener, TextAreaQueryGoesToTheListener) {
    Listened l;
    l.feed("\x1b[14t");
    ASSERT_EQ(l.recorder.text_area_queries.size(), 1u);
    EXPECT_EQ(l.recorder.written, "");
    // The arguments are rows, columns, cell width and cell height. The answer puts height first:
    // 24 * 18 = 432, then 80 * 9 = 720.
    EXPECT_EQ(l.recorder.text_area_queries[0].reply(24, 80, 9, 18), "\x1b[4;432;720t");
}

TEST(Listener, ClipboardStoreSplitAcrossFeedsIsOneStore) {
    Listened l(ClipboardAccess::store);
    l.feed("\x1b]52;c;aGVsbG8g");
    // The first piece is complete base64 by itself, "hello " with its space, so a store made too
    // early would show here.
    EXPECT_TRUE(l.recorder.events.empty());
    l.feed("d29ybGQ=\x07");
    EXPECT_EQ(l.recorder.events, (std::vector<std::string>{"store"}));
    EXPECT_EQ(l.recorder.stores, (std::vector<std::string>{"hello world"}));
}

TEST(Listener, ClipboardStoreOfMoreThanAMebibyteArrivesWhole) {
    Listened l(ClipboardAccess::store);
    // One byte more than a mebibyte. The first and last letters differ from the rest, so that a
    // lost or shifted end is noticed.
    std::string text(1048577, 'x');
    text[0] = 'a';
    text.back() = 'z';
    const std::string payload = "\x1b]52;c;" + qv::base::base64_encode(text) + "\x1b\\";
    // In the pieces a reader would hand over.
    for (std::size_t i = 0; i < payload.size(); i += 65536)
        l.feed(std::string_view(payload).substr(i, 65536));
    ASSERT_EQ(l.recorder.stores.size(), 1u);
    EXPECT_EQ(l.recorder.stores[0], text);
}

TEST(Listener, ClipboardStringsOverTheBoundAreDroppedWhole) {
    Listened l(ClipboardAccess::store);
    // The length is a multiple of four and the letters are of the alphabet, so it is the size
    // alone that has the string dropped.
    l.feed("\x1b]52;c;" + std::string(3 * 1024 * 1024, 'A') + "\x07" + "after");
    EXPECT_TRUE(l.recorder.stores.empty());
    // The text after the terminator is on the first row by itself: none of the dropped string
    // reached the screen.
    EXPECT_EQ(l.terminal.screen_text().substr(0, 6), "after\n");
    // A long string that is not a clipboard store has a smaller bound.
    l.feed("\x1b]2;" + std::string(70000, 't') + "\x07");
    // The overlong title is not cut to fit; no title event comes at all.
    EXPECT_TRUE(l.recorder.events.empty());
}

TEST(Listener, ClipboardPolicyAndDecoding) {
    struct Case {
        ClipboardAccess access;
        std::string bytes;
        std::vector<std::string> events;
    };
    // The first three cases send the same store and the same query, so only the policy decides
    // which events come. An empty selection name counts as the clipboard, while p and s mean the
    // selection.
    const Case cases[] = {
        {ClipboardAccess::none, "\x1b]52;c;aGk=\x07\x1b]52;c;?\x07", {}},
        {ClipboardAccess::store, "\x1b]52;c;aGk=\x07\x1b]52;c;?\x07", {"store"}},
        {ClipboardAccess::store_and_load, "\x1b]52;c;aGk=\x07\x1b]52;c;?\x07", {"store", "load"}},
        {ClipboardAccess::store, "\x1b]52;c;aGk\x07", {}},    // invalid base64: dropped
        {ClipboardAccess::store, "\x1b]52;c;a Gk=\x07", {}},  // not the alphabet
        {ClipboardAccess::store, "\x1b]52;;aGk=\x07", {"store"}},
        {ClipboardAccess::store, "\x1b]52;p;aGk=\x07", {"store-selection"}},
        {ClipboardAccess::store, "\x1b]52;c\x07", {}},  // no data at all
        // Line breaks inside the string (base64 tools wrap their output) are not part of it.
        {ClipboardAccess::store, "\x1b]52;c;aG\r\nk=\x07", {"store"}},
        {ClipboardAccess::store_and_load, "\x1b]52;s;?\x1b\\", {"load-selection"}},
    };
    for (const Case& c : cases) {
        Listened l(c.access);
        l.feed(c.bytes);
        EXPECT_EQ(l.recorder.events, c.events) << c.bytes.substr(1);
    }
}

TEST(Listener, ClipboardLoadRepliesWithTheRequestsTerminator) {
    Listened l(ClipboardAccess::store_and_load);
    l.feed("\x1b]52;c;?\x07\x1b]52;c;?\x1b\\");
    ASSERT_EQ(l.recorder.loads.size(), 2u);
    // The base64 of "hi" is aGk=. Each request keeps its own terminator, so the two replies differ
    // only in their ending.
    EXPECT_EQ(l.recorder.loads[0].reply("hi"), "\x1b]52;c;aGk=\x07");
    EXPECT_EQ(l.recorder.loads[1].reply("hi"), "\x1b]52;c;aGk=\x1b\\");
    // Empty text still gets a complete reply, with nothing after the last semicolon.
    EXPECT_EQ(l.recorder.loads[0].reply(""), "\x1b]52;c;\x07");
}

TEST(Listener, ColourSetQueryAndReset) {
    Listened l;
    // One sequence may carry several pairs of index and colour.
    l.feed("\x1b]4;1;rgb:01/02/03;2;#ff8000\x07");
    l.feed("\x1b]4;3;rgb:f/ff/fff\x1b\\");
    l.feed("\x1b]4;4;rgb:800/80/8\x1b\\");  // scaled to the nearest value
    l.feed("\x1b]11;rgb:1010/2020/3030\x07");
    l.feed("\x1b]10;#123;#456789\x07");  // 10 and then 11
    // A reference, so the checks after later feeds see the terminal's present overrides without
    // asking again.
    const ColorOverrides& o = l.terminal.color_overrides();
    EXPECT_EQ(o[1], (Rgb{1, 2, 3}));
    EXPECT_EQ(o[2], (Rgb{255, 128, 0}));
    EXPECT_EQ(o[3], (Rgb{255, 255, 255}));
    // Each part is scaled by its own number of digits: 800 of fff is 127.5 and rounds to 128, 80
    // of ff stays 128, and 8 of f is 136.
    EXPECT_EQ(o[4], (Rgb{128, 128, 136}));
    // One digit after # is the high half of the byte, so #123 gives 0x10, 0x20, 0x30 and is not
    // repeated to 0x11 as scaling would do. The second colour replaces the background set just
    // before.
    EXPECT_EQ(o[named::foreground], (Rgb{0x10, 0x20, 0x30}));
    EXPECT_EQ(o[named::background], (Rgb{0x45, 0x67, 0x89}));
    EXPECT_FALSE(o[named::cursor]);

    // Colour 7 has no override and is asked of the listener all the same. Index 300 is outside the
    // palette and gives no event.
    l.feed("\x1b]4;1;?;7;?\x07\x1b]10;?\x07\x1b]11;?\x1b\\\x1b]12;?\x07\x1b]4;300;?\x07");
    EXPECT_EQ(l.recorder.events,
              (std::vector<std::string>{"color:1", "color:7", "color:256", "color:257", "color:258"}));
    // Replies have sixteen bits for each part, made by repeating the byte: 1 becomes 0101. The
    // ending is that of the query.
    EXPECT_EQ(l.recorder.color_queries[0].second.reply({1, 2, 3}), "\x1b]4;1;rgb:0101/0202/0303\x07");
    EXPECT_EQ(l.recorder.color_queries[2].second.reply({255, 0, 16}), "\x1b]10;rgb:ffff/0000/1010\x07");
    EXPECT_EQ(l.recorder.color_queries[3].second.reply({0, 0, 0}), "\x1b]11;rgb:0000/0000/0000\x1b\\");

    // With an index only that colour is reset, so colour 1 stays; without one, as in the next
    // feed, the whole palette is.
    l.feed("\x1b]104;2\x07\x1b]111\x07");
    EXPECT_TRUE(o[1]);
    EXPECT_FALSE(o[2]);
    EXPECT_FALSE(o[named::background]);
    l.feed("\x1b]104\x07\x1b]110\x07");
    EXPECT_FALSE(o[1]);
    EXPECT_FALSE(o[named::foreground]);
    // Colour names are not known: nothing changes.
    l.feed("\x1b]4;5;red\x07");
    EXPECT_FALSE(o[5]);
}

TEST(Listener, CursorShapes) {
    struct Case {
        std::string bytes;
        CursorShape shape;
    };
    const Case cases[] = {
        {"", CursorShape::beam},
        {"\x1b[2 q", CursorShape::block},
        {"\x1b[1 q", CursorShape::block},
        {"\x1b[4 q", CursorShape::underline},
        {"\x1b[5 q", CursorShape::beam},
        {"\x1b[4 q\x1b[0 q", CursorShape::beam},
        {"\x1b[3 q\x1b"
         "c",
         CursorShape::beam},
    };
    for (const Case& c : cases) {
        TerminalConfig cfg = config(24, 80);
        // The configured shape is not the block, so that parameter 0 and a full reset are seen to
        // return to the configuration and not to a fixed default.
        cfg.cursor_shape = CursorShape::beam;
        Terminal t(cfg);
        feed(t, c.bytes);
        EXPECT_EQ(t.cursor_shape(), c.shape) << c.bytes;
    }
}
