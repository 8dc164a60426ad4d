// Selections: the four types, their anchors on grid lines, and their text.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

// Leaves the selection on the terminal, so a selection_text() call right after it reads the same
// one. The result is none when the anchors enclose no cell.
std::optional<SelectionRange> select(Terminal& t, SelectionType type, Anchor from, Anchor to) {
    t.start_selection(type, from);
    t.update_selection(to);
    return t.selection_range();
}

// Columns come before lines and both ends are inclusive: range(2, 0, 5, 0) is four cells. Negative
// lines lie in the history.
SelectionRange range(int c0, int l0, int c1, int l1, bool block = false) {
    return SelectionRange{{c0, l0}, {c1, l1}, block};
}

}  // namespace

TEST(Selection, SimpleSelectionsFollowTheSidesOfTheirAnchors) {
    struct Case {
        std::string name;
        Anchor from;
        Anchor to;
        std::optional<SelectionRange> expected;
        std::optional<std::string> text;
    };
    // An anchor's side decides whether its own cell counts: a start on the right half of column 2
    // begins at 3, and an end on the left half of column 5 stops at 4. A start on the right half
    // of the last column, 9, has no cell left in its row, so it moves to column 0 of the next.
    const Case cases[] = {
        {"left half to right half", {2, 0, Side::left}, {5, 0, Side::right}, range(2, 0, 5, 0), "cdef"},
        {"right half starts after the cell",
         {2, 0, Side::right},
         {5, 0, Side::right},
         range(3, 0, 5, 0),
         "def"},
        {"left half ends before the cell", {2, 0, Side::left}, {5, 0, Side::left}, range(2, 0, 4, 0), "cde"},
        {"dragged backwards", {5, 0, Side::right}, {2, 0, Side::left}, range(2, 0, 5, 0), "cdef"},
        {"a click selects nothing", {3, 0, Side::left}, {3, 0, Side::left}, std::nullopt, std::nullopt},
        {"over two rows", {8, 0, Side::left}, {1, 1, Side::right}, range(8, 0, 1, 1), "ij\nkl"},
        {"end of a row to the next", {9, 0, Side::right}, {0, 1, Side::right}, range(0, 1, 0, 1), "k"},
        {"blanks at a row's end are left out",
         {0, 1, Side::left},
         {9, 1, Side::right},
         range(0, 1, 9, 1),
         "klm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(3, 10));
        // CR LF after the full first row ends it as a line of its own instead of wrapping it,
        // hence the line feed in the text of the two-row case.
        feed(t, "abcdefghij\r\nklm");
        EXPECT_EQ(select(t, SelectionType::simple, c.from, c.to), c.expected);
        EXPECT_EQ(t.selection_text(), c.text);
    }
}

TEST(Selection, BlockSelectionsCoverTheRectangle) {
    Terminal t(config(4, 10));
    feed(t, "0123456789\r\nabcdefghij\r\nABCDEFGHIJ");
    EXPECT_EQ(select(t, SelectionType::block, {5, 0, Side::right}, {2, 2, Side::left}),
              range(2, 0, 5, 2, true));
    EXPECT_EQ(t.selection_text(), "2345\ncdef\nCDEF");
    // Both edges fall on the left border of column 4, so the rectangle has no width and selects
    // nothing, although it spans two rows.
    EXPECT_EQ(select(t, SelectionType::block, {4, 0, Side::left}, {4, 1, Side::left}), std::nullopt);
}

TEST(Selection, SemanticSelectionsCoverAWord) {
    struct Case {
        std::string line;
        // A cell column, not a byte offset: the tab moves "two" to columns 8 to 10, and column 2
        // of the Japanese line is the first half of its second character.
        int column;
        std::string word;
    };
    const Case cases[] = {
        {"hello world foo", 7, "world"},
        {"hello world foo", 0, "hello"},
        {"path/to/file.txt:42", 3, "path/to/file.txt"},
        {"f(a,b) [x] {y} <z>", 2, "a"},
        {"say \"quoted\" and 'single'", 7, "quoted"},
        {"a|b`c`", 0, "a"},
        {"a│b", 2, "b"},
        {"one\ttwo", 9, "two"},
        {"a,b", 1, ","},  // on a separator: that cell alone
        {"日本語 text", 2, "日本語"},
    };
    for (const Case& c : cases) {
        Terminal t(config(2, 40));
        feed(t, c.line);
        const Anchor a{c.column, 0, Side::left};
        t.start_selection(SelectionType::semantic, a);
        EXPECT_EQ(t.selection_text(), c.word) << c.line << " at " << c.column;
    }
}

TEST(Selection, SemanticAndLineSelectionsCrossWrappedRows) {
    Terminal t(config(4, 10));
    feed(t, "first\r\nxxxx longword yy\r\nlast");
    // "longword" starts at column 5 of the second row and runs into the third.
    t.start_selection(SelectionType::semantic, {6, 1, Side::left});
    EXPECT_EQ(t.selection_range(), range(5, 1, 2, 2));
    EXPECT_EQ(t.selection_text(), "longword");
    // Started on the continuation row, the selection reaches back to the row where the line began
    // and runs to the last column, 9.
    t.start_selection(SelectionType::lines, {0, 2, Side::left});
    EXPECT_EQ(t.selection_range(), range(0, 1, 9, 2));
    EXPECT_EQ(t.selection_text(), "xxxx longword yy");
    t.start_selection(SelectionType::lines, {3, 0, Side::right});
    t.update_selection({0, 3, Side::left});
    EXPECT_EQ(t.selection_text(), "first\nxxxx longword yy\nlast");
}

TEST(Selection, AWordGoesOnPastAWideCharacterMovedToTheNextRow) {
    Terminal t(config(3, 10));
    // The nine letters leave one free cell and the wide character needs two. The cell skipped at
    // column 9 must neither end the word nor show up as a space in its text.
    feed(t, "abcdefghi日本 x");  // 日 does not fit in the last column
    t.start_selection(SelectionType::semantic, {0, 0, Side::left});
    EXPECT_EQ(t.selection_text(), "abcdefghi日本");
}

TEST(Selection, TextKeepsWideAndCombiningCharactersAndJoinsWrappedRows) {
    Terminal t(config(3, 6));
    // Row 0 is filled by 2 + 2 + 1 + 1 = 6 columns, the combining mark taking none, so the digits
    // wrap and join without a line feed.
    feed(t, "日本e\xcc\x81x12345\r\nnext");
    t.start_selection(SelectionType::simple, {0, 0, Side::left});
    t.update_selection({5, 2, Side::right});
    EXPECT_EQ(t.selection_text(), "日本e\xcc\x81x12345\nnext");
    // A selection that starts on the right half of a wide character takes all of it.
    EXPECT_EQ(select(t, SelectionType::simple, {1, 0, Side::left}, {2, 0, Side::right}), range(0, 0, 3, 0));
    EXPECT_EQ(t.selection_text(), "日本");
}

TEST(Selection, FollowsItsTextIntoTheHistoryAndEndsWithIt) {
    Terminal t(config(3, 10, 4));
    feed(t, "one\r\ntarget\r\nthree");
    t.start_selection(SelectionType::simple, {0, 1, Side::left});
    t.update_selection({5, 1, Side::right});
    ASSERT_EQ(t.selection_text(), "target");
    feed(t, "\r\nfour\r\nfive\r\nsix");
    EXPECT_EQ(t.selection_range(), range(0, -2, 5, -2));
    EXPECT_EQ(t.selection_text(), "target");
    EXPECT_EQ(t.snapshot().selection, range(0, -2, 5, -2));
    feed(t, "\r\n7\r\n8");  // "target" is now the oldest line kept
    EXPECT_EQ(t.selection_range(), range(0, -4, 5, -4));
    EXPECT_EQ(t.selection_text(), "target");
    // The history keeps four lines, so one more scroll drops line -4 and the selection with it.
    feed(t, "\r\n9");
    EXPECT_EQ(t.selection_range(), std::nullopt);
    EXPECT_EQ(t.selection_text(), std::nullopt);
    // And a scrolled view gives a selection made on it history lines.
    t.scroll_display(Scroll::delta(2));
    // The history now holds "three" to "six" at lines -4 to -1; the top row of a view scrolled
    // back by 2 is line -2.
    t.start_selection(SelectionType::lines, {0, -t.display_offset(), Side::left});
    EXPECT_EQ(t.selection_text(), "five");
}

TEST(Selection, ClearedByScreenSwitchesAndResizes) {
    Terminal t(config(3, 10));
    feed(t, "word");
    t.start_selection(SelectionType::semantic, {1, 0, Side::left});
    // Without a selection here, the check after the screen switch would prove nothing.
    ASSERT_TRUE(t.selection_range());
    feed(t, "\x1b[?1049h");
    EXPECT_FALSE(t.selection_range());
    t.start_selection(SelectionType::lines, {1, 0, Side::left});
    t.resize(3, 20);
    EXPECT_FALSE(t.selection_range());
    t.start_selection(SelectionType::lines, {1, 0, Side::left});
    t.clear_selection();
    EXPECT_FALSE(t.selection_range());
}
