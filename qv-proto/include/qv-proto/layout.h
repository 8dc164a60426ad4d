#pragma once
// The records of layout.json: the overlay's tabs, each a tree of panes and splits.
//
// Every record is an object (never a list of its values); every key is required and none
// is null; "kind" may stand anywhere in a node; unknown keys are skipped at every level;
// a key given twice, a kind or axis other than the listed texts, trailing text or
// nesting deeper than 127 levels refuses the whole file.
// Which versions, tab counts and pane counts a restore accepts is the overlay's rule,
// not the reader's.

#include "qv-base/json_schema.h"
#include "qv-base/result.h"
#include "qv-proto/enums.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::proto {

struct SavedNode;

// A pane: the name of the terminal profile it was opened with.
struct SavedPane {
    std::string profile;

    static constexpr auto json_record =
        json::record("SavedPane", json::required("profile", &SavedPane::profile));
    friend bool operator==(const SavedPane&, const SavedPane&) = default;
};

// A split of its area between its children, in their order on screen.
struct SavedSplit {
    Axis axis = Axis::horizontal;
    std::vector<SavedNode> children;

    static constexpr auto json_record = json::record("SavedSplit", json::required("axis", &SavedSplit::axis),
                                                     json::required("children", &SavedSplit::children));
    friend bool operator==(const SavedSplit&, const SavedSplit&) = default;
};

// {"kind":"pane",…} or {"kind":"split",…}.
struct SavedNode : std::variant<SavedPane, SavedSplit> {
    using variant::variant;
    using Pane = SavedPane;
    using Split = SavedSplit;

    static constexpr auto json_union =
        json::tagged_union("kind", "SavedNode", json::alt("pane", "Pane"), json::alt("split", "Split"))
            .objects_only();
};

struct SavedTab {
    SavedNode root;

    static constexpr auto json_record =
        json::record("SavedTab", json::required("root", &SavedTab::root)).objects_only();
    friend bool operator==(const SavedTab&, const SavedTab&) = default;
};

struct SavedLayout {
    std::uint32_t version = 1;
    std::uint64_t active = 0;  // index of the tab that was shown
    std::vector<SavedTab> tabs;

    static constexpr auto json_record =
        json::record("SavedLayout", json::required("version", &SavedLayout::version),
                     json::required("active", &SavedLayout::active),
                     json::required("tabs", &SavedLayout::tabs))
            .objects_only();
    friend bool operator==(const SavedLayout&, const SavedLayout&) = default;
};

// The file's text: two spaces per level, one key or element per line, ": " after a key,
// "[]" for an empty list, and no newline after the closing brace.
std::string serialize_saved_layout(const SavedLayout& layout);

// Reads the file's text; the message names the fault and ends with its line and column.
base::Result<SavedLayout> parse_saved_layout(std::string_view text);

}  // namespace qv::proto
