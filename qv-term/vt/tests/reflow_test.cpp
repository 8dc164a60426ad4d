// Resizing keeps every cursor on its text, changes no line's length, loses no row of
// text and keeps wide characters, whatever the sizes it goes through.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

struct Size {
    int rows;
    int columns;
};

std::string size_name(Size s) {
    return std::to_string(s.rows) + "x" + std::to_string(s.columns);
}

}  // namespace

// A cursor on a wide character that has no room left on its row goes with it to the next
// row: the active cursor, the saved one and the first cell of a screen whose text stays
// where it began.
TEST(Reflow, CursorsOnAWideCharacterGoWithItToTheNextRow) {
    struct Case {
        std::string name;
        Size from;
        std::string bytes;
        Size to;
        std::string after;  // fed after the resize
        std::vector<std::string> screen;
        Point cursor;
    };
    const Case cases[] = {
        {"the cursor", {3, 5}, "ab日\x1b[1;3H", {3, 3}, "", {"ab", "日"}, {0, 1}},
        {"the next key lands on the wide character's row",
         {3, 5},
         "ab日\x1b[1;3H",
         {3, 3},
         "Z",
         {"ab", "Z"},
         {1, 1}},
        {"on the wide character's second half", {3, 5}, "ab日\x1b[1;4H", {3, 3}, "", {"ab", "日"}, {1, 1}},
        {"the saved cursor",
         {3, 5},
         "ab日\x1b[1;3H\x1b"
         "7\x1b[2;1H",
         {3, 3},
         "\x1b"
         "8",
         {"ab", "日"},
         {0, 1}},
        {"the screen's first cell",
         {4, 4},
         "1\r\n2\r\n3\r\n4\r\nabcd日e\r\n\r\n\r\n\x1b[1;4H",
         {4, 5},
         "",
         {"日e"},
         {3, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(c.from.rows, c.from.columns));
        feed(t, c.bytes);
        t.resize(c.to.rows, c.to.columns);
        feed(t, c.after);
        EXPECT_EQ(t.screen_text(), screen_of(c.screen, c.to.rows));
        EXPECT_EQ(t.cursor(), c.cursor) << t.cursor().column << "," << t.cursor().line;
    }
}

// Output resized through several sizes gives what the same output written at the last
// size gives: a cursor standing after the text, or further on, or one whose line went
// into the history, never lengthens a line (which added a row and marked a line ended by
// CR LF as wrapped).
TEST(Reflow, ACursorPastTheTextLeavesTheLineAsWritingItGives) {
    struct Case {
        std::string name;
        std::string bytes;
        std::vector<Size> sizes;  // the first is the size written at
    };
    const Case cases[] = {
        {"the saved cursor's line went into the history", "r ikbexwm\r\n", {{2, 3}, {2, 4}, {3, 9}}},
        {"the same, at three rows", "r ikbexwm\r\n", {{3, 3}, {3, 8}, {3, 6}}},
        {"after the text of a row it fills", "abcd", {{3, 10}, {3, 4}}},
        {"after the text, through a width it fills", "abcd", {{3, 10}, {3, 4}, {3, 6}}},
        {"moved past the text", "ab\x1b[5C", {{3, 10}, {3, 4}}},
        {"lines written apart", "ab\r\ncd", {{4, 10}, {4, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal resized(config(c.sizes.front().rows, c.sizes.front().columns));
        feed(resized, c.bytes);
        for (std::size_t i = 1; i < c.sizes.size(); ++i)
            resized.resize(c.sizes[i].rows, c.sizes[i].columns);
        Terminal written(config(c.sizes.back().rows, c.sizes.back().columns));
        feed(written, c.bytes);
        EXPECT_EQ(all_lines(resized), all_lines(written));
        EXPECT_EQ(resized.history_size(), written.history_size());
        EXPECT_EQ(resized.cursor(), written.cursor());
        // The same wrap is pending, or not.
        feed(resized, "Z");
        feed(written, "Z");
        EXPECT_EQ(all_lines(resized), all_lines(written));
    }
}

// Rows a shorter screen cannot show below the cursor are kept and come back when it grows
// again, also the rest of the cursor's own line when the screen narrows; rows above the
// cursor go into the history. Output that moves or erases the last row ends them.
TEST(Reflow, RowsTheScreenCannotShowComeBackWhenItGrows) {
    struct Case {
        std::string name;
        Size from;
        std::string bytes;
        Size shrunk;
        std::vector<std::string> shrunk_screen;
        std::string meanwhile;                  // fed while the screen is small
        std::vector<std::string> grown_screen;  // back at the first size
        Point cursor;                           // back at the first size
    };
    const std::string lines = "line 0\r\nline 1\r\nline 2\r\nline 3";
    const Case cases[] = {
        {"below the cursor",
         {5, 10},
         lines + "\x1b[H",
         {2, 10},
         {"line 0", "line 1"},
         "",
         {"line 0", "line 1", "line 2", "line 3"},
         {0, 0}},
        {"the rest of the cursor's line",
         {2, 12},
         "abcdefghijkl\x1b[H",
         {2, 4},
         {"abcd", "efgh"},
         "",
         {"abcdefghijkl"},
         {0, 0}},
        {"above and below the cursor",
         {5, 10},
         lines + "\x1b[3;1H",
         {2, 10},
         {"line 2", "line 3"},
         "",
         {"line 0", "line 1", "line 2", "line 3"},
         {0, 2}},
        {"written over meanwhile",
         {5, 10},
         lines + "\x1b[H",
         {2, 10},
         {"line 0", "line 1"},
         "\x1b[2;1HLINE",
         {"line 0", "LINE 1", "line 2", "line 3"},
         {4, 1}},
        {"a line feed at the bottom",
         {5, 10},
         lines + "\x1b[H",
         {2, 10},
         {"line 0", "line 1"},
         "\x1b[2;1H\nx",
         {"line 0", "line 1", "x"},
         {1, 2}},
        {"erased below", {5, 10}, lines + "\x1b[H", {2, 10}, {"line 0", "line 1"}, "\x1b[J", {}, {0, 0}},
        {"scrolled down",
         {5, 10},
         lines + "\x1b[H",
         {2, 10},
         {"line 0", "line 1"},
         "\x1b[T",
         {"", "line 0"},
         {0, 0}},
        {"a wide character wrapping from the last row ends them",
         {2, 12},
         "abcdefghijkl\x1b[H",
         {2, 4},
         {"abcd", "efgh"},
         "\x1b[2;4H日",
         {"abcdefg日"},
         {9, 0}},
        {"the continuation of the last row ends with them",
         {2, 12},
         "abcdefghijkl\x1b[H",
         {2, 4},
         {"abcd", "efgh"},
         "\x1b[2;1H\nx",
         {"abcdefgh", "x"},
         {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(c.from.rows, c.from.columns));
        feed(t, c.bytes);
        const std::string before = t.recent_lines(100);
        t.resize(c.shrunk.rows, c.shrunk.columns);
        EXPECT_EQ(t.screen_text(), screen_of(c.shrunk_screen, c.shrunk.rows));
        feed(t, c.meanwhile);
        t.resize(c.from.rows, c.from.columns);
        EXPECT_EQ(t.screen_text(), screen_of(c.grown_screen, c.from.rows));
        EXPECT_EQ(t.cursor(), c.cursor) << t.cursor().column << "," << t.cursor().line;
        if (c.meanwhile.empty()) {
            EXPECT_EQ(t.recent_lines(100), before);
        }
    }
}

// At a width of one column a wide character keeps a cell of its own, written there or
// reflowed to it, on the screen and in the history, and takes its two columns back when
// the screen widens.
TEST(Reflow, AWideCharacterKeepsItsCellAtAWidthOfOneColumn) {
    struct Case {
        std::string name;
        std::vector<Size> sizes;  // the first is the size written at
        std::string bytes;
    };
    const Case cases[] = {
        {"on the screen", {{3, 4}, {3, 1}, {3, 4}}, "a日b"},
        {"in the history", {{2, 4}, {2, 1}, {2, 4}}, "a日b\r\nx\r\ny"},
        {"alone on a row", {{3, 4}, {3, 1}, {3, 4}}, "日\r\nx"},
        {"alone on a line of the history", {{2, 4}, {2, 1}, {2, 4}}, "日\r\nx\r\ny"},
        {"written at one column", {{3, 1}, {3, 4}}, "a日b"},
        {"at one column through other heights", {{3, 4}, {3, 1}, {5, 1}, {2, 6}}, "x日本\r\n語y"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal resized(config(c.sizes.front().rows, c.sizes.front().columns));
        feed(resized, c.bytes);
        for (std::size_t i = 1; i < c.sizes.size(); ++i) {
            SCOPED_TRACE(size_name(c.sizes[i]));
            resized.resize(c.sizes[i].rows, c.sizes[i].columns);
            Terminal written(config(c.sizes[i].rows, c.sizes[i].columns));
            feed(written, c.bytes);
            EXPECT_EQ(all_lines(resized), all_lines(written));
            EXPECT_EQ(resized.recent_lines(100), written.recent_lines(100));
        }
    }
}

// A saved cursor whose line a resize puts into the history comes back at the screen's
// first cell, where the text after that line goes on, not at its old column on another
// line.
TEST(Reflow, ASavedCursorWhoseLineWentIntoTheHistoryComesBackAtTheScreensStart) {
    struct Case {
        std::string name;
        Size from;
        std::string bytes;
        std::vector<Size> sizes;
        std::string then;  // fed at the last size
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"saved on a line that went into the history",
         {3, 10},
         "abc\x1b"
         "7\r\nline 1\r\nline 2",
         {{2, 10}},
         "\x1b"
         "8Z",
         {"abc", "Zine 1", "line 2"}},
        {"saved on a line a narrower screen pushed into the history",
         {2, 10},
         "abcdef\x1b[5D\x1b"
         "7\r\nxy",
         {{2, 3}},
         "\x1b"
         "8Z",
         {"abcZef", "xy"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(c.from.rows, c.from.columns));
        feed(t, c.bytes);
        for (Size s : c.sizes)
            t.resize(s.rows, s.columns);
        feed(t, c.then);
        std::string expected;
        for (const std::string& line : c.lines)
            expected += line + "\n";
        std::string read = t.recent_lines(100);
        while (read.size() > 1 && read.ends_with("\n\n"))
            read.pop_back();
        EXPECT_EQ(read, expected);
    }
}

// While a program that saved the cursor on entering shows the alternate screen, the
// primary screen's text is kept around that cursor as around the active one, so that a
// shrink and a grow before the program ends put its end back where it began.
TEST(Reflow, TheCursorTheAlternateScreensEndRestoresStaysOnItsText) {
    struct Case {
        std::string name;
        std::string bytes;  // written at 5x10
        Size shrunk;
        Point cursor;  // back at 5x10, the alternate screen ended
    };
    const std::string lines = "line 0\r\nline 1\r\nline 2\r\nline 3";
    const Case cases[] = {
        {"above text", lines + "\x1b[H", {2, 10}, {0, 0}},
        {"in the middle", lines + "\x1b[2;3H", {2, 10}, {2, 1}},
        {"after the last line", lines + "\r\n$ ", {2, 10}, {2, 4}},
        {"narrower too", lines + "\x1b[2;3H", {2, 4}, {2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(5, 10));
        feed(t, c.bytes);
        const std::string before = t.screen_text();
        feed(t, "\x1b[?1049h");
        t.resize(c.shrunk.rows, c.shrunk.columns);
        t.resize(5, 10);
        feed(t, "\x1b[?1049l");
        EXPECT_EQ(t.screen_text(), before);
        EXPECT_EQ(t.cursor(), c.cursor) << t.cursor().column << "," << t.cursor().line;
    }
}
