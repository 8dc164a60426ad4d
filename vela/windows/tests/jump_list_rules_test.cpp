// Tests of the jump list's links and the entries they come back as.

#include "vela/windows/jump_list_rules.h"

#include <gtest/gtest.h>

using namespace vela;

TEST(JumpListRules, ARecentLinkAndTheEntryItComesBackAs) {
    RecentEntry entry{{std::filesystem::path(u"C:\\a b"), std::filesystem::path(u"D:\\")}};
    auto link = recent_link(entry);
    EXPECT_EQ(link, (JumpListLink{"\"C:\\a b\" \"D:\\\\\"", "C:\\a b\nD:\\", "a b, D:\\", true}));
    auto removed = removed_entry(link.description);
    EXPECT_TRUE(same_recent_entry(removed, entry));
    EXPECT_EQ(removed.paths.size(), 2u);
    // One path fewer, or one that differs, makes another entry.
    EXPECT_FALSE(same_recent_entry(removed, RecentEntry{{std::filesystem::path(u"C:\\a b")}}));
    EXPECT_FALSE(same_recent_entry(
        removed, RecentEntry{{std::filesystem::path(u"C:\\a b"), std::filesystem::path(u"E:\\")}}));
}

TEST(JumpListRules, TaskLinksCarryTheirIndex) {
    std::vector<JumpListTask> tasks{{"New", "Opens a new window"}, {"Record", "Starts recording"}};
    EXPECT_EQ(task_link(tasks[1], 1), (JumpListLink{"--dock-action 1", "Starts recording", "Record", false}));
    EXPECT_EQ(task_link(tasks[0], 0).arguments, "--dock-action 0");
}

// A trailing separator and a "." add no component, and "/" counts as "\". A ".." is kept, and a
// path ending in it, like a bare root, is named by its full text.
TEST(JumpListRules, WindowsPathPieces) {
    struct Case {
        const char* path;
        const char* name;
        std::vector<std::string> components;
    } cases[] = {
        {"C:\\Users\\ann", "ann", {"C:", "\\", "Users", "ann"}},
        {"C:\\Users\\ann\\", "ann", {"C:", "\\", "Users", "ann"}},
        {"D:\\", "D:\\", {"D:", "\\"}},
        {"C:\\a\\.\\b", "b", {"C:", "\\", "a", "b"}},
        {"C:\\a\\..", "C:\\a\\..", {"C:", "\\", "a", ".."}},
        {"C:/x/y", "y", {"C:", "\\", "x", "y"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows_file_name(c.path), c.name) << c.path;
        EXPECT_EQ(windows_path_components(c.path), c.components) << c.path;
    }
    // Both spellings come down to C:, \, a and b, so they are the same entry.
    EXPECT_TRUE(same_recent_entry(RecentEntry{{std::filesystem::path(u"C:\\a\\b\\")}},
                                  RecentEntry{{std::filesystem::path(u"C:/a//b")}}));
}
