// Differential test against libvterm: the shared fixtures and the recorded output of
// real programs give the same screen text and cursor in both, except where libvterm is
// known to differ (listed below, and checked to still differ).

#include "../fixtures.h"
#include "../support.h"

#include "vterm_oracle.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <random>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

// Fixtures on which libvterm 0.1.4 behaves differently, and why ours is right.
const std::map<std::string, std::string> known_differences = {
    {"wide character cut by an overwrite",
     "libvterm keeps a wide character whose right half was overwritten; we blank its left half, as xterm "
     "does"},
    {"wide characters inserted and deleted",
     "libvterm keeps a wide character whose spacer was deleted; we blank it, as when it is overwritten"},
    {"cursor up stops at the region's top",
     "libvterm moves the cursor up past the top margin; a cursor inside the region stops there, as on DEC "
     "terminals "
     "and xterm"},
    {"mode 47 keeps the alternate screen", "libvterm does not know mode 47"},
    {"strings that are skipped", "libvterm shows the text of SOS, PM and APC strings"},
    {"overlong and surrogate UTF-8",
     "libvterm gives one replacement per ill-formed sequence; we give one per maximal ill-formed part, as "
     "Unicode recommends"},
    {"C1 controls written as characters are not shown",
     "libvterm executes C1 controls that arrive as UTF-8 characters; we drop them, so that text holding them "
     "cannot begin a sequence"},
    {"overwriting the left half of a wide character",
     "libvterm keeps the right half of a wide character whose left half was overwritten; we blank it, as "
     "xterm "
     "does"},
    {"erase of the second half of a wide character on a cleared line",
     "libvterm keeps a wide character whose right half was erased; we blank both halves, as when one is "
     "overwritten"},
    {"erase from a wide character's second half to the end",
     "libvterm keeps a wide character whose right half was erased; we blank both halves, as when one is "
     "overwritten"},
    {"scroll down with more parameters is not a scroll",
     "libvterm scrolls; with five parameters the sequence is the mouse-tracking start of old xterms"},
    {"a byte from 0x80 up ends a sequence",
     "libvterm loses the character that cuts a sequence short; we read it again as text"},
    {"a prefix after a separator drops the sequence",
     "libvterm ends the sequence at the prefix and prints the rest; we ignore it up to its final byte, as "
     "the DEC parser does with any prefix after the parameters began"},
};

// Fixtures that libvterm 0.1.4 cannot take at all.
const std::map<std::string, std::string> not_for_libvterm = {
    {"too many parameters drop the sequence", "libvterm crashes on a sequence of more than 16 parameters"},
};

// Gives both cursors one form, so that a failed comparison prints as column and row.
std::string cursor_text(int column, int row) {
    return std::to_string(column) + "," + std::to_string(row);
}

}  // namespace

TEST(Differential, SharedFixturesAgreeWithLibvterm) {
    for (const Fixture& f : screen_fixtures()) {
        SCOPED_TRACE(f.name);
        // This must come before the oracle is fed: libvterm would crash, which ends the whole test
        // program and not just this fixture.
        if (not_for_libvterm.contains(f.name)) continue;
        TerminalConfig c = config(f.rows, f.columns);
        c.kitty_keyboard = f.kitty;
        Terminal ours(c);
        oracle::VtermScreen theirs(f.rows, f.columns);
        feed(ours, f.bytes);
        theirs.feed(f.bytes);
        // Worked out without an assertion, since for a listed fixture a difference is the expected
        // result. Only text and cursor are compared; colours, flags and modes are not.
        const bool same = ours.screen_text() == theirs.screen_text() &&
                          ours.cursor() == Point{theirs.cursor_column(), theirs.cursor_row()};
        // Entries are found by the fixture's name, so renaming a fixture means renaming its key
        // here too; otherwise it is held to full agreement. A difference in either the text or the
        // cursor is enough to keep an entry.
        if (known_differences.contains(f.name)) {
            EXPECT_FALSE(same) << "libvterm now agrees: drop the entry";
            continue;
        }
        EXPECT_EQ(ours.screen_text(), theirs.screen_text());
        EXPECT_EQ(cursor_text(ours.cursor().column, ours.cursor().line),
                  cursor_text(theirs.cursor_column(), theirs.cursor_row()));
    }
}

TEST(Differential, RecordedProgramsAgreeWithLibvterm) {
    const std::filesystem::path dir = qv::testing::source_dir() / "qv-term" / "vt" / "tests" / "recordings";
    for (const char* name : {"vim", "less", "top", "dialog"}) {
        SCOPED_TRACE(name);
        const std::string bytes = qv::testing::read_file(dir / (std::string(name) + ".out"));
        // An empty recording would never enter the loop below and would pass without comparing
        // anything.
        ASSERT_FALSE(bytes.empty());
        Terminal ours(config(24, 80));
        oracle::VtermScreen theirs(24, 80);
        // Compared along the way too, not only at the end.
        const std::size_t step = 997;
        // Pieces end wherever 997 bytes fall, in the middle of an escape sequence or a character
        // too, so both sides must also agree while one is half read. The last piece is whatever
        // remains.
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            const std::string_view piece = std::string_view(bytes).substr(at, step);
            feed(ours, piece);
            theirs.feed(piece);
            // Stops at the first disagreement, as those after it would mostly follow from it. An
            // assertion leaves the whole test, so the recordings after this one are not run.
            ASSERT_EQ(ours.screen_text(), theirs.screen_text()) << "after byte " << at + piece.size();
            ASSERT_EQ(cursor_text(ours.cursor().column, ours.cursor().line),
                      cursor_text(theirs.cursor_column(), theirs.cursor_row()))
                << "after byte " << at + piece.size();
        }
    }
}

// Scrolling in every shape, at random: lines of output, margins set and reset, the
// cursor placed anywhere, index and reverse index, lines inserted and deleted, scrolls
// up and down, clears and the alternate screen. Compared after every step.
TEST(Differential, ScrollingAtRandomAgreesWithLibvterm) {
    // A small screen, so that random steps often meet the margins, the last row and the right
    // edge.
    const int rows = 9;
    const int columns = 16;
    // The seed is fixed, so a failing step comes again on the next run of the same build. Another
    // standard library may draw other numbers from the same seed, because the distribution's
    // method is left to it.
    std::mt19937 rng(5);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Terminal ours(config(rows, columns, 50));
    oracle::VtermScreen theirs(rows, columns, 50);
    // Follows which screen both terminals are on, so that case 11 can choose the sequence that
    // really switches.
    bool alt = false;
    std::deque<std::string> recent;  // the last steps, shown when they disagree
    // Spells out the control characters, since printing them raw would act on the terminal that
    // shows the failure.
    auto shown = [&] {
        std::string out;
        for (const std::string& r : recent) {
            for (char c : r)
                out += c == '\x1b' ? std::string("ESC") : c == '\r' ? std::string("CR") : c == '\n' ? std::string("LF") : std::string(1, c);
            out += " | ";
        }
        return out;
    };
    // Both terminals carry their state through all the steps, so a failure may depend on margins
    // or a screen set long before the few steps shown.
    for (int step = 0; step < 4000; ++step) {
        std::string bytes;
        // Three of the twelve choices are lines of output, which keeps text on the screen for the
        // other steps to move.
        switch (pick(0, 11)) {
            case 0:
            case 1:
            case 2: {
                // Up to 24 letters on 16 columns: a longer line wraps, 24 filling one row and half
                // of the next when begun at the first column, and 0 is a bare line break. The
                // letters start from the step's number, so that neighbouring lines differ and a
                // misplaced row shows.
                const int length = pick(0, 24);
                for (int i = 0; i < length; ++i)
                    bytes += static_cast<char>('a' + (step + i) % 26);
                bytes += "\r\n";
                break;
            }
            case 3: {
                // The top goes no further than the last row but one and the bottom starts a row
                // below it, so a region has at least two rows: top 8 allows only bottom 9.
                const int top = pick(1, rows - 1);
                bytes = "\x1b[" + std::to_string(top) + ";" + std::to_string(pick(top + 1, rows)) + "r";
                break;
            }
            case 4:
                bytes = "\x1b[r";
                break;
            case 5:
                // Inside the screen but not always inside the margins, so the steps that follow
                // also act from above and below the region.
                bytes = "\x1b[" + std::to_string(pick(1, rows)) + ";" + std::to_string(pick(1, columns)) + "H";
                break;
            case 6:
                // The literal is in two parts because D is a hexadecimal digit and would otherwise
                // be read as part of the escape; M is not one.
                bytes = pick(0, 1) ? "\x1b" "D" : "\x1bM";
                break;
            // The count may be one more than the rows of the screen, 10 on 9, so that it also has
            // to be limited to the lines there are.
            case 7:
                // With a carriage return: libvterm leaves the cursor's column alone, where
                // ours goes to the first column as DEC terminals and xterm do.
                bytes = "\x1b[" + std::to_string(pick(1, rows + 1)) + (pick(0, 1) ? "L\r" : "M\r");
                break;
            case 8:
                // A single parameter, so that T is always a scroll; with five it would be the
                // mouse-tracking form on which the two are known to differ.
                bytes = "\x1b[" + std::to_string(pick(1, rows + 1)) + (pick(0, 1) ? "S" : "T");
                break;
            case 9:
                // Line feeds without a carriage return, so the next text may start in the middle
                // of a row.
                bytes = std::string(static_cast<std::size_t>(pick(1, 3)), '\n');
                break;
            case 10:
                // A clear comes only one time in four here, as frequent ones would leave little to
                // compare. Otherwise a single letter is written wherever the cursor stands, at the
                // right edge too.
                bytes = pick(0, 3) == 0 ? "\x1b[2J" : "x";
                break;
            case 11:
                // Only switches: entering again from the alternate screen is not alike.
                bytes = alt ? "\x1b[?1049l" : "\x1b[?1049h";
                // Has to change together with the bytes; if it did not, the next choice would
                // enter a screen already entered.
                alt = !alt;
                break;
        }
        feed(ours, bytes);
        theirs.feed(bytes);
        // Added before the comparison, so the step that fails is the last of the eight shown.
        recent.push_back(bytes);
        if (recent.size() > 8) recent.pop_front();
        // Only the visible screen is compared; lines in the history count once a step brings them
        // back into view.
        ASSERT_EQ(ours.screen_text(), theirs.screen_text()) << "step " << step << ": " << shown();
        ASSERT_EQ(cursor_text(ours.cursor().column, ours.cursor().line),
                  cursor_text(theirs.cursor_column(), theirs.cursor_row()))
            << "step " << step << ": " << shown();
    }
}
