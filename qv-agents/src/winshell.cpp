// Finding the Windows shells through SystemOps: each search lists candidate paths in order
// and takes the first that is a file. A bash.exe in the Windows system folders or WindowsApps
// starts WSL, so it is passed over.

#include "qv-agents/winshell.h"

#include "qv-base/path_text.h"
#include "windows_paths.h"

namespace qv::agents {

using detail::join_windows;

namespace {

// An unset PATH gives an empty list, so a search that walks it adds nothing and goes on with its
// other places.
std::vector<std::string> path_folders(const SystemOps& system) {
    auto value = system.var("PATH");
    if (!value) return {};
    return detail::windows_path_folders(*value);
}

// Order is priority: testing stops at the first hit, and the text comes back just as the candidate
// was built. None when no candidate is a file.
std::optional<std::string> first_file(const SystemOps& system, const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) {
        if (system.is_file(base::path_from_utf8(candidate))) return candidate;
    }
    return std::nullopt;
}

// The folder above: trailing separators gone, cut before the last separator, and the
// separators that end what is left gone too. None without a separator.
std::optional<std::string> parent_folder(std::string_view folder) {
    // Without this, "C:\Git\cmd\" would be cut at its last character and give the folder itself
    // instead of "C:\Git".
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    std::size_t cut = folder.find_last_of("\\/");
    // A drive root ends here: "C:\" has become "C:", which has no separator left.
    if (cut == std::string_view::npos) return std::nullopt;
    folder = folder.substr(0, cut);
    while (!folder.empty() && (folder.back() == '\\' || folder.back() == '/'))
        folder.remove_suffix(1);
    return std::string(folder);
}

// The system folders and WindowsApps hold a bash.exe that starts WSL, not Git Bash.
bool is_system_bash(const std::string& candidate) {
    // Lower case and one kind of separator let a single spelling match them all:
    // "C:/Windows/System32/bash.exe" is compared as "c:\windows\system32\bash.exe".
    std::string text = detail::ascii_lower(candidate);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    // The separators at both ends make these whole folder names, so "D:\mywindowsapps\bash.exe"
    // does not match. The drive does not matter.
    for (std::string_view place : {"\\windows\\system32\\", "\\windowsapps\\", "\\windows\\sysnative\\"}) {
        if (text.find(place) != std::string::npos) return true;
    }
    return false;
}

WindowsShell shell(std::string program, std::vector<std::string> args,
                   std::vector<std::pair<std::string, std::string>> env, std::string id, std::string title) {
    return WindowsShell{std::move(program), std::move(args), std::move(env), std::move(id), std::move(title)};
}

}  // namespace

// Candidates go from the usual install folders through the registry to PATH, and nothing is tested
// for bash until the list is complete. Moving a block therefore changes which bash wins when
// several are installed.
std::optional<std::string> find_git_bash(const SystemOps& system) {
    std::vector<std::string> candidates;
    // In a 32-bit process ProgramFiles names the x86 folder and ProgramW6432 the 64-bit one. Where
    // two of them agree, the same path is listed twice, which costs only a second test.
    for (const char* name : {"ProgramFiles", "ProgramW6432", "ProgramFiles(x86)"}) {
        if (auto folder = system.var(name)) {
            candidates.push_back(join_windows(*folder, "Git\\bin\\bash.exe"));
            candidates.push_back(join_windows(*folder, "Git\\usr\\bin\\bash.exe"));
        }
    }
    if (auto local = system.var("LOCALAPPDATA")) {
        candidates.push_back(join_windows(*local, "Programs\\Git\\bin\\bash.exe"));
        candidates.push_back(join_windows(*local, "Programs\\Git\\usr\\bin\\bash.exe"));
    }
    if (auto profile = system.var("USERPROFILE")) {
        candidates.push_back(join_windows(*profile, "scoop\\apps\\git\\current\\bin\\bash.exe"));
    }
    // WOW6432Node is where 64-bit Windows keeps the entries of 32-bit programs.
    for (const char* subkey : {"SOFTWARE\\GitForWindows", "SOFTWARE\\WOW6432Node\\GitForWindows"}) {
        if (auto install = system.registry_string(subkey, "InstallPath")) {
            candidates.push_back(join_windows(*install, "bin\\bash.exe"));
        }
    }
    const std::vector<std::string> folders = path_folders(system);
    for (const std::string& folder : folders) {
        // A folder with git.exe hints at an install one level up: "C:\Git\cmd" leads to
        // "C:\Git\bin\bash.exe".
        if (!system.is_file(base::path_from_utf8(join_windows(folder, "git.exe")))) continue;
        if (auto parent = parent_folder(folder)) candidates.push_back(join_windows(*parent, "bin\\bash.exe"));
    }
    // A second loop, so that a bash found through git.exe in any PATH folder comes before every
    // plain bash.exe on PATH.
    for (const std::string& folder : folders) {
        std::string candidate = join_windows(folder, "bash.exe");
        if (!is_system_bash(candidate)) candidates.push_back(std::move(candidate));
    }
    return first_file(system, candidates);
}

std::optional<std::string> find_pwsh(const SystemOps& system) {
    std::vector<std::string> candidates;
    for (const char* name : {"ProgramFiles", "ProgramW6432"}) {
        if (auto folder = system.var(name))
            candidates.push_back(join_windows(*folder, "PowerShell\\7\\pwsh.exe"));
    }
    for (const std::string& folder : path_folders(system))
        candidates.push_back(join_windows(folder, "pwsh.exe"));
    // WindowsApps is a valid place for pwsh, unlike for bash, but it is tried last.
    if (auto local = system.var("LOCALAPPDATA")) {
        candidates.push_back(join_windows(*local, "Microsoft\\WindowsApps\\pwsh.exe"));
    }
    return first_file(system, candidates);
}

std::string system32_dir(const SystemOps& system) {
    // SystemRoot wins over windir, and the fixed path serves when neither is set.
    std::string root = system.var("SystemRoot").value_or(system.var("windir").value_or("C:\\Windows"));
    return join_windows(root, "System32");
}

std::optional<std::string> find_windows_powershell(const SystemOps& system) {
    return first_file(system,
                      {join_windows(system32_dir(system), "WindowsPowerShell\\v1.0\\powershell.exe")});
}

// ComSpec is taken as it stands, with no test that the file exists, so this yields a path in every
// case.
std::string cmd_path(const SystemOps& system) {
    if (auto comspec = system.var("ComSpec")) return *comspec;
    return join_windows(system32_dir(system), "cmd.exe");
}

// Shells not found are left out and the rest keep this order of preference. The cmd entry is added
// unconditionally, so the list is never empty.
std::vector<WindowsShell> windows_shells(const SystemOps& system) {
    std::vector<WindowsShell> shells;
    if (auto bash = find_git_bash(system)) {
        // CHERE_INVOKING keeps the login shell in the folder it was started in, where it would
        // otherwise change to the home folder.
        shells.push_back(
            shell(std::move(*bash), {"--login", "-i"}, {{"CHERE_INVOKING", "1"}}, "git-bash", "Git Bash"));
    }
    if (auto pwsh = find_pwsh(system))
        shells.push_back(shell(std::move(*pwsh), {"-NoLogo"}, {}, "pwsh", "PowerShell 7"));
    if (auto powershell = find_windows_powershell(system)) {
        shells.push_back(shell(std::move(*powershell), {"-NoLogo"}, {}, "powershell", "Windows PowerShell"));
    }
    shells.push_back(shell(cmd_path(system), {}, {}, "cmd", "Command Prompt"));
    return shells;
}

// front() needs a non-empty list, which the cmd entry guarantees. Git Bash is the default where it
// is found.
WindowsShell default_windows_shell(const SystemOps& system) {
    return windows_shells(system).front();
}

}  // namespace qv::agents
