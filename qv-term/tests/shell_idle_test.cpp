// The idle test over a table of process snapshots: console hosts, copies of the shell,
// programs below them, processes that are their own parent, loops, and a missing shell.

#include "qv-term/shell_idle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using qv::os::ProcessEntry;

TEST(ShellIdle, WalksBelowTheShell) {
    struct Case {
        const char* what;
        std::vector<ProcessEntry> snapshot;
        bool idle;
    };
    const std::vector<ProcessEntry> base = {{1, 0, "init"}, {10, 1, "tolvane.exe"}, {100, 10, "cmd.exe"}};
    auto with = [&](std::vector<ProcessEntry> more) {
        std::vector<ProcessEntry> s = base;
        s.insert(s.end(), more.begin(), more.end());
        return s;
    };
    const Case cases[] = {
        {"a shell alone", base, true},
        {"a console host below it, and what runs below that",
         with({{101, 100, "conhost.exe"}, {102, 101, "vim.exe"}}), true},
        {"an OpenConsole in any case", with({{101, 100, "OpenConsole.EXE"}}), true},
        {"a copy of the shell", with({{101, 100, "CMD.exe"}}), true},
        {"a copy of a copy", with({{101, 100, "cmd.exe"}, {102, 101, "cmd.exe"}}), true},
        {"a program", with({{101, 100, "ping.exe"}}), false},
        {"a program below a copy", with({{101, 100, "cmd.exe"}, {102, 101, "node.exe"}}), false},
        {"a program of another shell", with({{200, 10, "pwsh.exe"}, {201, 200, "git.exe"}}), true},
        // A process that names itself its parent is passed over.
        {"a process its own parent", with({{100, 100, "cmd.exe"}, {103, 103, "x.exe"}}), true},
        // Parents that loop: the walk ends when its passes run out.
        {"a loop of copies", with({{101, 100, "cmd.exe"}, {102, 101, "cmd.exe"}, {100, 102, "cmd.exe"}}),
         true},
        // Without the shell in the snapshot there is no root name: any child answers no.
        {"the shell gone, a child left", {{1, 0, "init"}, {101, 100, "cmd.exe"}}, false},
        {"an empty snapshot", {}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv::term::shell_is_idle_in(c.snapshot, 100), c.idle) << c.what;
    }
}

}  // namespace
