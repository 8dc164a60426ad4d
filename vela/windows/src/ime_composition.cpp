// The input method's composition handed to the framework's input handler: committed text
// inserted, composed text marked.

#include "vela/windows/ime_composition.h"

#include "vela/windows/wide_text.h"

namespace vela {

namespace {

// Translates one composition message, described by its flag bits, into calls on the input handler.
// Committed text is inserted before new composed text is marked, because one message can carry
// both. The caret for the marked text comes from the reader's cursor and its per-unit attributes.
constexpr std::uint8_t attribute_input = 0;  // ATTR_INPUT

}  // namespace

std::size_t composition_caret(std::int32_t cursor, std::size_t length,
                              const std::optional<std::vector<std::uint8_t>>& attributes) {
    // A cursor equal to the length is valid; a negative or larger one falls back to the end.
    if (!attributes || cursor < 0 || std::size_t(cursor) > length) return length;
    auto at = std::size_t(cursor);
    const auto& bytes = *attributes;
    bool typing_at = at < bytes.size() && bytes[at] == attribute_input;
    bool typing_before = at > 0 && at - 1 < bytes.size() && bytes[at - 1] == attribute_input;
    // The cursor counts only when it touches a unit still being typed. With length 3 and
    // attributes {1, 1, 0}, cursor 2 stays 2, but cursor 1 becomes 3.
    return typing_at || typing_before ? at : length;
}

bool apply_composition(CompositionReader& reader, std::uint32_t flags, InputHandler* handler) {
    if (flags == 0) {
        // The composition was cancelled.
        if (!handler) return false;
        handler->replace_text_in_range(std::nullopt, "");
        return true;
    }
    bool handled = false;
    if (flags & composition_result_flag) {
        auto result = reader.read_string(composition_result_flag);
        if (!result || !handler) return false;
        handler->replace_text_in_range(std::nullopt, utf16_to_utf8(*result));
        handled = true;
    }
    if (flags & composition_string_flag) {
        auto composition = reader.read_string(composition_string_flag);
        if (!composition || !handler) return false;
        std::optional<Utf16Range> selection;
        if ((flags & composition_cursor_flag) && !composition->empty()) {
            // The caret counts UTF-16 units, although the text is handed over as UTF-8.
            std::size_t caret =
                composition_caret(reader.cursor_position(), composition->size(), reader.attributes());
            selection = Utf16Range{caret, caret};
        }
        handler->replace_and_mark_text_in_range(std::nullopt, utf16_to_utf8(*composition), selection);
        handled = true;
    }
    return handled;
}

}  // namespace vela
