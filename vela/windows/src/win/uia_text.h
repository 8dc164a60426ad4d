#pragma once
// A document's text as a screen reader walks it: the lines joined by line feeds, in
// UTF-16 code units (what a client counts in), and the units a range moves by. A range
// is a pair of offsets; the units are characters (a surrogate pair is one), words (a run
// of non-space with the spaces after it, never across a line's end), lines (each with
// its line feed) and the whole document.

#include "vela/accessibility.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace vela::uia {

enum class TextStep : unsigned char { character, word, line, document };

struct TextSpan {
    std::size_t start = 0;
    std::size_t end = 0;
    bool empty() const { return start == end; }
    friend bool operator==(const TextSpan&, const TextSpan&) = default;
};

class DocumentText {
  public:
    explicit DocumentText(const std::vector<std::string>& lines);

    const std::wstring& text() const { return text_; }
    std::size_t size() const { return text_.size(); }
    std::size_t line_count() const { return line_starts_.size(); }
    std::size_t line_start(std::size_t line) const { return line_starts_[line]; }
    // The line an offset lies on (an offset at a line's start is on that line).
    std::size_t line_of(std::size_t offset) const;

    bool is_boundary(std::size_t offset, TextStep step) const;
    // The next boundary after the offset, the one before it; none past either end.
    std::optional<std::size_t> next(std::size_t offset, TextStep step) const;
    std::optional<std::size_t> previous(std::size_t offset, TextStep step) const;

    // The one unit that holds the span's start (the last unit for a start at the end).
    TextSpan enclosing(TextSpan span, TextStep step) const;
    // Moves the span by whole units: an empty span stays empty at a boundary, any other
    // becomes the unit it lands on. Answers the units moved, negative backwards.
    int move(TextSpan& span, TextStep step, int count) const;
    // Moves one end by whole units; the other follows when passed.
    int move_endpoint(TextSpan& span, bool end, TextStep step, int count) const;
    // The span brought within the text as it is now.
    TextSpan clamp(TextSpan span) const;

  private:
    std::wstring text_;
    std::vector<std::size_t> line_starts_;
};

// The unit a UI Automation TextUnit stands for here: a format run is a word, a paragraph
// a line (a terminal's line is its paragraph), a page the whole screen.
TextStep text_step(int unit);

}  // namespace vela::uia
