// Fuzz target over Terminal::feed. The first four bytes choose the configuration and
// the seed of the splits; the rest is the program's output, fed in pieces of random
// length with the clock moving on, and now and then interrupted by the calls a session
// and a view make (resize, scrolling, selections, text, links, snapshots). Every call
// is checked against the terminal's invariants.
//
// Built with clang's libFuzzer by scripts/fuzz-term.sh; the committed corpus in
// fuzz/corpus is replayed by the plain test driver (tests/fuzz_corpus_test.cpp).

#include "qv-term/vt/terminal.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace {

using qv::term::Terminal;

// Aborts instead of using assert, so a broken invariant still stops the run when NDEBUG is
// defined.
void check(bool ok) {
    if (!ok) std::abort();
}

// Answers each query at once, inside the call that reported it, and checks the form of the reply.
class Replies : public qv::term::TerminalListener {
  public:
    void clipboard_load(qv::term::ClipboardKind, qv::term::ClipboardResponder r) override {
        check(r.reply("text").starts_with("\x1b]52;"));
    }
    void color_query(int entry, qv::term::ColorResponder r) override {
        check(entry >= 0 && entry < 269);
        check(!r.reply({1, 2, 3}).empty());
    }
    void text_area_size_query(qv::term::TextAreaResponder r) override {
        check(!r.reply(24, 80, 9, 18).empty());
    }
};

// A xorshift generator: the sequence follows from the state alone, so an input replays the same
// way. A state of zero would stay zero.
struct Random {
    std::uint32_t state;
    std::uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

void check_snapshot(const Terminal& t) {
    qv::term::TerminalSnapshot s = t.snapshot();
    check(s.rows.size() == static_cast<std::size_t>(t.rows()));
    check(s.columns == t.columns());
    for (const qv::term::Row& r : s.rows) {
        check(r.cells.size() == static_cast<std::size_t>(t.columns()));
        // `extra` is one more than the index, so the count itself is still valid: with two extras,
        // 2 names the last and 3 would read past the end.
        for (const qv::term::Cell& c : r.cells)
            check(c.extra <= r.extras.size());
    }
    check(s.display_offset >= 0 && s.display_offset <= s.history_size);
    const qv::term::Point cursor = t.cursor();
    check(cursor.column >= 0 && cursor.column < t.columns() && cursor.line >= 0 && cursor.line < t.rows());
}

// The values 6 to 9 reach the default, so about four pokes in ten check a snapshot and each other
// case gets about one in ten.
void poke(Terminal& t, Random& rnd) {
    switch (rnd.next() % 10) {
        case 0:
            t.resize(static_cast<int>(1 + rnd.next() % 40), static_cast<int>(1 + rnd.next() % 100));
            break;
        case 1:
            t.scroll_display(rnd.next() % 2 ? qv::term::Scroll::delta(static_cast<int>(rnd.next() % 41) - 20)
                                            : qv::term::Scroll::page_up());
            break;
        case 2: {
            const auto type = static_cast<qv::term::SelectionType>(rnd.next() % 4);
            // From -30 to 29, so lines of the history and lines outside the grid come up too. The
            // cast comes first to keep the subtraction signed.
            const int line = static_cast<int>(rnd.next() % 60) - 30;
            t.start_selection(type, {static_cast<int>(rnd.next() % 100), line, qv::term::Side::left});
            t.update_selection({static_cast<int>(rnd.next() % 100), line + static_cast<int>(rnd.next() % 5),
                                qv::term::Side::right});
            (void)t.selection_text();
            break;
        }
        case 3:
            (void)t.screen_text();
            (void)t.recent_lines(rnd.next() % 50);
            break;
        case 4: {
            // Unlike the selection's columns and lines, these are reduced by the current size, so
            // they name a shown cell.
            const int col = static_cast<int>(rnd.next() % static_cast<std::uint32_t>(t.columns()));
            const int row = static_cast<int>(rnd.next() % static_cast<std::uint32_t>(t.rows()));
            (void)t.hyperlink_at(col, row, t.display_offset());
            (void)t.hyperlink_spans(col, row, t.display_offset());
            break;
        }
        case 5:
            t.end_synchronized_update();
            break;
        default:
            check_snapshot(t);
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    qv::term::TerminalConfig config;
    config.rows = 1 + data[0] % 30;
    config.columns = 1 + data[1] % 90;
    // A quarter of the byte values give no history: 199 gives 199 lines, 200 gives none and 201
    // gives 1.
    config.scrollback = data[2] % 4 == 0 ? 0 : data[2] % 200;
    config.kitty_keyboard = (data[3] & 1) != 0;
    config.clipboard = static_cast<qv::term::ClipboardAccess>((data[3] >> 1) % 3);
    // The constant keeps four zero bytes from seeding the generator with zero.
    Random rnd{0x9E3779B9u ^ (std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 |
                              std::uint32_t(data[2]) << 8 | data[3])};
    Replies replies;
    Terminal t(config, &replies);
    std::string_view rest(reinterpret_cast<const char*>(data + 4), size - 4);
    Terminal::Instant now{};
    while (!rest.empty()) {
        const std::uint32_t r = rnd.next();
        // At least one byte, so the loop ends. An r of 4104 is divisible by 8 and gives 1 + 8 = 9
        // bytes; 4105 is not and gives 1 + 9 = 10.
        const std::size_t piece = std::min<std::size_t>(rest.size(), r % 8 == 0 ? 1 + r % 4096 : 1 + r % 16);
        now += std::chrono::milliseconds(r % 40);
        std::optional<Terminal::Instant> deadline = t.feed(rest.substr(0, piece), now);
        rest.remove_prefix(piece);
        // The terminal reads no clock, so this plays the owner's timer. At no more than 39 ms a
        // piece, the 150 ms limit takes at least four pieces to pass.
        if (deadline && *deadline <= now) t.end_synchronized_update();
        if (rnd.next() % 16 == 0) poke(t, rnd);
    }
    // The input may end inside a synchronized update, and output still held back would otherwise
    // go unapplied and unchecked.
    t.end_synchronized_update();
    check_snapshot(t);
    (void)t.screen_text();
    return 0;
}
