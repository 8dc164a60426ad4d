// The folders looked up from the environment: skill folders in byte order, the shipped
// skills' candidates in order, Claude Code's skills folder, and KELDA's configuration folder
// from absolute variables only.

#include "qv-agents/tool_dirs.h"

#include "qv-base/path_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

using namespace qv::agents;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;
namespace fs = std::filesystem;

namespace {

void make_skill(const fs::path& folder, const std::string& name) {
    fs::path skill = folder / qv::base::path_from_utf8(name);
    fs::create_directories(skill);
    write_file(skill / "SKILL.md", "# " + name + "\n");
}

std::string utf8(const fs::path& p) {
    return qv::base::path_text(p);
}

}  // namespace

TEST(SkillDirs, OnlyFoldersHoldingSkillMdInByteOrder) {
    TempDir dir;
    make_skill(dir.path(), "zeta");
    make_skill(dir.path(), "Alpha");
    make_skill(dir.path(), "caf\xC3\xA9");
    make_skill(dir.path(), "beta");
    fs::create_directories(dir / "no-skill");
    write_file(dir / "no-skill" / "README.md", "x");
    write_file(dir / "plain-file", "x");
    fs::create_directories(dir / "skill-md-is-a-folder" / "SKILL.md");
#ifndef _WIN32
    // A name that is not valid UTF-8 is no skill name.
    fs::create_directories(dir / "bad\xFF");
    write_file(dir / "bad\xFF" / "SKILL.md", "x");
#endif

    EXPECT_EQ(read_skill_dirs(dir.path()),
              (std::vector<std::string>{"Alpha", "beta", "caf\xC3\xA9", "zeta"}));
    EXPECT_TRUE(read_skill_dirs(dir / "missing").empty());
    EXPECT_TRUE(read_skill_dirs(dir / "plain-file").empty());
}

TEST(ShippedSkills, CandidatesInOrder) {
    TempDir dir;
    fs::path bin = dir / "app" / "bin";
    fs::path program = bin / "tolvane";
    fs::create_directories(bin);
    fs::path share = dir / "app" / "share" / "tolvane" / "skills";
    fs::path beside = bin / "skills";
    fs::path own = dir / "own";
    ScopedEnv env("QV_SKILLS_DIR", std::nullopt);

    EXPECT_EQ(find_shipped_skills(program), std::nullopt);

    // A folder beside the program with files only, or folders without SKILL.md, is not chosen.
    fs::create_directories(beside / "empty");
    write_file(beside / "loose.md", "x");
    EXPECT_EQ(find_shipped_skills(program), std::nullopt);

    make_skill(beside, "one");
    EXPECT_EQ(find_shipped_skills(program), fs::canonical(beside));
    make_skill(share, "two");
#ifdef _WIN32
    // Only the program's own folder: the parent of it may be another user's to write.
    const fs::path first = beside;
#else
    const fs::path first = share;
#endif
    EXPECT_EQ(find_shipped_skills(program), fs::canonical(first)) << "the share folder comes first on Linux";

    // QV_SKILLS_DIR: empty is ignored, one without skills is passed over, one with skills wins.
    env.set("QV_SKILLS_DIR", "");
    EXPECT_EQ(find_shipped_skills(program), fs::canonical(first));
    fs::create_directories(own);
    env.set("QV_SKILLS_DIR", utf8(own));
    EXPECT_EQ(find_shipped_skills(program), fs::canonical(first));
    make_skill(own, "mine");
    EXPECT_EQ(find_shipped_skills(program), fs::canonical(own));

    // Without a program path only QV_SKILLS_DIR is tried.
    EXPECT_EQ(find_shipped_skills(std::nullopt), fs::canonical(own));
    env.set("QV_SKILLS_DIR", std::nullopt);
    EXPECT_EQ(find_shipped_skills(std::nullopt), std::nullopt);
}

TEST(ClaudeSkillsDir, ConfigDirThenHomeThenProfile) {
    ScopedEnv env;
    env.set("CLAUDE_CONFIG_DIR", std::nullopt);
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(claude_skills_dir(), std::nullopt);

    env.set("USERPROFILE", "/profile");
    EXPECT_EQ(claude_skills_dir(), fs::path("/profile") / ".claude" / "skills");
    env.set("HOME", "/home/u");
    EXPECT_EQ(claude_skills_dir(), fs::path("/home/u") / ".claude" / "skills");
    env.set("CLAUDE_CONFIG_DIR", "");
    EXPECT_EQ(claude_skills_dir(), fs::path("/home/u") / ".claude" / "skills");
    env.set("CLAUDE_CONFIG_DIR", "/cfg/claude");
    EXPECT_EQ(claude_skills_dir(), fs::path("/cfg/claude") / "skills");
}

TEST(KeldaConfigDir, OnlyAbsolutePathsCount) {
#ifdef _WIN32
    const std::string absolute_xdg = "C:\\xdg", absolute_home = "C:\\Users\\u";
    const std::vector<std::string> not_absolute = {"xdg", "\\Users\\x", "C:Users", "/home/u"};
#else
    const std::string absolute_xdg = "/xdg", absolute_home = "/home/u";
    const std::vector<std::string> not_absolute = {"xdg", "./home", "~/x"};
#endif
    ScopedEnv env;
    env.set("XDG_CONFIG_HOME", std::nullopt);
    env.set("HOME", std::nullopt);
    env.set("USERPROFILE", absolute_home);  // never consulted here
    const fs::path nowhere = fs::path("/nonexistent") / "kelda-platform";
    EXPECT_EQ(kelda_config_dir(), nowhere);

    for (const auto& relative : not_absolute) {
        env.set("XDG_CONFIG_HOME", relative);
        env.set("HOME", relative);
        EXPECT_EQ(kelda_config_dir(), nowhere) << relative;
    }
    env.set("HOME", absolute_home);
    EXPECT_EQ(kelda_config_dir(), fs::path(absolute_home) / ".config" / "kelda-platform");
    env.set("XDG_CONFIG_HOME", absolute_xdg);
    EXPECT_EQ(kelda_config_dir(), fs::path(absolute_xdg) / "kelda-platform");
}
