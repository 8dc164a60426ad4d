// layout.json: counting saved panes, the record keeping only shapes and profiles, a save
// matching the golden text over an older file, missing folders made, a failed save
// leaving the file as it was, and a table of texts that load or are ignored (versions,
// tab and pane counts, the active tab, ill-formed UTF-8, trailing text).

#include "tabs/layout_file.h"

#include "qv-os/read_retry.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <vector>

namespace qv::shell {
namespace {

namespace fs = std::filesystem;
using proto::Axis;
using proto::SavedLayout;
using proto::SavedNode;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

// A leaf with more in it than the file may keep.
struct LayoutPane {
    // saved_layout_from_tabs must drop both the id and the title. Each test leaf carries them, so
    // the comparison with SavedPane values, which hold a profile alone, shows what is kept.
    std::uint64_t id = 0;
    std::string profile;
    std::string title = "a title";
};
using LayoutNode = PaneNode<LayoutPane>;

struct LayoutTab {
    LayoutNode root;
};

LayoutNode leaf(std::uint64_t id, const char* profile) {
    return LayoutPane{id, profile};
}
// Sets only the id, axis and children; anything else in PaneSplit keeps its default. The id has no
// counterpart in saved_split, since a saved split is just an axis and its children.
LayoutNode split(std::uint64_t id, Axis axis, std::vector<LayoutNode> children) {
    PaneSplit<LayoutPane> s;
    s.id = id;
    s.axis = axis;
    s.children = std::move(children);
    return s;
}

SavedNode saved_pane(const char* profile) {
    return proto::SavedPane{profile};
}
SavedNode saved_split(Axis axis, std::vector<SavedNode> children) {
    return proto::SavedSplit{axis, std::move(children)};
}

// Lists one folder, not its subfolders. A set is used because directory_iterator gives entries in
// no fixed order. A missing folder makes the iterator throw, which fails the test.
std::set<std::string> names_in(const fs::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

TEST(LayoutFile, CountsSavedPanes) {
    EXPECT_EQ(count_saved_panes(saved_pane("shell")), 1u);
    // Only leaves count, at any depth: 1 for "a" plus 2 in the inner split makes 3, and the two
    // splits add nothing.
    EXPECT_EQ(count_saved_panes(saved_split(
                  Axis::horizontal,
                  {saved_pane("a"), saved_split(Axis::vertical, {saved_pane("b"), saved_pane("c")})})),
              3u);
    // A split without children is a legal node that holds 0 panes. The load table below refuses a
    // tab made of nothing else.
    EXPECT_EQ(count_saved_panes(saved_split(Axis::vertical, {})), 0u);
}

TEST(LayoutFile, TheRecordKeepsShapesAndProfilesOnly) {
    std::vector<LayoutTab> tabs;
    tabs.push_back({leaf(2, "shell")});
    // A | (B over C)
    tabs.push_back(
        {split(9, Axis::horizontal, {leaf(3, "A"), split(7, Axis::vertical, {leaf(4, "B"), leaf(5, "C")})})});

    // The first 1 is the format version, the second the index of the active tab, here the split
    // one. Ids 2 to 9 and the titles appear nowhere in it.
    SavedLayout expected{
        1,
        1,
        {{saved_pane("shell")},
         {saved_split(Axis::horizontal,
                      {saved_pane("A"), saved_split(Axis::vertical, {saved_pane("B"), saved_pane("C")})})}}};
    EXPECT_EQ(saved_layout_from_tabs(tabs, 1), expected);
    // With no tabs the record is still built, with version 1 and an empty list. Loading such a
    // text gives nothing, as the "no tabs" case below shows.
    EXPECT_EQ(saved_layout_from_tabs(std::vector<LayoutTab>{}, 0), (SavedLayout{1, 0, {}}));
}

TEST(LayoutFile, TwoShellsSideBySideSaveAsTheGoldenTextOverAnOldFile) {
    TempDir dir;
    fs::path path = dir / "layout.json";
    // The save has to replace this text as a whole; any of it left behind would break the
    // comparison with the golden text.
    write_file(path, "the layout of an earlier run, longer than the new one may be......");

    std::vector<LayoutTab> tabs;
    tabs.push_back({split(4, Axis::horizontal, {leaf(3, "shell"), leaf(5, "shell")})});
    SavedLayout layout = saved_layout_from_tabs(tabs, 0);
    auto saved = save_layout(layout, path);
    ASSERT_TRUE(saved) << saved.error().message;

    // The golden text belongs to qv-proto's test data, so the bytes this shell writes are held to
    // the same file as the protocol code.
    std::string golden = read_file(qv::testing::source_dir() / "qv-proto/tests/data/layout-two-shells.json");
    std::string written = read_file(path);
    EXPECT_EQ(written, golden);
    EXPECT_EQ(qv::testing::split_lines(written).size(), 22u);
    EXPECT_FALSE(written.ends_with("\n"));
    // The temporary file used while saving must be gone once the save has succeeded.
    EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layout.json"});
    EXPECT_EQ(load_layout(path), layout);
}

TEST(LayoutFile, SavingCreatesTheMissingFolders) {
    TempDir dir;
    // Two levels are missing here, so creating just the last folder would not be enough.
    fs::path path = dir / "state" / "tolvane" / "layout.json";
    SavedLayout layout{1, 0, {{saved_pane("shell")}}};
    auto saved = save_layout(layout, path);
    ASSERT_TRUE(saved) << saved.error().message;
    EXPECT_EQ(names_in(path.parent_path()), std::set<std::string>{"layout.json"});
    EXPECT_EQ(load_layout(path), layout);
}

TEST(LayoutFile, AFailedSaveLeavesTheFileAsItWas) {
    TempDir dir;
    SavedLayout layout{1, 0, {{saved_pane("shell")}}};

    // None of these three names a file inside a given folder. The bare name and the empty path
    // have an empty parent_path(), but the parent_path() of a root is the root itself, so testing
    // for an empty parent alone would let the third one through.
    for (const fs::path& nowhere : {fs::path("layout.json"), fs::path(), dir.path().root_path()}) {
        auto saved = save_layout(layout, nowhere);
        ASSERT_FALSE(saved) << nowhere;
        EXPECT_EQ(saved.error().message, "no parent") << nowhere;
    }

    // A folder where the temporary file goes.
    fs::path path = dir / "layout.json";
    write_file(path, "{\"old\":true}");
    fs::create_directory(dir / ".layout.json.tmp");
    // The file inside keeps the folder from being empty, so a plain fs::remove could not clear it
    // out of the way and the temporary file cannot be written.
    write_file(dir / ".layout.json.tmp" / "inside", "x");
    EXPECT_FALSE(save_layout(layout, path));
    // The old text survives because the new one goes to the temporary name first; the real file is
    // not touched until that has worked.
    EXPECT_EQ(read_file(path), "{\"old\":true}");

    // A file where a folder should be.
    write_file(dir / "plain", "x");
    auto saved = save_layout(layout, dir / "plain" / "tolvane" / "layout.json");
    ASSERT_FALSE(saved);
    // The reason comes from the system and its wording varies, so the test asks only that there is
    // one.
    EXPECT_FALSE(saved.error().message.empty());
    EXPECT_EQ(read_file(dir / "plain"), "x");
}

// A layout text with the given tabs, each tab the text of its root node.
std::string layout_text(const std::vector<std::string>& roots, const std::string& active = "0",
                        const std::string& version = "\"version\":1,") {
    // The version is passed as a whole member with its comma, so that "" leaves it out altogether.
    // The active tab is text too, which allows "-1". With the defaults and one root X the result
    // is {"version":1,"active":0,"tabs":[{"root":X}]}.
    std::string text = "{" + version + "\"active\":" + active + ",\"tabs\":[";
    for (std::size_t i = 0; i < roots.size(); ++i)
        text += (i ? "," : "") + std::string("{\"root\":") + roots[i] + "}";
    return text + "]}";
}

const std::string shell_pane_json = R"({"kind":"pane","profile":"shell"})";

// Makes a split of that many shell panes; 0 gives an empty children list, which is still
// well-formed JSON.
std::string split_of(std::size_t panes) {
    std::string text = R"({"kind":"split","axis":"vertical","children":[)";
    for (std::size_t i = 0; i < panes; ++i)
        text += (i ? "," : "") + shell_pane_json;
    return text + "]}";
}

SavedLayout shells(std::size_t tabs, std::uint64_t active) {
    return SavedLayout{1, active, std::vector<proto::SavedTab>(tabs, {saved_pane("shell")})};
}

TEST(LayoutFile, LoadsOnlyAUsableFile) {
    struct Case {
        const char* what;
        std::optional<std::string> text;  // none: no file
        // None means that load_layout gives nothing, whatever the reason; the table does not tell
        // the reasons apart.
        std::optional<SavedLayout> expected;
    };
    // A split with a single child is loaded as it stands and is not folded into its child.
    SavedLayout one_split{1, 0, {{saved_split(Axis::vertical, {saved_pane("shell")})}}};
    SavedLayout sixteen_panes{
        1, 0, {{saved_split(Axis::vertical, std::vector<SavedNode>(16, saved_pane("shell")))}}};
    // The limit of at least one pane holds for the tab, not for each split: this tab counts 1 + 0
    // = 1 pane, so its empty inner split is kept.
    SavedLayout empty_split_beside{
        1, 0, {{saved_split(Axis::vertical, {saved_pane("shell"), saved_split(Axis::vertical, {})})}}};
    // One bad tab refuses the whole file, and so does a 17th tab or pane; nothing is cut down to
    // fit. The active index is the exception: 99 with 3 tabs becomes 2, the last one, while -1 is
    // refused. The version must be the integer 1, so 1.0 fails. After the object only white space
    // may follow.
    const Case cases[] = {
        {"no file", std::nullopt, std::nullopt},
        {"one shell", layout_text({shell_pane_json}), shells(1, 0)},
        {"version 2", layout_text({shell_pane_json}, "0", "\"version\":2,"), std::nullopt},
        {"version 0", layout_text({shell_pane_json}, "0", "\"version\":0,"), std::nullopt},
        {"no version", layout_text({shell_pane_json}, "0", ""), std::nullopt},
        {"version 1.0", layout_text({shell_pane_json}, "0", "\"version\":1.0,"), std::nullopt},
        {"no tabs", layout_text({}), std::nullopt},
        {"16 tabs", layout_text(std::vector<std::string>(16, shell_pane_json), "15"), shells(16, 15)},
        {"17 tabs", layout_text(std::vector<std::string>(17, shell_pane_json)), std::nullopt},
        {"a tab of 16 panes", layout_text({split_of(16)}), sixteen_panes},
        {"a tab of 17 panes", layout_text({shell_pane_json, split_of(17)}), std::nullopt},
        {"a tab without panes", layout_text({shell_pane_json, split_of(0)}), std::nullopt},
        {"an empty split beside a pane",
         layout_text({R"({"kind":"split","axis":"vertical","children":[)" + shell_pane_json + "," +
                      split_of(0) + "]}"}),
         empty_split_beside},
        {"active 99 of 3", layout_text({shell_pane_json, shell_pane_json, shell_pane_json}, "99"),
         shells(3, 2)},
        {"active -1", layout_text({shell_pane_json, shell_pane_json, shell_pane_json}, "-1"), std::nullopt},
        {"a split of one child", layout_text({split_of(1)}), one_split},
        {"a profile that names no profile", layout_text({R"({"kind":"pane","profile":"no such profile"})"}),
         SavedLayout{1, 0, {{saved_pane("no such profile")}}}},
        {"not UTF-8", layout_text({"{\"kind\":\"pane\",\"profile\":\"sh\xFF\"}"}), std::nullopt},
        {"not UTF-8 outside a string", layout_text({shell_pane_json}) + " \xC0\xAF", std::nullopt},
        {"a second object", layout_text({shell_pane_json}) + "\n" + layout_text({shell_pane_json}),
         std::nullopt},
        {"white space after", layout_text({shell_pane_json}) + " \r\n\t", shells(1, 0)},
        {"the reader refuses", layout_text({R"({"kind":"Pane","profile":"shell"})"}), std::nullopt},
        {"empty", std::string(), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new folder for each case, so that no file from an earlier row can be loaded by the "no
        // file" row.
        TempDir dir;
        fs::path path = dir / "layout.json";
        if (c.text) write_file(path, *c.text);
        EXPECT_EQ(load_layout(path), c.expected);
        if (c.text) {
            // Loading must not repair, rename or delete what it refuses, and must leave no other
            // file beside it.
            EXPECT_EQ(read_file(path), *c.text) << "an unusable file is left alone";
            EXPECT_EQ(names_in(dir.path()), std::set<std::string>{"layout.json"});
        }
    }
}

// A folder in place of the file fails every read, as a file another program holds does;
// one held for a moment is read once it is let go.
TEST(LayoutFile, AFileThatCannotBeReadIsTriedAgainThenGivesNothing) {
    struct Case {
        const char* what;
        // Counted from 1, because the pause hook raises its counter before comparing.
        int freed_at_pause;  // 0: never
        std::optional<SavedLayout> expected;
    };
    const Case cases[] = {
        {"held all along", 0, std::nullopt},
        {"held for a moment", 3, shells(1, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path path = dir / "layout.json";
        fs::create_directory(path);
        int pauses = 0;
        os::ReadRetry retry;
        // Stands in for the wait between two attempts and ignores the duration, so the test does
        // not sleep. With freed_at_pause 3, pauses 1 and 2 return at once, the third swaps the
        // folder for a real file, and the next attempt reads it. With 0 the comparison never
        // matches, as the counter is at least 1.
        retry.pause = [&](std::chrono::milliseconds) {
            if (++pauses != c.freed_at_pause) return;
            // The folder is still empty, so fs::remove can take it away and free the name for the
            // file.
            fs::remove(path);
            write_file(path, layout_text({shell_pane_json}));
        };
        EXPECT_EQ(load_layout(path, retry), c.expected);
        // A lower bound, so the number of attempts may grow: at least 5 pauses before giving up,
        // or at least the 3 needed to reach the release.
        EXPECT_GE(pauses, c.freed_at_pause == 0 ? 5 : c.freed_at_pause);
    }
}

}  // namespace
}  // namespace qv::shell
