/*
 * Drives a Terminal with byte strings at a fixed instant and turns what comes out into plain
 * strings and vectors that tests compare with ==. A test builds its terminal from config(), feeds
 * it, then checks the screen against screen_of() or the full contents through all_lines(). A
 * Recorder given to the terminal collects the callbacks made during those feeds; it keeps the
 * responders it receives without calling them, so a test decides when, or whether, a query is
 * answered.
 */
#pragma once
// Helpers of the emulator's tests: feeding, expected screens and a listener that
// records what it hears.

#include "qv-term/vt/terminal.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::term::testing {

// A fixed instant instead of the clock, so deadlines computed from it are exact, such as t0 +
// 150ms.
inline const Terminal::Instant t0 = Terminal::Instant{} + std::chrono::hours(1);

inline void feed(Terminal& t, std::string_view bytes, Terminal::Instant now = t0) {
    t.feed(bytes, now);
}

inline void feed_bytewise(Terminal& t, std::string_view bytes, Terminal::Instant now = t0) {
    // Cuts the input at every byte, so escape sequences and multibyte characters must survive
    // being split between calls.
    for (char c : bytes)
        t.feed(std::string_view(&c, 1), now);
}

// screen_text() of a screen whose first rows are these and the rest empty.
inline std::string screen_of(const std::vector<std::string>& lines, int rows) {
    std::string out;
    for (int y = 0; y < rows; ++y) {
        // Rows past the given lines still get their line feed: {"a"} with 4 rows gives
        // "a\n\n\n\n". Lines beyond `rows` are dropped.
        if (static_cast<std::size_t>(y) < lines.size()) out += lines[static_cast<std::size_t>(y)];
        out += '\n';
    }
    return out;
}

inline TerminalConfig config(int rows, int columns, std::size_t scrollback = 100) {
    TerminalConfig c;
    c.rows = rows;
    c.columns = columns;
    c.scrollback = scrollback;
    return c;
}

// Every line from the oldest in the history to the last row with anything on it, as the
// cells' characters, colours, flags, combining marks and links.
inline std::vector<std::string> all_lines(const Terminal& t) {
    std::vector<std::string> lines;
    for (int line = -t.history_size(); line < t.rows(); ++line) {
        const Row* row = t.line(line);
        std::string text;
        if (row) {
            for (const Cell& c : row->cells) {
                if (c.is_default_blank()) {
                    text += '.';
                    continue;
                }
                text += "[" + std::to_string(static_cast<std::uint32_t>(c.ch)) + " " +
                        std::to_string(c.fg.bits()) + " " + std::to_string(c.bg.bits()) + " " +
                        std::to_string(c.flags);
                for (char32_t mark : row->combining(c))
                    text += " +" + std::to_string(static_cast<std::uint32_t>(mark));
                if (const Hyperlink* link = row->hyperlink(c)) text += " " + link->uri;
                text += "]";
            }
            // Only default blanks are trimmed: a blank with a colour or flag was written in
            // brackets, so it ends the trimming and stays visible in a comparison.
            while (!text.empty() && text.back() == '.')
                text.pop_back();
            // Added after the trimming, so a wrapped row of blanks alone becomes "/" and is not
            // dropped as empty below.
            text += row->wrapped ? "/" : "";
        }
        lines.push_back(text);
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    return lines;
}

// Everything a listener hears, in order.
class Recorder : public TerminalListener {
  public:
    std::vector<std::string> events;  // "title:x", "title-reset", "bell", "store:x", ...
    // Kept apart from events, so the order of replies relative to other callbacks is not recorded.
    std::string written;              // bytes for the program
    std::vector<ClipboardResponder> loads;
    std::vector<std::pair<int, ColorResponder>> color_queries;
    std::vector<TextAreaResponder> text_area_queries;
    std::vector<std::string> stores;

    void title_changed(std::string_view title) override { events.push_back("title:" + std::string(title)); }
    void title_reset() override { events.push_back("title-reset"); }
    void bell() override { events.push_back("bell"); }
    void clipboard_store(ClipboardKind kind, std::string text) override {
        events.push_back(kind == ClipboardKind::clipboard ? "store" : "store-selection");
        stores.push_back(std::move(text));
    }
    void clipboard_load(ClipboardKind kind, ClipboardResponder r) override {
        events.push_back(kind == ClipboardKind::clipboard ? "load" : "load-selection");
        loads.push_back(std::move(r));
    }
    void color_query(int entry, ColorResponder r) override {
        events.push_back("color:" + std::to_string(entry));
        color_queries.emplace_back(entry, std::move(r));
    }
    void write_to_program(std::string_view bytes) override { written += bytes; }
    void text_area_size_query(TextAreaResponder r) override {
        events.push_back("text-area");
        text_area_queries.push_back(r);
    }
};

}  // namespace qv::term::testing
