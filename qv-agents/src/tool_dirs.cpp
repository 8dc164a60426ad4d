// The skill folders inside a folder, and the shipped skills, Claude Code's skills folder and
// KELDA's configuration folder looked up from the environment at each call. A candidate for
// the shipped skills counts only when it holds at least one skill.

#include "qv-agents/tool_dirs.h"

#include "qv-base/path_text.h"
#include "qv-os/env.h"

#include <algorithm>
#include <system_error>

namespace qv::agents {

namespace fs = std::filesystem;

namespace {

std::optional<std::string> non_empty_env(const char* name) {
    auto value = os::env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

std::optional<fs::path> absolute_env(const char* name) {
    auto value = os::env_path(name);
    if (!value || !value->is_absolute()) return std::nullopt;
    return value;
}

}  // namespace

std::vector<std::string> read_skill_dirs(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        auto name = base::unicode_path_text(it->path().filename());
        if (!name) continue;
        std::error_code file_ec;
        if (fs::is_regular_file(it->path() / "SKILL.md", file_ec)) names.push_back(std::move(*name));
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::optional<fs::path> find_shipped_skills(const std::optional<fs::path>& program_path) {
    std::vector<fs::path> candidates;
    if (auto dir = non_empty_env("QV_SKILLS_DIR")) candidates.push_back(base::path_from_utf8(*dir));
    if (program_path && program_path->has_parent_path()) {
        fs::path beside = program_path->parent_path();
#ifndef _WIN32
        // Linux's installed layout. On Windows the parent of the program's folder may be
        // any user's to write (a folder at a drive's root), and what is found is linked into
        // this user's agent at every start: there only the program's own folder counts.
        candidates.push_back(beside / ".." / "share" / "tolvane" / "skills");
#endif
        candidates.push_back(beside / "skills");
    }
    for (const auto& candidate : candidates) {
        if (read_skill_dirs(candidate).empty()) continue;
        std::error_code ec;
        fs::path canonical = fs::canonical(candidate, ec);
        return ec ? candidate : canonical;
    }
    return std::nullopt;
}

std::optional<fs::path> claude_skills_dir() {
    if (auto dir = non_empty_env("CLAUDE_CONFIG_DIR")) return base::path_from_utf8(*dir) / "skills";
    for (const char* home : {"HOME", "USERPROFILE"}) {
        if (auto dir = non_empty_env(home)) return base::path_from_utf8(*dir) / ".claude" / "skills";
    }
    return std::nullopt;
}

fs::path kelda_config_dir() {
    fs::path base;
    if (auto xdg = absolute_env("XDG_CONFIG_HOME")) {
        base = *xdg;
    } else if (auto home = absolute_env("HOME")) {
        base = *home / ".config";
    } else {
        base = "/nonexistent";
    }
    return base / "kelda-platform";
}

}  // namespace qv::agents
