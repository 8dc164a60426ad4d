// Skills and links: nothing is followed while removing or copying.

#include "qv-agents/skills.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <future>

namespace fs = std::filesystem;
using namespace qv::agents;
using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// Runs f on a thread of its own; fails the test when it has not returned in 20 s.
template <class F>
auto within_time(F f) {
    auto result = std::async(std::launch::async, f);
    if (result.wait_for(20s) != std::future_status::ready) {
        ADD_FAILURE() << "did not return";
        std::abort();
    }
    return result.get();
}

}  // namespace

TEST(SkillsLinks, ASkillLinkingToItsOwnFolderNeverHoldsARunUp) {
    TempDir t;
    fs::create_directories(t / "shipped" / "loop");
    write_file(t / "shipped" / "loop" / "SKILL.md", "# loop");
    fs::create_directory_symlink(t / "shipped" / "loop", t / "shipped" / "loop" / "self");
    const fs::path skills = t / "skills";

    auto first = within_time([&] { return link_skills(t / "shipped", skills); });
    auto second = within_time([&] { return link_skills(t / "shipped", skills); });
    // Copying the link as a file fails; the half-made copy has no marker and is the
    // user's from then on.
    ASSERT_FALSE(first);
    EXPECT_NE(first.error().message.find("self"), std::string::npos) << first.error().message;
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->left_alone.size(), 1u);
    EXPECT_FALSE(fs::exists(skills / "loop" / ".tolvane-skill"));

    // Two trees that each hold a link to themselves are not the same, and say so soon.
    fs::create_directories(t / "other");
    write_file(t / "other" / "SKILL.md", "# loop");
    fs::create_directory_symlink(t / "other", t / "other" / "self");
    EXPECT_FALSE(within_time([&] { return same_tree(t / "shipped" / "loop", t / "other"); }));
}

TEST(SkillsLinks, ALinkToAFileIsCopiedAsTheFile) {
    TempDir t;
    fs::create_directories(t / "shipped" / "s");
    write_file(t / "shipped" / "s" / "SKILL.md", "# s");
    write_file(t / "elsewhere.md", "shared text");
    fs::create_symlink(t / "elsewhere.md", t / "shipped" / "s" / "shared.md");
    auto linked = link_skills(t / "shipped", t / "skills");
    ASSERT_TRUE(linked) << linked.error().message;
    EXPECT_EQ(fs::symlink_status(t / "skills" / "s" / "shared.md").type(), fs::file_type::regular);
    EXPECT_EQ(read_file(t / "skills" / "s" / "shared.md"), "shared text");
    EXPECT_EQ(link_skills(t / "shipped", t / "skills")->already_there, (std::vector<std::string>{"s"}));
}

TEST(SkillsLinks, ALinkToAFolderIsNeverCopiedInto) {
    TempDir t;
    fs::create_directories(t / "shipped" / "s");
    write_file(t / "shipped" / "s" / "SKILL.md", "# s");
    fs::create_directories(t / "outside" / "deep");
    write_file(t / "outside" / "deep" / "private.txt", "not for the skill");
    fs::create_directory_symlink(t / "outside", t / "shipped" / "s" / "to-outside");

    // The ordinary file copy cannot copy a folder link: the copy fails there, and nothing
    // of the folder it names is copied.
    auto linked = link_skills(t / "shipped", t / "skills");
    ASSERT_FALSE(linked);
    EXPECT_NE(linked.error().message.find("to-outside"), std::string::npos) << linked.error().message;
    EXPECT_FALSE(fs::exists(t / "skills" / "s" / "to-outside" / "deep"));
    EXPECT_EQ(read_file(t / "outside" / "deep" / "private.txt"), "not for the skill");
}

TEST(SkillsLinks, RemovingACopyLeavesWhatItsLinksPointAt) {
    TempDir t;
    fs::create_directories(t / "shipped" / "s");
    write_file(t / "shipped" / "s" / "SKILL.md", "# s");
    fs::create_directories(t / "outside" / "deep");
    write_file(t / "outside" / "deep" / "keep.txt", "keep");
    ASSERT_TRUE(link_skills(t / "shipped", t / "skills"));
    fs::create_directory_symlink(t / "outside", t / "skills" / "s" / "to-outside");

    // An update replaces the copy; the link goes, its target stays.
    auto updated = link_skills(t / "shipped", t / "skills");
    ASSERT_TRUE(updated) << updated.error().message;
    EXPECT_EQ(updated->updated, (std::vector<std::string>{"s"}));
    EXPECT_EQ(read_file(t / "outside" / "deep" / "keep.txt"), "keep");

    fs::create_directory_symlink(t / "outside", t / "skills" / "s" / "to-outside");
    ASSERT_EQ(unlink_skills(t / "shipped", t / "skills").value(), (std::vector<std::string>{"s"}));
    EXPECT_EQ(read_file(t / "outside" / "deep" / "keep.txt"), "keep");
    EXPECT_FALSE(fs::exists(t / "skills" / "s"));

    // A copy that is itself a link to a marked folder: only the link goes.
    ASSERT_TRUE(link_skills(t / "shipped", t / "elsewhere"));
    fs::create_directory_symlink(t / "elsewhere" / "s", t / "skills" / "s");
    ASSERT_EQ(unlink_skills(t / "shipped", t / "skills").value(), (std::vector<std::string>{"s"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(t / "skills" / "s")));
    EXPECT_TRUE(fs::exists(t / "elsewhere" / "s" / "SKILL.md"));
}

TEST(SkillsLinks, AFailureStopsTheRunAndKeepsWhatWasDone) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads and removes anything";
    TempDir t;
    for (const char* name : {"a", "b", "c"}) {
        fs::create_directories(t / "shipped" / name);
        write_file(t / "shipped" / name / "SKILL.md", name);
    }
    write_file(t / "shipped" / "b" / "secret.md", "x");
    ::chmod((t / "shipped" / "b" / "secret.md").c_str(), 0);
    auto linked = link_skills(t / "shipped", t / "skills");
    ::chmod((t / "shipped" / "b" / "secret.md").c_str(), 0600);
    ASSERT_FALSE(linked);
    EXPECT_TRUE(fs::exists(t / "skills" / "a" / ".tolvane-skill"));
    EXPECT_FALSE(fs::exists(t / "skills" / "b" / ".tolvane-skill"));
    EXPECT_FALSE(fs::exists(t / "skills" / "c"));

    ASSERT_TRUE(link_skills(t / "shipped", t / "skills2"));
    ::chmod((t / "skills2").c_str(), 0500);
    auto removed = unlink_skills(t / "shipped", t / "skills2");
    ::chmod((t / "skills2").c_str(), 0700);
    ASSERT_FALSE(removed);
    EXPECT_TRUE(fs::exists(t / "skills2" / "b"));
}
