#pragma once
// Folders that the program reads or fills but does not own: the skills it ships, Claude
// Code's skills folder and KELDA's configuration folder. Pure look-ups: the environment
// is read at each call, nothing is written and nothing is reported.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace qv::agents {

// The entries of folder that hold a file "SKILL.md" (links followed), by name in byte
// order of their UTF-8 text. Names that are not valid Unicode and entries that cannot be
// read are skipped; a folder that cannot be read gives an empty list.
std::vector<std::string> read_skill_dirs(const std::filesystem::path& folder);

// The first of QV_SKILLS_DIR (set, Unicode, not empty), <program's folder>/../share/
// tolvane/skills (not on Windows) and <program's folder>/skills that holds a skill, in its
// canonical form when the file system gives one; none when no candidate holds a skill.
std::optional<std::filesystem::path> find_shipped_skills(
    const std::optional<std::filesystem::path>& program_path);

// CLAUDE_CONFIG_DIR/skills, else HOME/.claude/skills, else USERPROFILE/.claude/skills
// (each variable counting when set, Unicode and not empty); none without any of them.
// The folder need not exist.
std::optional<std::filesystem::path> claude_skills_dir();

// XDG_CONFIG_HOME, else HOME/.config, else "/nonexistent" (a variable counting only when
// it holds an absolute path of this system), joined with "kelda-platform".
std::filesystem::path kelda_config_dir();

}  // namespace qv::agents
