// The history, the view of it, the texts of screen and history, and resizing.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

std::string numbered_lines(int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i)
        out += "line" + std::to_string(i) + "\r\n";
    return out;
}

}  // namespace

TEST(Scrollback, KeepsTheNewestLinesUpToItsLimit) {
    struct Case {
        std::size_t limit;
        int kept;
    };
    for (const Case c : {Case{100, 17}, Case{5, 5}, Case{0, 0}}) {
        Terminal t(config(4, 20, c.limit));
        feed(t, numbered_lines(1, 20));  // 20 lines and the empty one of the cursor: 17 scrolled off
        EXPECT_EQ(t.history_size(), c.kept) << c.limit;
        if (c.kept > 0) {
            EXPECT_EQ(t.text_between({0, -1}, {19, -1}), "line17");
            EXPECT_EQ(t.text_between({0, -c.kept}, {19, -c.kept}), "line" + std::to_string(18 - c.kept));
        }
        EXPECT_EQ(t.line(-c.kept - 1), nullptr);
        EXPECT_EQ(t.screen_text(), screen_of({"line18", "line19", "line20", ""}, 4));
    }
}

TEST(Scrollback, KeepsAtMostTwoHundredThousandLines) {
    Terminal t(config(2, 10, 1000000));
    std::string lines;
    for (int i = 0; i < 200010; ++i)
        lines += "x\r\n";
    feed(t, lines);
    EXPECT_EQ(t.history_size(), static_cast<int>(max_scrollback));
}

TEST(Scrollback, HistoryRowsEndAtTheirLastWrittenCell) {
    Terminal t(config(2, 80));
    feed(t, "short\r\n\r\n\x1b[41m \x1b[0m\r\nx\r\n");
    ASSERT_EQ(t.history_size(), 3);
    EXPECT_EQ(t.line(-3)->cells.size(), 5u);
    EXPECT_EQ(t.line(-2)->cells.size(), 0u);
    EXPECT_EQ(t.line(-1)->cells.size(), 1u);  // the coloured blank was written
}

TEST(Scrollback, OutputScrolledOffTheTopOfARegionGoesToTheHistory) {
    // A program keeping a status line below its output, as package managers do.
    Terminal t(config(4, 20));
    feed(t, "\x1b[4;1Hstatus\x1b[1;3r\x1b[1;1HL1\r\nL2\r\nL3");
    t.start_selection(SelectionType::lines, {0, 2, Side::left});
    feed(t, "\r\nL4\r\nL5");
    EXPECT_EQ(t.screen_text(), screen_of({"L3", "L4", "L5", "status"}, 4));
    EXPECT_EQ(t.history_size(), 2);
    EXPECT_EQ(t.recent_lines(10), "L1\nL2\nL3\nL4\nL5\nstatus\n");
    EXPECT_EQ(t.selection_text(), "L3");  // followed its text up
    // A selection on the row below the region would be left on other text: it goes.
    t.start_selection(SelectionType::lines, {0, 3, Side::left});
    feed(t, "\r\nL6");
    EXPECT_EQ(t.selection_range(), std::nullopt);
    EXPECT_EQ(t.history_size(), 3);
    // A region below the top keeps its lines to itself.
    feed(t, "\x1b[2;3r\x1b[3;1H\r\nL7\r\nL8");
    EXPECT_EQ(t.history_size(), 3);
    EXPECT_EQ(t.screen_text(), screen_of({"L4", "L7", "L8", "status"}, 4));
    // Scrolling up by a sequence moves the whole screen's lines into the history too.
    feed(t, "\x1b[r\x1b[2S");
    EXPECT_EQ(t.history_size(), 5);
    EXPECT_EQ(t.screen_text(), screen_of({"L8", "status"}, 4));
}

TEST(Scrollback, DisplayOffsetFollowsTheScrollKinds) {
    Terminal t(config(4, 20));
    feed(t, numbered_lines(1, 6));  // 3 lines of history
    ASSERT_EQ(t.history_size(), 3);
    struct Step {
        Scroll scroll;
        int offset;
    };
    const Step steps[] = {
        {Scroll::delta(5), 3}, {Scroll::delta(-1), 2}, {Scroll::delta(-10), 0},  {Scroll::page_up(), 3},
        {Scroll::bottom(), 0}, {Scroll::top(), 3},     {Scroll::page_down(), 0},
    };
    for (const Step& s : steps) {
        t.scroll_display(s.scroll);
        EXPECT_EQ(t.display_offset(), s.offset);
    }
}

TEST(Scrollback, AViewScrolledBackStaysOnItsTextWhileOutputArrives) {
    Terminal t(config(3, 20));
    feed(t, numbered_lines(1, 10));
    t.scroll_display(Scroll::delta(2));
    const Row* shown = t.line(-t.display_offset());
    ASSERT_NE(shown, nullptr);
    const std::string before = t.text_between({0, -2}, {19, -2});
    feed(t, numbered_lines(11, 13));
    EXPECT_EQ(t.display_offset(), 5);
    EXPECT_EQ(t.text_between({0, -5}, {19, -5}), before);
    // The snapshot shows the history at that offset.
    TerminalSnapshot s = t.snapshot();
    EXPECT_EQ(s.display_offset, 5);
    EXPECT_EQ(s.rows[0].cells[4].ch, before[4]);
    EXPECT_FALSE(s.cursor_visible);
}

TEST(Scrollback, ScreenTextHasOneLinePerRow) {
    Terminal t(config(24, 80));
    feed(t, "$ ");
    const std::string text = t.screen_text();
    EXPECT_EQ(text, "$\n" + std::string(23, '\n'));
}

TEST(Scrollback, AWrappedLineIsOneRecentLineAndReflowsOnResize) {
    Terminal t(config(24, 80));
    const std::string long_line(200, 'a');
    feed(t, "$ echo\r\n" + long_line + "\r\n$ ");
    EXPECT_EQ(t.screen_text(), "$ echo\n" + std::string(80, 'a') + "\n" + std::string(80, 'a') + "\n" +
                                   std::string(40, 'a') + "\n$\n" + std::string(19, '\n'));
    EXPECT_EQ(t.recent_lines(100), "$ echo\n" + long_line + "\n$\n" + std::string(19, '\n'));
    t.resize(24, 100);
    EXPECT_EQ(t.screen_text(), "$ echo\n" + std::string(100, 'a') + "\n" + std::string(100, 'a') + "\n$\n" +
                                   std::string(20, '\n'));
    EXPECT_EQ(t.cursor(), (Point{2, 3}));
    t.resize(24, 50);
    EXPECT_EQ(t.recent_lines(100).substr(0, 210), "$ echo\n" + long_line + "\n$\n");
    EXPECT_EQ(t.cursor(), (Point{2, 5}));
}

TEST(Scrollback, ErasingARowsEndEndsItsLine) {
    Terminal t(config(3, 10));
    feed(t, "0123456789abc\x1b[1;5H\x1b[K");
    EXPECT_EQ(t.recent_lines(0), "0123\nabc\n\n");
}

TEST(Scrollback, RecentLinesTakeTheHistoryUpToTheCount) {
    Terminal t(config(3, 20));
    feed(t, numbered_lines(1, 12));  // 10 lines of history
    ASSERT_EQ(t.history_size(), 10);
    std::string all;
    for (int i = 1; i <= 12; ++i)
        all += "line" + std::to_string(i) + "\n";
    EXPECT_EQ(t.recent_lines(1000), all + "\n");
    EXPECT_EQ(t.recent_lines(1), "line10\nline11\nline12\n\n");
    EXPECT_EQ(t.recent_lines(0), "line11\nline12\n\n");
}

TEST(Reflow, KeepsTheCursorOnItsText) {
    struct Case {
        std::string name;
        std::string bytes;
        int columns;
        std::vector<std::string> screen;
        Point cursor;
        std::vector<std::string> after_z;  // the screen once "Z" is written on
    };
    const Case cases[] = {
        {"narrower",
         "abcdefghij\r\nxy",
         4,
         {"abcd", "efgh", "ij", "xy"},
         {2, 3},
         {"abcd", "efgh", "ij", "xyZ"}},
        {"cursor inside a wrapped line",
         "abcdefghij\x1b[1;7H",
         4,
         {"abcd", "efgh", "ij"},
         {2, 1},
         {"abcd", "efZh", "ij"}},
        {"wider joins rows",
         "abcdefghijkl\r\nxy",
         20,
         {"abcdefghijkl", "xy"},
         {2, 1},
         {"abcdefghijkl", "xyZ"}},
        {"wide character not split", "abc日x", 4, {"abc", "日x"}, {3, 1}, {"abc", "日xZ"}},
        {"pending wrap stays after the text",
         "abcdefghij",
         5,
         {"abcde", "fghij"},
         {4, 1},
         {"abcde", "fghij", "Z"}},
        {"pending wrap with room after it", "abcdefghij", 12, {"abcdefghij"}, {10, 0}, {"abcdefghijZ"}},
        {"lines written apart stay apart", "ab\r\ncd", 1, {"a", "b", "c", "d"}, {0, 3}, {"b", "c", "d", "Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(4, 10));
        feed(t, c.bytes);
        t.resize(4, c.columns);
        EXPECT_EQ(t.screen_text(), screen_of(c.screen, 4));
        EXPECT_EQ(t.cursor(), c.cursor) << t.cursor().column << "," << t.cursor().line;
        // Writing on goes on where the text ended.
        feed(t, "Z");
        EXPECT_EQ(t.screen_text(), screen_of(c.after_z, 4));
    }
}

TEST(Reflow, NewColumnsGetTabStops) {
    Terminal t(config(2, 8));
    t.resize(2, 20);
    feed(t, "\tx\ty");
    EXPECT_EQ(t.screen_text(), screen_of({"        x       y"}, 2));
}

TEST(Reflow, RowsMoveBetweenScreenAndHistory) {
    Terminal t(config(4, 10));
    feed(t, "1\r\n2\r\n3\r\n4");
    t.resize(2, 10);
    EXPECT_EQ(t.screen_text(), screen_of({"3", "4"}, 2));
    EXPECT_EQ(t.history_size(), 2);
    EXPECT_EQ(t.cursor(), (Point{1, 1}));
    t.resize(5, 10);  // the history comes back onto the screen
    EXPECT_EQ(t.screen_text(), screen_of({"1", "2", "3", "4"}, 5));
    EXPECT_EQ(t.history_size(), 0);
    EXPECT_EQ(t.cursor(), (Point{1, 3}));
    // Blank rows below the cursor go first when the screen shrinks.
    Terminal u(config(6, 10));
    feed(u, "a\r\nb");
    u.resize(3, 10);
    EXPECT_EQ(u.screen_text(), screen_of({"a", "b"}, 3));
    EXPECT_EQ(u.history_size(), 0);
}

TEST(Reflow, TextStaysWhereItBeganAboveBlankRows) {
    // A cleared screen with a prompt at the top stays that way, whatever the new size.
    Terminal t(config(6, 10));
    feed(t, numbered_lines(1, 20) + "\x1b[H\x1b[2J$ ");
    const int history = t.history_size();
    struct Size {
        int rows;
        int columns;
    };
    for (const Size size : {Size{5, 10}, Size{5, 12}, Size{8, 12}, Size{8, 9}}) {
        SCOPED_TRACE(std::to_string(size.rows) + "x" + std::to_string(size.columns));
        t.resize(size.rows, size.columns);
        EXPECT_EQ(t.screen_text(), screen_of({"$"}, size.rows));
        EXPECT_EQ(t.cursor(), (Point{2, 0}));
        EXPECT_EQ(t.history_size(), history);
    }
    // Text that grows fills the blank rows first, then moves up into the history only as
    // far as it must.
    Terminal u(config(5, 10));
    feed(u, "top\r\n" + std::string(15, 'a') + "\r\n$ ");
    u.resize(5, 5);
    EXPECT_EQ(u.screen_text(), screen_of({"top", "aaaaa", "aaaaa", "aaaaa", "$"}, 5));
    EXPECT_EQ(u.history_size(), 0);
    u.resize(5, 4);
    EXPECT_EQ(u.screen_text(), screen_of({"aaaa", "aaaa", "aaaa", "aaa", "$"}, 5));
    EXPECT_EQ(u.history_size(), 1);
    // Text that reached the bottom stays there, and the history comes down when rows
    // join.
    u.resize(5, 20);
    EXPECT_EQ(u.screen_text(), screen_of({"top", std::string(15, 'a'), "$"}, 5));
    EXPECT_EQ(u.history_size(), 0);
}

TEST(Reflow, TheAlternateScreenIsCutAndThePrimaryReflowsBelowIt) {
    Terminal t(config(3, 10));
    feed(t, "abcdefghijkl\x1b[?1049h\x1b[HALTERNATE!\x1b[3;1Hzz");
    t.resize(3, 5);
    EXPECT_EQ(t.screen_text(), screen_of({"ALTER", "", "zz"}, 3));
    EXPECT_EQ(t.history_size(), 0);
    feed(t, "\x1b[?1049l");
    EXPECT_EQ(t.recent_lines(10), "abcdefghijkl\n");
    EXPECT_EQ(t.screen_text(), screen_of({"abcde", "fghij", "kl"}, 3));
    EXPECT_EQ(t.cursor(), (Point{2, 2}));
}

TEST(Scrollback, AlternateScreenHasNoHistory) {
    Terminal t(config(2, 10));
    feed(t, "1\r\n2\r\n3\r\n");
    ASSERT_EQ(t.history_size(), 2);
    t.scroll_display(Scroll::delta(1));
    feed(t, "\x1b[?1049ha\r\nb\r\nc\r\nd");
    EXPECT_EQ(t.history_size(), 0);
    EXPECT_EQ(t.display_offset(), 0);
    t.scroll_display(Scroll::top());
    EXPECT_EQ(t.display_offset(), 0);
    feed(t, "\x1b[?1049l");
    EXPECT_EQ(t.history_size(), 2);
    feed(t, "\x1b[3J");
    EXPECT_EQ(t.history_size(), 0);
}

// A screen reflowed to a new width holds the cells that the same output written at that
// width gives: runs of plain cells, coloured, between wide characters, combining marks
// and links, in lines longer and shorter than either width.
TEST(Reflow, GivesTheCellsTheOutputWrittenAtTheNewWidthGives) {
    std::string bytes;
    for (int i = 0; i < 12; ++i) {
        bytes += "\x1b[3" + std::to_string(i % 8) + "mline " + std::to_string(i) + ":\x1b[0m ";
        bytes += std::string(static_cast<std::size_t>(5 + 7 * i), static_cast<char>('a' + i));
        if (i % 3 == 0) bytes += "日本語";
        if (i % 4 == 1) bytes += "e\xcc\x81 ";
        if (i % 5 == 2)
            bytes += "\x1b]8;;https://example.org/" + std::to_string(i) + "\x1b\\link\x1b]8;;\x1b\\";
        bytes += "\x1b[1;95m" + std::string(static_cast<std::size_t>(i * 3), 'x') + "\x1b[0m\r\n";
    }
    for (int columns : {5, 7, 13, 31, 40, 120}) {
        SCOPED_TRACE(columns);
        Terminal reflowed(config(8, 20));
        feed(reflowed, bytes);
        reflowed.resize(8, columns);
        Terminal written(config(8, columns));
        feed(written, bytes);
        const std::vector<std::string> got = all_lines(reflowed);
        const std::vector<std::string> expected = all_lines(written);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "line " << i;
        EXPECT_EQ(reflowed.cursor(), written.cursor());
    }
}

// A screen and history resized to a new size hold what the same output written at that
// size gives, when the output reached the bottom or all of it fits: the history's short
// oldest lines, lines narrower than the new width and wider, a coloured blank at a line's
// end, a wide character at the edge, a combining mark and a link, with the history coming
// down onto a taller screen or going up to its limit from a shorter one or kept at none,
// below the alternate screen. A view that read the lines before the resize reads the new
// ones after it.
TEST(Reflow, GivesWhatTheOutputWrittenAtTheNewSizeGives) {
    std::string bytes;
    for (int i = 1; i <= 6; ++i)
        bytes += std::string(static_cast<std::size_t>(i), static_cast<char>('a' + i)) + "\r\n";
    bytes += "d\x1b[41m  \x1b[0m\r\n";
    bytes +=
        "\x1b[32mlonger line\x1b[0m 日本e\xcc\x81 \x1b]8;;https://example.org/\x1b\\link\x1b]8;;\x1b\\ "
        "end\r\n";
    bytes += "12345678日\r\nxy\r\n$ ";
    struct Case {
        int rows;
        int columns;
        int new_rows;
        int new_columns;
        std::size_t limit;
        bool alternate;
    };
    const Case cases[] = {
        {4, 10, 4, 12, 100, false}, {4, 10, 14, 12, 100, false}, {4, 10, 30, 7, 100, false},
        {4, 10, 6, 3, 100, false},  {4, 10, 3, 4, 100, false},   {4, 10, 12, 10, 100, false},
        {4, 10, 2, 10, 100, false}, {4, 10, 2, 10, 3, false},    {4, 10, 2, 12, 3, false},
        {4, 10, 3, 10, 0, false},   {4, 10, 3, 9, 0, false},     {4, 10, 14, 12, 100, true},
        {4, 10, 4, 9, 100, true},   {6, 9, 5, 10, 100, false},   {12, 40, 5, 40, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rows) + "x" + std::to_string(c.columns) + " to " +
                     std::to_string(c.new_rows) + "x" + std::to_string(c.new_columns) + " limit " +
                     std::to_string(c.limit) + (c.alternate ? " alternate" : ""));
        const std::string alternate = c.alternate ? "\x1b[?1049h\x1b[Hfull screen" : "";
        Terminal resized(config(c.rows, c.columns, c.limit));
        feed(resized, bytes + alternate);
        (void)all_lines(resized);
        resized.resize(c.new_rows, c.new_columns);
        Terminal written(config(c.new_rows, c.new_columns, c.limit));
        feed(written, bytes + alternate);
        if (c.alternate) {
            feed(resized, "\x1b[?1049l");
            feed(written, "\x1b[?1049l");
        }
        EXPECT_EQ(resized.history_size(), written.history_size());
        const std::vector<std::string> got = all_lines(resized);
        const std::vector<std::string> expected = all_lines(written);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], expected[i]) << "line " << i;
        EXPECT_EQ(resized.cursor(), written.cursor());
    }
}
