/*
 * Acts as a text target that accepts input and turns each replacement or marking of text into a
 * readable line in one list, in call order. Questions about selection, marked text, contents or
 * position are answered with nothing, so the caller has to work without them.
 */
#pragma once
// Tests: an input handler that records the text calls that reach it.

#include "vela/input_handler.h"

#include <string>
#include <vector>

namespace vela::test_support {

// Records what reached it, one line per call.
struct RecordingHandler : InputHandler {
    std::vector<std::string> calls;
    bool accepts_text_input() override { return true; }
    std::optional<Utf16Selection> selected_text_range() override { return std::nullopt; }
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    std::optional<TextForRange> text_for_range(Utf16Range) override { return std::nullopt; }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        // Only the presence of a range is noted, not its numbers: "insert 'ab' in a range".
        calls.push_back("insert '" + std::string(text) + "'" + (range ? " in a range" : ""));
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selection) override {
        std::string line = "mark '" + std::string(text) + "'" + (range ? " in a range" : "");
        // A caret after two characters reads "mark 'ka' caret 2-2".
        if (selection)
            line += " caret " + std::to_string(selection->start) + "-" + std::to_string(selection->end);
        calls.push_back(line);
    }
    // Neither this nor a clipboard insert leaves a line in the list.
    void unmark_text() override {}
    void insert_clipboard_item(const ClipboardItem&) override {}
    std::optional<Bounds<float>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<std::size_t> character_index_for_point(Point<float>) override { return std::nullopt; }
};

}  // namespace vela::test_support
