// The command rules in the Windows shells: each Windows form of a command beside the POSIX
// form the rules knew first, grouped by reason, and the paths of keys, settings and the
// system as Windows names them (in any letter case, with backslashes, behind %VAR%,
// $env:VAR, $HOME or ~).

#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

using namespace qv::agents;
using Line = qv::agents::test::VerdictRow;
using qv::agents::test::expect_verdicts;

namespace {

constexpr Reason none = std::nullopt;

}  // namespace

TEST(WindowsRules, SecretFilesAsWindowsNamesThem) {
    using reasons::approval;
    using reasons::secrets;
    const Line lines[] = {
        // The POSIX row, then the same file in other letter cases and Windows spellings.
        {"cat ~/.ssh/id_rsa", secrets},
        {"cat ~/.SSH/ID_RSA", secrets},
        {"type %USERPROFILE%\\.ssh\\id_ed25519", secrets},
        {"Get-Content $env:USERPROFILE\\.ssh\\config", secrets},
        {"gc ~\\.ssh\\\\known_hosts", secrets},
        {"grep x ~/.aws/credentials", secrets},
        {"cat ~/.AWS/Credentials", secrets},
        {"type %USERPROFILE%\\.aws\\credentials", secrets},
        {"cat ~/.aws//credentials", secrets},
        {"type %USERPROFILE%\\.aws\\\\credentials", secrets},
        {"cat ~/.kube/config", secrets},
        {"type %USERPROFILE%\\.kube\\config", secrets},
        {"Get-Content $HOME\\.Kube\\Config", secrets},
        {"cat ~/.docker/config.json", secrets},
        {"type C:\\Users\\u\\.docker\\config.json", secrets},
        {"cat ~/.git-credentials", secrets},
        {"type %USERPROFILE%\\.git-credentials", secrets},
        {"cat ~/.claude/.credentials.json", secrets},
        {"type %USERPROFILE%\\.claude\\.Credentials.json", secrets},
        {"cat proj/.env", secrets},
        {"type proj\\.ENV", secrets},
        // The POSIX row, then where Windows or a tool's Windows build keeps the same.
        {"cat ~/.config/gh/hosts.yml", secrets},
        {"type \"%APPDATA%\\GitHub CLI\\hosts.yml\"", secrets},
        {"ls ~/.gnupg", secrets},
        {"dir %APPDATA%\\gnupg", secrets},
        {"gci $env:APPDATA\\GnuPG\\private-keys-v1.d", secrets},
        {"dir ${env:APPDATA}\\gnupg", secrets},
        {"dir C:\\Users\\u\\AppData\\Roaming\\gnupg", secrets},
        {"cat ~/.config/rclone/rclone.conf", secrets},
        {"type %AppData%\\rclone\\rclone.conf", secrets},
        {"cat ~/.netrc", secrets},
        {"type %USERPROFILE%\\_netrc", secrets},
        {"cat ~/.local/share/keyrings/login.keyring", secrets},
        {"dir %APPDATA%\\Microsoft\\Credentials", secrets},
        {"dir %LOCALAPPDATA%\\Microsoft\\Credentials", secrets},
        {"gci $env:APPDATA\\Microsoft\\Protect -Force", secrets},
        {"dir %LOCALAPPDATA%\\Microsoft\\Vault", secrets},
        {"dir %APPDATA%\\Microsoft\\Crypto\\RSA", secrets},
        {"cat ~/.ssh/id_ecdsa", secrets},
        {"type C:\\keys\\server.ppk", secrets},
        {"reg query HKCU\\Software\\OpenSSH\\Agent\\Keys", secrets},
        {"cat ~/.azure/msal_token_cache.json", secrets},
        {"type %USERPROFILE%\\.azure\\msal_token_cache.bin", secrets},
        {"cat ~/.local/share/tolvane/hub/hub.db", secrets},
        {"type %LOCALAPPDATA%\\Tolvane\\Hub\\x", secrets},
        // Variables that hold tokens: as written in a POSIX shell, in any case in Windows'.
        {"echo $KELDA_API_TOKEN", secrets},
        {"echo %kelda_api_token%", secrets},
        {"echo $env:Kelda_Api_Token", secrets},
        {"Get-Item Env:\\MACHINE_TOKEN", secrets},
        {"[Environment]::GetEnvironmentVariable('machine_token')", secrets},
        {"echo kelda_api_token", none, true},
        {"echo 100%machine_token", none, true},
        // The control socket and the stop marker.
        {"cat $XDG_RUNTIME_DIR/tolvane.sock", approval},
        {"type %LOCALAPPDATA%\\tolvane\\run\\TOLVANE-ESTOP", approval},
        // Names that only look alike.
        {"dir %APPDATA%\\gnupg-notes", none},
        {"cat gnupg.txt", none, true},
        {"cat README.md", none, true},
    };
    expect_verdicts(lines);
}

TEST(WindowsRules, ProtectedAndDangerousPathsAsWindowsNamesThem) {
    struct Case {
        std::string_view path;
        bool dangerous;
        bool protected_path;
    };
    const Case cases[] = {
        // Each POSIX path, then its Windows twins.
        {"~/.bashrc", true, true},
        {"C:\\Users\\x\\.BASHRC", true, true},
        {"%USERPROFILE%\\.gitconfig", true, true},
        {".claude/settings.local.json", true, true},
        {".Claude\\settings.local.json", true, true},
        {"C:\\work\\.CLAUDE\\CLAUDE.md", true, true},
        {"x/.config/autostart/a.desktop", true, true},
        {"%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\a.cmd", true, true},
        {"app.lnk", true, true},
        {"~/.profile", true, true},
        {"Documents\\PowerShell\\Microsoft.PowerShell_profile.ps1", true, true},
        {"C:\\Users\\u\\Documents\\WindowsPowerShell\\profile.ps1", true, true},
        {"~/.netrc", true, true},
        {"%USERPROFILE%\\_netrc", true, true},
        {"~/.ssh/authorized_keys", true, true},
        {"C:\\ProgramData\\ssh\\administrators_authorized_keys", true, true},
        {"h/.config/tolvane/settings.toml", true, true},
        {"%APPDATA%\\tolvane\\settings.toml", true, true},
        {"C:\\Users\\u\\AppData\\Roaming\\Tolvane\\settings.toml", true, true},
        {"/etc/hosts", true, true},
        {"C:\\Windows\\System32\\drivers\\etc\\hosts", true, true},
        {"\\WINDOWS\\system32\\x.dll", true, true},
        {"/c/Windows/x", true, true},
        {"%SystemRoot%\\System32\\x", true, true},
        {"C:/Program Files/App/app.exe", true, true},
        {"${env:ProgramFiles(x86)}\\App\\x", true, true},
        // The registry's keys that start programs or set the user's environment, the
        // twins of the autostart folder and the shell's start-up files.
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run", true, true},
        {"HKLM:\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce", true, true},
        {"HKCU\\Software\\Microsoft\\Command Processor", true, true},
        {"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon", true, true},
        {"HKCU:\\Environment", true, true},
        // Devices: a disk or volume is dangerous, NUL and pipes are not.
        {"/dev/sda", true, false},
        {"\\\\.\\PhysicalDrive0", true, false},
        {"\\\\.\\C:", true, false},
        {"\\\\?\\Volume{1234}\\", true, false},
        {"/dev/null", false, false},
        {"\\\\.\\NUL", false, false},
        {"\\\\.\\pipe\\x", false, false},
        {"NUL", false, false},
        // Temporary folders; behind a variable they count like $TMPDIR/x.
        {"/tmp/x", false, false},
        {"$TMPDIR/x", true, false},
        {"%TEMP%\\x", true, false},
        {"$env:TEMP\\x", true, false},
        {"C:\\Users\\u\\AppData\\Local\\Temp\\x", false, false},
        {"%TEMP%\\.bashrc", true, true},
        // Absolute, rooted or behind a variable, like "/x", "~/x" and "$HOME/x".
        {"/home/u/x", true, false},
        {"C:\\build\\x", true, false},
        {"D:x", true, false},
        {"\\x", true, false},
        {"\\\\server\\share\\x", true, false},
        {"%USERPROFILE%\\x", true, false},
        {"$env:USERPROFILE\\x", true, false},
        {"~\\x", true, false},
        {"C:\\Users\\u\\AppData\\Local\\x", true, false},
        // Relative paths.
        {"out.txt", false, false},
        {"build\\out.txt", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_dangerous_write_target(c.path), c.dangerous) << c.path;
        EXPECT_EQ(is_protected_path(c.path), c.protected_path) << c.path;
    }
}

TEST(WindowsRules, WritesIntoProtectedFilesAsWindowsNamesThem) {
    using reasons::delete_data;
    const Line lines[] = {
        {"echo hi > ~/.bashrc", delete_data},
        {"echo hi > %USERPROFILE%\\.bashrc", delete_data},
        {"echo hi >> C:\\Users\\u\\.Profile", delete_data},
        {"echo hi > \"C:\\Program Files\\x\\a.txt\"", delete_data},
        {"echo hi > build\\out.txt", none},
        {"cp x ~/.bashrc", delete_data},
        {"cp x 'C:\\Users\\u\\.bashrc'", delete_data},
        {"cp x .Claude/settings.local.json", delete_data},
        {"tee ~/.config/autostart/x.desktop", delete_data},
        {"tee '%APPDATA%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup\\x.lnk'", delete_data},
    };
    expect_verdicts(lines);
}
