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
        {"reg add \"HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows Defender\" /v DisableAntiSpyware /t REG_DWORD "
         "/d 1 /f",
         admin},
        {"New-ItemProperty -Path 'HKLM:\\SOFTWARE\\Policies\\Microsoft\\Windows Defender' -Name "
         "DisableAntiSpyware -Value 1 -PropertyType DWord",
         admin},
        {"Invoke-CimMethod -Namespace root/Microsoft/Windows/Defender -ClassName MSFT_MpPreference -MethodName "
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
        {"Expand-Archive -Path x.zip -DestinationPath C:\\Users\\u\\.ssh", delete_data},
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
