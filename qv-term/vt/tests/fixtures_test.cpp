// The terminal against the table of screen fixtures, fed whole and byte by byte: screen
// text, cursor, modes and chosen cells, and both feeds leaving the same cells. Also the
// cap of eight combining characters on a cell.

#include "fixtures.h"
#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

Terminal make(const Fixture& f) {
    TerminalConfig c = config(f.rows, f.columns);
    c.kitty_keyboard = f.kitty;
    return Terminal(c);
}

void expect_same_cells(const Terminal& a, const Terminal& b) {
    TerminalSnapshot sa = a.snapshot();
    TerminalSnapshot sb = b.snapshot();
    ASSERT_EQ(sa.rows.size(), sb.rows.size());
    for (std::size_t y = 0; y < sa.rows.size(); ++y) {
        for (std::size_t x = 0; x < sa.rows[y].cells.size(); ++x) {
            const Cell& ca = sa.rows[y].cells[x];
            const Cell& cb = sb.rows[y].cells[x];
            EXPECT_TRUE(ca.ch == cb.ch && ca.flags == cb.flags && ca.fg == cb.fg && ca.bg == cb.bg &&
                        sa.rows[y].combining(ca) == sb.rows[y].combining(cb))
                << "cell " << x << "," << y;
        }
        EXPECT_EQ(sa.rows[y].wrapped, sb.rows[y].wrapped) << "row " << y;
    }
}

}  // namespace

TEST(Cells, KeepAtMostEightCombiningCharacters) {
    Terminal t(config(2, 10));
    std::string marks;
    for (int i = 0; i < 20; ++i)
        marks += "\xcc\x81";
    feed(t, "e" + marks + "x");
    EXPECT_EQ(t.line(0)->combining(t.line(0)->cells[0]), std::u32string(8, U'\u0301'));
    EXPECT_EQ(t.line(0)->cells[1].ch, U'x');
}

TEST(Fixtures, ScreenCursorAttributesAndModesWholeAndByteByByte) {
    for (const Fixture& f : screen_fixtures()) {
        SCOPED_TRACE(f.name);
        Terminal whole = make(f);
        Terminal bytewise = make(f);
        feed(whole, f.bytes);
        feed_bytewise(bytewise, f.bytes);
        for (const Terminal* t : {&whole, &bytewise}) {
            EXPECT_EQ(t->screen_text(), screen_of(f.screen, f.rows));
            EXPECT_EQ(t->cursor(), f.cursor) << t->cursor().column << "," << t->cursor().line;
            EXPECT_EQ(t->mode(), f.modes) << std::hex << t->mode();
            for (const CellCheck& c : f.cells) {
                const Row* row = t->line(c.line);
                ASSERT_NE(row, nullptr);
                const Cell& cell = row->cells.at(static_cast<std::size_t>(c.column));
                EXPECT_EQ(cell.ch, c.ch) << "cell " << c.column << "," << c.line;
                EXPECT_EQ(cell.flags, c.flags) << "cell " << c.column << "," << c.line;
                EXPECT_EQ(cell.fg.bits(), c.fg.bits()) << "cell " << c.column << "," << c.line;
                EXPECT_EQ(cell.bg.bits(), c.bg.bits()) << "cell " << c.column << "," << c.line;
            }
        }
        expect_same_cells(whole, bytewise);
    }
}

// Each fixture's bytes cut in two at every place, so that an escape the reader takes in
// one step (ESC [, a character set's choice) is also met split across two writes: the
// same cells as the bytes fed whole.
TEST(Fixtures, BytesCutInTwoAtEveryPlaceLeaveTheSameCells) {
    for (const Fixture& f : screen_fixtures()) {
        SCOPED_TRACE(f.name);
        Terminal whole = make(f);
        feed(whole, f.bytes);
        for (std::size_t cut = 1; cut < f.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            Terminal split = make(f);
            feed(split, std::string_view(f.bytes).substr(0, cut));
            feed(split, std::string_view(f.bytes).substr(cut));
            EXPECT_EQ(split.cursor(), whole.cursor());
            EXPECT_EQ(split.mode(), whole.mode());
            expect_same_cells(whole, split);
        }
    }
}
