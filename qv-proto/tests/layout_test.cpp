// layout.json: the pretty form written and read back, "kind" anywhere and unknown keys
// skipped, a fault refusing the whole file with its place, and the nesting limit.

#include "qv-proto/layout.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace qv::proto {
namespace {

// Pins the layout file's text form, its reader and the reader's refusals. Small builders make node
// trees, which are written and compared with golden files read from the source tree, then parsed
// back and compared as values. Hand-written texts then probe what the reader tolerates, and which
// message and position it gives for each fault. The last test builds texts of an exact nesting
// depth to find the limit from both sides.
std::string fixture(const char* name) {
    return testing::read_file(testing::source_dir() / "qv-proto" / "tests" / "data" / name);
}

SavedNode pane(const char* profile) {
    return SavedPane{profile};
}
// The children are taken by value and moved into the node, so nested calls can be written inline
// as the tree they describe.
SavedNode split(Axis axis, std::vector<SavedNode> children) {
    return SavedSplit{axis, std::move(children)};
}

TEST(SavedLayout, WritesThePrettyFormAndReadsItBack) {
    struct Case {
        const char* file;
        SavedLayout layout;
    };
    // The braces give version, active tab and then the tabs, each holding one root node. The
    // second layout has active 1, the nested tab, and covers a split without children and a
    // profile with quotes and a character outside ASCII.
    const Case cases[] = {
        {"layout-two-shells.json", {1, 0, {{split(Axis::horizontal, {pane("shell"), pane("shell")})}}}},
        // A | (B over (an empty split)), after a lone pane; profiles are any text.
        {"layout-nested.json",
         {1,
          1,
          {{pane("shell")},
           {split(Axis::horizontal, {pane("claude"), split(Axis::vertical, {pane("caf\xC3\xA9 \"dev\""),
                                                                            split(Axis::vertical, {})})})}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        std::string golden = fixture(c.file);
        // The comparison is on the whole text, so indentation and the end of the file count too.
        // Any change to the pretty form needs new golden files.
        EXPECT_EQ(serialize_saved_layout(c.layout), golden);
        auto read = parse_saved_layout(golden);
        ASSERT_TRUE(read) << read.error().message;
        EXPECT_EQ(*read, c.layout);
    }
}

TEST(SavedLayout, ReadsKindAnywhereAndSkipsUnknownKeys) {
    // Here "children" and "axis" come before "kind", so the reader has to hold a node's fields
    // until it knows which type they belong to.
    auto read =
        parse_saved_layout(R"({"note":{"x":[1]},"tabs":[{"root":{"children":[{"profile":"a","kind":"pane",)"
                           R"("title":"t"}],"axis":"vertical","kind":"split"},"extra":null}],"active":99,)"
                           R"("version":2})");
    ASSERT_TRUE(read) << read.error().message;
    // The active index 99 is accepted with a single tab, and so is version 2. The parser does not
    // check either, so whoever uses the layout must check the index before using it.
    EXPECT_EQ(*read, (SavedLayout{2, 99, {{split(Axis::vertical, {pane("a")})}}}));
}

TEST(SavedLayout, RefusesTheWholeFileWithThePlaceOfTheFault) {
    struct Case {
        std::string text;
        std::string message;
    };
    // This prefix is 40 characters long, so the node appended to it starts at column 41. The
    // expected columns below count from there.
    const std::string head = R"({"version":1,"active":0,"tabs":[{"root":)";
    // A fault in "kind" is placed where it is met: the closing quote of "Pane" is column 54.
    // Faults in a node's other fields are found only after the node has been read, and are placed
    // one past its closing brace: {"kind":"pane"} ends at column 55, so the missing profile is
    // reported at 56. Outside the nodes, a bad number is placed at its last digit, as with
    // 4294967296, which fills columns 12 to 21.
    const Case cases[] = {
        {head + R"({"kind":"Pane","profile":"shell"}}]})",
         "unknown variant `Pane`, expected `pane` or `split` at line 1 column 54"},
        {head + R"({"kind":"pane","profile":null}}]})",
         "invalid type: null, expected a string at line 1 column 71"},
        {head + R"({"kind":"pane"}}]})", "missing field `profile` at line 1 column 56"},
        {head + R"({"kind":"split","axis":"Horizontal","children":[]}}]})",
         "unknown variant `Horizontal`, expected `horizontal` or `vertical` at line 1 column 91"},
        {head + R"({"kind":"split","axis":{"vertical":null},"children":[]}}]})",
         "invalid type: map, expected a string at line 1 column 96"},
        {head + R"({"kind":"split","children":[]}}]})", "missing field `axis` at line 1 column 71"},
        {head + R"({"kind":"split","axis":"vertical"}}]})", "missing field `children` at line 1 column 75"},
        {head + R"({"kind":"pane","profile":"a","profile":"b"}}]})",
         "duplicate field `profile` at line 1 column 84"},
        {head + R"({"kind":"pane","kind":"pane","profile":"a"}}]})",
         "duplicate field `kind` at line 1 column 61"},
        {head + R"({"kind":"pane","profile":"a"}}]} )" + "\n{}", "trailing characters at line 2 column 1"},
        {R"({"version":1,"version":1,"active":0,"tabs":[]})",
         "duplicate field `version` at line 1 column 22"},
        {R"({"version":-1,"active":0,"tabs":[]})",
         "invalid value: integer `-1`, expected u32 at line 1 column 13"},
        {R"({"version":4294967296,"active":0,"tabs":[]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {R"({"version":1.0,"active":0,"tabs":[]})",
         "invalid type: floating point `1.0`, expected u32 at line 1 column 14"},
        {R"({"version":1,"active":-1,"tabs":[]})",
         "invalid value: integer `-1`, expected u64 at line 1 column 24"},
        {R"({"version":1,"active":0})", "missing field `tabs` at line 1 column 24"},
        {R"({"version":1,"active":0,"tabs":{}})",
         "invalid type: map, expected a sequence at line 1 column 31"},
        // Every record of the file is an object, never a list of its values.
        {R"([1,0,[]])", "invalid type: sequence, expected struct SavedLayout at line 1 column 0"},
        {R"({"version":1,"active":0,"tabs":[[{"kind":"pane","profile":"a"}]]})",
         "invalid type: sequence, expected struct SavedTab at line 1 column 32"},
        {head + R"(["pane","a"]}]})",
         "invalid type: sequence, expected internally tagged enum SavedNode at line 1 column 40"},
        {head + R"({"kind":"split","axis":"vertical","children":[["pane","a"]]}}]})",
         "invalid type: sequence, expected internally tagged enum SavedNode at line 1 column 101"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto read = parse_saved_layout(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error().message, c.message);
    }
}

// Splits inside splits: the outer object, "tabs", the tab, the root split and then
// each level of split and "children" array count.
std::string nested_layout(std::size_t levels) {
    // Levels must be at least 4, since the fixed frame already uses that many.
    std::string text = R"({"version":1,"active":0,"tabs":[{"root":)";
    std::size_t depth = 4;  // the outer object, "tabs", the tab, the root node
    std::size_t splits = 0;
    // Depth is the level of the next node, and each split adds two, its "children" array and the
    // child inside it. For 127 levels this makes 61 splits and leaves depth at 126; for 128 it
    // makes 62 and depth is 128.
    while (depth + 2 <= levels) {
        text += R"({"kind":"split","axis":"vertical","children":[)";
        depth += 2;
        ++splits;
    }
    // Splits add levels in pairs, so an odd count is reached by giving the pane an unknown key
    // with an empty array. This relies on skipped values counting towards the limit too.
    text += depth < levels ? R"({"kind":"pane","profile":"p","x":[]})" : R"({"kind":"pane","profile":"p"})";
    for (std::size_t i = 0; i < splits; ++i)
        text += "]}";
    return text + "}]}";
}

TEST(SavedLayout, NestsAtMost127Levels) {
    EXPECT_TRUE(parse_saved_layout(nested_layout(127)));
    auto refused = parse_saved_layout(nested_layout(128));
    ASSERT_FALSE(refused);
    // Only the start is compared, because the column depends on how long the generated text is.
    EXPECT_TRUE(refused.error().message.starts_with("recursion limit exceeded at line 1 column "));
}

}  // namespace
}  // namespace qv::proto
