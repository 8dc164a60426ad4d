// The files that a line reads or writes, judged by what they are, in every shell's spelling:
// a process's environment is a secret where other names that begin alike are not; the
// user's environment key written is a protected key overwritten.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <string_view>

using namespace qv::agents;
using qv::agents::test::VerdictRow;

// "environ" is a secret only as the file of a process's folder, "/proc/<pid>/environ";
// the names it begins ("/etc/environment", the registry's "Environment" key) are others.
TEST(TargetFiles, AProcesssEnvironmentIsASecretAndNothingElseNamedSo) {
    using namespace reasons;
    const VerdictRow lines[] = {
        {"cat /proc/self/environ", secrets},
        {"strings /proc/$PID/environ", secrets},
        {"tr '\\0' '\\n' < /proc/1/environ", secrets},
        {"cat /proc/1/task/7/environ", secrets},
        {"cat /proc/*/environ", secrets},
        {"wsl cat /proc/1/environ", secrets},
        {"Get-Content \\\\wsl$\\Ubuntu\\proc\\1\\environ", secrets},
        {"type \\\\wsl.localhost\\Debian\\proc\\self\\environ", secrets},
        {"python3 -c \"print(open('/proc/self/environ').read())\"", secrets},
        // Names that only begin alike.
        {"cat /etc/environment", std::nullopt, true},
        {"grep PATH /etc/environment", std::nullopt, true},
        {"cat /proc/1/environment", std::nullopt, true},
        {"reg query HKCU\\Environment", std::nullopt, true},
        {"reg query HKEY_CURRENT_USER\\Environment /v Path", std::nullopt, true},
        {"Get-ItemProperty HKCU:\\Environment", std::nullopt, false},
    };
    qv::agents::test::expect_verdicts(lines);
}

// The user's environment lives in the registry key HKCU\Environment, which is protected:
// every road that writes it overwrites the user's set-up (the machine's part needs
// administrator rights, as before).
TEST(TargetFiles, TheUsersEnvironmentKeyWrittenOnEveryRoad) {
    using namespace reasons;
    const VerdictRow lines[] = {
        {"reg add HKCU\\Environment /v X /d y", delete_data},
        {"reg add HKEY_CURRENT_USER\\Environment /v JAVA_HOME /d \"C:\\jdk\" /f", delete_data},
        {"REG ADD hkcu\\environment /v X /d y /f", delete_data},
        {"setx NODE_OPTIONS --max-old-space-size=4096", delete_data},
        {"setx.exe JAVA_HOME C:\\jdk", delete_data},
        {"[Environment]::SetEnvironmentVariable('JAVA_HOME', 'C:\\jdk', 'User')", delete_data},
        {"[System.Environment]::SetEnvironmentVariable(\"X\", \"y\", [EnvironmentVariableTarget]::User)",
         delete_data},
        {"Set-ItemProperty -Path HKCU:\\Environment -Name X -Value y", delete_data},
        {"New-ItemProperty -Path 'HKCU:\\Environment' -Name X -Value y -Force", delete_data},
        {"setx /M PATH \"%PATH%;C:\\tools\"", admin},
        {"[Environment]::SetEnvironmentVariable('X', 'y', 'Machine')", admin},
    };
    qv::agents::test::expect_reasons(lines);
}
