#pragma once
// The command shells installed on a Windows machine: Git Bash, PowerShell 7, Windows
// PowerShell and the Command Prompt, each with its program, arguments, environment
// additions, profile id and title. Every probe goes through the kit's SystemOps and
// nothing is cached, so the same answers give the same list and a shell installed while
// the program runs is found at the next call. Paths are Windows path texts, joined with
// "\"; the rules hold on any system.

#include "qv-agents/kit.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qv::agents {

struct WindowsShell {
    std::string program;  // as found (the Command Prompt's may be ComSpec unchanged)
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> env;
    std::string id;
    std::string title;

    friend bool operator==(const WindowsShell&, const WindowsShell&) = default;
};

// Git Bash, PowerShell 7 and Windows PowerShell when found, then always the Command
// Prompt.
std::vector<WindowsShell> windows_shells(const SystemOps& system);
// The first of windows_shells.
WindowsShell default_windows_shell(const SystemOps& system);

// Git Bash's bash.exe: under the Program Files folders, the user's programs folder and
// scoop, from Git for Windows' install path in the registry, beside a git.exe on PATH,
// then a bash.exe on PATH outside the Windows system folders and WindowsApps.
std::optional<std::string> find_git_bash(const SystemOps& system);
// pwsh.exe under the Program Files folders, on PATH, then the user's WindowsApps alias.
std::optional<std::string> find_pwsh(const SystemOps& system);
// powershell.exe in the system folder.
std::optional<std::string> find_windows_powershell(const SystemOps& system);
// ComSpec as it is, else cmd.exe in the system folder; never tested for a file.
std::string cmd_path(const SystemOps& system);
// SystemRoot, else windir, else "C:\Windows", joined with "System32".
std::string system32_dir(const SystemOps& system);

}  // namespace qv::agents
