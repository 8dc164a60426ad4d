// Copying the shipped skills, in one temporary tree per test.

#include "qv-agents/skills.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qv::agents;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// Checks how shipped skills are copied into the user's skills folder, refreshed and removed again.
// link_skills copies each shipped folder that holds a SKILL.md and leaves a marker file in the
// copy; on later runs the marker tells its own copies, which it may replace, from the user's
// folders, which it leaves alone. unlink_skills removes marked copies whose skill still ships, and
// same_tree compares two folders without regard to the marker. Tree sets up a fresh shipped folder
// with two skills for a test.
struct Tree {
    TempDir tmp;
    fs::path shipped = tmp / "shipped";
    fs::path skills = tmp / "claude" / "skills";

    Tree() {
        // Made in reverse, so a report that lists alpha first cannot simply echo the order of
        // creation.
        make_skill("beta");
        make_skill("alpha");
        // A folder without a SKILL.md and a loose file beside the skills must both be passed over.
        fs::create_directories(shipped / "not-a-skill");
        write_file(shipped / "not-a-skill" / "README.md", "x");
        write_file(shipped / "loose.md", "x");
    }
    void make_skill(const std::string& name) {
        fs::create_directories(shipped / name / "docs");
        write_file(shipped / name / "SKILL.md", "# " + name + "\n");
        write_file(shipped / name / "docs" / "how.md", "how " + name);
    }
    fs::path marker(const std::string& name) const { return skills / name / ".tolvane-skill"; }
};

// Arguments follow the member order of SkillLinkReport; the last list pairs each skill left alone
// with the reason.
SkillLinkReport report(std::vector<std::string> linked, std::vector<std::string> updated,
                       std::vector<std::string> already,
                       std::vector<std::pair<std::string, std::string>> left = {}) {
    return SkillLinkReport{std::move(linked), std::move(updated), std::move(already), std::move(left)};
}

const std::string own_skill_there = "a skill of your own with this name is there";

}  // namespace

TEST(Skills, FirstRunCopiesSecondLeavesAlone) {
    Tree t;
    auto first = link_skills(t.shipped, t.skills);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(*first, report({"alpha", "beta"}, {}, {}));
    EXPECT_EQ(read_file(t.skills / "alpha" / "docs" / "how.md"), "how alpha");
    // The marker holds the path of the shipped folder the copy was made from.
    EXPECT_EQ(read_file(t.marker("alpha")), qv::base::path_text(t.shipped / "alpha"));
    EXPECT_FALSE(fs::exists(t.skills / "not-a-skill"));
    EXPECT_FALSE(fs::exists(t.skills / "loose.md"));

    // A day back, as the file system keeps it: a rewrite would bring it to now.
    fs::last_write_time(t.marker("alpha"), fs::file_time_type::clock::now() - std::chrono::hours(24));
    const auto old = fs::last_write_time(t.marker("alpha"));
    auto second = link_skills(t.shipped, t.skills);
    ASSERT_TRUE(second);
    EXPECT_EQ(*second, report({}, {}, {"alpha", "beta"}));
    EXPECT_EQ(fs::last_write_time(t.marker("alpha")), old) << "nothing written";
}

// A difference on either side, in content, in presence or in kind, has to put alpha under updated,
// while the untouched beta is reported as already there.
TEST(Skills, AnyDifferenceReplacesTheCopyWhole) {
    struct Case {
        const char* name;
        // A plain function pointer is enough because none of the lambdas captures anything.
        void (*change)(Tree&);
    } cases[] = {
        {"shipped file changed", [](Tree& t) { write_file(t.shipped / "alpha" / "docs" / "how.md", "new"); }},
        {"shipped file added", [](Tree& t) { write_file(t.shipped / "alpha" / "extra.md", "x"); }},
        {"shipped file removed", [](Tree& t) { fs::remove(t.shipped / "alpha" / "docs" / "how.md"); }},
        {"copy changed", [](Tree& t) { write_file(t.skills / "alpha" / "SKILL.md", "edited"); }},
        {"copy gained a file", [](Tree& t) { write_file(t.skills / "alpha" / "docs" / "notes.md", "mine"); }},
        {"copy lost a folder", [](Tree& t) { fs::remove_all(t.skills / "alpha" / "docs"); }},
        {"a file where a folder was",
         [](Tree& t) {
             fs::remove_all(t.skills / "alpha" / "docs");
             write_file(t.skills / "alpha" / "docs", "file");
         }},
    };
    for (const auto& c : cases) {
        Tree t;
        ASSERT_TRUE(link_skills(t.shipped, t.skills));
        c.change(t);
        auto again = link_skills(t.shipped, t.skills);
        ASSERT_TRUE(again) << c.name << ": " << again.error().message;
        EXPECT_EQ(*again, report({}, {"alpha"}, {"beta"})) << c.name;
        EXPECT_TRUE(same_tree(t.shipped / "alpha", t.skills / "alpha")) << c.name;
        // The copy is replaced, not merged, so a file added to it by hand is gone after the
        // update.
        EXPECT_FALSE(fs::exists(t.skills / "alpha" / "docs" / "notes.md")) << c.name;
        EXPECT_TRUE(fs::is_regular_file(t.marker("alpha"))) << c.name;
    }
}

TEST(Skills, TheUsersOwnAreLeftAlone) {
    Tree t;
    // No marker is written here, which makes the folder the user's own even though its name
    // matches a shipped skill.
    fs::create_directories(t.skills / "alpha");
    write_file(t.skills / "alpha" / "SKILL.md", "my own alpha");
    // A plain file under a skill's name blocks the copy in the same way as a folder.
    write_file(t.skills / "beta", "a plain file of that name");
    auto linked = link_skills(t.shipped, t.skills);
    ASSERT_TRUE(linked) << linked.error().message;
    EXPECT_EQ(*linked, report({}, {}, {}, {{"alpha", own_skill_there}, {"beta", own_skill_there}}));
    EXPECT_EQ(read_file(t.skills / "alpha" / "SKILL.md"), "my own alpha");

    auto removed = unlink_skills(t.shipped, t.skills);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    EXPECT_EQ(read_file(t.skills / "alpha" / "SKILL.md"), "my own alpha");
    EXPECT_EQ(read_file(t.skills / "beta"), "a plain file of that name");
}

TEST(Skills, UnlinkTakesOnlyMarkedCopiesOfSkillsThatShip) {
    Tree t;
    ASSERT_TRUE(link_skills(t.shipped, t.skills));
    // A copy of a skill that no longer ships, and a folder of the user's.
    fs::create_directories(t.skills / "gone");
    // The marker alone is not enough for removal: no shipped skill is called gone, so this folder
    // stays.
    write_file(t.skills / "gone" / ".tolvane-skill", "/old/gone");
    fs::create_directories(t.skills / "mine");
    auto removed = unlink_skills(t.shipped, t.skills);
    ASSERT_TRUE(removed) << removed.error().message;
    EXPECT_EQ(*removed, (std::vector<std::string>{"alpha", "beta"}));
    EXPECT_FALSE(fs::exists(t.skills / "alpha"));
    EXPECT_TRUE(fs::exists(t.skills / "gone"));
    EXPECT_TRUE(fs::exists(t.skills / "mine"));
    // A second removal finds nothing marked and succeeds with an empty list.
    EXPECT_TRUE(unlink_skills(t.shipped, t.skills).value().empty());
}

TEST(Skills, TheSkillsFolderIsMadeEvenWhenNothingShips) {
    TempDir tmp;
    fs::create_directories(tmp / "empty");
    // The missing parents a and b are created along with the skills folder.
    auto linked = link_skills(tmp / "empty", tmp / "a" / "b" / "skills");
    ASSERT_TRUE(linked);
    EXPECT_EQ(*linked, report({}, {}, {}));
    EXPECT_TRUE(fs::is_directory(tmp / "a" / "b" / "skills"));

    // A file where the folder should be is an error before any skill is looked at.
    Tree t;
    fs::create_directories(t.skills.parent_path());
    write_file(t.skills, "in the way");
    auto failed = link_skills(t.shipped, t.skills);
    ASSERT_FALSE(failed);
    EXPECT_TRUE(failed.error().message.starts_with("cannot create " + qv::base::path_text(t.skills) + ": "))
        << failed.error().message;
}

TEST(Skills, SameTreeLeavesTheMarkerAside) {
    Tree t;
    ASSERT_TRUE(link_skills(t.shipped, t.skills));
    // The copy holds a marker that the shipped folder lacks, and the two still count as the same.
    EXPECT_TRUE(same_tree(t.shipped / "alpha", t.skills / "alpha"));
    EXPECT_FALSE(same_tree(t.shipped / "alpha", t.skills / "beta"));
    EXPECT_FALSE(same_tree(t.shipped / "alpha", t.tmp / "missing"));
    // A missing folder is not the same as anything, not even itself.
    EXPECT_FALSE(same_tree(t.tmp / "missing", t.tmp / "missing"));

    // Deeper than 64 folders: not the same, whatever they hold.
    fs::path a = t.tmp / "deep-a", b = t.tmp / "deep-b";
    // Builds 70 nested folders on each side, past the limit of 64. Starting ten levels further
    // down leaves 60, so the last comparison succeeds on the same folders.
    for (int i = 0; i < 70; ++i) {
        a /= "d";
        b /= "d";
    }
    fs::create_directories(a);
    fs::create_directories(b);
    EXPECT_FALSE(same_tree(t.tmp / "deep-a", t.tmp / "deep-b"));
    EXPECT_TRUE(same_tree(t.tmp / "deep-a" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d",
                          t.tmp / "deep-b" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d" / "d"));
}
