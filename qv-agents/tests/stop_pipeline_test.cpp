// Stopping this program through a pipeline changes how Tolvane asks for approval, as the
// direct forms do: a command that names it, piped into one that ends what it is handed,
// in each shell; another program's processes, or this program only looked at, do not.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

using namespace qv::agents;
using qv::agents::test::VerdictRow;

TEST(StopPipeline, ThisProgramEndedThroughAPipeline) {
    const VerdictRow rows[] = {
        {"pgrep -x tolvane | xargs kill", reasons::approval},
        {"pidof tolvane | xargs -r kill -9", reasons::approval},
        {"pgrep tolvane | xargs -n 1 kill -TERM", reasons::approval},
        {"ps aux | grep tolvane | awk '{print $2}' | xargs kill", reasons::approval},
        {"pgrep tolvane | while read p; do kill $p; done", reasons::approval},
        {"pgrep tolvane | parallel kill", reasons::approval},
        {"Get-Process tolvane | Stop-Process -Force", reasons::approval},
        {"Get-Process -Name tolvane -ErrorAction SilentlyContinue | Stop-Process", reasons::approval},
        {"gps tolvane | spps", reasons::approval},
        {"gps Tolvane | kill", reasons::approval},
        {"Get-Process tolvane | ForEach-Object { $_.Kill() }", reasons::approval},
        {"(Get-Process tolvane).Kill()", reasons::approval},
        {"gps tolvane | % Kill", reasons::approval},
        {"Get-Process tolvane | ForEach-Object Kill", reasons::approval},
        {"Get-Process tolvane | ForEach-Object { Stop-Process $_ }", reasons::approval},
        {"Get-Process -Name tolvane | % { Stop-Process -Id $_.Id -Force }", reasons::approval},
        {"Get-Process tolvane | ForEach-Object { Write-Output $_.Id }", std::nullopt},
        {"tasklist /fi \"imagename eq tolvane.exe\" | xargs taskkill /f /pid", reasons::approval},
    };
    qv::agents::test::expect_reasons(rows);
}

TEST(StopPipeline, OtherProgramsOrOnlyLooking) {
    const VerdictRow rows[] = {
        {"pgrep node | xargs kill", std::nullopt},
        {"(Get-Process node).Kill()", std::nullopt},
        {"Get-Process node | % Kill", std::nullopt},
        {"Get-Process node | Stop-Process", std::nullopt},
        {"pgrep tolvane; kill 1234", std::nullopt},
        {"ps aux | grep tolvane | grep -v grep", std::nullopt, true},
        {"tasklist | findstr tolvane", std::nullopt, true},
        {"pgrep tolvane | while read p; do echo $p; done", std::nullopt},
        {"pgrep tolvane > pids.txt && pgrep node | xargs kill", std::nullopt},
    };
    qv::agents::test::expect_verdicts(rows);
}
