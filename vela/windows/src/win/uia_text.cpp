// A document's text in UTF-16 and the character, word and line units a screen reader's
// range moves by.

#include "uia_text.h"

#include "wide_string.h"

#include <algorithm>

namespace vela::uia {

namespace {

// The no-break space (0xA0) separates words like an ordinary one.
bool separates_words(wchar_t c) {
    return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r' || c == 0xA0;
}

// The second half of a surrogate pair. An offset just before it lies inside a character, so it is
// no boundary.
bool continues_character(wchar_t c) {
    return c >= 0xDC00 && c <= 0xDFFF;
}

}  // namespace

// The lines "ab" and "c" become "ab\nc" with starts 0 and 3. No feed follows the last line, and an
// empty vector still gives one empty line, so line_starts_ is never empty.
DocumentText::DocumentText(const std::vector<std::string>& lines) {
    line_starts_.push_back(0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text_ += to_wide(lines[i]);
        if (i + 1 < lines.size()) {
            text_ += L'\n';
            line_starts_.push_back(text_.size());
        }
    }
}

std::size_t DocumentText::line_of(std::size_t offset) const {
    auto after = std::upper_bound(line_starts_.begin(), line_starts_.end(), offset);
    return static_cast<std::size_t>(after - line_starts_.begin()) - 1;
}

bool DocumentText::is_boundary(std::size_t at, TextStep step) const {
    // Both ends are boundaries for every step. This also guards the reads of text_[at - 1] and
    // text_[at] below and ends the loops in next() and previous().
    if (at == 0 || at >= text_.size()) return true;
    switch (step) {
        case TextStep::character:
            return !continues_character(text_[at]);
        case TextStep::word:
            // A word starts where a space is followed by a non-space, so "ab  cd" has boundaries
            // at 0, 4 and 6. Each line start counts too, even when the line begins with spaces.
            return text_[at - 1] == L'\n' || (separates_words(text_[at - 1]) && !separates_words(text_[at]));
        case TextStep::line:
            return text_[at - 1] == L'\n';
        case TextStep::document:
            return false;
    }
    return false;
}

std::optional<std::size_t> DocumentText::next(std::size_t at, TextStep step) const {
    if (at >= text_.size()) return std::nullopt;
    if (step == TextStep::line) {
        std::size_t line = line_of(at);
        return line + 1 < line_starts_.size() ? line_starts_[line + 1] : text_.size();
    }
    do
        ++at;
    while (!is_boundary(at, step));
    return at;
}

std::optional<std::size_t> DocumentText::previous(std::size_t at, TextStep step) const {
    if (at == 0) return std::nullopt;
    at = std::min(at, text_.size());
    if (step == TextStep::line) {
        // Looking at the offset before makes a line's start go to the previous line, while an
        // offset inside a line goes to its own start.
        std::size_t line = line_of(at - 1);
        return line_starts_[line];
    }
    do
        --at;
    while (!is_boundary(at, step));
    return at;
}

// The start is limited first because it is the lower bound for the end; a reversed span becomes
// empty at its start.
TextSpan DocumentText::clamp(TextSpan span) const {
    span.start = std::min(span.start, text_.size());
    span.end = std::clamp(span.end, span.start, text_.size());
    return span;
}

TextSpan DocumentText::enclosing(TextSpan span, TextStep step) const {
    span = clamp(span);
    std::size_t start = span.start;
    // No unit starts at the end of the text, so the last one is taken. Dereferencing is sound in
    // both branches: previous() is empty only at 0, and 0 is a boundary.
    if (start == text_.size() && start > 0) start = *previous(start, step);
    else if (!is_boundary(start, step)) start = *previous(start, step);
    return TextSpan{start, next(start, step).value_or(text_.size())};
}

// In "ab cd ef", moving the span 0 to 3 by five words stops on the last word, 6 to 8, and answers
// 2.
int DocumentText::move(TextSpan& span, TextStep step, int count) const {
    span = clamp(span);
    if (count == 0) return 0;
    int moved = 0;
    if (span.empty()) {
        std::size_t at = span.start;
        for (; moved != count; moved += count > 0 ? 1 : -1) {
            auto to = count > 0 ? next(at, step) : previous(at, step);
            if (!to) break;
            at = *to;
        }
        span = TextSpan{at, at};
        return moved;
    }
    // A range that is not empty moves unit by unit and stays one unit long: it cannot
    // move onto the end, where no unit starts.
    std::size_t at = enclosing(span, step).start;
    for (; moved != count; moved += count > 0 ? 1 : -1) {
        auto to = count > 0 ? next(at, step) : previous(at, step);
        if (!to || *to >= text_.size()) break;
        at = *to;
    }
    span = TextSpan{at, next(at, step).value_or(text_.size())};
    return moved;
}

// Moving the start of 0 to 3 in the same text by two words puts it at 6, and the end follows to 6,
// leaving an empty span.
int DocumentText::move_endpoint(TextSpan& span, bool end, TextStep step, int count) const {
    span = clamp(span);
    std::size_t at = end ? span.end : span.start;
    int moved = 0;
    for (; moved != count; moved += count > 0 ? 1 : -1) {
        auto to = count > 0 ? next(at, step) : previous(at, step);
        if (!to) break;
        at = *to;
    }
    if (end) {
        span.end = at;
        span.start = std::min(span.start, at);
    } else {
        span.start = at;
        span.end = std::max(span.end, at);
    }
    return moved;
}

// Takes TextUnitValue numbers; any number not listed means the whole document.
TextStep text_step(int unit) {
    switch (unit) {
        case 0:
            return TextStep::character;
        case 1:
        case 2:
            return TextStep::word;
        case 3:
        case 4:
            return TextStep::line;
        default:
            return TextStep::document;
    }
}

}  // namespace vela::uia
