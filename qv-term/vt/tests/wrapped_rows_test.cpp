// A row that the output wrapped goes on onto the row below it only while that row is the
// one it wrapped onto: moving rows apart ends the line, so the texts, selections and
// reflows of what is written later do not join it.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

TEST(WrappedRows, EndWhereTheRowTheyWentOnToIsMovedAway) {
    struct Case {
        std::string name;
        int rows;
        int columns;
        std::string bytes;
        std::string lines;  // recent_lines of the whole history and screen
    };
    const Case cases[] = {
        {"scroll down pushes the continuation out at the bottom", 3, 2, "abcd\r\n\x1b[2T\nzz",
         "\n\nab\nzz\n"},
        {"scroll down moves the first row away from the history's line", 2, 2, "12abcd\x1b[T\x1b[Hzz",
         "12\nzz\nab\n"},
        {"scroll down in a region pushes the continuation out below the row", 3, 2,
         "abcd\x1b[3;1Hxy\x1b[1;2r\x1b[T", "\nab\nxy\n"},
        {"reverse index at the top pushes the continuation out", 3, 2, "abcd\x1b[H\x1bM\x1bM\x1b[3;1H\nzz",
         "\n\nab\nzz\n"},
        {"a line inserted between a row and its continuation", 3, 2, "abcd\x1b[2;1H\x1b[Lzz", "ab\nzz\ncd\n"},
        {"the continuation deleted", 3, 2, "abcdef\x1b[2;1H\x1b[M\x1b[3;1Hzz", "ab\nef\nzz\n"},
        {"the first row deleted leaves the history's line", 2, 2, "12abcd\x1b[H\x1b[M\x1b[2;1Hzz",
         "12\ncd\nzz\n"},
        {"a region below the row scrolls its continuation away", 4, 2, "abcd\x1b[2;4r\x1b[S\x1b[2;1Hzz",
         "ab\nzz\n\n\n"},
        {"a region's last row moves up away from the row below the region", 3, 2,
         "\x1b[2;1Habcd\x1b[1;2r\x1b[2;1H\nzz", "\nab\nzz\ncd\n"},
        {"a region scrolled whole into the history leaves the row below it", 4, 1, "abcd\x1b[1;3r\x1b[3S",
         "abc\n\n\n\nd\n"},
        {"a wrap on the last row below the region writes over the row", 3, 4,
         "\x1b[1;2r\x1b[3;1Habcdef\x1b[r\x1b[3;1H\r\nxy", "\n\nefcd\nxy\n"},
        {"a screen of one row keeps the lines it wrapped in the history", 1, 2, "abcdef", "abcdef\n"},
        {"a scroll that keeps the rows together keeps the line", 4, 2, "abcd\x1b[H\x1b[Tzz", "zz\nabcd\n\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Terminal t(config(c.rows, c.columns));
        feed(t, c.bytes);
        EXPECT_EQ(t.recent_lines(100), c.lines);
    }
}
