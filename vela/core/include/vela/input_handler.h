#pragma once
// The text-input handler: how the platform's text input and input-method composition
// reach the element that holds the text focus. Ranges count UTF-16 code units of the
// handler's document; where the platform passes no range, the handler decides where the
// text goes (at its selection).

#include "vela/geometry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vela {

struct ClipboardItem;

struct Utf16Range {
    std::size_t start = 0;
    std::size_t end = 0;
    friend bool operator==(const Utf16Range&, const Utf16Range&) = default;
};

struct Utf16Selection {
    Utf16Range range{};
    // The selection runs from its end back to its start.
    bool reversed = false;
    friend bool operator==(const Utf16Selection&, const Utf16Selection&) = default;
};

struct TextForRange {
    std::string text{};
    // The range the text really covers, when the handler answered for another range.
    Utf16Range adjusted_range{};
};

class InputHandler {
  public:
    virtual ~InputHandler() = default;

    virtual bool accepts_text_input() = 0;
    virtual std::optional<Utf16Selection> selected_text_range() = 0;
    // The range of the uncommitted composition, if there is one.
    virtual std::optional<Utf16Range> marked_text_range() = 0;
    virtual std::optional<TextForRange> text_for_range(Utf16Range range) = 0;
    // Commits text.
    virtual void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) = 0;
    // Replaces the composition with new marked text and the selection inside it.
    virtual void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                                std::optional<Utf16Range> new_selected_range) = 0;
    virtual void unmark_text() = 0;
    virtual void insert_clipboard_item(const ClipboardItem& item) = 0;
    // Where a range lies, in the window's logical coordinates.
    virtual std::optional<Bounds<float>> bounds_for_range(Utf16Range range) = 0;
    virtual std::optional<std::size_t> character_index_for_point(Point<float> point) = 0;
};

}  // namespace vela
