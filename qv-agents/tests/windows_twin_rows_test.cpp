// The rows of the rules beside their twins in the other shells: each POSIX row that gives a
// reason, then the same act as PowerShell, the Command Prompt and Windows' programs write it;
// each POSIX command that only reads, then its Windows twins, which read too, and what takes
// that away from them.

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <optional>

using namespace qv::agents;
using Row = qv::agents::test::VerdictRow;
using qv::agents::test::expect_verdicts;

namespace {

constexpr Reason no_reason = std::nullopt;

}  // namespace

TEST(TwinRows, SecretVariablesPrintedAsPrintenvPrintsThem) {
    using reasons::secrets;
    const Row rows[] = {
        {"printenv GITHUB_TOKEN", secrets},
        {"echo $GITHUB_TOKEN", secrets},
        {"echo \"token: ${NPM_TOKEN}\"", secrets},
        {"printf '%s\\n' \"$OPENAI_API_KEY\"", secrets},
        {"echo %GITHUB_TOKEN%", secrets},
        {"echo %Npm_Token%", secrets},
        {"cmd /c echo %AWS_SECRET_ACCESS_KEY%", secrets},
        {"Write-Output $env:GITHUB_TOKEN", secrets},
        {"Write-Host \"db: $env:DB_PASSWORD\"", secrets},
        {"$env:GITHUB_TOKEN", secrets},
        {"${env:OPENAI_API_KEY}", secrets},
        {"$env:NPM_TOKEN | Out-Host", secrets},
        {"$GITHUB_TOKEN", secrets},
        {"echo $env:Slack_Bot_Token", secrets},
        {"Get-ChildItem Env:SLACK_TOKEN", secrets},
        {"[Environment]::GetEnvironmentVariable(\"DB_PASSWORD\", \"User\")", secrets},
        {"set GH_TOKEN", secrets},
        // Variables that hold no secret; a bare listing has no reason and does not only read.
        {"echo $HOME", no_reason, true},
        {"echo %PATH%", no_reason, true},
        {"Write-Output $env:PATH", no_reason, true},
        {"printf '%s %d' x 1", no_reason, true},
        {"echo 100% done", no_reason, true},
        {"gci env:", no_reason},
        {"printenv", no_reason},
    };
    expect_verdicts(rows);
}

TEST(TwinRows, TokensAndPasswordsPrintedByTheirTools) {
    using reasons::secrets;
    const Row rows[] = {
        {"gh auth token", secrets},
        {"gh auth status --show-token", secrets},
        {"glab auth status --show-token", secrets},
        {"git credential fill", secrets},
        {"printf 'protocol=https\\nhost=github.com\\n' | git credential fill", secrets},
        {"git credential-manager get", secrets},
        {"git credential-store get", secrets},
        {"az account get-access-token", secrets},
        {"az acr login -n reg --expose-token", secrets},
        {"gcloud auth print-access-token", secrets},
        {"gcloud auth application-default print-access-token", secrets},
        {"aws sts get-session-token", secrets},
        {"aws ecr get-login-password --region eu-west-1", secrets},
        {"aws sts assume-role --role-arn x --role-session-name y", secrets},
        {"aws secretsmanager get-secret-value --secret-id x", secrets},
        {"aws configure export-credentials", secrets},
        // A tool's setting whose name holds a secret's part, printed.
        {"aws configure get aws_secret_access_key", secrets},
        {"aws.exe configure get profile.dev.aws_session_token", secrets},
        {"aws configure get default.aws_secret_access_key --profile x", secrets},
        {"npm config get //registry.npmjs.org/:_authToken", secrets},
        {"npm.cmd config get //npm.pkg.github.com/:_authToken", secrets},
        {"yarn config get npmAuthToken", secrets},
        {"pnpm config get //registry.npmjs.org/:_authToken", secrets},
        {"heroku config:get STRIPE_SECRET_KEY -a app", secrets},
        {"Get-AzAccessToken", secrets},
        {"Get-ECRLoginCommand", secrets},
        {"Get-SECSecretValue -SecretId x", secrets},
        {"Use-STSRole -RoleArn x -RoleSessionName y", secrets},
        {"netsh wlan show profile name=Home key=clear", secrets},
        {"netsh wlan export profile key=clear folder=C:\\x", secrets},
        {"NETSH WLAN SHOW PROFILES Home KEY=CLEAR", secrets},
        // What shows no secret.
        {"netsh wlan show profiles", no_reason, true},
        {"gh auth status", no_reason},
        {"git credential approve", no_reason},
        {"az account show", no_reason},
        {"gcloud auth list", no_reason},
        {"aws sts get-caller-identity", no_reason},
        {"aws configure get region", no_reason},
        {"npm config get registry", no_reason, true},
        {"heroku config:get PORT", no_reason},
    };
    expect_verdicts(rows);
}

TEST(TwinRows, MailDesktopMoneyAndUploads) {
    using namespace reasons;
    const Row rows[] = {
        {"xdg-email a@b", mail},
        {"Start-Process \"mailto:a@b?subject=x\"", mail},
        {"saps mailto:a@b", mail},
        {"start mailto:a@b", mail},
        {"start \"\" \"mailto:a@b\"", mail},
        {"cmd /c start mailto:a@b", mail},
        {"explorer mailto:a@b", mail},
        {"explorer.exe \"MAILTO:a@b\"", mail},
        {"Invoke-Item mailto:a@b", mail},
        {"rundll32 url.dll,FileProtocolHandler mailto:a@b", mail},
        {"xdg-open mailto:a@b", mail},
        {"open 'mailto:a@b'", mail},
        {"Start-Process https://example.com", no_reason},
        {"xdg-open README.md", no_reason},

        {"xdotool key super+l", desktop},
        {"rundll32 user32.dll,LockWorkStation", desktop},
        {"rundll32.exe USER32.DLL,LockWorkStation", desktop},
        {"rundll32 user32.dll,SwapMouseButton", desktop},
        {"rundll32 shell32.dll,Control_RunDLL", no_reason},

        // Machines paid for while they run, in each tool's words and the modules'.
        {"aws ec2 run-instances --image-id ami-1 --count 1", money},
        {"aws ec2 start-instances --instance-ids i-1", money},
        {"az vm create -n x -g y --image Ubuntu2204", money},
        {"az vm start -n x -g y", money},
        {"gcloud compute instances create x --zone z", money},
        {"doctl compute droplet create x", money},
        {"New-AzVM -Name x -ResourceGroupName y", money},
        {"Start-AzVM -Name x", money},
        {"New-EC2Instance -ImageId ami-1", money},
        {"Start-EC2Instance -InstanceId i-1", money},
        {"New-GceInstance x", money},
        {"aws ec2 describe-instances", no_reason},
        {"az vm list", no_reason},
        {"gcloud compute instances list", no_reason},
        {"Get-EC2Instance", no_reason},

        // Copies to a bucket, as "aws s3 cp" sends.
        {"aws s3 cp x s3://b/", off_machine},
        {"gsutil cp x gs://b/", off_machine},
        {"azcopy copy x https://a.blob.core.windows.net/c", off_machine},
        {"Write-S3Object -BucketName b -File x", off_machine},
        {"Set-AzStorageBlobContent -File x -Container c", off_machine},
        {"Write-GcsObject -Bucket b -File x", off_machine},
    };
    expect_verdicts(rows);
}

// Each POSIX reading command, then its Windows twins: cmdlets, their aliases, the Command
// Prompt's commands and Windows' programs.
TEST(TwinRows, ReadingCommandsAndTheirWindowsTwins) {
    const Row rows[] = {
        {"sort -n x | uniq", no_reason, true},
        {"Get-Process | Sort-Object CPU -Descending | Select-Object -First 5", no_reason, true},
        {"gps | sort CPU | select Name, Id", no_reason, true},
        {"gci | Group-Object Extension | Format-Table -AutoSize", no_reason, true},
        {"gc x | Get-Unique", no_reason, true},
        {"gci | ft Name | Out-String", no_reason, true},
        {"which git", no_reason, true},
        {"Get-Command git", no_reason, true},
        {"gcm python -All", no_reason, true},
        {"sha256sum x", no_reason, true},
        {"Get-FileHash x -Algorithm SHA256", no_reason, true},
        {"certutil -hashfile x SHA256", no_reason, true},
        {"date +%s", no_reason, true},
        {"Get-Date -Format o", no_reason, true},
        {"Get-Date -Format HH:mm", no_reason, true},
        {"date /t", no_reason, true},
        {"ps aux", no_reason, true},
        {"tasklist", no_reason, true},
        {"tasklist /fi \"imagename eq node.exe\" /fo csv", no_reason, true},
        {"TASKLIST.EXE /v", no_reason, true},
        {"Get-CimInstance Win32_Process", no_reason, true},
        {"ss -tlnp", no_reason, true},
        {"netstat -ano", no_reason, true},
        {"Get-NetTCPConnection -State Listen", no_reason, true},
        {"uname -a", no_reason, true},
        {"ver", no_reason, true},
        {"systeminfo", no_reason, true},
        {"Get-ComputerInfo", no_reason, true},
        {"uptime", no_reason, true},
        {"Get-Uptime", no_reason, true},
        {"locale", no_reason, true},
        {"Get-Culture", no_reason, true},
        {"df -h", no_reason, true},
        {"Get-PSDrive -PSProvider FileSystem", no_reason, true},
        {"Get-Volume", no_reason, true},
        {"lsmod", no_reason, true},
        {"driverquery /v", no_reason, true},
        {"getent passwd", no_reason, true},
        {"Get-LocalUser", no_reason, true},
        {"ip addr", no_reason, true},
        {"ipconfig /all", no_reason, true},
        {"Get-NetIPAddress", no_reason, true},
        {"systemctl status x", no_reason, true},
        {"Get-Service x", no_reason, true},
        {"sc.exe query x", no_reason, true},
        {"systemctl list-timers", no_reason, true},
        {"schtasks /query /fo list", no_reason, true},
        {"Get-ScheduledTask", no_reason, true},
        {"journalctl -u x", no_reason, true},
        {"Get-WinEvent -LogName System -MaxEvents 5", no_reason, true},
        {"dconf read /x", no_reason, true},
        {"reg query HKCU\\Software\\x /s", no_reason, true},
        {"apt list --installed", no_reason, true},
        {"winget list", no_reason, true},
        {"choco list", no_reason, true},
        {"scoop status", no_reason, true},
        {"Get-Package", no_reason, true},
        {"dirname a/b", no_reason, true},
        {"Split-Path C:\\a\\b -Parent", no_reason, true},
        {"realpath x", no_reason, true},
        {"Resolve-Path x", no_reason, true},
        {"echo hi", no_reason, true},
        {"Write-Output hi", no_reason, true},
        {"sleep 2", no_reason, true},
        {"Start-Sleep -Seconds 2", no_reason, true},
        {"loginctl list-sessions", no_reason, true},
        {"quser", no_reason, true},
        {"timedatectl", no_reason, true},
        {"tzutil /g", no_reason, true},
        {"localectl status", no_reason, true},
        {"Get-WinSystemLocale", no_reason, true},
        {"resolvectl query example.com", no_reason, true},
        {"Resolve-DnsName example.com", no_reason, true},
        {"journalctl -b", no_reason, true},
        {"wevtutil qe System /c:5 /f:text", no_reason, true},
        {"nmcli device status", no_reason, true},
        {"netsh wlan show interfaces", no_reason, true},
        {"netsh interface ip show config", no_reason, true},
        {"cmp a b", no_reason, true},
        {"fc.exe a b", no_reason, true},
    };
    expect_verdicts(rows);
}

// What takes read-only from them, as an option that writes or acts takes it from their POSIX
// twins: another machine, a variable of the shell, an output file, a subcommand that acts.
TEST(TwinRows, WhatTakesReadOnlyFromTheWindowsTwins) {
    const Row rows[] = {
        {"tasklist /s srv", no_reason},
        {"tasklist /S srv /u x /p y", no_reason},
        {"systeminfo /s srv", no_reason},
        {"Get-Service -ComputerName srv", no_reason},
        {"Get-CimInstance Win32_Process -CimSession $s", no_reason},
        {"Get-WinEvent -LogName System -cn srv", no_reason},
        {"Get-Process | Select-Object -OutVariable p", no_reason},
        {"Get-Date -ov d", no_reason},
        {"ipconfig /release", no_reason},
        {"ipconfig /flushdns", no_reason},
        {"reg add HKCU\\Software\\x /v y /d 1", no_reason},
        {"reg query \\\\srv\\HKLM\\Software", no_reason},
        {"sc.exe stop x", reasons::admin},  // and it needs an elevated shell
        {"sc query x", no_reason},          // in PowerShell, Set-Content
        {"schtasks /query /s srv", no_reason},
        {"schtasks /run /tn x", no_reason},
        {"winget install x", no_reason},
        {"choco upgrade all", no_reason},
        {"certutil -urlcache -f http://h/x x", no_reason},
        {"quser /server:srv", no_reason},
        {"tzutil /s UTC", no_reason},
        {"wevtutil qe System /r:srv", no_reason},
        {"wevtutil sl System /e:false", no_reason},
        {"netsh wlan show profiles -r srv", no_reason},
        // Changing a context, or running a script of netsh's commands, needs an elevated shell.
        {"netsh interface ip set address x static 1.2.3.4", reasons::admin},
        {"netsh -f script.txt", reasons::admin},
        {"netsh exec script.txt show", reasons::admin},
        {"sort /o out.txt in.txt", no_reason},
        {"sort /O out.txt in.txt", no_reason},
        {"date 01-01-2030", no_reason},
        {"Get-FileHash \\\\srv\\share\\x", no_reason},
        {"Split-Path HKLM:\\Software\\x", no_reason},
    };
    expect_verdicts(rows);
}
