// Synchronized updates (mode 2026): output held back until the program ends the
// update, the buffer fills, or the owner ends it at the deadline.

#include "support.h"

#include <gtest/gtest.h>

using namespace qv::term;
using namespace qv::term::testing;
using namespace std::chrono_literals;

TEST(SyncUpdate, ReportsItsDeadlineAndHoldsOutputBack) {
    Terminal t(config(4, 20));
    EXPECT_EQ(t.feed("a", t0), std::nullopt);
    EXPECT_EQ(t.feed("\x1b[?2026hb", t0), t0 + 150ms);
    EXPECT_EQ(t.screen_text(), screen_of({"a"}, 4));
    // Later output keeps the first deadline.
    EXPECT_EQ(t.feed("c", t0 + 100ms), t0 + 150ms);
    EXPECT_EQ(t.mode() & mode::show_cursor, mode::show_cursor);
    EXPECT_EQ(t.feed("d\x1b[?2026le", t0 + 120ms), std::nullopt);
    EXPECT_EQ(t.screen_text(), screen_of({"abcde"}, 4));
}

TEST(SyncUpdate, EndedByTheProgramWithTheSequenceSplit) {
    // The second stream has a stray ESC right before the end.
    for (const std::string stream : {"\x1b[?2026hX\x1b[?2026lY", "\x1b[?2026hX\x1b\x1b[?2026lY"}) {
        for (std::size_t cut = 1; cut < stream.size(); ++cut) {
            Terminal t(config(2, 10));
            t.feed(stream.substr(0, cut), t0);
            std::optional<Terminal::Instant> deadline = t.feed(stream.substr(cut), t0);
            EXPECT_EQ(deadline, std::nullopt) << cut;
            EXPECT_EQ(t.screen_text(), screen_of({"XY"}, 2)) << cut;
        }
    }
}

TEST(SyncUpdate, EndedByTheOwnerAtTheDeadline) {
    Recorder r;
    Terminal t(config(2, 10), &r);
    t.feed("\x1b[?2026hheld\x07", t0);
    EXPECT_TRUE(r.events.empty());
    t.end_synchronized_update();
    EXPECT_EQ(t.sync_deadline(), std::nullopt);
    EXPECT_EQ(t.screen_text(), screen_of({"held"}, 2));
    EXPECT_EQ(r.events, (std::vector<std::string>{"bell"}));
    // Ending when none is open changes nothing.
    t.end_synchronized_update();
    EXPECT_EQ(t.screen_text(), screen_of({"held"}, 2));
}

TEST(SyncUpdate, MoreThanTheBufferIsAppliedWithoutWaiting) {
    Terminal t(config(2, 10));
    t.feed("\x1b[?2026h", t0);
    const std::string chunk(64 * 1024, 'x');
    std::size_t fed = 0;
    std::optional<Terminal::Instant> deadline = t0;
    while (deadline && fed <= 2 * Terminal::sync_buffer_limit) {
        EXPECT_EQ(t.screen_text(), screen_of({}, 2)) << fed;
        deadline = t.feed(chunk, t0);
        fed += chunk.size();
    }
    // The chunk that took it over the limit released everything, and the update is over.
    EXPECT_EQ(fed, Terminal::sync_buffer_limit + chunk.size());
    EXPECT_EQ(deadline, std::nullopt);
    const std::string last(fed % 10 == 0 ? 10 : fed % 10, 'x');
    EXPECT_EQ(t.screen_text(), screen_of({"xxxxxxxxxx", last}, 2));
    t.feed("\r\nlive", t0);
    EXPECT_EQ(t.screen_text(), screen_of({last, "live"}, 2));
}

TEST(SyncUpdate, AnUpdateBegunInsideHeldOutputDoesNotOpenAgain) {
    Terminal t(config(2, 20));
    t.feed("\x1b[?2026ha\x1b[?2026hb\x1b[?2026lc", t0);
    EXPECT_EQ(t.sync_deadline(), std::nullopt);
    EXPECT_EQ(t.screen_text(), screen_of({"abc"}, 2));
    // A new one after it opens as usual.
    EXPECT_EQ(t.feed("\x1b[?2026h", t0 + 1s), t0 + 1s + 150ms);
}
