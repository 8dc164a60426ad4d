// How the emulator stores its rows: the screen's ring of rows, the history's chunks of
// cells, and that neither shows through: a screen whose ring has turned, or a history
// whose chunks have been reused, reads, scrolls and resizes as a fresh one does.

#include "../src/history.h"
#include "../src/row_ring.h"
#include "support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qv::term;
using namespace qv::term::testing;
using qv::term::detail::History;
using qv::term::detail::RowRing;

namespace {

Row tagged(char32_t tag, std::size_t cells = 1) {
    Row r;
    r.cells.resize(cells);
    for (Cell& c : r.cells)
        c.ch = tag;
    return r;
}

std::u32string tags(const RowRing& ring) {
    std::u32string out;
    for (std::size_t y = 0; y < ring.size(); ++y)
        out += ring[y].cells.empty() ? U'.' : ring[y].cells[0].ch;
    return out;
}

RowRing ring_of(std::u32string_view t, std::size_t turned) {
    // The rows are placed so that the ring has turned `turned` times before.
    std::vector<Row> rows;
    for (std::size_t i = 0; i < t.size(); ++i)
        rows.push_back(tagged(t[(i + t.size() - turned % t.size()) % t.size()]));
    RowRing ring;
    ring.assign(std::move(rows));
    if (turned % t.size() != 0) ring.rotate_up(0, t.size() - 1, turned % t.size());
    return ring;
}

// The history holds the model's lines, oldest first: cells, links, wraps and extras.
void expect_lines(const History& h, const std::deque<Row>& model) {
    ASSERT_EQ(h.size(), model.size());
    for (std::size_t k = 1; k <= model.size(); ++k) {
        const detail::LineView line = h.newest(k);
        const Row& want = model[model.size() - k];
        ASSERT_EQ(line.cells.size(), want.cells.size()) << k;
        for (std::size_t x = 0; x < want.cells.size(); ++x) {
            ASSERT_EQ(line.cells[x].ch, want.cells[x].ch) << k << " " << x;
            ASSERT_EQ(line.hyperlink(line.cells[x]), want.hyperlink(want.cells[x])) << k << " " << x;
        }
        EXPECT_EQ(line.wrapped, want.wrapped) << k;
        EXPECT_EQ(line.extras.size(), want.extras.size()) << k;
    }
}

}  // namespace

// Every range and count, on rings turned to every offset, moves rows as std::rotate does.
TEST(RowRing, MovesRowsAsARotationOfTheRange) {
    const std::u32string start = U"abcdefg";
    for (std::size_t size = 1; size <= start.size(); ++size) {
        const std::u32string base = start.substr(0, size);
        for (std::size_t turned = 0; turned < size; ++turned) {
            for (std::size_t top = 0; top < size; ++top) {
                for (std::size_t bottom = top; bottom < size; ++bottom) {
                    for (std::size_t n = 1; n <= bottom - top + 1; ++n) {
                        SCOPED_TRACE(::testing::Message() << "size " << size << " turned " << turned << " top "
                                                          << top << " bottom " << bottom << " n " << n);
                        RowRing up = ring_of(base, turned);
                        ASSERT_EQ(tags(up), base);
                        up.rotate_up(top, bottom, n);
                        std::u32string expected = base;
                        std::rotate(expected.begin() + static_cast<std::ptrdiff_t>(top),
                                    expected.begin() + static_cast<std::ptrdiff_t>(top + n),
                                    expected.begin() + static_cast<std::ptrdiff_t>(bottom + 1));
                        EXPECT_EQ(tags(up), expected);

                        RowRing down = ring_of(base, turned);
                        down.rotate_down(top, bottom, n);
                        expected = base;
                        std::rotate(expected.begin() + static_cast<std::ptrdiff_t>(top),
                                    expected.begin() + static_cast<std::ptrdiff_t>(bottom + 1 - n),
                                    expected.begin() + static_cast<std::ptrdiff_t>(bottom + 1));
                        EXPECT_EQ(tags(down), expected);
                    }
                }
            }
        }
    }
}

TEST(RowRing, ResizeAndTakeKeepTheOrderOfATurnedRing) {
    RowRing ring = ring_of(U"abcde", 3);
    ring.resize(7);
    EXPECT_EQ(tags(ring), U"abcde..");
    ring = ring_of(U"abcde", 2);
    ring.resize(3);
    EXPECT_EQ(tags(ring), U"abc");
    ring = ring_of(U"abcde", 4);
    std::vector<Row> rows = ring.take_all();
    ASSERT_EQ(rows.size(), 5u);
    std::u32string order;
    for (const Row& r : rows)
        order += r.cells[0].ch;
    EXPECT_EQ(order, U"abcde");
    EXPECT_TRUE(ring.empty());
}

// Lines pushed past the limit many times over: the newest stay, in order, with their
// cells, wraps and extras, while the chunks in use stay bounded and one is kept for
// reuse.
TEST(History, KeepsTheNewestLinesInChunksThatAreReused) {
    struct Case {
        std::size_t limit;
        std::size_t lines;
    };
    for (const Case c : {Case{1, 50}, Case{7, 3}, Case{50, 5000}, Case{2000, 30000}}) {
        SCOPED_TRACE(c.limit);
        History h(c.limit);
        std::deque<Row> model;
        std::mt19937 rng(11);
        std::size_t most_chunks = 0;
        auto link = std::make_shared<const Hyperlink>(Hyperlink{"", "https://example.com/"});
        for (std::size_t i = 0; i < c.lines; ++i) {
            Row r;
            const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 120)(rng);
            r.cells.resize(length + 3);  // three default blanks at the end are cut
            for (std::size_t x = 0; x < length; ++x)
                r.cells[x].ch = static_cast<char32_t>('a' + (i + x) % 26);
            r.wrapped = i % 3 == 0;
            if (length > 2 && i % 10 == 0) {
                r.extras.push_back(CellExtra{U"\u0301", nullptr});
                r.extras.push_back(CellExtra{{}, link});
                r.cells[1].extra = 2;  // numbered out of order, renumbered when stored
            }
            h.push_trimmed(r);
            r.cells.resize(length);
            if (!r.extras.empty()) {
                r.extras = {CellExtra{{}, link}};
                r.cells[1].extra = 1;
            }
            model.push_back(std::move(r));
            if (model.size() > c.limit) model.pop_front();
            most_chunks = std::max(most_chunks, h.chunks_in_use());
        }
        expect_lines(h, model);
        // Chunks hold lines of at most 120 cells: the newest `limit` lines need at most
        // this many, and one more being filled.
        const std::size_t per_chunk = std::min(History::chunk_cells, c.limit * 256) / 120;
        EXPECT_LE(most_chunks, c.limit / per_chunk + 2);
        // A single line is always stored at the start of the one chunk.
        if (c.limit > 1 && c.lines > 2 * c.limit + per_chunk * 3) {
            EXPECT_TRUE(h.has_spare_chunk());
        }
    }
}

// Dropping the newest lines (as a reflow does with the lines it writes again) leaves the
// older ones as they were and gives the dropped lines' room back to the lines pushed
// after them: narrow or not, with extras or not, across chunks, down to none.
TEST(History, DroppingTheNewestLinesLeavesTheRestAndGivesTheirRoomBack) {
    struct Case {
        std::size_t limit;
        std::size_t lines;
        std::size_t drop_every;  // a drop after every this many lines pushed
        std::size_t drop;        // lines dropped each time
    };
    for (const Case c :
         {Case{50, 400, 7, 3}, Case{2000, 6000, 500, 700}, Case{5, 40, 4, 9}, Case{1, 10, 2, 1}}) {
        SCOPED_TRACE(c.limit);
        History h(c.limit);
        std::deque<Row> model;
        std::mt19937 rng(7);
        auto link = std::make_shared<const Hyperlink>(Hyperlink{"", "https://example.com/"});
        for (std::size_t i = 1; i <= c.lines; ++i) {
            Row r;
            r.cells.resize(std::uniform_int_distribution<std::size_t>(0, 90)(rng));
            for (std::size_t x = 0; x < r.cells.size(); ++x)
                r.cells[x].ch = static_cast<char32_t>(i % 4 == 0 ? 0x4e00 + x : 'a' + (i + x) % 26);
            r.wrapped = i % 3 == 0;
            if (r.cells.size() > 2 && i % 5 == 0) {
                r.extras.push_back(CellExtra{{}, link});
                r.cells[1].extra = 1;
            }
            h.push_trimmed(r);
            model.push_back(std::move(r));
            if (model.size() > c.limit) model.pop_front();
            if (i % c.drop_every == 0) {
                h.drop_newest(c.drop);
                for (std::size_t d = 0; d < c.drop && !model.empty(); ++d)
                    model.pop_back();
            }
        }
        expect_lines(h, model);
    }
    {
        SCOPED_TRACE("room");
        // Lines of 120 cells that cannot be stored narrow: 100 of them fill most of the one
        // chunk of 16,384 cells a history of 200 lines takes.
        History h(200);
        Row wide;
        wide.cells.resize(120);
        for (std::size_t x = 0; x < wide.cells.size(); ++x)
            wide.cells[x].ch = static_cast<char32_t>(0x4e00 + x);
        for (int i = 0; i < 100; ++i)
            h.push_trimmed(wide);
        const std::size_t chunks = h.chunks_in_use();
        for (int round = 0; round < 5; ++round) {
            h.drop_newest(60);
            for (int i = 0; i < 60; ++i)
                h.push_trimmed(wide);
        }
        EXPECT_EQ(h.size(), 100u);
        EXPECT_EQ(h.chunks_in_use(), chunks) << "the dropped lines' cells are used again";
        h.drop_newest(1000);
        EXPECT_EQ(h.size(), 0u);
        h.push_trimmed(wide);
        EXPECT_EQ(h.chunks_in_use(), 1u);
        EXPECT_EQ(h.newest(1).cells.size(), 120u);
    }
    {
        SCOPED_TRACE("across chunks");
        // 136 lines of 120 cells that cannot be stored narrow fill a chunk: 400 lines take
        // three, and dropping 300 empties the two newest.
        History h(1000);
        std::deque<Row> model;
        auto push = [&](std::size_t count) {
            for (std::size_t i = 0; i < count; ++i) {
                Row r;
                r.cells.resize(120);
                for (std::size_t x = 0; x < r.cells.size(); ++x)
                    r.cells[x].ch = static_cast<char32_t>(0x4e00 + (model.size() + x) % 1000);
                h.push_trimmed(r);
                model.push_back(std::move(r));
            }
        };
        auto drop = [&](std::size_t count) {
            h.drop_newest(count);
            model.resize(model.size() - std::min(count, model.size()));
        };
        push(400);
        EXPECT_EQ(h.chunks_in_use(), 3u);
        EXPECT_FALSE(h.has_spare_chunk());
        drop(300);
        expect_lines(h, model);
        EXPECT_EQ(h.chunks_in_use(), 1u);
        EXPECT_TRUE(h.has_spare_chunk()) << "an emptied chunk is kept for reuse";
        push(300);
        expect_lines(h, model);
        EXPECT_EQ(h.chunks_in_use(), 3u);
        drop(137);
        push(20);
        expect_lines(h, model);
    }
}

TEST(History, RowsMadeOnDemandAndTakenOutMatchTheLines) {
    History h(3);
    for (const char* text : {"one", "", "three", "four"}) {
        Row r;
        for (const char* p = text; *p; ++p)
            r.cells.push_back(Cell{static_cast<char32_t>(*p)});
        h.push_trimmed(r);
    }
    ASSERT_EQ(h.size(), 3u);
    EXPECT_EQ(h.newest_row(3)->cells.size(), 0u);
    EXPECT_EQ(h.newest_row(1)->cells.size(), 4u);
    EXPECT_EQ(h.newest_row(2)->cells[0].ch, U't');
    std::vector<Row> all = h.take_all();
    EXPECT_EQ(h.size(), 0u);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[1].cells.size(), 5u);
    h.assign(std::move(all));
    EXPECT_EQ(h.size(), 3u);
    EXPECT_EQ(h.newest(1).cells[3].ch, U'r');
    History none(0);
    none.push_trimmed(tagged(U'x'));
    EXPECT_EQ(none.size(), 0u);
    EXPECT_EQ(none.chunks_in_use(), 0u);
}

namespace {

// A line's cells up to `n`, each with what it carries, for comparing and printing.
std::string cells_of(const Row& row, std::size_t n) {
    std::string out;
    for (std::size_t x = 0; x < n; ++x) {
        const Cell blank;
        const Cell& c = x < row.cells.size() ? row.cells[x] : blank;
        out += std::to_string(c.ch) + "/" + std::to_string(c.fg.bits()) + "/" + std::to_string(c.bg.bits()) + "/" +
               std::to_string(c.flags);
        for (char32_t m : row.combining(c))
            out += "+" + std::to_string(m);
        if (const Hyperlink* link = row.hyperlink(c)) out += "@" + link->uri;
        out += ' ';
    }
    return out;
}

std::size_t written_length(const Row& row) {
    std::size_t n = row.cells.size();
    while (n > 0 && row.cells[n - 1].is_default_blank() && row.combining(row.cells[n - 1]).empty())
        --n;
    return n;
}

// The rows of the screen and the newest history line, after `output` and then a line
// feed at the bottom of the whole screen in the default colours, against what the
// screen showed before it: the top row in the history up to its last written cell, the
// others one row up, and a blank row at the bottom.
void expect_scrolled_whole(Terminal& t, const std::string& output) {
    feed(t, output);
    std::vector<Row> before;
    for (int y = 0; y < t.rows(); ++y)
        before.push_back(*t.line(y));
    const int history = t.history_size();
    feed(t, "\x1b[0m\x1b[r\x1b[" + std::to_string(t.rows()) + ";1H\n");
    const auto columns = static_cast<std::size_t>(t.columns());
    if ((t.mode() & mode::alt_screen) != 0) {
        EXPECT_EQ(t.history_size(), history);
    } else {
        ASSERT_EQ(t.history_size(), history + 1);
        const Row& line = *t.line(-1);
        EXPECT_EQ(line.cells.size(), written_length(before[0]));
        EXPECT_EQ(cells_of(line, columns), cells_of(before[0], columns));
        EXPECT_EQ(line.wrapped, before[0].wrapped);
    }
    for (int y = 0; y + 1 < t.rows(); ++y)
        EXPECT_EQ(cells_of(*t.line(y), columns), cells_of(before[static_cast<std::size_t>(y) + 1], columns)) << y;
    const Row& bottom = *t.line(t.rows() - 1);
    EXPECT_EQ(cells_of(bottom, columns), cells_of(Row{}, columns));
    EXPECT_FALSE(bottom.wrapped);
}

}  // namespace

namespace {

// A row of n cells of text in the pen's colours and flags, changed by `edit`.
template <class Edit>
Row written_row(std::size_t n, const Cell& pen, Edit edit) {
    Row r;
    r.cells.resize(n + 2);  // two default blanks at the end, cut when stored
    for (std::size_t x = 0; x < n; ++x) {
        r.cells[x] = pen;
        r.cells[x].ch = static_cast<char32_t>('!' + x % 90);
    }
    edit(r);
    return r;
}

Cell pen_of(Color fg, Color bg, std::uint16_t flags) {
    Cell c;
    c.fg = fg;
    c.bg = bg;
    c.flags = flags;
    return c;
}

}  // namespace

// Lines of text below U+0100 in one set of attributes are stored narrow, the others as
// cells: either way each comes back cell for cell, with its attributes, wide characters,
// combining marks, links and wrap, through every road out of the history, and a row
// taken into it is left blank. The cases put the one cell that differs before, in and
// after a run of sixteen cells.
TEST(History, EveryLineComesBackCellForCellWhetherStoredNarrowOrNot) {
    const Cell plain;
    const Cell red_bold = pen_of(Color::from_named(1), default_background, cell_flag::bold);
    const Cell on_rgb = pen_of(Color::from_index(200), Color::from_rgb({1, 2, 3}), cell_flag::underline);
    auto link = std::make_shared<const Hyperlink>(Hyperlink{"id", "https://example.com/"});
    auto set_ch = [](std::size_t x, char32_t ch) { return [=](Row& r) { r.cells[x].ch = ch; }; };
    auto set_fg = [](std::size_t x, Color fg) { return [=](Row& r) { r.cells[x].fg = fg; }; };
    auto nothing = [](Row&) {};
    struct Case {
        const char* what;
        Row row;
    };
    std::vector<Case> cases = {
        {"two cells", written_row(2, plain, nothing)},
        {"one cell", written_row(1, red_bold, nothing)},
        {"three cells", written_row(3, on_rgb, nothing)},
        {"three cells, the last another colour", written_row(3, plain, set_fg(2, Color::from_named(5)))},
        {"three cells, the last past Latin-1", written_row(3, plain, set_ch(2, U'\u0100'))},
        {"three cells, the middle one bold", written_row(3, plain, [](Row& r) { r.cells[1].flags = cell_flag::bold; })},
        {"three cells, the last with a combining mark", written_row(3, plain, [](Row& r) {
             r.extras.push_back(CellExtra{U"\u0308", nullptr});
             r.cells[2].extra = 1;
         })},
        {"seven cells", written_row(7, red_bold, nothing)},
        {"seven cells, the last past Latin-1", written_row(7, plain, set_ch(6, U'\u0100'))},
        {"fifteen cells", written_row(15, plain, nothing)},
        {"sixteen cells", written_row(16, red_bold, nothing)},
        {"seventeen cells", written_row(17, plain, nothing)},
        {"a full row of eighty", written_row(80, plain, nothing)},
        {"bold and coloured", written_row(33, red_bold, nothing)},
        {"an indexed colour on an RGB background", written_row(40, on_rgb, nothing)},
        {"cells with nothing written between", written_row(40, plain, [](Row& r) {
             for (std::size_t x = 3; x < 30; x += 2)
                 r.cells[x].ch = 0;
         })},
        {"delete and space", written_row(20, plain, [](Row& r) {
             r.cells[2].ch = 0x7F;
             r.cells[17].ch = U' ';
         })},
        {"Latin-1 letters", written_row(20, red_bold, [](Row& r) {
             r.cells[3].ch = U'\u00e9';
             r.cells[19].ch = U'\u00ff';
         })},
        {"a letter past Latin-1 in the first sixteen", written_row(20, plain, set_ch(3, U'\u0100'))},
        {"a letter past Latin-1 in the second sixteen", written_row(40, plain, set_ch(20, U'\u0101'))},
        {"a letter past Latin-1 after the last sixteen", written_row(20, plain, set_ch(18, U'\u0100'))},
        {"a letter whose low byte is ASCII", written_row(33, plain, set_ch(5, U'\u0141'))},
        {"a letter whose low byte is Latin-1", written_row(9, plain, set_ch(5, U'\u01e9'))},
        {"a letter beyond the first plane whose low bits are ASCII", written_row(33, plain, set_ch(30, U'\U00010041'))},
        {"one cell in the same number as an index", written_row(33, red_bold, set_fg(9, Color::from_index(1)))},
        {"another background in the last cell", written_row(34, plain, [](Row& r) { r.cells[33].bg = Color::from_named(4); })},
        {"another background in the first cell", written_row(34, plain, [](Row& r) { r.cells[0].bg = Color::from_named(4); })},
        {"one cell underlined", written_row(33, plain, [](Row& r) { r.cells[30].flags = cell_flag::underline; })},
        {"a wide character", written_row(20, plain, [](Row& r) {
             r.cells[4].ch = U'\u65e5';
             r.cells[4].flags = cell_flag::wide;
             r.cells[5].ch = 0;
             r.cells[5].flags = cell_flag::wide_spacer;
         })},
        {"a combining mark", written_row(20, plain, [](Row& r) {
             r.extras.push_back(CellExtra{U"\u0301", nullptr});
             r.cells[18].extra = 1;
         })},
        {"a link over every cell", written_row(20, plain, [&](Row& r) {
             r.extras.push_back(CellExtra{{}, link});
             for (std::size_t x = 0; x < 20; ++x)
                 r.cells[x].extra = 1;
         })},
        {"a wrapped line", written_row(30, red_bold, [](Row& r) { r.wrapped = true; })},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Row want = c.row;
        const std::size_t n = written_length(want);
        const std::string cells = cells_of(want, want.cells.size());
        // Pushed as a copy and taken (the row left blank), into a history that keeps both
        // and into one that reuses the slot and chunk of an older line.
        for (bool take : {false, true}) {
            for (std::size_t limit : {std::size_t{2}, std::size_t{1}}) {
                SCOPED_TRACE(std::string(take ? "taken" : "pushed") + " limit " + std::to_string(limit));
                History h(limit);
                h.push_trimmed(written_row(70, on_rgb, nothing));
                Row row = want;
                const std::size_t stored = take ? h.take_trimmed(row) : h.push_trimmed(row);
                EXPECT_EQ(stored, n);
                if (take) {
                    EXPECT_EQ(cells_of(row, row.cells.size()), cells_of(Row{}, row.cells.size()));
                    EXPECT_TRUE(row.extras.empty());
                    EXPECT_FALSE(row.wrapped);
                }
                const Row viewed = detail::to_row(h.newest(1));
                EXPECT_EQ(viewed.cells.size(), n);
                EXPECT_EQ(cells_of(viewed, want.cells.size()), cells);
                EXPECT_EQ(viewed.wrapped, want.wrapped);
                const Row* made = h.newest_row(1);
                EXPECT_EQ(made->cells.size(), n);
                EXPECT_EQ(cells_of(*made, want.cells.size()), cells);
                std::vector<Row> all = h.take_all();
                ASSERT_EQ(all.size(), limit);
                EXPECT_EQ(cells_of(all.back(), want.cells.size()), cells);
                EXPECT_EQ(all.back().wrapped, want.wrapped);
                h.assign(std::move(all));  // as a resize puts them back
                EXPECT_EQ(cells_of(detail::to_row(h.newest(1)), want.cells.size()), cells);
                if (limit == 2) {
                    EXPECT_EQ(cells_of(*h.newest_row(2), 70), cells_of(written_row(70, on_rgb, nothing), 70));
                }
            }
        }
    }
}

// A view of a narrow line owns the cells unpacked for it: it stays whole when copied,
// when the view it was copied from has gone, and when the history moves on.
TEST(History, TheViewOfANarrowLineOwnsItsCells) {
    History h(1);
    h.push_trimmed(written_row(40, Cell{}, [](Row&) {}));
    std::optional<detail::LineView> copy;
    {
        const detail::LineView first = h.newest(1);
        copy = first;
    }
    h.push_trimmed(written_row(60, Cell{}, [](Row& r) { r.cells[0].ch = U'#'; }));
    ASSERT_EQ(copy->cells.size(), 40u);
    EXPECT_EQ(cells_of(detail::to_row(*copy), 40), cells_of(written_row(40, Cell{}, [](Row&) {}), 40));
}

// A history full of lines of text below U+0100, in one colour or another, takes a chunk
// where lines stored as cells take several.
TEST(History, PlainLinesTakeASixteenthOfTheRoom) {
    const Cell coloured = pen_of(Color::from_named(2), Color::from_named(0), cell_flag::italic);
    struct Case {
        const char* what;
        Row row;
        std::size_t chunks;
    };
    const Case cases[] = {
        {"plain", written_row(80, Cell{}, [](Row&) {}), 1},
        {"coloured", written_row(80, coloured, [](Row&) {}), 1},
        {"Latin-1", written_row(80, Cell{}, [](Row& r) { r.cells[79].ch = U'\u00e0'; }), 1},
        {"one letter past Latin-1", written_row(80, Cell{}, [](Row& r) { r.cells[79].ch = U'\u0100'; }), 5},
        {"one cell another colour", written_row(80, Cell{}, [](Row& r) { r.cells[40].fg = Color::from_named(3); }), 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        History h(1000);
        for (int i = 0; i < 1000; ++i)
            h.push_trimmed(c.row);
        EXPECT_EQ(h.chunks_in_use(), c.chunks);
    }
}

// However the cells of a row were written, all of them reach the history when it
// scrolls off, and the row comes back blank: on rows the ring has turned and blanked
// before, which know where their text ends.
TEST(RowRing, EveryCellWrittenScrollsIntoTheHistoryAndTheRowComesBackBlank) {
    struct Case {
        const char* what;
        std::string output;
    };
    const Case cases[] = {
        {"text", "\x1b[1;1Hhello"},
        {"text that wraps", "\x1b[1;1Habcdefghijklmnop"},
        {"a coloured blank after a move", "\x1b[1;8H\x1b[41m \x1b[0m"},
        {"a coloured blank at the last column", "\x1b[1;12H\x1b[41m \x1b[0m"},
        {"bold text far right", "\x1b[1;9H\x1b[1mab\x1b[0m"},
        {"a wide character", "\x1b[1;5H\xe6\x97\xa5"},
        {"a wide character that moves on at the last column", "\x1b[1;12H\xe6\x97\xa5"},
        {"a combining mark on a blank cell", "\x1b[1;9H\xcc\x81"},
        {"a combining mark after text", "\x1b[1;1Hab\xcc\x81"},
        {"the first half of a coloured wide character overwritten",
         "\x1b[1;5H\x1b[42m\xe6\x97\xa5\x1b[0m\x1b[1;5Hx"},
        {"the second half of a coloured wide character overwritten",
         "\x1b[1;5H\x1b[42m\xe6\x97\xa5\x1b[0m\x1b[1;6Hy"},
        {"a wide character overwritten at the end of the row", "\x1b[1;11H\x1b[43m\xe6\x97\xa5\x1b[0m\x1b[1;11Hz"},
        {"the end of a row erased in a colour", "\x1b[1;1Habc\x1b[1;6H\x1b[44m\x1b[K\x1b[0m"},
        {"the end of a row erased", "\x1b[1;1Habcdefgh\x1b[1;4H\x1b[K"},
        {"the start of a row erased in a colour", "\x1b[1;1Habc\x1b[1;6H\x1b[44m\x1b[1K\x1b[0m"},
        {"characters erased in a colour", "\x1b[1;3H\x1b[45m\x1b[4X\x1b[0m"},
        {"characters inserted", "\x1b[1;1Habc\x1b[1;1H\x1b[44m\x1b[3@\x1b[0m"},
        {"characters deleted", "\x1b[1;1H\x1b[46mabc\x1b[0m\x1b[1;1H\x1b[2P"},
        {"insert mode", "\x1b[1;1Habc\x1b[1;1H\x1b[4hxy\x1b[4l"},
        {"a repeated character", "\x1b[1;1Ha\x1b[6b"},
        {"a hyperlink", "\x1b[1;1H\x1b]8;;http://example.com/\x1b\\link\x1b]8;;\x1b\\"},
        {"line drawing", "\x1b[1;4H\x1b(0qqq\x1b(B"},
        {"rows scrolled in a colour, then text", "\x1b[3;1H\x1b[44m\n\n\n\x1b[0m\x1b[1;1Hab"},
        {"the screen cleared in a colour", "\x1b[41m\x1b[2J\x1b[0m\x1b[1;1Hab"},
        {"the screen below cleared in a colour", "\x1b[1;1Hab\x1b[41m\x1b[J\x1b[0m"},
        {"several rows scrolled up at once", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[2S\x1b[1;7Hx"},
        {"rows scrolled down", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[T"},
        {"lines inserted and deleted", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[1;1H\x1b[L\x1b[2;1H\x1b[M"},
        {"a longer row moved down a region", "\x1b[2J\x1b[2;1Hlong text!!\x1b[3;1Hx\x1b[2;3r\x1b[2;1H\x1bM"},
        {"a region scrolled", "\x1b[1;1Hone\x1b[2;1Htwo\x1b[3;1Hthree\x1b[2;3r\x1b[3;1H\nfour"},
        {"text on the alternate screen", "\x1b[?1049h\x1b[1;1Halt\x1b[1;9H\x1b[41m \x1b[0m"},
        {"a resize", "\x1b[1;1Hwide text here\x1b[1;1H"},
        {"the screen filled with E", "\x1b#8"},
        {"a full reset", "\x1b[1;1Hab\x1b" "c\x1b[1;3Hcd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal t(config(3, 12));
        // Rows scrolled off and reused, each blanked once.
        feed(t, "\x1b[3;1Hthe first one\r\nsecond\r\nthird\r\nfourth row\r\n");
        if (std::string_view(c.what) == "a resize") {
            t.resize(3, 8);
            t.resize(3, 12);
        }
        expect_scrolled_whole(t, c.output);
        // The row that came back blank takes text again.
        expect_scrolled_whole(t, "\x1b[3;1Hafter");
        expect_scrolled_whole(t, "");
        expect_scrolled_whole(t, "");
    }
}

// Output of random pieces from the cases above, line after line: each row that scrolls
// off leaves all it showed in the history.
TEST(RowRing, MixedOutputScrollsIntoTheHistoryWhole) {
    const std::string pieces[] = {
        "text",         "\x1b[41m \x1b[0m", "\x1b[1;9H",       "\xe6\x97\xa5",    "\xcc\x81",       "\x1b[K",
        "\x1b[44m\x1b[K\x1b[0m", "\x1b[2@",          "\x1b[2P",         "\x1b[3X",           "\x1b[43m",       "\x1b[0m",
        "\x1b[1;1H",    "\x1b[2;5H",         "\r\n",            "\x1b[6b",           "abcdefghijk",    "\x1b[1K",
        "\x1b[S",       "\x1b[T",            "\x1b[L",           "\x1b[M",            "\x1b[4h",        "\x1b[4l",
    };
    std::mt19937 rng(61);
    Terminal t(config(3, 12, 1000));
    for (int round = 0; round < 400; ++round) {
        std::string output;
        const int count = std::uniform_int_distribution<int>(1, 8)(rng);
        for (int i = 0; i < count; ++i)
            output += pieces[std::uniform_int_distribution<std::size_t>(0, std::size(pieces) - 1)(rng)];
        SCOPED_TRACE(round);
        expect_scrolled_whole(t, output);
        if (::testing::Test::HasFailure()) break;
    }
}

namespace {

// Output that turns the rings of both screens of a 6-row terminal (by `turns` rows less
// the five the cursor first moves down) and then clears the screen and the history,
// leaving a terminal like a new one whose rings have turned.
std::string turned_clean(int turns) {
    std::string rows;
    for (int i = 0; i < turns; ++i)
        rows += "old\r\n";
    return "\x1b[?1049h" + rows + "\x1b[?1049l" + rows + "\x1b[H\x1b[2J\x1b[3J";
}

struct View {
    std::string screen;
    std::string recent;
    Point cursor;
    int history = 0;
    std::string selection;
    std::vector<std::string> snapshot;

    friend bool operator==(const View&, const View&) = default;
};

View view_of(Terminal& t) {
    View v;
    v.screen = t.screen_text();
    v.recent = t.recent_lines(1000);
    v.cursor = t.cursor();
    v.history = t.history_size();
    t.start_selection(SelectionType::simple, {0, -t.history_size(), Side::left});
    t.update_selection({5, 5, Side::right});
    v.selection = t.selection_text().value_or("");
    t.clear_selection();
    t.scroll_display(Scroll::delta(2));
    for (const Row& r : t.snapshot().rows) {
        std::string s;
        for (const Cell& c : r.cells)
            s += c.ch == 0 ? ' ' : static_cast<char>(c.ch);
        v.snapshot.push_back(s);
    }
    t.scroll_display(Scroll::bottom());
    return v;
}

}  // namespace

// Each sequence of output and resizes gives the same screen, history, cursor, selection
// and snapshot on a new terminal as on one whose ring has turned by any number of rows.
TEST(RowRing, ATurnedScreenBehavesAsANewOne) {
    struct Case {
        const char* what;
        std::string output;
        std::vector<std::pair<int, int>> resizes;  // rows, columns
    };
    const std::string lines = "L1\r\nL2 long line that wraps\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7";
    const Case cases[] = {
        {"output scrolls", lines, {}},
        {"a region with a status line", "\x1b[6;1Hstatus\x1b[1;5r\x1b[1;1H" + lines, {}},
        {"a region in the middle", lines + "\x1b[2;4r\x1b[4;1H\r\nA\r\nB\x1b[2;1H\x1bMC\x1b[r", {}},
        {"lines inserted and deleted", lines + "\x1b[2;1H\x1b[2L\x1b[4;1H\x1b[M\x1b[2S\x1b[T", {}},
        {"the alternate screen", lines + "\x1b[?1049hALT\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\x1b[?1049l", {}},
        {"narrower and wider", lines, {{6, 7}, {6, 30}}},
        {"shorter and taller", lines, {{3, 20}, {8, 20}}},
        {"resized on the alternate screen", lines + "\x1b[?1049hALT\r\n1\r\n2", {{4, 12}, {6, 20}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Terminal fresh(config(6, 20));
        feed(fresh, turned_clean(0) + c.output);
        for (auto [r, col] : c.resizes)
            fresh.resize(r, col);
        const View want = view_of(fresh);
        for (int turns = 1; turns <= 12; ++turns) {
            SCOPED_TRACE(turns);
            Terminal t(config(6, 20));
            feed(t, turned_clean(turns) + c.output);
            for (auto [r, col] : c.resizes)
                t.resize(r, col);
            EXPECT_EQ(view_of(t), want);
        }
    }
}
