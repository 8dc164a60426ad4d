// Links on POSIX: seen and read without being followed, removed with a tree while their targets
// stay, a removal that stops at its first refusal, paths ending in a separator or dots that
// never lead through a link, and a move aside that moves the link itself.

#include "qv-os/files.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;
using qv::os::EntryKind;
using qv::testing::TempDir;
using qv::testing::write_file;

TEST(LinksPosix, AreSeenAndReadWithoutBeingFollowed) {
    TempDir dir;
    fs::create_directory(dir / "real");
    fs::create_directory_symlink(dir / "real", dir / "to-folder");
    fs::create_symlink("relative/target", dir / "dangling");
    write_file(dir / "real" / "f", "x");
    fs::create_symlink(dir / "real" / "f", dir / "to-file");

    for (const char* name : {"to-folder", "dangling", "to-file"}) {
        EXPECT_EQ(qv::os::entry_kind(dir / name).value(), EntryKind::link) << name;
    }
    EXPECT_EQ(qv::os::read_link(dir / "to-folder").value(), dir / "real");
    EXPECT_EQ(qv::os::read_link(dir / "dangling").value(), fs::path("relative/target"));

    std::string long_target(1000, 'x');
    fs::create_symlink(long_target, dir / "long");
    EXPECT_EQ(qv::os::read_link(dir / "long").value(), fs::path(long_target));

    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    EXPECT_EQ(qv::os::entry_kind(dir / "fifo").value(), EntryKind::other);
}

TEST(LinksPosix, RemovingATreeTakesItsLinksAndLeavesTheirTargets) {
    TempDir dir;
    fs::path outside = dir / "outside";
    fs::create_directories(outside / "sub");
    write_file(outside / "keep.txt", "mine");
    write_file(outside / "sub" / "keep2.txt", "mine too");

    fs::path tree = dir / "tree";
    fs::create_directories(tree / "inner");
    fs::create_directory_symlink(outside, tree / "inner" / "to-outside");
    fs::create_symlink(outside / "keep.txt", tree / "file-link");
    fs::create_directory_symlink(tree, tree / "inner" / "loop");

    ASSERT_TRUE(qv::os::remove_tree(tree));
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(qv::testing::read_file(outside / "keep.txt"), "mine");
    EXPECT_EQ(qv::testing::read_file(outside / "sub" / "keep2.txt"), "mine too");

    // A link given itself goes alone.
    fs::create_directory_symlink(outside, dir / "link");
    ASSERT_TRUE(qv::os::remove_tree(dir / "link"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
}

TEST(LinksPosix, RemovalStopsAtTheFirstRefusal) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may remove anything";
    TempDir dir;
    fs::path tree = dir / "tree";
    fs::create_directories(tree / "locked");
    write_file(tree / "locked" / "f", "x");
    ASSERT_EQ(::chmod((tree / "locked").c_str(), 0500), 0);
    auto removed = qv::os::remove_tree(tree);
    ::chmod((tree / "locked").c_str(), 0700);
    ASSERT_FALSE(removed);
    EXPECT_NE(removed.error().message.find("(os error 13)"), std::string::npos) << removed.error().message;
    EXPECT_TRUE(fs::exists(tree / "locked" / "f"));
}

TEST(LinksPosix, ATrailingSlashOrDotsNeverLeadThroughALink) {
    TempDir dir;
    fs::path outside = dir / "outside";
    fs::create_directories(outside);
    write_file(outside / "keep.txt", "mine");
    fs::create_directory_symlink(outside, dir / "link");

    // "link/" names what the link points at to the system; the link itself goes.
    ASSERT_TRUE(qv::os::remove_tree(dir.path().native() + "/link//"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "link")));
    EXPECT_EQ(qv::testing::read_file(outside / "keep.txt"), "mine");

    // A path ending in "." or ".." names no entry that could go (and "link/.." names the
    // temporary folder itself to the system); nothing is touched.
    fs::create_directory_symlink(outside, dir / "link");
    for (const fs::path& path : {dir / "link" / ".", dir / "link" / ".."}) {
        auto removed = qv::os::remove_tree(path);
        ASSERT_FALSE(removed) << path;
        EXPECT_EQ(removed.error().message,
                  "cannot remove " + path.string() + ": it names no entry of a folder");
    }
    EXPECT_EQ(qv::testing::read_file(outside / "keep.txt"), "mine");
    EXPECT_TRUE(fs::exists(fs::symlink_status(dir / "link")));
}

TEST(LinksPosix, AMoveAsideMovesTheLinkAndLeavesWhatItLeadsTo) {
    TempDir dir;
    fs::create_directory(dir / "dotfiles");
    write_file(dir / "dotfiles" / "history.json", "[} torn");
    fs::create_symlink("dotfiles/history.json", dir / "history.json");
    auto moved = qv::os::move_aside_if_unchanged(dir / "history.json", dir / "aside", "[} torn");
    ASSERT_TRUE(moved) << moved.error().message;
    EXPECT_TRUE(*moved);
    EXPECT_EQ(qv::os::read_link(dir / "aside").value(), fs::path("dotfiles/history.json"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "history.json")));
    EXPECT_EQ(qv::testing::read_file(dir / "dotfiles" / "history.json"), "[} torn");
    // A link to a file that no longer holds what was read stays.
    write_file(dir / "dotfiles" / "history.json", "[] good");
    fs::rename(dir / "aside", dir / "history.json");
    EXPECT_FALSE(qv::os::move_aside_if_unchanged(dir / "history.json", dir / "aside", "[} torn").value());
    EXPECT_EQ(qv::os::entry_kind(dir / "history.json").value(), EntryKind::link);
}
