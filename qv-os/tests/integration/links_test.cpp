// What stands at a path, and removing trees, with plain files and folders (both systems;
// links are checked where the system can make them).

#include "qv-os/files.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using qv::os::EntryKind;
using qv::testing::TempDir;
using qv::testing::write_file;

TEST(EntryKind, FilesFoldersAndNothing) {
    TempDir dir;
    write_file(dir / "file", "x");
    fs::create_directory(dir / "folder");
    EXPECT_EQ(qv::os::entry_kind(dir / "file").value(), EntryKind::file);
    EXPECT_EQ(qv::os::entry_kind(dir / "folder").value(), EntryKind::folder);
    // A missing entry is a successful result that holds nullopt, not an error, so value() can be
    // called here and callers can tell "nothing there" from a failed lookup.
    EXPECT_EQ(qv::os::entry_kind(dir / "missing").value(), std::nullopt);
    // A missing parent counts as nothing too, although Windows reports it with a different error
    // code than a missing last component.
    EXPECT_EQ(qv::os::entry_kind(dir / "missing" / "below").value(), std::nullopt);

    for (const char* name : {"file", "folder"}) {
        auto target = qv::os::read_link(dir / name);
        ASSERT_FALSE(target) << name;
        EXPECT_EQ(target.error().message, "not a link");
    }
    // Only the failure is checked here, while an existing file or folder must give the exact text
    // above.
    EXPECT_FALSE(qv::os::read_link(dir / "missing"));
}

TEST(RemoveTree, TakesEverythingAndNothingIsNoError) {
    TempDir dir;
    fs::path tree = dir / "tree";
    fs::create_directories(tree / "a" / "b" / "c");
    write_file(tree / "top.txt", "1");
    write_file(tree / "a" / "b" / "c" / "deep.txt", "2");
    fs::create_directories(tree / "empty");
    // This sibling lies outside the tree and shows that the removal does not reach into the parent
    // folder.
    write_file(dir / "beside.txt", "stays");

    ASSERT_TRUE(qv::os::remove_tree(tree));
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_TRUE(fs::exists(dir / "beside.txt"));
    // The tree went in the first call, so this repeat finds nothing and must still succeed.
    EXPECT_TRUE(qv::os::remove_tree(tree)) << "nothing there";
    EXPECT_TRUE(qv::os::remove_tree(dir / "beside.txt"));
    EXPECT_FALSE(fs::exists(dir / "beside.txt"));
}
