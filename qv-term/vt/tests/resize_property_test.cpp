// A resize loses no text and misplaces nothing. Random output (text with wide
// characters, line ends, wraps, cursor moves, scrolling, inserted and deleted lines,
// scroll regions, the saved cursor) is written at one size, and then:
//
// - every row the output wrapped goes on onto the row below it exactly while that row is
//   the one the wrap went on to, as a model of the rows' moves says;
// - resized through a few sizes, it gives the grid, wrapped marks, cursor (active and
//   saved, with its pending wrap) and text that its lines written at the last size give,
//   with the cursor placed on its last line where no row needs to be dropped for it;
//   (text with blank rows below it and history above, which stays where it began, is
//   not compared, nor output whose own layout writing its lines does not give when no
//   size changes the width);
// - resized through a few sizes and back, wherever its cursor stands, it keeps all its
//   text;
// - a selection keeps its text while output scrolls it into the history.
//
// A failure prints its seed and the smallest case found that still fails;
// QV_RESIZE_SEED=<n> runs seed n first.

#include "support.h"

#include "qv-base/utf.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace qv::term;
using namespace qv::term::testing;

namespace {

struct GridSize {
    int rows = 1;
    int columns = 1;
};

enum class OpKind {
    text,
    crlf,
    cr,
    lf,
    cup,
    up,
    down,
    right,
    left,
    scroll_down,
    scroll_up,
    reverse_index,
    insert_lines,
    delete_lines,
    region,
    region_reset,
    save,
    restore,
    erase_to_end,
};
constexpr int op_kinds = 19;

struct Op {
    OpKind kind = OpKind::text;
    int a = 0;  // a count, or a row
    int b = 0;  // a column, or a region's last row
    std::u32string text;
};

struct ResizeCase {
    GridSize first;
    std::vector<Op> ops;
    std::vector<GridSize> sizes;  // resized through, after the first
    bool on_a_cell = false;       // the cursor is placed on a cell of the last line, not after it
    int cell_choice = 0;
    bool save = false;  // the placed cursor is saved too
    SelectionType selection_type = SelectionType::simple;
    Anchor selection_from;
    Anchor selection_to;
};

class CaseRandom {
  public:
    explicit CaseRandom(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint32_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::uint32_t>(state_ >> 16);
    }
    int below(int n) { return n <= 1 ? 0 : static_cast<int>(next() % static_cast<std::uint32_t>(n)); }
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool percent(int p) { return below(100) < p; }

  private:
    std::uint64_t state_;
};

constexpr char32_t wide_characters[] = {U'日', U'本', U'語', U'中', U'文', U'字'};

GridSize random_size(CaseRandom& r) {
    return {r.between(1, 7), r.percent(8) ? 1 : r.between(2, 10)};
}

ResizeCase random_case(std::uint64_t seed) {
    CaseRandom r(seed);
    ResizeCase c;
    c.first = random_size(r);
    const int n = r.between(1, 20);
    for (int i = 0; i < n; ++i) {
        Op op;
        // Text and line ends most of the time, the rest of the kinds now and then.
        const int pick = r.below(100);
        op.kind = pick < 35   ? OpKind::text
                  : pick < 45 ? OpKind::crlf
                              : static_cast<OpKind>(r.below(op_kinds));
        switch (op.kind) {
            case OpKind::text: {
                const int length = r.between(1, 14);
                for (int k = 0; k < length; ++k) {
                    const int what = r.below(100);
                    op.text += what < 75   ? static_cast<char32_t>(U'a' + r.below(26))
                               : what < 95 ? wide_characters[r.below(6)]
                                           : U' ';
                }
                break;
            }
            case OpKind::cup:
                op.a = r.below(8);
                op.b = r.below(11);
                break;
            case OpKind::region:
                op.a = r.below(7);
                op.b = op.a + 1 + r.below(7);
                break;
            default:
                op.a = r.between(1, 3);
                break;
        }
        c.ops.push_back(std::move(op));
    }
    const int resizes = r.between(1, 3);
    for (int i = 0; i < resizes; ++i)
        c.sizes.push_back(random_size(r));
    c.on_a_cell = r.percent(50);
    c.cell_choice = r.below(1000);
    c.save = r.percent(50);
    c.selection_type = static_cast<SelectionType>(r.below(4));
    c.selection_from = {r.below(11), r.below(8), r.percent(50) ? Side::left : Side::right};
    c.selection_to = {r.below(11), r.below(8), r.percent(50) ? Side::left : Side::right};
    return c;
}

std::string bytes_of(const Op& op) {
    const std::string a = std::to_string(op.a);
    switch (op.kind) {
        case OpKind::text: {
            std::string out;
            for (char32_t ch : op.text)
                qv::base::append_utf8(out, ch);
            return out;
        }
        case OpKind::crlf:
            return "\r\n";
        case OpKind::cr:
            return "\r";
        case OpKind::lf:
            return "\n";
        case OpKind::cup:
            return "\x1b[" + a + ";" + std::to_string(op.b) + "H";
        case OpKind::up:
            return "\x1b[" + a + "A";
        case OpKind::down:
            return "\x1b[" + a + "B";
        case OpKind::right:
            return "\x1b[" + a + "C";
        case OpKind::left:
            return "\x1b[" + a + "D";
        case OpKind::scroll_down:
            return "\x1b[" + a + "T";
        case OpKind::scroll_up:
            return "\x1b[" + a + "S";
        case OpKind::reverse_index:
            return "\x1bM";
        case OpKind::insert_lines:
            return "\x1b[" + a + "L";
        case OpKind::delete_lines:
            return "\x1b[" + a + "M";
        case OpKind::region:
            return "\x1b[" + a + ";" + std::to_string(op.b) + "r";
        case OpKind::region_reset:
            return "\x1b[r";
        case OpKind::save:
            return "\x1b"
                   "7";
        case OpKind::restore:
            return "\x1b"
                   "8";
        case OpKind::erase_to_end:
            return "\x1b[K";
    }
    return {};
}

std::string bytes_of(const std::vector<Op>& ops) {
    std::string out;
    for (const Op& op : ops)
        out += bytes_of(op);
    return out;
}

std::string escaped(std::string_view bytes) {
    std::string out;
    for (char ch : bytes) {
        if (ch == '\x1b') {
            out += "\\e";
        } else if (ch == '\r') {
            out += "\\r";
        } else if (ch == '\n') {
            out += "\\n";
        } else {
            out += ch;
        }
    }
    return out;
}

std::string describe(const ResizeCase& c) {
    auto size = [](GridSize s) { return std::to_string(s.rows) + "x" + std::to_string(s.columns); };
    std::string out = "written at " + size(c.first) + ": \"" + escaped(bytes_of(c.ops)) + "\"; resized to";
    for (GridSize s : c.sizes)
        out += " " + size(s);
    out += c.on_a_cell ? "; cursor on cell " + std::to_string(c.cell_choice) + " of the last line"
                       : "; cursor after the last line";
    if (c.save) out += ", saved";
    return out;
}

// Which row each row of the history and the screen is, as the output moved them, and
// which row each wrap went on to: a row is wrapped exactly when the row after it is the
// one its wrap went on to and has been ever since. The cursor is followed as the
// emulator moves it.
class RowModel {
  public:
    RowModel(int rows, int columns) : rows_(rows), columns_(columns), bottom_(rows - 1) {
        for (int y = 0; y < rows; ++y)
            screen_.push_back(next_id_++);
    }

    void apply(const Op& op) {
        move(op);
        // Rows moved apart stay apart.
        const std::vector<int> all = lines();
        for (std::size_t i = 0; i < all.size(); ++i) {
            const auto it = went_on_to_.find(all[i]);
            if (it != went_on_to_.end() && (i + 1 == all.size() || it->second != all[i + 1]))
                went_on_to_.erase(it);
        }
    }

    Point cursor() const { return {x_, y_}; }

    // Whether each line of the grid, from the oldest of the history on, should be wrapped:
    // the links left all join neighbours.
    std::vector<bool> wrapped() const {
        const std::vector<int> all = lines();
        std::vector<bool> out(all.size(), false);
        for (std::size_t k = 0; k < all.size(); ++k)
            out[k] = went_on_to_.contains(all[k]);
        return out;
    }
    int history_size() const { return static_cast<int>(history_.size()); }

  private:
    void move(const Op& op) {
        switch (op.kind) {
            case OpKind::text:
                for (char32_t ch : op.text)
                    print(ch >= 0x1100 && columns_ >= 2 ? 2 : 1);
                break;
            case OpKind::crlf:
                x_ = 0;
                line_feed();
                break;
            case OpKind::cr:
                x_ = 0;
                pending_ = false;
                break;
            case OpKind::lf:
                line_feed();
                break;
            case OpKind::cup:
                x_ = std::clamp(std::max(op.b, 1) - 1, 0, columns_ - 1);
                y_ = std::clamp(std::max(op.a, 1) - 1, 0, rows_ - 1);
                pending_ = false;
                break;
            case OpKind::up:
                y_ = std::max(y_ - op.a, y_ >= top_ ? top_ : 0);
                pending_ = false;
                break;
            case OpKind::down:
                y_ = std::min(y_ + op.a, y_ <= bottom_ ? bottom_ : rows_ - 1);
                pending_ = false;
                break;
            case OpKind::right:
                x_ = std::min(x_ + op.a, columns_ - 1);
                pending_ = false;
                break;
            case OpKind::left:
                x_ = std::max(x_ - op.a, 0);
                pending_ = false;
                break;
            case OpKind::scroll_down:
                scroll_down(top_, bottom_, op.a);
                break;
            case OpKind::scroll_up:
                scroll_up(top_, bottom_, op.a, true);
                break;
            case OpKind::reverse_index:
                pending_ = false;
                if (y_ == top_) {
                    scroll_down(top_, bottom_, 1);
                } else if (y_ > 0) {
                    --y_;
                }
                break;
            case OpKind::insert_lines:
            case OpKind::delete_lines:
                if (y_ < top_ || y_ > bottom_) break;
                if (op.kind == OpKind::insert_lines) {
                    scroll_down(y_, bottom_, op.a);
                } else {
                    scroll_up(y_, bottom_, op.a, false);
                }
                x_ = 0;
                pending_ = false;
                break;
            case OpKind::region:
            case OpKind::region_reset: {
                const bool reset = op.kind == OpKind::region_reset;
                const int top = reset ? 0 : std::max(op.a, 1) - 1;
                const int bottom = reset ? rows_ - 1 : std::min(std::max(op.b, 1), rows_) - 1;
                if (top >= bottom) break;
                top_ = top;
                bottom_ = bottom;
                x_ = y_ = 0;
                pending_ = false;
                break;
            }
            case OpKind::save:
                saved_ = {x_, y_, pending_};
                break;
            case OpKind::restore:
                x_ = std::min(saved_.x, columns_ - 1);
                y_ = std::min(saved_.y, rows_ - 1);
                pending_ = saved_.pending;
                break;
            case OpKind::erase_to_end:
                pending_ = false;
                went_on_to_.erase(screen_[static_cast<std::size_t>(y_)]);
                break;
        }
    }

    struct Saved {
        int x = 0;
        int y = 0;
        bool pending = false;
    };

    std::vector<int> lines() const {
        std::vector<int> all = history_;
        all.insert(all.end(), screen_.begin(), screen_.end());
        return all;
    }

    void print(int width) {
        if (pending_) wrap();
        if (width == 2 && x_ == columns_ - 1) wrap();
        x_ += width;
        if (x_ >= columns_) {
            x_ = columns_ - 1;
            pending_ = true;
        }
    }
    void wrap() {
        x_ = 0;
        pending_ = false;
        const int from = screen_[static_cast<std::size_t>(y_)];
        if (y_ == bottom_) {
            scroll_up(top_, bottom_, 1, true);
            went_on_to_[from] = screen_[static_cast<std::size_t>(y_)];
        } else if (y_ < rows_ - 1) {
            ++y_;
            went_on_to_[from] = screen_[static_cast<std::size_t>(y_)];
        }
    }
    void line_feed() {
        pending_ = false;
        if (y_ == bottom_) {
            scroll_up(top_, bottom_, 1, true);
        } else if (y_ < rows_ - 1) {
            ++y_;
        }
    }
    void scroll_up(int top, int bottom, int n, bool output) {
        n = std::min(n, bottom - top + 1);
        const auto first = screen_.begin() + top;
        if (output && top == 0) history_.insert(history_.end(), first, first + n);
        screen_.erase(first, first + n);
        for (int i = 0; i < n; ++i)
            screen_.insert(screen_.begin() + (bottom - n + 1) + i, next_id_++);
    }
    void scroll_down(int top, int bottom, int n) {
        n = std::min(n, bottom - top + 1);
        screen_.erase(screen_.begin() + (bottom - n + 1), screen_.begin() + bottom + 1);
        for (int i = 0; i < n; ++i)
            screen_.insert(screen_.begin() + top, next_id_++);
    }

    int rows_;
    int columns_;
    int top_ = 0;
    int bottom_;
    int x_ = 0;
    int y_ = 0;
    bool pending_ = false;
    Saved saved_;
    std::vector<int> screen_;
    std::vector<int> history_;
    std::map<int, int> went_on_to_;
    int next_id_ = 1;
};

Terminal::Instant start_of_time() {
    return Terminal::Instant{};
}

TerminalConfig config_of(GridSize s) {
    return config(s.rows, s.columns, 1000);
}

// The grid as reading it shows: each line's cells (a blank and a space alike, blanks at
// the end left out, a wide character's halves marked), its wrap, the history's size and
// the cursor.
std::string layout_of(const Terminal& t) {
    std::string out = "history " + std::to_string(t.history_size()) + ", cursor " +
                      std::to_string(t.cursor().column) + "," + std::to_string(t.cursor().line) + "\n";
    std::vector<std::string> lines;
    for (int line = -t.history_size(); line < t.rows(); ++line) {
        const Row* row = t.line(line);
        std::string text;
        for (const Cell& c : row->cells) {
            if (c.has(cell_flag::wide_spacer)) {
                text += '~';
            } else if (c.has(cell_flag::leading_wide_spacer)) {
                text += '>';
            } else if (c.ch == 0 || c.ch == U' ') {
                text += ' ';
            } else {
                qv::base::append_utf8(text, c.ch);
                if (c.has(cell_flag::wide)) text += '^';
            }
        }
        while (!text.empty() && text.back() == ' ')
            text.pop_back();
        lines.push_back(text + (row->wrapped ? "/" : ""));
    }
    while (!lines.empty() && lines.back().empty())
        lines.pop_back();
    for (const std::string& l : lines)
        out += "|" + l + "\n";
    return out;
}

// A cell of a logical line: where it stands in the grid, and its character.
struct LineCell {
    int line;
    int column;
    char32_t ch;
};

struct LogicalLine {
    int first_line = 0;  // the grid line of its first row
    std::vector<LineCell> cells;
};

// The logical lines of the history and the screen (rows joined where they are wrapped),
// each as its cells in reading order: those of the history, and those of the screen up
// to the last with text.
std::vector<LogicalLine> logical_lines(const Terminal& t) {
    std::vector<LogicalLine> lines;
    std::size_t kept = 0;
    bool open = false;
    for (int line = -t.history_size(); line < t.rows(); ++line) {
        const Row* row = t.line(line);
        if (!open) lines.push_back({line, {}});
        std::vector<LineCell>& cells = lines.back().cells;
        std::size_t end = row->cells.size();
        if (!row->wrapped) {
            while (end > 0 && row->cells[end - 1].is_default_blank())
                --end;
        }
        const std::size_t width = row->wrapped ? static_cast<std::size_t>(t.columns()) : end;
        for (std::size_t x = 0; x < width; ++x) {
            const Cell c = x < row->cells.size() ? row->cells[x] : Cell{};
            if (c.has(cell_flag::wide_spacer | cell_flag::leading_wide_spacer)) continue;
            cells.push_back({line, static_cast<int>(x), c.ch == 0 ? U' ' : c.ch});
        }
        if (line < 0 || end > 0 || row->wrapped) kept = lines.size();
        open = row->wrapped;
    }
    lines.resize(kept);
    return lines;
}

std::string text_of(const std::vector<LogicalLine>& lines) {
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += "\r\n";
        for (const LineCell& c : lines[i].cells)
            qv::base::append_utf8(out, c.ch);
    }
    return out;
}

std::string cursor_to(int line, int column) {
    return "\x1b[" + std::to_string(line + 1) + ";" + std::to_string(column + 1) + "H";
}

// Puts the cursor after the text of the last line, or on the cell chosen, when that lies
// on the screen; writing the last character again leaves the cursor after it as writing
// it did. Nothing when the place is not on the screen.
std::optional<std::string> place_cursor(const std::vector<LogicalLine>& lines, bool on_a_cell, int choice) {
    if (lines.empty()) return cursor_to(0, 0);
    const LogicalLine& last = lines.back();
    if (last.cells.empty()) {
        if (last.first_line < 0) return std::nullopt;
        return cursor_to(last.first_line, 0);
    }
    const LineCell& c =
        on_a_cell ? last.cells[static_cast<std::size_t>(choice) % last.cells.size()] : last.cells.back();
    if (c.line < 0) return std::nullopt;
    if (on_a_cell) return cursor_to(c.line, c.column);
    std::string again;
    qv::base::append_utf8(again, c.ch);
    return cursor_to(c.line, c.column) + again;
}

std::string trimmed_lines(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    return text;
}

// The first property that the case breaks, described; none when it keeps them all.
// `checked` counts the cases whose resize was compared with the text written at the last
// size.
std::optional<std::string> failure_of(const ResizeCase& c, int* checked = nullptr) {
    const Terminal::Instant now = start_of_time();
    const std::string bytes = bytes_of(c.ops);

    // Wrapped marks: the row each wrap went on to, as long as it follows.
    Terminal t(config_of(c.first));
    RowModel model(c.first.rows, c.first.columns);
    for (const Op& op : c.ops) {
        t.feed(bytes_of(op), now);
        model.apply(op);
        if (t.cursor() != model.cursor())
            return "the cursor is not where the model has it after \"" + escaped(bytes_of(op)) + "\"";
    }
    if (t.history_size() != model.history_size()) return std::string("the history is not the model's");
    const std::vector<bool> wrapped = model.wrapped();
    for (int line = -t.history_size(); line < t.rows(); ++line) {
        const bool expected = wrapped[static_cast<std::size_t>(line + t.history_size())];
        if (t.line(line)->wrapped != expected)
            return "line " + std::to_string(line) + (expected ? " is not wrapped" : " is wrapped") +
                   ", but the row its wrap went on to " + (expected ? "follows it" : "does not follow it");
    }

    // Resized and back: the same text, all of it read from a screen tall enough to show it
    // (a cursor that stands higher than the text it has below keeps some of it under the
    // screen, to show it when there is room).
    {
        const std::string before = trimmed_lines(t.recent_lines(100000));
        Terminal u(config_of(c.first));
        u.feed(bytes, now);
        for (GridSize s : c.sizes)
            u.resize(s.rows, s.columns);
        u.resize(c.first.rows, c.first.columns);
        // Rows enough for all of it: what it took and as many again for rows that the
        // reflows laid out differently.
        u.resize(2 * (t.history_size() + t.rows()), c.first.columns);
        const std::string after = trimmed_lines(u.recent_lines(100000));
        if (after != before) return "resized and back, the text reads\n" + after + "\ninstead of\n" + before;
    }

    // A selection keeps its text while output scrolls it into the history.
    {
        Terminal u(config_of(c.first));
        u.feed(bytes, now);
        u.start_selection(c.selection_type, c.selection_from);
        u.update_selection(c.selection_to);
        const std::optional<std::string> text = u.selection_text();
        u.feed("\x1b[r" + cursor_to(c.first.rows - 1, 0), now);
        for (int i = 0; i < c.first.rows + 2; ++i)
            u.feed("\r\nmore", now);
        if (u.selection_text() != text)
            return "a selection read \"" + text.value_or("(none)") + "\", then \"" +
                   u.selection_text().value_or("(none)") + "\" once output scrolled it";
    }

    // Resized through the sizes: what the lines written at the last size give.
    const std::vector<LogicalLine> lines = logical_lines(t);
    const std::optional<std::string> placed = place_cursor(lines, c.on_a_cell, c.cell_choice);
    if (!placed) return std::nullopt;
    // The output's scroll region goes (a resize to another size ends it too).
    t.feed("\x1b[r" + *placed +
               (c.save ? "\x1b"
                         "7"
                       : ""),
           now);
    // Text with blank rows below it and history above stays where it began, which writing
    // it does not do: that case is not compared.
    const Row* last_row = t.line(t.rows() - 1);
    const bool reaches_bottom = t.cursor().line == t.rows() - 1 || last_row->wrapped ||
                                std::any_of(last_row->cells.begin(), last_row->cells.end(),
                                            [](const Cell& cell) { return !cell.is_default_blank(); });
    if (t.history_size() > 0 && !reaches_bottom) return std::nullopt;
    // Sizes that all keep the width lay nothing out again: the output's own layout stays
    // (a wide character written over by a narrow one leaves the cell it had moved on from
    // empty), and it is compared when writing the lines gives it.
    const bool same_width =
        std::all_of(c.sizes.begin(), c.sizes.end(), [&](GridSize s) { return s.columns == c.first.columns; });
    if (same_width) {
        Terminal again(config_of(c.first));
        again.feed(text_of(lines) + *placed, now);
        if (layout_of(again) != layout_of(t)) return std::nullopt;
    }
    for (GridSize s : c.sizes)
        t.resize(s.rows, s.columns);
    const GridSize last = c.sizes.back();
    Terminal written(config_of(last));
    written.feed(text_of(lines), now);
    if (c.on_a_cell) {
        const std::vector<LogicalLine> written_lines = logical_lines(written);
        if (written_lines.size() != lines.size()) return "the lines written again are not the lines";
        const std::optional<std::string> there = place_cursor(written_lines, true, c.cell_choice);
        if (!there) return std::nullopt;  // a row would have to be dropped for the cursor
        written.feed(*there, now);
    }
    if (checked) ++*checked;
    const std::string expected = layout_of(written);
    if (layout_of(t) != expected) return "resized, the grid is\n" + layout_of(t) + "instead of\n" + expected;
    if (t.recent_lines(100000) != written.recent_lines(100000))
        return std::string("resized, the recent lines differ");
    if (c.save) {
        t.feed(
            "\x1b"
            "8",
            now);
        if (t.cursor() != written.cursor())
            return "the saved cursor comes back at " + std::to_string(t.cursor().column) + "," +
                   std::to_string(t.cursor().line) + " instead of " +
                   std::to_string(written.cursor().column) + "," + std::to_string(written.cursor().line);
    }
    t.feed("Z", now);
    written.feed("Z", now);
    if (layout_of(t) != layout_of(written))
        return "resized, a character written next lands elsewhere:\n" + layout_of(t) + "instead of\n" +
               layout_of(written);
    return std::nullopt;
}

// Smaller cases that may still fail: fewer operations, shorter texts, fewer and smaller
// sizes.
std::vector<ResizeCase> smaller(const ResizeCase& c) {
    std::vector<ResizeCase> out;
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
        ResizeCase d = c;
        d.ops.erase(d.ops.begin() + static_cast<std::ptrdiff_t>(i));
        out.push_back(std::move(d));
    }
    for (std::size_t i = 0; i < c.ops.size(); ++i) {
        if (c.ops[i].kind != OpKind::text || c.ops[i].text.size() < 2) continue;
        for (std::size_t k = 0; k < c.ops[i].text.size(); ++k) {
            ResizeCase d = c;
            d.ops[i].text.erase(k, 1);
            out.push_back(std::move(d));
        }
    }
    for (std::size_t i = 0; c.sizes.size() > 1 && i < c.sizes.size(); ++i) {
        ResizeCase d = c;
        d.sizes.erase(d.sizes.begin() + static_cast<std::ptrdiff_t>(i));
        out.push_back(std::move(d));
    }
    auto shrink = [&](auto&& edit) {
        ResizeCase d = c;
        if (edit(d)) out.push_back(std::move(d));
    };
    shrink([](ResizeCase& d) { return d.first.rows > 1 && d.first.rows--; });
    shrink([](ResizeCase& d) { return d.first.columns > 1 && d.first.columns--; });
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        shrink([i](ResizeCase& d) { return d.sizes[i].rows > 1 && d.sizes[i].rows--; });
        shrink([i](ResizeCase& d) { return d.sizes[i].columns > 1 && d.sizes[i].columns--; });
    }
    return out;
}

ResizeCase shrunk(ResizeCase c) {
    for (bool progress = true; progress;) {
        progress = false;
        for (ResizeCase& d : smaller(c)) {
            if (failure_of(d)) {
                c = std::move(d);
                progress = true;
                break;
            }
        }
    }
    return c;
}

// Cases run: under AddressSanitizer, where each costs some fifty times as much (the
// history's first chunk of cells is made for every terminal), 300 of them.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t case_count = 300;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr std::uint64_t case_count = 300;
#else
constexpr std::uint64_t case_count = 4000;
#endif
#else
constexpr std::uint64_t case_count = 4000;
#endif

}  // namespace

TEST(ResizeProperty, LosesNoTextAndMisplacesNothing) {
    std::vector<std::uint64_t> seeds;
    if (const char* seed = std::getenv("QV_RESIZE_SEED")) seeds.push_back(std::strtoull(seed, nullptr, 10));
    constexpr std::uint64_t cases = case_count;
    for (std::uint64_t s = 1; s <= cases; ++s)
        seeds.push_back(s);
    int checked = 0;
    for (std::uint64_t seed : seeds) {
        const ResizeCase c = random_case(seed);
        if (!failure_of(c, &checked)) continue;
        const ResizeCase small = shrunk(c);
        FAIL() << "seed " << seed << " (QV_RESIZE_SEED=" << seed << ")\n"
               << describe(small) << "\n"
               << *failure_of(small);
    }
    // Many of the cases are compared with their lines written at the last size.
    EXPECT_GT(checked, static_cast<int>(cases) / 3);
}
