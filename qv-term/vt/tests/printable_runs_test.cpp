// Runs of printable ASCII, the bulk of most output: where the parser finds a run's end,
// sixteen or eight bytes at a time, and how the cells of a run are written in the pen.

#include "../src/parser.h"
#include "../src/row_ops.h"
#include "support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace qv::term;
using qv::term::detail::printable_run_end;
using qv::term::detail::store_ascii;

namespace {

bool printable(unsigned char b) {
    return b >= 0x20 && b <= 0x7E;
}

std::size_t run_end_byte_by_byte(const std::string& s, std::size_t from) {
    std::size_t i = from;
    while (i < s.size() && printable(static_cast<unsigned char>(s[i])))
        ++i;
    return i;
}

TEST(PrintableRuns, EveryByteEndsARunWhereItStandsUnlessItIsPrintable) {
    // Each byte value at each place of texts up to three words long, with printable
    // bytes around it (the neighbours of the limits among them) and the run starting
    // at any place before it.
    const std::string filler = " ~!}A0z\x7E\x20_";
    for (std::size_t length = 1; length <= 24; ++length) {
        for (std::size_t at = 0; at < length; ++at) {
            for (int b = 0; b < 256; ++b) {
                std::string s;
                for (std::size_t i = 0; i < length; ++i)
                    s += filler[(i * 7 + at) % filler.size()];
                s[at] = static_cast<char>(b);
                for (std::size_t from : {std::size_t{0}, at / 2, at}) {
                    const std::size_t expected = printable(static_cast<unsigned char>(b)) ? length : at;
                    ASSERT_EQ(printable_run_end(s.data(), from, s.size()), expected)
                        << "byte " << b << " at " << at << " of " << length << " from " << from;
                }
            }
        }
    }
}

TEST(PrintableRuns, TheFirstOfSeveralStopsEndsTheRun) {
    // Bytes that borrow or carry across their word (NUL, 0x1F, 0x7F, 0xFF) ahead of
    // others, and ends of the text inside a word.
    std::mt19937 rng(58);
    const std::string stops = std::string("\x00\x1f\x7f\xff\x80\x1b\r\n\xc3\x9f", 10);
    for (int round = 0; round < 20000; ++round) {
        const std::size_t length = std::uniform_int_distribution<std::size_t>(0, 40)(rng);
        std::string s;
        for (std::size_t i = 0; i < length; ++i) {
            const bool stop = std::uniform_int_distribution<int>(0, 9)(rng) == 0;
            s += stop ? stops[std::uniform_int_distribution<std::size_t>(0, stops.size() - 1)(rng)]
                      : static_cast<char>(std::uniform_int_distribution<int>(0x20, 0x7E)(rng));
        }
        const std::size_t from = std::uniform_int_distribution<std::size_t>(0, length)(rng);
        ASSERT_EQ(printable_run_end(s.data(), from, s.size()), run_end_byte_by_byte(s, from))
            << "text of " << length << " from " << from;
    }
}

TEST(PrintableRuns, ARunIsWrittenInThePenAndNoCellBeyondIt) {
    Cell pen;
    pen.fg = Color::from_rgb(Rgb{1, 2, 3});
    pen.bg = Color::from_index(200);
    pen.flags = cell_flag::bold | cell_flag::underline;
    pen.extra = 7;
    Cell other_pen;  // the default pen
    const std::string text = "The quick brown fox jumps over the lazy dog 0123456789 ~!@#$%^&*()";
    for (const Cell& p : {pen, other_pen}) {
        for (std::size_t n = 0; n <= 21; ++n) {
            Cell guard;
            guard.ch = U'#';
            guard.flags = cell_flag::inverse;
            std::vector<Cell> cells(n + 2, guard);
            Cell with_ch = p;
            with_ch.ch = U'Z';  // the pen's own character is not written
            store_ascii(cells.data() + 1, text.data() + n, n, with_ch);
            EXPECT_EQ(cells.front().ch, U'#');
            EXPECT_EQ(cells.back().ch, U'#');
            EXPECT_EQ(cells.back().flags, cell_flag::inverse);
            for (std::size_t i = 0; i < n; ++i) {
                const Cell& c = cells[i + 1];
                EXPECT_EQ(c.ch, static_cast<char32_t>(text[n + i])) << n << " " << i;
                EXPECT_EQ(c.fg, p.fg);
                EXPECT_EQ(c.bg, p.bg);
                EXPECT_EQ(c.flags, p.flags);
                EXPECT_EQ(c.extra, p.extra);
            }
        }
    }
}

}  // namespace
