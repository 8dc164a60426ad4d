#pragma once
// The terminal profiles that new tabs and panes start from, in the order of the new-tab
// menu: the built-in shells and agents, KELDA's published profiles, then the user's
// profiles from the settings (which replace an entry of the same id in place). A profile
// that cannot start here stays in the list with a sentence saying why.
//
// The catalogue is built afresh at every call and only probes the machine through the
// kit's SystemOps: it starts nothing and writes nothing. The Windows rules (the shells of
// winshell.h, PATHEXT, ";" between PATH folders, "\" joins) and this system's Linux ones
// (the login shell alone, executable files on the ":" separated PATH, no suffixes) are
// both here, chosen by the path style, so either can be checked on any system.

#include "qv-agents/kit.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents {

struct ProfileEntry {
    std::string id;
    std::string label;
    // The program and its arguments, never empty. A program that the search found is its
    // full path.
    std::vector<std::string> argv;
    std::vector<std::pair<std::string, std::string>> env;
    std::optional<std::filesystem::path> cwd;
    // Why the profile cannot start here, as a sentence; none when it can.
    std::optional<std::string> unavailable;
    std::optional<config::InitialInput> initial_input;
    bool agent = false;
    // Only the built-in "tolvane" profile: its panes get the desktop helper's hooks.
    bool desktop_tools = false;

    friend bool operator==(const ProfileEntry&, const ProfileEntry&) = default;
};

using ProfileCatalog = std::vector<ProfileEntry>;

// Where the download page of Git for Windows is, for the sentence of a missing Git Bash.
extern const std::string_view git_for_windows_address;

ProfileCatalog build_profile_catalog(const config::Settings& settings, const SystemOps& system,
                                     config::PathStyle style = config::native_path_style);

// The entry with exactly this id, or null.
const ProfileEntry* find_profile(const ProfileCatalog& catalog, std::string_view id);

// Whether the entry runs a plain command shell: the "shell" profile, or a program whose
// file name (without leading "-" and a ".exe") is a known shell.
bool profile_is_shell(const ProfileEntry& entry);

// The file that starting the program would run, or none. A name with a folder in it is
// taken as it is; a bare name is looked up in the absolute folders of PATH only (and, on
// Windows, the user's .local\bin and npm folders, with the PATHEXT suffixes), never in a
// relative folder that the current folder would decide.
std::optional<std::string> find_executable(const SystemOps& system, std::string_view name,
                                           config::PathStyle style = config::native_path_style);

}  // namespace qv::agents
