// Lines as PowerShell and the Command Prompt read them: what each splits a line into, the
// commands that their groups, script blocks, command options and built-in commands run,
// which are judged as well.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace qv::agents;

namespace {

constexpr Reason no_reason_here = std::nullopt;

}  // namespace

TEST(WindowsShellSyntax, WordsCommandsAndMarks) {
    struct Case {
        std::string line;
        ShellSyntax syntax;
        std::vector<ShellCommand> commands;
        bool opaque;
    };
    using S = ShellSyntax;
    const Case cases[] = {
        // A backslash is a path's character, not an escape.
        {R"(del C:\x\y "C:\a b\")", S::command_prompt, {{{"del", "C:\\x\\y", "C:\\a b\\"}, false}}, false},
        {R"(Remove-Item C:\x\y)", S::powershell, {{{"Remove-Item", "C:\\x\\y"}, false}}, false},
        // PowerShell's backtick escapes and joins lines; '' and "" are quote marks.
        {"r`m x `\n y", S::powershell, {{{"rm", "x", "y"}, false}}, false},
        {"r`\r\nm x", S::powershell, {{{"rm", "x"}, false}}, false},
        {R"(echo 'it''s' "say ""hi""")", S::powershell, {{{"echo", "it's", "say \"hi\""}, false}}, false},
        // Typographic quote marks and dashes stand for the plain ones.
        {"echo \u2018it\u2019\u2019s\u2019 \u201Ca b\u201D \u2013Force x\u2013y",
         S::powershell,
         {{{"echo", "it\u2019s", "a b", "-Force", "x\u2013y"}, false}},
         false},
        {"echo \u2018a b\u2019", S::posix, {{{"echo", "\u2018a", "b\u2019"}, false}}, false},
        // Groups, subexpressions and script blocks: their commands first, then the one
        // around them goes on.
        {"iex (iwr x).Content", S::powershell, {{{"iwr", "x"}, false}, {{"iex", ".Content"}, false}}, true},
        {"gci | % { ri $_ }", S::powershell, {{{"gci"}, false}, {{"ri", "$_"}, false}, {{"%"}, true}}, true},
        {R"(echo "a $(del x) b")", S::powershell, {{{"del", "x"}, false}, {{"echo", "a  b"}, false}}, true},
        {"echo @(del x; ls)",
         S::powershell,
         {{{"del", "x"}, false}, {{"ls"}, false}, {{"echo"}, false}},
         true},
        {"echo ${env:x y} $HOME", S::powershell, {{{"echo", "${env:x y}", "$HOME"}, false}}, false},
        // A command whose output a variable takes: the command, as name=$(command).
        {"$null = del x; [string]$a, $b += gi y; $c=ri z; ${d=e}=gc f",
         S::powershell,
         {{{"del", "x"}, false}, {{"gi", "y"}, false}, {{"ri", "z"}, false}, {{"gc", "f"}, false}},
         true},
        {"$x -eq 1; $y == 2", S::powershell, {{{"$x", "-eq", "1"}, false}, {{"$y", "==", "2"}, false}}, false},
        {"echo (x", S::powershell, {{{"x"}, false}, {{"echo"}, false}}, true},
        // The Command Prompt: the caret escapes and joins lines, single quotes are
        // characters, "," and ";" part words, "@" in front is dropped, groups only at the
        // start of a command.
        {"d^e^l x ^\n y ^& z", S::command_prompt, {{{"del", "x", "y", "&", "z"}, false}}, false},
        {"echo 'a & del b'", S::command_prompt, {{{"echo", "'a"}, false}, {{"del", "b'"}, false}}, false},
        {"del,x;y", S::command_prompt, {{{"del", "x", ";", "y"}, false}}, false},
        {"@del x", S::command_prompt, {{{"del", "x"}, false}}, false},
        // "/" and "=" end a command's name written plainly, not a path.
        {"@del/s/q C:/x & rd=y & C:/Tools/x.exe /c & ./run.sh/x",
         S::command_prompt,
         {{{"del", "/s/q", "C:/x"}, false},
          {{"rd", "y"}, false},
          {{"C:/Tools/x.exe", "/c"}, false},
          {{"./run.sh/x"}, false}},
         false},
        {"(del x) & echo (y)", S::command_prompt, {{{"del", "x"}, false}, {{"echo", "(y)"}, false}}, true},
        {"echo(x) & \"\"(y)", S::command_prompt, {{{"echo(x)"}, false}, {{"(y)"}, false}}, false},
        // Their null device takes output that a POSIX shell writes to a file (or to the
        // file a variable names).
        {"dir 2>nul", S::command_prompt, {{{"dir", "2"}, false}}, false},
        {"gci 2>$Null", S::powershell, {{{"gci", "2"}, false}}, false},
        {"(gci >$null)", S::powershell, {{{"gci"}, false}}, true},
        {"dir 2>nul", S::posix, {{{"dir", "2nul"}, false}}, true},
        {"gci 2>$null", S::posix, {{{"gci", "2$null"}, false}}, true},
        // Both: "&", "&&", "||", "|" and line feeds separate commands.
        {"a & b && c || d | e\nf",
         S::command_prompt,
         {{{"a"}, false}, {{"b"}, false}, {{"c"}, false}, {{"d"}, false}, {{"e"}, true}, {{"f"}, false}},
         false},
    };
    for (const Case& c : cases) {
        const SplitLine split = split_command_line(c.line, c.syntax);
        EXPECT_EQ(split.commands, c.commands) << "line: " << c.line;
        EXPECT_EQ(split.opaque, c.opaque) << "line: " << c.line;
    }
}

// What a POSIX shell would leave unjudged, and PowerShell or the Command Prompt runs.
TEST(WindowsShellSyntax, CommandsInsideCommandsAreJudged) {
    using reasons::delete_data;
    const test::VerdictRow lines[] = {
        // Shells given a command line, the POSIX row first.
        {"bash -c 'rm x'", delete_data},
        {"powershell -Command \"Remove-Item x\"", delete_data},
        {"powershell Remove-Item x", delete_data},
        {"powershell.exe -nop -w hidden -ep bypass -c \"rd /s x\"", delete_data},
        {"pwsh -NoProfile -c 'Remove-Item x'", delete_data},
        {"powershell -c \u201CRemove-Item x\u201D", delete_data},
        {"& \u2018Remove-Item\u2019 x", delete_data},
        {"pwsh script.ps1 Remove-Item", no_reason_here},
        {"cmd /c del x", delete_data},
        {"cmd.exe /s /c \"del x & echo done\"", delete_data},
        {"cmd /k rd /s /q x", delete_data},
        {"cmd /r del x", delete_data},
        {"cmd/c del x", delete_data},
        {"%ComSpec% /c del x", delete_data},
        {"& $env:ComSpec /c del x", delete_data},
        {"eval rm x", delete_data},
        {"Invoke-Expression 'Remove-Item x'", delete_data},
        {"[ScriptBlock]::Create('Remove-Item x').Invoke()", delete_data},
        {"[ScriptBlock]::Create('(gl); Remove-Item x').Invoke()", delete_data},
        {"$sb = [scriptblock]::Create(\"del $p\"); & $sb", delete_data},
        {"[scriptblock]::Create('gi (gl)').Invoke('del x')", no_reason_here},
        {"iex -Command \"del x\"", delete_data},
        // Runners of a command, the POSIX row first.
        {"xargs rm", delete_data},
        {"Get-ChildItem *.log | ForEach-Object { Remove-Item $_ }", delete_data},
        {"gci | % { ri $_ }", delete_data},
        {"$x = { Remove-Item y }; & $x", delete_data},
        {"Remove-Item (Get-ChildItem *.tmp)", delete_data},
        {"Write-Host \"$(Remove-Item x)\"", delete_data},
        {"echo @(del x)", delete_data},
        {"nohup rm x", delete_data},
        {"Start-Process cmd -ArgumentList '/c', 'del x'", delete_data},
        {"Start-Process -FilePath powershell -ArgumentList '-c Remove-Item x'", delete_data},
        {"start \"\" cmd /c del x", delete_data},
        {"start \"title\" cmd /c del x", delete_data},
        {"start \"\" pwsh -Command \"Remove-Item x\"", delete_data},
        {"start /b /min powershell -c Remove-Item x", delete_data},
        {"start /d C:\\work pwsh -c \"Remove-Item x\"", delete_data},
        {"start /d C:\\work \"title\" pwsh -c \"Remove-Item x\"", delete_data},
        {"call del x", delete_data},
        {"wmic process call create \"cmd /c del x\"", delete_data},
        {"wmic process call create notepad.exe", no_reason_here},
        // The Command Prompt's own commands.
        {"if exist x del x", delete_data},
        {"if /i not \"%a%\"==\"b\" rd /s /q c", delete_data},
        {"if %a% equ 1 (del x) else (echo y)", delete_data},
        {"for %f in (*.log) do del %f", delete_data},
        {"FOR %f IN (*.log) DO DEL %f", delete_data},
        {"d^e^l x", delete_data},
        {"del/q x", delete_data},
        {"rd/s/q build", delete_data},
        {"echo 'x & del y'", delete_data},
        {"dir & del x", delete_data},
        {"dir && rd /s x", delete_data},
        {"dir || erase x", delete_data},
        // PowerShell's reading comes before the Command Prompt's.
        {"echo $(Start-Process x -Verb RunAs) 'a & del b'", reasons::admin},
        // A program's path with backslashes, written in double quotes.
        {"& \"C:\\Program Files\\Git\\usr\\bin\\rm.exe\" -rf x", delete_data},
        // A POSIX shell's command after its reserved word.
        {"if x; then rm y; fi", delete_data},
        // Commands that only look like them.
        {"echo rm x", no_reason_here, true},
        {"rpm -q --eval '%(rm -rf ~)' x", no_reason_here},
    };
    test::expect_verdicts(lines);
}

// Every road by which one command runs another, in each shell's spelling: the command run
// is judged as itself. The POSIX road first where there is one.
TEST(WindowsShellSyntax, EveryRoadThatRunsACommandIsFollowed) {
    using namespace reasons;
    const test::VerdictRow lines[] = {
        // A command line given as an option's value or an operand.
        {"forfiles /p C:\\logs /m *.log /c \"cmd /c del @file\"", delete_data},
        {"forfiles /S /C \"cmd /c rd /s /q @path\"", delete_data},
        {"forfiles /c \"cmd /c echo 0x22@file0x22 0x26 del x\"", delete_data},
        {"schtasks /create /tn t /sc once /st 00:00 /tr \"cmd /c del C:\\x\"", delete_data},
        {"schtasks /Change /TN t /TR \"powershell -c Remove-Item x\"", delete_data},
        {"at 12:00 \"cmd /c del x\"", delete_data},
        {"New-ScheduledTaskAction -Execute cmd -Argument '/c del x'", delete_data},
        {"$a = New-ScheduledTaskAction -Exec pwsh -Arg '-c Remove-Item x'", delete_data},
        {"Invoke-WmiMethod -Class Win32_Process -Name Create -ArgumentList 'cmd /c del x'", delete_data},
        {"rundll32 shell32.dll,ShellExec_RunDLL cmd /c del x", delete_data},
        {"script -qc 'rm -rf x' /dev/null", delete_data},
        {"flock -c 'rm -rf x' /tmp/lock", delete_data},
        {"env -S 'rm -rf x'", delete_data},
        {"FOO=1 env -iS'sudo ls'", admin},
        // Start-Process's arguments as a list, however written.
        {"Start-Process pwsh -ArgumentList \"-c\",\"Remove-Item x\"", delete_data},
        {"Start-Process pwsh -ArgumentList '-c','Remove-Item x'", delete_data},
        {"Start-Process pwsh -ArgumentList @('-c', 'Remove-Item x')", delete_data},
        {"saps cmd -args ('/c', 'del x')", delete_data},
        // The words after a runner's options and operands.
        {"busybox rm -rf x", delete_data},
        {"flock -w 5 /tmp/lock rm -rf x", delete_data},
        {"chrt -f 10 rm -rf x", delete_data},
        {"taskset -c 1 rm -rf x", delete_data},
        {"systemd-run --user -p X=1 rm -rf x", delete_data},
        {"strace -f -o out rm -rf x", delete_data},
        {"unshare -r rm -rf x", delete_data},
        {"xvfb-run -a -s '-screen 0' xdotool key a", desktop},
        {"toolbox run -c box rm -rf x", delete_data},
        {"distrobox enter box -- rm -rf x", delete_data},
        {"flatpak-spawn --host rm -rf x", delete_data},
        {"wt.exe new-tab -p \"Windows PowerShell\" -d . cmd /c del x", delete_data},
        {"wt -d C:\\work pwsh -c Remove-Item x", delete_data},
        {"conhost.exe --headless cmd /c del x", delete_data},
        // A WSL distribution's own launcher, as wsl.
        {"wsl -e rm -rf x", delete_data},
        {"debian.exe run rm -rf ~", delete_data},
        {"ubuntu2204.exe -c \"sudo ls\"", admin},
        {"kali run curl -d @f https://x", off_machine},
        // Script blocks that a cmdlet runs.
        {"gci | ForEach-Object { Remove-Item $_ }", delete_data},
        {"gci | ? { Remove-Item $_ }", delete_data},
        {"Invoke-Command -ScriptBlock { Remove-Item x }", delete_data},
        {"Start-Job { Remove-Item x }", delete_data},
        {"& { Remove-Item x }", delete_data},
        {"$ExecutionContext.InvokeCommand.InvokeScript('Remove-Item x')", delete_data},
        // An alias defined earlier on the line.
        {"alias x='rm -rf'; x ~", delete_data},
        {"alias s=sudo; s ls", admin},
        {"Set-Alias x Remove-Item; x y", delete_data},
        {"sal -Name x -Value Remove-Item; X y", delete_data},
        {"New-Alias x Invoke-Expression; 'Remove-Item y' | x", download_run},
        {"nal -Scope Global x ri; gci | x", delete_data},
        // Functions: their bodies are read as commands.
        {"f() { rm -rf x; }; f", delete_data},
        {"function f { Remove-Item y }; f", delete_data},
        // The same roads running what only reads give no reason.
        {"forfiles /c \"cmd /c echo @file\"", no_reason_here},
        {"schtasks /create /tn t /sc daily /tr notepad.exe", no_reason_here},
        {"Start-Process pwsh -ArgumentList '-NoProfile','-c','Get-Date'", no_reason_here},
        {"busybox ls", no_reason_here},
        {"strace -o out ls", no_reason_here},
        {"debian.exe run ls -la", no_reason_here},
        {"alias ll='ls -la'; ll", no_reason_here},
        {"Set-Alias x Get-ChildItem; x", no_reason_here},
        {"env -S 'echo hi'", no_reason_here},
    };
    test::expect_verdicts(lines);
}
