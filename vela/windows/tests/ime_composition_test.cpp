// Tests of the input method's composition reaching the input handler.

#include "vela/windows/ime_composition.h"

#include "recording_input_handler.h"

#include <gtest/gtest.h>

#include <map>

using namespace vela;
using test_support::RecordingHandler;

namespace {

// The strings are keyed by the same flag values that apply_composition receives. A key that is
// absent stands for a string that cannot be read, which differs from a key holding an empty
// string.
struct FakeReader : CompositionReader {
    std::map<std::uint32_t, std::u16string> strings;
    std::int32_t cursor = 0;
    std::optional<std::vector<std::uint8_t>> attribute_bytes;
    std::optional<std::u16string> read_string(std::uint32_t which) override {
        auto found = strings.find(which);
        if (found == strings.end()) return std::nullopt;
        return found->second;
    }
    std::int32_t cursor_position() override { return cursor; }
    std::optional<std::vector<std::uint8_t>> attributes() override { return attribute_bytes; }
};

constexpr std::uint32_t result = composition_result_flag;
constexpr std::uint32_t composing = composition_string_flag;
constexpr std::uint32_t cursor = composition_cursor_flag;

}  // namespace

TEST(ImeComposition, ResultAndCompositionReachTheHandler) {
    struct Case {
        const char* name;
        std::uint32_t flags;
        bool handled;
        std::vector<std::string> calls;
    };
    // The reader holds the same data for each row, so the flags alone decide the calls. Flags of 0
    // insert empty text although both strings are readable, the result is inserted before the
    // composition is marked, and the cursor flag by itself is not handled.
    for (const auto& c : std::vector<Case>{
             {"cancelled", 0, true, {"insert ''"}},
             {"result", result, true, {"insert '\xe6\x97\xa5\xe6\x9c\xac'"}},
             {"composition without a caret", composing, true, {"mark 'ni'"}},
             {"composition with the caret", composing | cursor, true, {"mark 'ni' caret 1-1"}},
             {"result then composition",
              result | composing | cursor,
              true,
              {"insert '\xe6\x97\xa5\xe6\x9c\xac'", "mark 'ni' caret 1-1"}},
             {"neither string", cursor, false, {}},
         }) {
        FakeReader reader;
        reader.strings[result] = u"\u65e5\u672c";
        reader.strings[composing] = u"ni";
        // Position 1 lies between the two units of "ni", both marked as input by the zero
        // attributes, so the caret is the empty range 1-1.
        reader.cursor = 1;
        reader.attribute_bytes = std::vector<std::uint8_t>{0, 0};
        RecordingHandler handler;
        EXPECT_EQ(apply_composition(reader, c.flags, &handler), c.handled) << c.name;
        EXPECT_EQ(handler.calls, c.calls) << c.name;
    }
}

TEST(ImeComposition, UnreadableStringsOrNoHandlerLeaveItToTheSystem) {
    FakeReader reader;
    RecordingHandler handler;
    // No strings are set yet, so both reads fail and the message must be reported as not handled.
    EXPECT_FALSE(apply_composition(reader, result, &handler));
    EXPECT_FALSE(apply_composition(reader, composing, &handler));
    // An unreadable result stops before the composition is looked at.
    reader.strings[composing] = u"ka";
    EXPECT_FALSE(apply_composition(reader, result | composing, &handler));
    EXPECT_TRUE(handler.calls.empty());

    // Both strings can be read from here on, which leaves the null handler as the only reason for
    // the false results below.
    reader.strings[result] = u"x";
    for (std::uint32_t flags : {0u, result, composing})
        EXPECT_FALSE(apply_composition(reader, flags, nullptr)) << flags;
}

TEST(ImeComposition, InvalidUtf16BecomesTheReplacementCharacter) {
    FakeReader reader;
    reader.strings[result] = std::u16string{u'a', char16_t(0xDC00), u'b'};
    RecordingHandler handler;
    EXPECT_TRUE(apply_composition(reader, result, &handler));
    // The literal is split because a hex escape takes as many hex digits as follow, and the b
    // would be read as part of \xbd.
    EXPECT_EQ(handler.calls, std::vector<std::string>{"insert 'a\xef\xbf\xbd"
                                                      "b'"});
}

// The cursor is kept when the unit just before it or at it has attribute 0. With cursor 2, {1, 1,
// 0, 0} qualifies by index 2 and {1, 0, 2, 2} by index 1, while {1, 1, 2, 2} has neither and sends
// the caret to the end, 4. Missing attributes, or a cursor of -1 or 9 outside the text, also give
// 4.
TEST(ImeComposition, TheCaretStaysWhereTypingGoesOnElseAtTheEnd) {
    using Bytes = std::vector<std::uint8_t>;
    struct Case {
        std::int32_t cursor;
        std::optional<Bytes> attributes;
        std::size_t caret;
    };
    // 0 input, 1 target converted, 2 converted.
    for (const auto& c : std::vector<Case>{{2, Bytes{1, 1, 0, 0}, 2},
                                           {2, Bytes{1, 0, 2, 2}, 2},
                                           {2, Bytes{1, 1, 2, 2}, 4},
                                           {4, Bytes{2, 2, 2, 0}, 4},
                                           {0, Bytes{0, 2, 2, 2}, 0},
                                           {1, std::nullopt, 4},
                                           {-1, Bytes{0, 0, 0, 0}, 4},
                                           {9, Bytes{0, 0, 0, 0}, 4}})
        EXPECT_EQ(composition_caret(c.cursor, 4, c.attributes), c.caret) << c.cursor;
}

TEST(ImeComposition, AnEmptyCompositionHasNoCaret) {
    FakeReader reader;
    reader.strings[composing] = u"";
    RecordingHandler handler;
    // An empty string was still read, so it is handled and marked, but without a caret even though
    // the cursor flag is set.
    EXPECT_TRUE(apply_composition(reader, composing | cursor, &handler));
    EXPECT_EQ(handler.calls, std::vector<std::string>{"mark ''"});
}
