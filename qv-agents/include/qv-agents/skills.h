#pragma once
// Copies of the shipped skills in Claude Code's skills folder. Each copy carries the
// marker ".tolvane-skill", so that a later run updates or removes exactly the program's
// own copies and never a skill of the user's. Skills are always copied, never linked.
//
// Nothing here follows a link while it removes or copies: a link is removed as a link
// and copied by the ordinary file copy, never descended into, so a link loop cannot hold
// a run up and nothing outside a skill's folder is deleted.

#include "qv-base/result.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents {

// The marker file at the top of every copy; it holds the source folder's path.
extern const std::string_view skill_marker_name;

struct SkillLinkReport {
    std::vector<std::string> linked;         // copied where no folder of the name was
    std::vector<std::string> updated;        // an earlier copy that differed, replaced
    std::vector<std::string> already_there;  // an earlier copy that was the same
    // Skills not touched, with why: "a skill of your own with this name is there".
    std::vector<std::pair<std::string, std::string>> left_alone;

    friend bool operator==(const SkillLinkReport&, const SkillLinkReport&) = default;
};

// Creates the skills folder, then copies or updates every shipped skill in name order.
// The first failure ends the run: the skills before it stay as they were made.
base::Result<SkillLinkReport> link_skills(const std::filesystem::path& shipped,
                                          const std::filesystem::path& skills);

// Removes the marked copies of the skills that ship now; the names removed.
base::Result<std::vector<std::string>> unlink_skills(const std::filesystem::path& shipped,
                                                     const std::filesystem::path& skills);

// Replaces destination with a copy of source and marks it.
base::Status install_skill(const std::filesystem::path& source, const std::filesystem::path& destination);

// Copies the folder's entries into destination (made when missing): folders that are not
// links as folders, everything else as files, replacing files there.
base::Status copy_tree(const std::filesystem::path& source, const std::filesystem::path& destination);

// Whether both folders hold the same names and bytes, the marker aside. Links are
// followed; past 64 levels of folders the answer is false.
bool same_tree(const std::filesystem::path& a, const std::filesystem::path& b);

}  // namespace qv::agents
