// The Windows shells on made-up machines: the probes in order for each shell, the system
// folder's fallbacks, Git Bash found from a git.exe on PATH, WSL's bash.exe passed over, and the
// four shells in menu order with their fields.

#include "qv-agents/winshell.h"
#include "qv-agents/kit_fakes.h"

#include <gtest/gtest.h>

using namespace qv::agents;

namespace {

// Reduces the list to its ids in their order, so one comparison checks both which shells were
// found and how they are sorted.
std::vector<std::string> shell_ids(const std::vector<WindowsShell>& shells) {
    std::vector<std::string> out;
    for (const auto& s : shells)
        out.push_back(s.id);
    return out;
}

}  // namespace

// No file is added to the fake, not even the one ComSpec names, and the Command Prompt is still
// listed with that exact path. The other shells need a file to be found, so they are absent.
TEST(WindowsShells, OnlyComSpecGivesTheCommandPromptAsItIs) {
    FakeSystemOps system;
    system.vars["ComSpec"] = "D:\\nowhere\\cmd.exe";
    auto shells = windows_shells(system);
    // ASSERT rather than EXPECT, because the lines below index the first element, which an empty
    // list doesn't have.
    ASSERT_EQ(shells.size(), 1u);
    EXPECT_EQ(shells[0], (WindowsShell{"D:\\nowhere\\cmd.exe", {}, {}, "cmd", "Command Prompt"}));
    EXPECT_EQ(default_windows_shell(system), shells[0]);
}

TEST(WindowsShells, SystemFolderFallsBackThroughItsVariables) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        const char* system32;
    } cases[] = {
        {{}, "C:\\Windows\\System32"},
        {{{"windir", "E:\\Win"}}, "E:\\Win\\System32"},
        {{{"SystemRoot", "F:\\Root\\"}, {"windir", "E:\\Win"}}, "F:\\Root\\System32"},
        {{{"SystemRoot", ""}, {"windir", "E:\\Win/"}}, "E:\\Win\\System32"},  // empty counts as unset
    };
    for (const auto& c : cases) {
        // A fresh fake for each case, so the probe list compared below holds this case's probes
        // alone.
        FakeSystemOps system;
        system.vars = c.vars;
        EXPECT_EQ(system32_dir(system), c.system32);
        // ComSpec is unset in these cases, so the path is built from the system folder.
        EXPECT_EQ(cmd_path(system), std::string(c.system32) + "\\cmd.exe");
        EXPECT_EQ(find_windows_powershell(system), std::nullopt);
        // The exact match also shows that the two calls before the search, for the system folder
        // and for cmd.exe, probe no file.
        EXPECT_EQ(system.probes, (std::vector<std::string>{std::string(c.system32) +
                                                           "\\WindowsPowerShell\\v1.0\\powershell.exe"}));
        // With its file present Windows PowerShell joins the list ahead of cmd, which again needs
        // no file of its own.
        system.add_file(std::string(c.system32) + "\\WindowsPowerShell\\v1.0\\powershell.exe");
        EXPECT_EQ(shell_ids(windows_shells(system)), (std::vector<std::string>{"powershell", "cmd"}));
    }
}

TEST(WindowsShells, GitBashCandidatesInOrder) {
    FakeSystemOps system;
    // The PATH value mixes the awkward forms: a blank and quotes around an entry, a trailing
    // backslash, an empty entry between semicolons, and forward slashes. The probes below show the
    // first three cleaned away and the empty entry skipped, while c:/WINDOWS/system32 keeps its
    // spelling.
    system.vars = {{"ProgramFiles", "C:\\PF\\"},
                   {"ProgramW6432", "C:\\PF"},
                   {"ProgramFiles(x86)", "C:\\PF86"},
                   {"LOCALAPPDATA", "C:\\U\\Local"},
                   {"USERPROFILE", "C:\\U"},
                   {"PATH", " \"C:\\Git\\cmd\\\" ;;C:\\Tools;c:/WINDOWS/system32;C:\\x\\WindowsApps\\y"}};
    system.registry[{"SOFTWARE\\GitForWindows", "InstallPath"}] = "D:\\Git";
    system.registry[{"SOFTWARE\\WOW6432Node\\GitForWindows", "InstallPath"}] = "E:\\Git";
    // Finding git.exe in C:\Git\cmd adds the folder above it, C:\Git, as an installation to try.
    // It doesn't end the scan: the later PATH folders are still probed for git.exe.
    system.add_file("C:\\Git\\cmd\\git.exe");
    EXPECT_EQ(find_git_bash(system), std::nullopt);
    // The git.exe probe comes first, while the list is built; then every candidate once.
    EXPECT_EQ(system.probes, (std::vector<std::string>{
                                 "C:\\Git\\cmd\\git.exe",
                                 "C:\\Tools\\git.exe",
                                 "c:/WINDOWS/system32\\git.exe",
                                 "C:\\x\\WindowsApps\\y\\git.exe",
                                 "C:\\PF\\Git\\bin\\bash.exe",
                                 "C:\\PF\\Git\\usr\\bin\\bash.exe",
                                 "C:\\PF\\Git\\bin\\bash.exe",  // ProgramW6432 is the same folder
                                 "C:\\PF\\Git\\usr\\bin\\bash.exe",
                                 "C:\\PF86\\Git\\bin\\bash.exe",
                                 "C:\\PF86\\Git\\usr\\bin\\bash.exe",
                                 "C:\\U\\Local\\Programs\\Git\\bin\\bash.exe",
                                 "C:\\U\\Local\\Programs\\Git\\usr\\bin\\bash.exe",
                                 "C:\\U\\scoop\\apps\\git\\current\\bin\\bash.exe",
                                 "D:\\Git\\bin\\bash.exe",
                                 "E:\\Git\\bin\\bash.exe",
                                 "C:\\Git\\bin\\bash.exe",  // the installation of the git.exe on PATH
                                 "C:\\Git\\cmd\\bash.exe",
                                 "C:\\Tools\\bash.exe",
                             }));

    // Each candidate wins when it is the only file; the system folders never do.
    for (const char* found : {"C:\\PF\\Git\\usr\\bin\\bash.exe", "E:\\Git\\bin\\bash.exe",
                              "C:\\Git\\bin\\bash.exe", "C:\\Tools\\bash.exe"}) {
        // The copy keeps the variables, registry and git.exe but leaves the shared fake without a
        // bash.exe, so each round has exactly one to find.
        FakeSystemOps one = system;
        one.add_file(found);
        EXPECT_EQ(find_git_bash(one), found);
    }
    // Both files exist here, so the empty result comes from passing over their folders. The first
    // matches C:\Windows\System32 despite its case and slashes; the second lies in a folder below
    // WindowsApps.
    for (const char* wsl : {"c:/WINDOWS/system32\\bash.exe", "C:\\x\\WindowsApps\\y\\bash.exe"}) {
        FakeSystemOps one = system;
        one.add_file(wsl);
        EXPECT_EQ(find_git_bash(one), std::nullopt) << wsl;
    }
    // Both under Program Files: bin before usr\bin.
    system.add_file("C:\\PF\\Git\\usr\\bin\\bash.exe");
    // Added after the usr\bin file, so the result follows the search order and not the order of
    // adding.
    system.add_file("C:\\PF\\Git\\bin\\bash.exe");
    EXPECT_EQ(find_git_bash(system), "C:\\PF\\Git\\bin\\bash.exe");
}

TEST(WindowsShells, GitParentNeedsASeparator) {
    FakeSystemOps system;
    // Trailing separators go first, both of them in the last entry. That leaves "cmd" and "C:"
    // without a separator to cut at, while C:\Git\cmd is cut to C:\Git.
    system.vars["PATH"] = "cmd;C:\\;C:\\Git\\cmd//";
    // Each of the three PATH folders holds a git.exe, so only the missing parent can keep the
    // first two from adding an installation.
    system.add_file("cmd\\git.exe");
    system.add_file("C:\\git.exe");
    system.add_file("C:\\Git\\cmd\\git.exe");
    EXPECT_EQ(find_git_bash(system), std::nullopt);
    // "cmd" and "C:\" have no folder above them; C:\Git\cmd has C:\Git.
    EXPECT_EQ(system.probes, (std::vector<std::string>{"cmd\\git.exe", "C:\\git.exe", "C:\\Git\\cmd\\git.exe",
                                                       "C:\\Git\\bin\\bash.exe", "cmd\\bash.exe",
                                                       "C:\\bash.exe", "C:\\Git\\cmd\\bash.exe"}));
}

// The order is Program Files, the PATH folders, then the alias under LOCALAPPDATA. Unlike the bash
// search, this one passes over neither the system folder nor WindowsApps on PATH.
TEST(WindowsShells, PwshSearchEndsWithTheAppAlias) {
    FakeSystemOps system;
    system.vars = {{"ProgramFiles", "C:\\PF"},
                   {"LOCALAPPDATA", "C:\\U\\Local"},
                   {"PATH", "C:\\Windows\\System32;\"C:\\x\\WindowsApps\""}};
    EXPECT_EQ(find_pwsh(system), std::nullopt);
    // Compared before the searches below, which make probes of their own.
    EXPECT_EQ(system.probes,
              (std::vector<std::string>{"C:\\PF\\PowerShell\\7\\pwsh.exe", "C:\\Windows\\System32\\pwsh.exe",
                                        "C:\\x\\WindowsApps\\pwsh.exe",
                                        "C:\\U\\Local\\Microsoft\\WindowsApps\\pwsh.exe"}));
    system.add_file("C:\\U\\Local\\Microsoft\\WindowsApps\\pwsh.exe");
    EXPECT_EQ(find_pwsh(system), "C:\\U\\Local\\Microsoft\\WindowsApps\\pwsh.exe");
    system.add_file("C:\\Windows\\System32\\pwsh.exe");  // the system folder counts for pwsh
    // The alias file is still present, so this shows that a PATH folder wins over it.
    EXPECT_EQ(find_pwsh(system), "C:\\Windows\\System32\\pwsh.exe");
}

TEST(WindowsShells, AllFourInMenuOrderWithTheirFields) {
    FakeSystemOps system;
    // ComSpec is left unset, so SystemRoot decides the paths of both Windows PowerShell and
    // cmd.exe.
    system.vars = {{"ProgramFiles", "C:\\PF"}, {"SystemRoot", "C:\\Win"}};
    system.add_file("C:\\PF\\Git\\bin\\bash.exe");
    system.add_file("C:\\PF\\PowerShell\\7\\pwsh.exe");
    system.add_file("C:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe");
    auto shells = windows_shells(system);
    ASSERT_EQ(shells.size(), 4u);
    // A Git Bash login shell normally changes to the home folder; CHERE_INVOKING keeps it in the
    // folder it was started in.
    EXPECT_EQ(shells[0], (WindowsShell{"C:\\PF\\Git\\bin\\bash.exe",
                                       {"--login", "-i"},
                                       {{"CHERE_INVOKING", "1"}},
                                       "git-bash",
                                       "Git Bash"}));
    EXPECT_EQ(shells[1],
              (WindowsShell{"C:\\PF\\PowerShell\\7\\pwsh.exe", {"-NoLogo"}, {}, "pwsh", "PowerShell 7"}));
    EXPECT_EQ(shells[2], (WindowsShell{"C:\\Win\\System32\\WindowsPowerShell\\v1.0\\powershell.exe",
                                       {"-NoLogo"},
                                       {},
                                       "powershell",
                                       "Windows PowerShell"}));
    EXPECT_EQ(shells[3], (WindowsShell{"C:\\Win\\System32\\cmd.exe", {}, {}, "cmd", "Command Prompt"}));
    // The default is the head of the menu order, here Git Bash; with ComSpec alone it was the
    // Command Prompt.
    EXPECT_EQ(default_windows_shell(system).id, "git-bash");
}
