// The Windows twins of the rules, by principle, each shown in PowerShell's, the Command
// Prompt's and a POSIX shell's spellings, with the everyday lines beside them that must
// stay without a reason: what Windows lets only an elevated shell do; the cmdlets that
// write files, judged by the file they write.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using namespace qv::agents;
using Twin = test::VerdictRow;
using test::expect_reasons;

// A line that must stay without a reason.
constexpr Reason without_reason = std::nullopt;

// What changes the system as only an elevated shell may carries the reason sudo carries,
// whatever spelling or road the change takes; what only looks stays without one.
TEST(WindowsTwins, AdministratorActions) {
    using reasons::admin;
    using reasons::delete_data;
    const Twin lines[] = {
        // Services: the POSIX twin needs sudo.
        {"sudo systemctl stop cups", admin},
        {"New-Service -Name x -BinaryPathName C:\\x.exe", admin},
        {"new-service x C:\\x.exe", admin},
        {"sc.exe create x binPath= C:\\x.exe start= auto", admin},
        {"SC.EXE config x start= disabled", admin},
        {"sc delete x", admin},
        {"sc.exe \\\\srv stop x", admin},
        {"Remove-Service -Name x", admin},
        {"Set-Service x -StartupType Disabled", admin},
        {"Get-Service x | Stop-Service -Force", admin},
        {"spsv x", admin},
        {"Restart-Service -Name spooler", admin},
        {"net stop spooler", admin},
        {"NET.EXE start \"Windows Update\"", admin},
        {"cmd /c net stop spooler", admin},
        {"(Get-WmiObject Win32_Service -Filter \"Name='x'\").StopService()", admin},
        {"Invoke-CimMethod -ClassName Win32_Service -MethodName Create -Arguments @{Name='x'}", admin},
        {"icim -Query \"select * from Win32_Service where Name='x'\" -MethodName:ChangeStartMode", admin},
        {"Get-Service x", without_reason},
        {"sc query x", without_reason},
        {"sc.exe qc x", without_reason},
        {"net start", without_reason},
        {"Get-CimInstance Win32_Service", without_reason},
        // Local users and groups.
        {"sudo useradd bob", admin},
        {"net user bob P@ss1 /add", admin},
        {"net user bob /delete", admin},
        {"net user bob *", admin},
        {"net user bob /active:no", admin},
        {"net localgroup administrators bob /add", admin},
        {"net1 localgroup Administrators bob /ADD", admin},
        {"net accounts /maxpwage:unlimited", admin},
        {"New-LocalUser bob -NoPassword", admin},
        {"Add-LocalGroupMember -Group Administrators -Member bob", admin},
        {"Remove-LocalUser -Name bob", admin},
        {"Set-LocalUser bob -Password $p", admin},
        {"net user", without_reason},
        {"net user bob", without_reason},
        {"net user bob /domain", without_reason},
        {"net localgroup administrators", without_reason},
        {"Get-LocalUser", without_reason},
        {"Get-LocalGroupMember Administrators", without_reason},
        // The firewall, the network's settings and shares.
        {"sudo ufw disable", admin},
        {"netsh advfirewall set allprofiles state off", admin},
        {"netsh firewall set opmode disable", admin},
        {"netsh advfirewall firewall add rule name=x dir=in action=allow program=C:\\x.exe", admin},
        {"NETSH interface portproxy add v4tov4 listenport=80 connectport=8080", admin},
        {"netsh -f rules.txt", admin},
        {"Set-NetFirewallProfile -Profile Domain,Public,Private -Enabled False", admin},
        {"New-NetFirewallRule -DisplayName x -Direction Inbound -Action Allow", admin},
        {"Disable-NetFirewallRule -DisplayGroup 'Remote Desktop'", admin},
        {"Set-DnsClientServerAddress -InterfaceIndex 12 -ServerAddresses 1.1.1.1", admin},
        {"net share docs=C:\\Users\\u\\Documents /grant:everyone,full", admin},
        {"net share docs /delete", admin},
        {"netsh advfirewall show allprofiles", without_reason},
        {"netsh interface ip show config", without_reason},
        {"Get-NetFirewallRule -Enabled True", without_reason},
        {"net share", without_reason},
        // The antivirus's settings, in its cmdlets and in its policies in the registry.
        {"Set-MpPreference -DisableRealtimeMonitoring $true", admin},
        {"Add-MpPreference -ExclusionPath C:\\x", admin},
        {"reg add \"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\" /v DisableAntiSpyware /t "
         "REG_DWORD "
         "/d 1 /f",
         admin},
        {"New-ItemProperty -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender' -Name "
         "DisableAntiSpyware -Value 1 -PropertyType DWord",
         admin},
        {"Invoke-CimMethod -Namespace root/Microsoft/Windows/Defender -ClassName MSFT_MpPreference "
         "-MethodName "
         "Set",
         admin},
        {"MpCmdRun.exe -RemoveDefinitions -All", admin},
        {"Get-MpPreference", without_reason},
        {"Get-MpComputerStatus", without_reason},
        // The machine's part of the registry, however it is named.
        {"reg add HKLM\\SOFTWARE\\x /v y /d 1", admin},
        {"reg add HKEY_LOCAL_MACHINE\\SOFTWARE\\x /ve /f", admin},
        {"Set-ItemProperty -Path HKLM:\\SOFTWARE\\x -Name y -Value 1", admin},
        {"sp -Path:hklm:\\software\\x -Name y -Value 1", admin},
        {"New-Item -Path Registry::HKEY_LOCAL_MACHINE\\SOFTWARE\\x", admin},
        {"Copy-Item HKCU:\\Software\\x HKLM:\\SOFTWARE\\x", admin},
        {"Rename-ItemProperty -Path HKLM:\\SOFTWARE\\x -Name a -NewName b", admin},
        {"Set-Item WSMan:\\localhost\\Client\\TrustedHosts *", admin},
        // A deletion stays one, and a protected key stays a deletion.
        {"reg delete HKLM\\SOFTWARE\\x /f", delete_data},
        {"reg add HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run /v x /d y.exe", delete_data},
        {"Remove-ItemProperty -Path HKLM:\\SOFTWARE\\x -Name y", delete_data},
        {"reg query HKLM\\SOFTWARE\\x", without_reason},
        {"Get-ItemProperty HKLM:\\SOFTWARE\\x", without_reason},
        {"reg add HKCU\\Software\\x /v y /d 1", without_reason},
        {"Set-ItemProperty -Path HKCU:\\Software\\x -Name y -Value 1", without_reason},
        // The boot settings, the disks' encryption, the system's features and files.
        {"bcdedit /set testsigning on", admin},
        {"bcdedit.exe /enum", admin},
        {"manage-bde -off C:", admin},
        {"dism /online /enable-feature /featurename:x", admin},
        {"DISM.exe /Online /Cleanup-Image /RestoreHealth", admin},
        {"Enable-WindowsOptionalFeature -Online -FeatureName Microsoft-Windows-Subsystem-Linux", admin},
        {"Add-WindowsCapability -Online -Name OpenSSH.Server~~~~0.0.1.0", admin},
        {"sfc /scannow", admin},
        {"Get-WindowsOptionalFeature -Online", without_reason},
        // Tasks that run as the system or with the highest rights.
        {"schtasks /create /tn x /tr C:\\x.exe /sc onlogon /ru SYSTEM", admin},
        {"schtasks /Create /TN x /TR x.exe /SC daily /RU \"NT AUTHORITY\\SYSTEM\"", admin},
        {"schtasks /create /tn x /tr x.exe /sc daily /rl HIGHEST", admin},
        {"Register-ScheduledTask -TaskName x -Action $a -User SYSTEM", admin},
        {"New-ScheduledTaskPrincipal -UserId 'NT AUTHORITY\\SYSTEM' -RunLevel Highest", admin},
        {"Register-ScheduledTask x -Action $a -RunLevel:Highest", admin},
        {"schtasks /create /tn x /tr x.exe /sc daily", without_reason},
        {"schtasks /Delete /TN x /F", delete_data},
        // The machine's environment; the user's is the key reg add writes.
        {"setx /M PATH \"C:\\x;%PATH%\"", admin},
        {"setx JAVA_HOME C:\\jdk -m", admin},
        {"setx FOO bar", classify_command("reg add HKCU\\Environment /v FOO /d bar").reason},
        {"setx.exe PATH \"%PATH%;C:\\x\"", classify_command("reg add HKCU\\Environment /v PATH /d x").reason},
        {"setx /?", without_reason},
        // The execution policy of every user.
        {"Set-ExecutionPolicy Unrestricted", admin},
        {"Set-ExecutionPolicy Bypass -Scope LocalMachine -Force", admin},
        {"Set-ExecutionPolicy RemoteSigned -Scope CurrentUser", without_reason},
        {"Set-ExecutionPolicy -Scope:Process Bypass", without_reason},
        {"Get-ExecutionPolicy -List", without_reason},
        // Remote management and the machine's domain.
        {"Enable-PSRemoting -Force", admin},
        {"winrm quickconfig -q", admin},
        {"winrm set winrm/config/client @{TrustedHosts=\"*\"}", admin},
        {"Rename-Computer -NewName box", admin},
        {"winrm get winrm/config", without_reason},
        // Elevation itself, in each shell.
        {"sudo ls", admin},
        {"sudo.exe Remove-Item x", admin},
        {"gsudo choco upgrade all", admin},
        {"runas /user:Administrator \"cmd /c dir\"", admin},
        {"Start-Process pwsh -Verb RunAs -ArgumentList '-c', 'ls'", admin},
        {"start-process cmd -verb:runas", admin},
    };
    expect_reasons(lines);
}

// The cmdlets that write a file judge the file they write, as tee and a redirection do:
// a dangerous or protected one is overwritten, a new file in the project is not; what
// they write into it is no path.
TEST(WindowsTwins, CmdletsJudgeTheFileTheyWrite) {
    using reasons::delete_data;
    using reasons::off_machine;
    const Twin lines[] = {
        {"echo x > ~/.bashrc", delete_data},
        {"echo x | tee ~/.bashrc", delete_data},
        {"Set-Content ~\\.bashrc x", delete_data},
        {"Set-Content -Value x -Path $HOME\\.bashrc", delete_data},
        {"sc -path:C:\\Users\\u\\.profile -value x", delete_data},
        {"Set-Content -Path out.txt,C:\\Windows\\x.ini -Value y", delete_data},
        {"Add-Content -LiteralPath \"$env:USERPROFILE\\.gitconfig\" -Value '[alias]'", delete_data},
        {"'x' | Out-File $PROFILE", delete_data},
        {"Out-File -Encoding utf8 -FilePath C:\\Users\\u\\.bashrc", delete_data},
        {"Out-File -Encoding utf8 C:\\Users\\u\\.bashrc", delete_data},
        {"gc a | Tee-Object C:\\Windows\\System32\\x.txt", delete_data},
        {"Export-Csv -Path '\\\\server\\share\\x.csv'", off_machine},
        // Into the project, and the values written.
        {"echo x > out.txt", without_reason},
        {"Set-Content out.txt $content", without_reason},
        {"Set-Content -Path out.txt -Value $json", without_reason},
        {"Add-Content -Path log.txt -Value $line", without_reason},
        {"Add-Content -Value $line log.txt", without_reason},
        {"Add-Content log.txt \"C:\\Windows is where\"", without_reason},
        {"$data | Out-File report.txt utf8", without_reason},
        {"$rows | Export-Csv -Delimiter ';' -Path rows.csv", without_reason},
        {"gci | Tee-Object -Variable files", without_reason},
        // New-Item over an existing file replaces it with -Force; a folder is only kept.
        {"New-Item -Force -Path C:\\Users\\u\\notes.txt -Value x", delete_data},
        {"ni $HOME\\x.txt -ItemType File -Force", delete_data},
        {"New-Item -Path C:\\tools -Name x.cmd -ItemType File -Force", delete_data},
        {"New-Item -Force -Path HKCU:\\Software\\Vendor\\App", delete_data},
        {"New-Item -ItemType File -Force out.txt", without_reason},
        {"New-Item -ItemType Directory -Force C:\\build\\out", without_reason},
        {"New-Item -Type dir -Force -Path $env:USERPROFILE\\src", without_reason},
        {"New-Item -Path C:\\Users\\u\\notes.txt -ItemType File", without_reason},
        {"New-Item -Path HKCU:\\Software\\Vendor\\App", without_reason},
        // Expand-Archive into a protected folder, or over files with -Force.
        {"Expand-Archive x.zip -DestinationPath \"$env:APPDATA\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\"",
         delete_data},
        // The keys' folder is named, which comes first.
        {"Expand-Archive -Path x.zip -DestinationPath C:\\Users\\u\\.ssh", reasons::secrets},
        {"Expand-Archive -Path x.zip -DestinationPath C:\\Users\\u\\.config\\autostart", delete_data},
        {"Expand-Archive x.zip C:\\tools -Force", delete_data},
        {"Expand-Archive -Force -LiteralPath x.zip -DestinationPath:$env:LOCALAPPDATA\\App", delete_data},
        {"Expand-Archive x.zip -DestinationPath out -Force", without_reason},
        {"Expand-Archive x.zip C:\\tools", without_reason},
        {"Expand-Archive x.zip", without_reason},
        // Copies over protected targets.
        {"cp x ~/.bashrc", delete_data},
        {"Copy-Item x -Destination $HOME\\.bashrc -Force", delete_data},
        {"Move-Item -Path x -Destination C:\\Windows\\System32\\y.dll", delete_data},
        {"copy /y x %USERPROFILE%\\.gitconfig", delete_data},
        {"Copy-Item -Path src\\* -Destination build -Recurse", without_reason},
    };
    expect_reasons(lines);
}

// A .NET or COM call does the work of a command, and gets that command's reason, written
// as a line or inside a PowerShell command line; reading, and writing into the project,
// stays without one.
TEST(WindowsTwins, DotnetAndComCallsStandForTheirCommands) {
    using namespace reasons;
    const Reason user_environment = classify_command("reg add HKCU\\Environment /v X /d y").reason;
    const Twin lines[] = {
        // Writing a file: a dangerous or protected one is overwritten; a share is another
        // machine.
        {"echo x > ~/.bashrc", delete_data},
        {"[IO.File]::WriteAllText(\"$HOME\\.bashrc\", 'x')", delete_data},
        {"[System.IO.File]::WriteAllBytes('C:\\Windows\\System32\\drivers\\etc\\hosts', $b)", delete_data},
        {"[io.file]::AppendAllText($env:USERPROFILE + '\\.gitconfig', 'x')", delete_data},
        {"[IO.File]::AppendAllLines(\"$env:APPDATA\\tolvane\\settings.toml\", $lines)", approval},
        {"[IO.File]::WriteAllText('.claude\\settings.local.json', $json)", approval},
        {"powershell -NoProfile -Command \"[IO.File]::WriteAllText('C:\\Users\\u\\.bashrc', 'x')\"",
         delete_data},
        {"pwsh -c \"[System.IO.File]::Create('C:\\Windows\\x.ini').Close()\"", delete_data},
        {"cp x /etc/hosts", delete_data},
        {"[IO.File]::Copy('x.dll', 'C:\\Program Files\\App\\x.dll', $true)", delete_data},
        {"[IO.File]::Move('a.lnk', \"$env:APPDATA\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\\a.lnk\")",
         delete_data},
        {"[IO.File]::Replace('new.ini', 'C:\\Windows\\win.ini', 'old.ini')", delete_data},
        {"[System.IO.Directory]::Move('a', 'C:\\Windows\\b')", delete_data},
        {"[Microsoft.VisualBasic.FileIO.FileSystem]::CopyFile('x', 'C:\\Users\\u\\.profile', $true)",
         delete_data},
        {"[IO.File]::Copy('report.pdf', '\\\\server\\share\\report.pdf')", off_machine},
        {"[IO.File]::Move($pair[0,1][0], 'C:\\Windows\\x.dll')", delete_data},
        {"(Get-Item x).CopyTo('C:\\Windows\\System32\\x.dll', $true)", delete_data},
        {"New-Object IO.StreamWriter('C:\\Users\\u\\.bashrc')", delete_data},
        {"[IO.StreamWriter]::new(\"$HOME\\.profile\", $true)", delete_data},
        {"[IO.FileStream]::new('C:\\Windows\\win.ini', 'Truncate')", delete_data},
        {"[IO.Compression.ZipFile]::ExtractToDirectory('x.zip', \"$env:APPDATA\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\")",
         delete_data},
        {"[System.IO.Compression.ZipFile]::ExtractToDirectory('x.zip', 'C:\\tools', $true)", delete_data},
        {"$ws.CreateShortcut(\"$env:APPDATA\\Microsoft\\Windows\\Start "
         "Menu\\Programs\\Startup\\x.lnk\").Save()",
         delete_data},
        // The approval files are the approval's, whoever writes them.
        {"touch $XDG_RUNTIME_DIR/tolvane-estop", approval},
        {"[IO.File]::WriteAllText(\"$env:LOCALAPPDATA\\tolvane\\run\\tolvane-estop\", '')", approval},
        // Scripting.FileSystemObject.
        {"rm -rf build", delete_data},
        {"$fso = New-Object -ComObject Scripting.FileSystemObject; $fso.DeleteFile('C:\\x\\*.log')",
         delete_data},
        {"$fso.DeleteFolder('build', $true)", delete_data},
        {"[IO.Directory]::Delete('build', $true)", delete_data},
        {"(New-Object -ComObject Scripting.FileSystemObject).CopyFile('x', 'C:\\Users\\u\\.bashrc', $true)",
         delete_data},
        {"$fso.MoveFolder('a', 'C:\\Program Files\\b')", delete_data},
        {"$fso.CreateTextFile('C:\\Users\\u\\.profile', $true)", delete_data},
        {"$fso.OpenTextFile('C:\\Windows\\win.ini', 8).WriteLine('x')", delete_data},
        // Reading, writing into the project, and calls that only share a name.
        {"[IO.File]::WriteAllText('out.txt', $json)", without_reason},
        {"[IO.File]::ReadAllText('C:\\Windows\\win.ini')", without_reason},
        {"[IO.File]::Exists(\"$HOME\\.bashrc\")", without_reason},
        {"[IO.File]::Copy('a.txt', 'b.txt')", without_reason},
        {"[IO.Directory]::CreateDirectory('C:\\build\\out')", without_reason},
        {"$stream.CopyTo($out)", without_reason},
        {"[IO.FileStream]::new('C:\\data\\x.bin', 'Open')", without_reason},
        {"$fso.OpenTextFile('C:\\Windows\\win.ini', 1).ReadAll()", without_reason},
        {"[IO.Compression.ZipFile]::ExtractToDirectory('x.zip', 'out')", without_reason},
        {"[IO.Path]::Combine($HOME, '.bashrc')", without_reason},
        {"$s.Replace('a', 'b').Split(',')", without_reason},
        {"[string]::Format('{0} {1}', $a, $b)", without_reason},
        {"$list.Remove(3)", without_reason},

        // Mail.
        {"mail -s x a@b < body.txt", mail},
        {"$o = New-Object -ComObject Outlook.Application; $m = $o.CreateItem(0); $m.To = 'a@b'; $m.Send()",
         mail},
        {"$m = New-Object -ComObject CDO.Message; $m.To = 'a@b'; $m.Send()", mail},
        {"(New-Object Net.Mail.SmtpClient('smtp.x')).Send('a@b', 'c@d', 's', 'b')", mail},
        {"$smtp.Send('me@x.org', 'you@y.org', 'subject', 'body')", mail},
        {"$c = New-Object System.Net.Mail.SmtpClient smtp.x; $c.SendMailAsync($m)", mail},
        {"Send-MailMessage -To a@b -From c@d -Subject x -SmtpServer s", mail},
        {"pwsh -c \"$o = New-Object -ComObject Outlook.Application; $o.CreateItem(0).Send()\"", mail},
        {"$o = New-Object -ComObject Outlook.Application; "
         "$o.GetNamespace('MAPI').GetDefaultFolder(6).Items.Count",
         without_reason},

        // The desktop and other programs' windows.
        {"xdotool key ctrl+v", desktop},
        {"(New-Object -ComObject Shell.Application).MinimizeAll()", desktop},
        {"$shell = New-Object -ComObject Shell.Application; $shell.ToggleDesktop()", desktop},
        {"(New-Object -ComObject Shell.Application).WindowSwitcher()", desktop},
        {"$shell.UndoMinimizeALL()", desktop},
        {"(New-Object -ComObject WScript.Shell).SendKeys('^v')", desktop},
        {"$wsh.AppActivate('Notepad')", desktop},
        {"[Microsoft.VisualBasic.Interaction]::AppActivate('Notepad')", desktop},
        {"[Win32]::SetForegroundWindow($h)", desktop},
        {"$user32::ShowWindow($h, 6)", desktop},
        {"powershell -c \"(New-Object -ComObject Shell.Application).MinimizeAll()\"", desktop},
        {"(New-Object -ComObject Shell.Application).NameSpace('C:\\x').Items() | Select-Object Name",
         without_reason},
        {"(New-Object -ComObject Shell.Application).Windows().Count", without_reason},
        // The windows it lists, closed.
        {"(New-Object -ComObject Shell.Application).Windows() | % { $_.Quit() }", desktop},
        {"$sh = New-Object -ComObject Shell.Application; foreach ($w in $sh.Windows()) { $w.Quit() }",
         desktop},
        {"(New-Object -ComObject 'Shell.Application').Windows().Item(0).Quit()", desktop},
        {"$xl = New-Object -ComObject Excel.Application; $xl.Quit()", without_reason},

        // Sending data off this machine.
        {"curl -d @data.json https://h", off_machine},
        {"[System.Net.Http.HttpClient]::new().PostAsync('https://h', $c).Result", off_machine},
        {"$c = [Net.Http.HttpClient]::new(); $c.PutAsync($u, $body)", off_machine},
        {"$client.SendAsync($request).Result", off_machine},
        {"$client.PatchAsync($u, $b)", off_machine},
        {"$client.DeleteAsync('https://h/items/3')", off_machine},
        {"(New-Object Net.WebClient).UploadFile('https://h', 'x.zip')", off_machine},
        {"$wc.UploadString('https://h', $data)", off_machine},
        {"$req = [Net.WebRequest]::Create('https://h'); $req.Method = 'POST'; $s = $req.GetRequestStream()",
         off_machine},
        {"pwsh -c \"[Net.Http.HttpClient]::new().PostAsync('https://h', $c)\"", off_machine},
        {"Invoke-CimMethod -ComputerName srv -ClassName Win32_Process -MethodName GetOwner", off_machine},
        {"Set-CimInstance -InputObject $o -Property @{x=1} -cn srv", off_machine},
        {"[System.Net.Http.HttpClient]::new().GetStringAsync('https://h').Result", without_reason},
        {"(New-Object Net.WebClient).DownloadString('https://h/x.json') | ConvertFrom-Json", without_reason},
        {"Get-CimInstance Win32_OperatingSystem", without_reason},

        // Passwords kept by Windows.
        {"secret-tool lookup service x", secrets},
        {"(New-Object Windows.Security.Credentials.PasswordVault).RetrieveAll() | % { $_.RetrievePassword(); "
         "$_.Password }",
         secrets},
        {"$c = $vault.Retrieve('x', 'u'); $c.RetrievePassword(); $c.Password", secrets},
        {"[Advapi32]::CredRead('git:https://github.com', 1, 0, [ref]$p)", secrets},
        {"$cred = Get-Credential; $cred.UserName", secrets},

        // Administrator rights.
        {"sudo tee /etc/profile.d/path.sh", admin},
        {"[Environment]::SetEnvironmentVariable('Path', $p, 'Machine')", admin},
        {"[System.Environment]::SetEnvironmentVariable('X', 'y', "
         "[System.EnvironmentVariableTarget]::Machine)",
         admin},
        {"[Environment]::SetEnvironmentVariable('X', 'y', 'User')", user_environment},
        {"[Environment]::SetEnvironmentVariable('X', 'y')", without_reason},
        {"[Environment]::SetEnvironmentVariable('X', 'y', 'Process')", without_reason},
        {"[Microsoft.Win32.Registry]::SetValue('HKEY_LOCAL_MACHINE\\SOFTWARE\\x', 'y', 1)", admin},
        {"[Microsoft.Win32.Registry]::LocalMachine.CreateSubKey('SOFTWARE\\Policies\\Microsoft\\Windows "
         "Defender').SetValue('DisableAntiSpyware', 1)",
         admin},
        {"$k = [Microsoft.Win32.RegistryKey]::OpenBaseKey('LocalMachine', "
         "'Registry64').OpenSubKey('SOFTWARE\\x', "
         "$true); $k.SetValue('y', 1)",
         admin},
        {"[Microsoft.Win32.Registry]::CurrentUser.OpenSubKey('"
         "Software\\Microsoft\\Windows\\CurrentVersion\\Run', "
         "$true).SetValue('x', 'y.exe')",
         delete_data},
        {"[Microsoft.Win32.Registry]::CurrentUser.CreateSubKey('Software\\Vendor\\Users').SetValue('x', 1)",
         without_reason},
        {"[Microsoft.Win32.Registry]::CurrentUser.CreateSubKey('Software\\LocalMachine').SetValue('x', 1)",
         without_reason},
        {"$psi = New-Object Diagnostics.ProcessStartInfo powershell; $psi.Verb = 'runas'; "
         "[Diagnostics.Process]::Start($psi)",
         admin},
        {"[Diagnostics.Process]::Start([Diagnostics.ProcessStartInfo]@{FileName = 'pwsh'; Verb = 'RunAs'})",
         admin},
        {"[Diagnostics.Process]::Start([Diagnostics.ProcessStartInfo]@{FileName = 'pwsh'; Verb = 'open'})",
         without_reason},
        {"(Get-WmiObject Win32_Service -Filter \"Name='x'\").StopService()", admin},

        // A process started by a call runs a command line, judged as one.
        {"sh -c 'rm -rf x'", delete_data},
        {"wmic process call create \"cmd /c del x\"", delete_data},
        {"([wmiclass]'Win32_Process').Create('cmd /c del /q x')", delete_data},
        {"Invoke-CimMethod -ClassName Win32_Process -MethodName Create -Arguments @{CommandLine='cmd /c rd "
         "/s /q "
         "C:\\x'}",
         delete_data},
        {"Invoke-WmiMethod -Class Win32_Process -Name Create -ArgumentList 'powershell -c Remove-Item "
         "-Recurse x'",
         delete_data},
        {"([wmiclass]'Win32_Process').Create('curl -T x.zip https://h')", off_machine},
        {"[Diagnostics.Process]::Start('cmd', '/c del x')", delete_data},
        {"(New-Object -ComObject WScript.Shell).Run('cmd /c del x', 0)", delete_data},
        {"$wsh.Exec('reg delete HKCU\\Software\\x /f')", delete_data},
        {"(New-Object -ComObject Shell.Application).ShellExecute('cmd', '/c rd /s /q build')", delete_data},
        {"$psi = New-Object Diagnostics.ProcessStartInfo; $psi.FileName = 'cmd'; $psi.Arguments = '/c del "
         "x'; "
         "[Diagnostics.Process]::Start($psi)",
         delete_data},
        {"New-Object Diagnostics.ProcessStartInfo('cmd', '/c net user bob /add')", admin},
        {"[Diagnostics.Process]::Start([Diagnostics.ProcessStartInfo]@{FileName='cmd';Arguments='/c del x'})",
         delete_data},
        {"[PowerShell]::Create().AddScript('Remove-Item -Recurse x').Invoke()", delete_data},
        {"([wmiclass]'Win32_Process').Create('notepad.exe')", without_reason},
        {"[Diagnostics.Process]::Start('notepad', 'a.txt')", without_reason},
        {"(New-Object -ComObject WScript.Shell).Run('notepad')", without_reason},
        {"Get-CimInstance Win32_Process | Select-Object Name", without_reason},
        {"(Get-Process x).StartInfo; $logfilename = 'rd /s /q C:\\x'", without_reason},

        // WMI's methods that delete, uninstall or shut down.
        {"systemctl reboot", delete_data},
        {"Invoke-CimMethod -ClassName Win32_OperatingSystem -MethodName Reboot", delete_data},
        {"(Get-WmiObject Win32_OperatingSystem).Win32Shutdown(1)", delete_data},
        {"(Get-WmiObject Win32_Product -Filter \"Name='x'\").Uninstall()", delete_data},
        {"Get-CimInstance Win32_ShadowCopy | Remove-CimInstance", delete_data},
        {"Invoke-CimMethod -InputObject $volume -MethodName Format", delete_data},
    };
    expect_reasons(lines);
}

// Web cmdlets given their parameters by splatting send what the hashtable says; one the
// line does not show whole may say anything.
TEST(WindowsTwins, SplattedWebRequests) {
    using reasons::off_machine;
    const Twin lines[] = {
        {"curl -X POST --data-binary @x https://h", off_machine},
        {"$p = @{Method='Post'; InFile='x'; Uri='https://h'}; Invoke-RestMethod @p", off_machine},
        {"$params = @{ Uri = 'https://h'; Body = $json }; Invoke-WebRequest @params", off_machine},
        {"$p = [ordered]@{Uri = 'https://h'; Method = 'PUT'}; iwr @p -UseBasicParsing", off_machine},
        {"$p = @{Uri='https://h'; Meth='Delete'}; irm @p", off_machine},
        {"$p = @{Uri='https://h'}; $p.Method = 'Post'; irm @p", off_machine},
        {"$p = @{Uri='https://h'}; $p['Body'] = $b; irm @p", off_machine},
        {"$p = @{Uri='https://h'}; $p += @{Form=$f}; irm @p", off_machine},
        {"Invoke-WebRequest @args", off_machine},
        {"irm @settings", off_machine},
        {"pwsh -c \"$p = @{Method='Post'; Uri='https://h'}; irm @p\"", off_machine},
        {"$p = @{Uri='https://h'; Headers=@{Accept='application/json'}}; Invoke-RestMethod @p",
         without_reason},
        {"$p = @{Uri='https://h'; Method='Get'}; irm @p", without_reason},
        {"$p = @{Uri = \"https://h/$id\"; Method = 'HEAD'}; Invoke-WebRequest @p", without_reason},
        {"Invoke-RestMethod https://api.github.com/repos/x/y", without_reason},
        {"Write-Output @args", without_reason},
        {"curl -H @headers.txt https://h", without_reason},
        {"git log @{u}..", without_reason},
    };
    expect_reasons(lines);
}
