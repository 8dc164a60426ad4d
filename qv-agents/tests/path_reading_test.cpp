// What a command does with the paths it is given: a listing shows names and reads no file,
// a wildcard of the project's own kind of file is the project's, a path the line does not
// spell may be any file, and a file a program writes is judged as a redirection's target.
// Each principle holds for every program of its kind and every spelling, so the tests draw
// lines from tables of both, seeded (see line_property.h), beside example rows.

#include "line_property.h"
#include "qv-agents/sensitive.h"
#include "verdict_rows.h"

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>

using namespace qv::agents;
using qv::agents::test::check_line_property;
using qv::agents::test::VerdictRow;

namespace {

// The line with each "X" replaced by the first text and each "P" by the second.
std::string with_operands(std::string_view form, std::string_view path, std::string_view pattern = {}) {
    std::string line;
    for (char c : form) {
        if (c == 'X') {
            line += path;
        } else if (c == 'P') {
            line += pattern;
        } else {
            line += c;
        }
    }
    return line;
}

std::string verdict_text(const CommandVerdict& verdict) {
    if (verdict.reason) return "gets \"" + std::string(*verdict.reason) + "\"";
    return verdict.read_only ? "gets no reason, read-only" : "gets no reason, not read-only";
}

// The properties' checks: what is wrong with a line's verdict, or nothing.
qv::agents::test::LineCheck gets_reason(std::string_view reason) {
    return [reason](const std::string& line) {
        const CommandVerdict verdict = classify_command(line);
        return verdict.reason == reason ? std::string()
                                        : verdict_text(verdict) + ", should get \"" + std::string(reason) + "\"";
    };
}

std::string reads_only(const std::string& line) {
    const CommandVerdict verdict = classify_command(line);
    return !verdict.reason && verdict.read_only ? std::string()
                                                : verdict_text(verdict) + ", should get none and read only";
}

std::string reads_not_only(const std::string& line) {
    const CommandVerdict verdict = classify_command(line);
    return !verdict.read_only ? std::string() : verdict_text(verdict) + ", should not read only";
}

// The commands that list names, in the three shells' words: X a path, P a name pattern.
constexpr std::string_view listing_forms[] = {
    "ls X",
    "ls -la X",
    "dir X",
    "dir /s /b X",
    "tree X",
    "stat X",
    "find X",
    "find X -name P",
    "find X -type f -iname P -maxdepth 3",
    "Get-ChildItem X",
    "Get-ChildItem X -Recurse -Filter P",
    "gci -Force -Path X -Include P -Recurse",
    "ls -l X | wc -l",
    "Get-ChildItem X -Recurse | Select-Object FullName",
};
// Paths a listing may be given, plain and secret, in the shells' spellings.
constexpr std::string_view listed_paths[] = {
    ".",
    "~/.ssh",
    "*.json",
    "~/.aws/",
    "%USERPROFILE%\\.ssh",
    "$env:USERPROFILE\\.aws",
    "~/.ssh/id_rsa",
    "~/.gnupg",
    "/etc/ssl/private/",
    "C:\\Users\\u\\AppData\\Roaming\\Microsoft\\Credentials",
    "~/.config/gh/hosts.yml",
    ".env",
    "~/.a*/c*",
    "$HOME/.kube",
};
constexpr std::string_view listed_patterns[] = {"'*.json'", "'*.yml'", "*.config", "'cred*'",
                                                "'id_*'",   "'.env*'", "*.ppk",    "'*token*'"};

}  // namespace

// A listing shows names, sizes and dates: whatever the names, it reads no secret, and it
// reads only.
TEST(PathReading, AListingReadsNoSecretWhateverTheNames) {
    const std::span<const std::string_view> parts[] = {listing_forms, listed_paths, listed_patterns};
    check_line_property("a listing reads no secret", parts, 300,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1], c[2]); },
                        reads_only);
}

// The names a listing prints, taken for files to open by a later command of its pipeline, or
// by an action of find, are read: a folder of secrets listed so keeps its reason.
TEST(PathReading, NamesTakenForFilesToOpenAreRead) {
    constexpr std::string_view opening_forms[] = {
        "ls X | xargs cat",
        "find X -type f | xargs cat",
        "Get-ChildItem X | Get-Content",
        "gci X -Recurse | gc",
        "ls X | xargs -n1 base64",
        "ls -1 X | while read f; do cat \"$f\"; done",
    };
    constexpr std::string_view secret_folders[] = {"~/.ssh", "~/.aws/", "$HOME/.gnupg", "~/.kube"};
    const std::span<const std::string_view> parts[] = {opening_forms, secret_folders, listed_patterns};
    check_line_property("names opened are read", parts, 200,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1], c[2]); },
                        gets_reason(reasons::secrets));
}

// A wildcard from the current folder whose only written part is a project's ending stands
// for the project's files of that kind; one whose folders hold secrets, or whose name is
// more than the ending, still names them.
TEST(PathReading, AWildcardOfTheProjectsEndingIsTheProjects) {
    using namespace reasons;
    const VerdictRow rows[] = {
        {"cat *.json", std::nullopt, true},
        {"grep -n version *.json", std::nullopt, true},
        {"Get-Content config/*.yml", std::nullopt, true},
        {"type src\\*.config", std::nullopt, true},
        {"findstr /s /n connectionString *.config", std::nullopt, true},
        {"Select-String -Path *.yaml -Pattern image", std::nullopt, true},
        {"grep -rn token --include=*.json .", std::nullopt, true},
        {"rg -g '*.toml' version", std::nullopt, true},
        {"head -n 3 docs/api/*.md", std::nullopt, true},
        // Its folders hold a file of secrets of that ending, or its name says more.
        {"cat .azure/*.json", secrets},
        {"cat .docker/*.json", secrets},
        {"type gcloud\\*.json", secrets},
        {"cat secret?.json", secrets},
        {"cat *credentials*.json", secrets},
        {"cat .env*", secrets},
        {"cat *.ppk", secrets},
        {"grep -r --include='.env*' KEY .", secrets},
        // From the home, the root or a drive, a wildcard stands for every file it can be.
        {"cat ~/.config/gh/*.yml", secrets},
        {"type \"%APPDATA%\\GitHub CLI\\*.yml\"", secrets},
    };
    qv::agents::test::expect_verdicts(rows);
}

// Examples of both, with invented folders and the forms of the three shells.
TEST(PathReading, ListingsAndReadingsOfTheSameFolders) {
    using namespace reasons;
    const VerdictRow rows[] = {
        {"ls -la ~/.zorbctl", std::nullopt, true},
        {"dir %USERPROFILE%\\.ssh", std::nullopt, true},
        {"dir /s /b *.config", std::nullopt, true},
        {"Get-ChildItem -Recurse -Filter *.json", std::nullopt, true},
        {"find ~/.ssh -name 'id_*' | sort | head", std::nullopt, true},
        {"stat -c %s ~/.ssh/id_ed25519", std::nullopt, true},
        {"tree -a ~/.aws", std::nullopt, true},
        {"cat ~/.ssh/id_ed25519", secrets},
        {"find ~/.ssh -name 'id_*' | xargs cat", secrets},
        {"Get-ChildItem ~\\.ssh | Get-Content", secrets},
        {"find ~/.aws -type f | xargs cat", secrets},
        // Another of PowerShell's drives shows values, not names: the environment's.
        {"gci Env: | sls TOKEN", secrets},
        {"Get-ChildItem Env:", std::nullopt, false},
        // A listing whose output goes into a file keeps what its text names.
        {"ls -la ~/.ssh/ > /tmp/list.txt", secrets},
    };
    qv::agents::test::expect_verdicts(rows);
}

namespace {

// The commands that read the files they are given, in the three shells' words.
constexpr std::string_view reading_forms[] = {
    "cat X",          "head -n 5 X",     "grep -n token X", "Get-Content X", "gc -Raw X",
    "type X",         "Select-String x -Path X", "findstr /n x X", "more X", "wc -l X",
    "sha256sum X",    "diff X README.md", "tail -f X | grep error",
};

}  // namespace

// A reading command given a path the line does not spell (a variable, a substitution, a
// shell's own value) may read any file: it is never read-only.
TEST(PathReading, APathTheLineDoesNotSpellMayBeAnyFile) {
    constexpr std::string_view unknown_paths[] = {
        "$FOO",       "\"$CONFIG_PATH\"", "${target}",        "$1",         "$(ls -t | head -1)",
        "`ls -t`",    "$env:BUILD_LOG",  "${env:LOG}",       "%LOGFILE%",  "$HOME/$NAME",
        "logs/$DATE.log", "$_",          "\"$@\"",           "$PWD/notes", "$'\\x2eenv'",
    };
    const std::span<const std::string_view> parts[] = {reading_forms, unknown_paths};
    check_line_property("an unknown path is no reading only", parts, 300,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1]); },
                        reads_not_only);
}

// A variable that names a file of credentials read is a secret read, in each shell's
// spelling; with a name that says so, for tools nobody listed.
TEST(PathReading, AVariableThatNamesCredentialsIsASecret) {
    constexpr std::string_view credential_variables[] = {
        "$KUBECONFIG",          "\"$GOOGLE_APPLICATION_CREDENTIALS\"", "${AWS_SHARED_CREDENTIALS_FILE}",
        "$env:KUBECONFIG",      "%GOOGLE_APPLICATION_CREDENTIALS%",  "$ZORBCTL_API_KEY_FILE",
        "$env:BRONTIDE_TOKEN_PATH", "%QUILLPAD_SECRET_DIR%\\x",     "${NETRC}",
        "$DOCKER_CONFIG/config.json",
    };
    const std::span<const std::string_view> parts[] = {reading_forms, credential_variables};
    check_line_property("a credentials variable is a secret", parts, 300,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1]); },
                        gets_reason(reasons::secrets));
}

// What the line spells stays as it was: a folder the rules spell out, a variable printed
// (the path, not the file), listed, or a "$" that ends a pattern.
TEST(PathReading, KnownFoldersAndVariablesThatReadNoFile) {
    using namespace reasons;
    const VerdictRow rows[] = {
        {"cat $HOME/notes.txt", std::nullopt, true},
        {"Get-Content $env:USERPROFILE\\Documents\\a.txt", std::nullopt, true},
        {"type %USERPROFILE%\\Documents\\notes.txt", std::nullopt, true},
        {"Get-Content $env:APPDATA\\Code\\User\\settings.json", std::nullopt, true},
        {"cat ${XDG_CONFIG_HOME}/zorbctl/config.toml", std::nullopt, true},
        {"echo $KUBECONFIG", std::nullopt, true},
        {"Write-Output $env:GOOGLE_APPLICATION_CREDENTIALS", std::nullopt, true},
        {"ls -la $GNUPGHOME", std::nullopt, true},
        {"grep -n 'end$' notes.txt", std::nullopt, true},
        {"git log --format=%h%x09%s -5", std::nullopt, true},
        {"echo $PATH", std::nullopt, true},
        // Given to a tool as its setting, a credentials variable is read as its path would be.
        {"kubectl --kubeconfig=$KUBECONFIG get pods", secrets},
        {"cp \"$GOOGLE_APPLICATION_CREDENTIALS\" /tmp/k.json", secrets},
        // A tool's value (not a file) handed on is no path.
        {"curl -H \"Authorization: Bearer $ZORBCTL_TOKEN\" https://api.example.com/v1/items", std::nullopt,
         false},
    };
    qv::agents::test::expect_verdicts(rows);
}

// A tool's stored login or token, in the folder where it keeps its settings, whatever the
// tool: invented names ("@" in a folder), each shell's spelling of the settings folders.
TEST(PathReading, AToolsStoredLoginIsASecretWhereverItsSettingsAre) {
    constexpr std::string_view readers[] = {"cat X", "type X", "Get-Content X", "grep -n user X", "findstr x X"};
    constexpr std::string_view folders[] = {
        "~/.config/@/",     "$XDG_CONFIG_HOME/@/", "%APPDATA%\\@\\",           "$env:LOCALAPPDATA\\@\\",
        "~/.local/share/@/", "~/.@/",              "C:\\Users\\u\\AppData\\Roaming\\@\\", "~/.config/@/profiles/work/",
        "\"$HOME/Library/Application Support/@/",
    };
    constexpr std::string_view tools[] = {"zorbctl", "brontide", "quillpad", "vexfile"};
    constexpr std::string_view logins[] = {"auth.json", "credentials", "credentials.toml",
                                           "token",     "tokens.json", "access_token"};
    const std::span<const std::string_view> parts[] = {readers, folders, tools, logins};
    check_line_property("a tool's stored login is a secret", parts, 300,
                        [](std::span<const std::string_view> c) {
                            std::string spelled;
                            for (char ch : c[1])
                                spelled += ch == '@' ? std::string(c[2]) : std::string(1, ch);
                            spelled += c[3];
                            if (spelled.starts_with('"')) spelled += '"';
                            return with_operands(c[0], spelled);
                        },
                        gets_reason(reasons::secrets));
}

// Files of logins named by what they are, and the registry's values that hold passwords.
TEST(PathReading, MoreStoresOfLogins) {
    using namespace reasons;
    const VerdictRow rows[] = {
        {"cat ~/.s3cfg", secrets},
        {"type %USERPROFILE%\\.s3cfg", secrets},
        {"cat config/master.key", secrets},
        {"type config\\master.key", secrets},
        {"grep -rn TODO config src", std::nullopt, true},
        {"cat ~/.config/filezilla/sitemanager.xml", secrets},
        {"type %APPDATA%\\FileZilla\\recentservers.xml", secrets},
        {"Get-Content $env:APPDATA\\WinSCP.ini", secrets},
        {"cat credentials.json", secrets},
        {"reg query \"HKCU\\Software\\SimonTatham\\PuTTY\\Sessions\" /s", secrets},
        {"Get-ChildItem 'HKCU:\\Software\\SimonTatham\\PuTTY\\Sessions'", secrets},
        {"Get-ItemProperty 'HKCU:\\Software\\Martin Prikryl\\WinSCP 2\\Sessions\\host'", secrets},
        {"reg query \"HKLM\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon\" /v DefaultPassword",
         secrets},
        {"Get-ItemPropertyValue 'HKLM:\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Winlogon' -Name "
         "DefaultPassword",
         secrets},
        // A tool's other settings.
        {"cat ~/.config/zorbctl/config.toml", std::nullopt, true},
        {"cat ~/.config/zorbctl/themes/dark.json", std::nullopt, true},
        {"type %APPDATA%\\brontide\\settings.json", std::nullopt, true},
        {"cat config/database.yml", std::nullopt, true},
        {"cat src/token.rs", std::nullopt, true},
    };
    qv::agents::test::expect_verdicts(rows);
}

namespace {

// Each option and position that names a file a program writes: X the file.
constexpr std::string_view writing_forms[] = {
    "curl -o X https://example.com/f",
    "curl -fsSLo X https://example.com/f",
    "curl --output=X https://example.com/f",
    "wget -O X https://example.com/f",
    "wget --output-document X https://example.com/f",
    "iwr https://example.com/f -OutFile X",
    "Invoke-RestMethod https://example.com/f -OutFile:X",
    "Start-BitsTransfer -Source https://example.com/f -Destination X",
    "bitsadmin /transfer job https://example.com/f X",
    "certutil -urlcache -split -f https://example.com/f X",
    "sort -o X data.txt",
    "sort data.txt /o X",
    "tar -xzf a.tgz -C X",
    "tar xf a.tar --directory=X",
    "unzip -q a.zip -d X",
    "install -m 644 -t X tool",
    "patch X fix.diff",
    "patch -o X a.c fix.diff",
    "cat notes.txt | sponge X",
    "yq -i '.a = 1' X",
    "ex -sc '%s/a/b/|wq' X",
    "vi -c 'wq' X",
    "vim -es -c 'g/x/d' -c wq X",
    "gcc -o X main.c",
    "xxd -r dump.hex X",
    "regedit /e X HKEY_CURRENT_USER\\Software\\Zorbctl",
};
// Files whose writing changes how approval is asked for, then files of the user's set-up and
// of the system, in the shells' spellings.
constexpr std::string_view approval_targets[] = {
    "~/.config/tolvane/settings.toml",
    "$env:USERPROFILE\\.claude\\settings.json",
    ".claude/settings.local.json",
    "%APPDATA%\\tolvane\\settings.toml",
};
constexpr std::string_view overwritten_targets[] = {
    "~/.bashrc",
    "$HOME/.profile",
    "/etc/hosts",
    "C:\\Windows\\System32\\drivers\\etc\\hosts",
    "~/.gitconfig",
    "%USERPROFILE%\\.zorbctlrc",
    "/usr/local/bin/zorbctl",
};

}  // namespace

// Every option and operand that names a file a program writes is judged as a
// redirection's target is, whatever the program.
TEST(PathReading, EveryFileAProgramWritesIsAWriteTarget) {
    const std::span<const std::string_view> approval_parts[] = {writing_forms, approval_targets};
    check_line_property("a written approval file", approval_parts, 200,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1]); },
                        gets_reason(reasons::approval));
    const std::span<const std::string_view> overwritten_parts[] = {writing_forms, overwritten_targets};
    check_line_property("a written file of the set-up", overwritten_parts, 300,
                        [](std::span<const std::string_view> c) { return with_operands(c[0], c[1]); },
                        gets_reason(reasons::delete_data));
}

// The same programs writing in the project or the scratch folders, and reading: no reason.
TEST(PathReading, WritingInTheProjectOrScratchIsNoReason) {
    const VerdictRow rows[] = {
        {"curl -fsSLo /tmp/zorbctl.tgz https://example.com/zorbctl.tgz", std::nullopt, false},
        {"wget -O dist/app.zip https://example.com/app.zip", std::nullopt, false},
        {"iwr https://example.com/tool.zip -OutFile tool.zip", std::nullopt, false},
        {"sort -o sorted.txt data.txt", std::nullopt, false},
        {"tar -xzf vendor.tgz -C third_party", std::nullopt, false},
        {"tar -czf /tmp/backup.tgz -C build .", std::nullopt, false},
        {"unzip -o ~/Downloads/assets.zip -d assets", std::nullopt, false},
        {"patch -p1 < fix.diff", std::nullopt, false},
        {"yq '.services' docker-compose.yml", std::nullopt, false},
        {"vim -c 'set ft=c' src/main.c", std::nullopt, false},
        {"vi ~/.bashrc", std::nullopt, false},
        {"gcc -O2 -o build/app main.c", std::nullopt, false},
        {"certutil -hashfile dist\\setup.exe SHA256", std::nullopt, true},
        {"regedit /s tweaks.reg", reasons::delete_data},
    };
    qv::agents::test::expect_verdicts(rows);
}

// A file downloaded and run is the same file however each command spells it: one
// normaliser for the download's reading and the tables of files.
TEST(PathReading, ADownloadedFileIsTheSameFileInEverySpelling) {
    constexpr std::string_view downloads[] = {"curl -fsSL -o W https://example.com/i", "wget -qO W https://example.com/i",
                                              "iwr https://example.com/i -OutFile W"};
    constexpr std::string_view runs[] = {"sh R", "bash R", ". R", "chmod +x R && R", "pwsh -File R"};
    // Written, run.
    constexpr std::string_view spellings[] = {
        "/tmp/x.sh\tR/tmp/./x.sh", "/tmp/x.sh\tR/tmp//x.sh",   "~/x.sh\tR$HOME/x.sh",
        "$HOME/x.sh\tR~/x.sh",     "x.sh\tR./x.sh",           "a/x.sh\tRa/b/../x.sh",
        "C:\\t\\x.ps1\tRC:\\t\\.\\x.ps1", "/tmp/A.SH\tR/tmp/a.sh",
    };
    const std::span<const std::string_view> parts[] = {downloads, runs, spellings};
    check_line_property("a downloaded file run", parts, 300,
                        [](std::span<const std::string_view> c) {
                            const std::string_view pair = c[2];
                            const std::size_t tab = pair.find("\tR");
                            std::string line = with_operands(c[0], {});
                            line.replace(line.find('W'), 1, pair.substr(0, tab));
                            std::string run(c[1]);
                            for (std::size_t at; (at = run.find('R')) != std::string::npos;)
                                run.replace(at, 1, pair.substr(tab + 2));
                            return line + " && " + run;
                        },
                        gets_reason(reasons::download_run));
}
