// The skills' copies: each one marked with a file that holds its source, compared with the
// shipped skill by names and bytes and replaced only when they differ; a folder of the same
// name without the marker is the user's and stays.

#include "qv-agents/skills.h"

#include "display_text.h"
#include "qv-agents/tool_dirs.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <algorithm>
#include <system_error>

namespace qv::agents {

namespace fs = std::filesystem;
using base::fail;
using base::format;
using base::Result;
using base::Status;

// Installs, refreshes and removes copies of the shipped skills in a user's skills folder.
// link_skills and unlink_skills take their names from read_skill_dirs, so a subfolder without a
// SKILL.md is never considered. What lies at the destination then decides: nothing there means an
// install, a marked copy is compared with its source, and unmarked content is only reported. Both
// an install and an update go through install_skill, which removes, copies and then marks. The
// marker is the only record of ownership, so losing it turns a copy into the user's own folder.
const std::string_view skill_marker_name = ".tolvane-skill";

namespace {

// same_tree starts at depth 1, so levels 1 to 64 are compared and a folder at level 65 makes the
// trees count as different. This bounds the recursion, since is_folder follows links and a link
// may lead back to its own parent.
constexpr int max_compare_depth = 64;
constexpr std::string_view own_skill = "a skill of your own with this name is there";

bool is_file(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

// Whether anything is there, links followed.
bool is_there(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::status(path, ec)) && !ec;
}

fs::path marker_of(const fs::path& folder) {
    return folder / fs::path(std::string(skill_marker_name));
}

Status remove_entry(const fs::path& path) {
    if (Status removed = os::remove_tree(path); !removed) {
        return fail(format("cannot remove {}: {}", path, removed.error().message));
    }
    return {};
}

// The entry names of a folder as UTF-8, sorted by their bytes, without the marker;
// entries that cannot be read are left out. None when the folder cannot be read.
std::optional<std::vector<std::string>> sorted_names(const fs::path& folder) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return std::nullopt;
    std::vector<std::string> names;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        std::string name = base::path_text(it->path().filename());
        // The marker exists only in the installed copy; if it were listed, a fresh copy would
        // never equal its source.
        if (name != skill_marker_name) names.push_back(std::move(name));
    }
    // Directory order is unspecified, so both lists are sorted before they are compared as
    // vectors.
    std::sort(names.begin(), names.end());
    return names;
}

bool same_tree_at(const fs::path& a, const fs::path& b, int depth) {
    if (depth > max_compare_depth) return false;
    auto names_a = sorted_names(a);
    auto names_b = sorted_names(b);
    // Once the lists are equal, one pass over names_a covers both folders.
    if (!names_a || !names_b || *names_a != *names_b) return false;
    for (const std::string& name : *names_a) {
        const fs::path child_a = a / base::path_from_utf8(name);
        const fs::path child_b = b / base::path_from_utf8(name);
        if (is_folder(child_a)) {
            if (!is_folder(child_b) || !same_tree_at(child_a, child_b, depth + 1)) return false;
            continue;
        }
        Result<std::string> bytes_a = os::read_file(child_a);
        Result<std::string> bytes_b = os::read_file(child_b);
        // Readable on one side only is a difference. The check also ensures that bytes_b holds a
        // value when the next line dereferences it.
        if (bytes_a.has_value() != bytes_b.has_value()) return false;
        if (bytes_a && *bytes_a != *bytes_b) return false;
        if (!is_file(child_b)) return false;
    }
    return true;
}

}  // namespace

bool same_tree(const fs::path& a, const fs::path& b) {
    return same_tree_at(a, b, 1);
}

// Merges into an existing destination: files of the same name are overwritten and others stay. The
// first failure ends the copy and leaves what was already copied.
Status copy_tree(const fs::path& source, const fs::path& destination) {
    std::error_code ec;
    fs::create_directories(destination, ec);
    if (ec) return fail(format("cannot create {}: {}", destination, os::os_error(ec).message));
    std::vector<fs::path> entries;
    fs::directory_iterator it(source, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        entries.push_back(it->path());
    // A failed increment also ends the loop, so only this check tells a broken listing from a
    // complete one.
    if (ec) return fail(format("cannot read {}: {}", source, os::os_error(ec).message));
    for (const fs::path& entry : entries) {
        const fs::path target = destination / entry.filename();
        Result<std::optional<os::EntryKind>> kind = os::entry_kind(entry);
        if (!kind) return fail(format("cannot read {}: {}", entry, kind.error().message));
        if (*kind == os::EntryKind::folder) {
            if (Status copied = copy_tree(entry, target); !copied) return copied;
            continue;
        }
        fs::copy_file(entry, target, fs::copy_options::overwrite_existing, ec);
        if (ec) return fail(format("cannot copy {} to {}: {}", entry, target, os::os_error(ec).message));
    }
    return {};
}

// The old copy goes first because copy_tree would keep files the source no longer has, and
// same_tree would then find a difference on every later run.
Status install_skill(const fs::path& source, const fs::path& destination) {
    if (Status removed = remove_entry(destination); !removed) return removed;
    if (Status copied = copy_tree(source, destination); !copied) return copied;
    const fs::path marker = marker_of(destination);
    // The linking and unlinking below test only that the marker is a regular file; they do not
    // read the path stored in it.
    if (Status marked = os::replace_file(marker, detail::display_text(source)); !marked) {
        return fail(format("cannot write {}: {}", marker, marked.error().message));
    }
    return {};
}

// The first failed install ends the run with an error instead of a report, but skills installed
// before it stay and count as already there next time if unchanged.
Result<SkillLinkReport> link_skills(const fs::path& shipped, const fs::path& skills) {
    std::error_code ec;
    fs::create_directories(skills, ec);
    if (ec) return fail(format("cannot create {}: {}", skills, os::os_error(ec).message));
    SkillLinkReport report;
    for (const std::string& name : read_skill_dirs(shipped)) {
        const fs::path source = shipped / base::path_from_utf8(name);
        const fs::path destination = skills / base::path_from_utf8(name);
        if (!is_there(destination)) {
            if (Status installed = install_skill(source, destination); !installed)
                return fail(installed.error());
            report.linked.push_back(name);
        } else if (is_file(marker_of(destination))) {
            // A change on either side counts: one edited byte in the copy's SKILL.md gets the
            // whole copy replaced, the user's edit included.
            if (same_tree(source, destination)) {
                report.already_there.push_back(name);
                continue;
            }
            if (Status installed = install_skill(source, destination); !installed)
                return fail(installed.error());
            report.updated.push_back(name);
        } else {
            // Also reached when a plain file has the skill's name, since no marker can lie inside
            // it.
            report.left_alone.emplace_back(name, std::string(own_skill));
        }
    }
    return report;
}

// Goes by the names shipped now, so a marked copy of a skill that is no longer shipped stays. An
// unreadable shipped folder gives no names, and the result is an empty list, not an error.
Result<std::vector<std::string>> unlink_skills(const fs::path& shipped, const fs::path& skills) {
    std::vector<std::string> removed;
    for (const std::string& name : read_skill_dirs(shipped)) {
        const fs::path copy = skills / base::path_from_utf8(name);
        if (!is_file(marker_of(copy))) continue;
        if (Status gone = remove_entry(copy); !gone) return fail(gone.error());
        removed.push_back(name);
    }
    return removed;
}

}  // namespace qv::agents
