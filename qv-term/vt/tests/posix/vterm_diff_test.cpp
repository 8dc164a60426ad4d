// Differential test against libvterm: the shared fixtures and the recorded output of
// real programs give the same screen text and cursor in both, except where libvterm is
// known to differ (listed below, and checked to still differ).

#include "../fixtures.h"
#include "../support.h"

#include "vterm_oracle.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <map>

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
    {"scroll down with more parameters is not a scroll",
     "libvterm scrolls; with five parameters the sequence is the mouse-tracking start of old xterms"},
    {"a byte from 0x80 up ends a sequence",
     "libvterm loses the character that cuts a sequence short; we read it again as text"},
};

// Fixtures that libvterm 0.1.4 cannot take at all.
const std::map<std::string, std::string> not_for_libvterm = {
    {"too many parameters drop the sequence", "libvterm crashes on a sequence of more than 16 parameters"},
};

std::string cursor_text(int column, int row) {
    return std::to_string(column) + "," + std::to_string(row);
}

}  // namespace

TEST(Differential, SharedFixturesAgreeWithLibvterm) {
    for (const Fixture& f : screen_fixtures()) {
        SCOPED_TRACE(f.name);
        if (not_for_libvterm.contains(f.name)) continue;
        TerminalConfig c = config(f.rows, f.columns);
        c.kitty_keyboard = f.kitty;
        Terminal ours(c);
        oracle::VtermScreen theirs(f.rows, f.columns);
        feed(ours, f.bytes);
        theirs.feed(f.bytes);
        const bool same = ours.screen_text() == theirs.screen_text() &&
                          ours.cursor() == Point{theirs.cursor_column(), theirs.cursor_row()};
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
        ASSERT_FALSE(bytes.empty());
        Terminal ours(config(24, 80));
        oracle::VtermScreen theirs(24, 80);
        // Compared along the way too, not only at the end.
        const std::size_t step = 997;
        for (std::size_t at = 0; at < bytes.size(); at += step) {
            const std::string_view piece = std::string_view(bytes).substr(at, step);
            feed(ours, piece);
            theirs.feed(piece);
            ASSERT_EQ(ours.screen_text(), theirs.screen_text()) << "after byte " << at + piece.size();
            ASSERT_EQ(cursor_text(ours.cursor().column, ours.cursor().line),
                      cursor_text(theirs.cursor_column(), theirs.cursor_row()))
                << "after byte " << at + piece.size();
        }
    }
}
