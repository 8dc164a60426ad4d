#pragma once
// The constant word lists with which a path is spelled out and compared with the files that
// hold secrets, the control files of this program and the protected files; beside the
// action rules' lists, in the same form.

#include <string_view>

namespace qv::agents::tables {

using Text = std::string_view;

// ---- How a path is spelled out before it is compared -----------------------------------
// A word is compared as every shell would read it: quotes and escapes gone (the split does
// that), lower case, "/" for "\", no "." segments, ".." taken back, no doubled "/", and the
// variables and folders that name the home folder and the profile's folders written as
// "~", "~/appdata/roaming", "~/appdata/local" and "~/appdata/local/temp". Each spelling
// here stands at the start of a path, before a "/" or at its end.
inline constexpr Text home_spellings[] = {"$home",
                                          "${home}",
                                          "$env:home",
                                          "${env:home}",
                                          "$userprofile",
                                          "${userprofile}",
                                          "$env:userprofile",
                                          "${env:userprofile}",
                                          "%userprofile%",
                                          "%homedrive%%homepath%",
                                          "%homepath%",
                                          "$homedrive$homepath",
                                          "${homedrive}${homepath}",
                                          "$env:homedrive$env:homepath",
                                          "${env:homedrive}${env:homepath}",
                                          "$env:homepath",
                                          "${env:homepath}"};
inline constexpr Text roaming_spellings[] = {"%appdata%", "$appdata", "${appdata}", "$env:appdata",
                                             "${env:appdata}"};
inline constexpr Text local_spellings[] = {"%localappdata%", "$localappdata", "${localappdata}",
                                           "$env:localappdata", "${env:localappdata}"};
inline constexpr Text temp_spellings[] = {"%temp%",   "%tmp%",       "$env:temp",
                                          "$env:tmp", "${env:temp}", "${env:tmp}"};
// .NET gives the temporary folder with its "\" at the end, so a name may follow at once.
inline constexpr Text temp_path_calls[] = {"$([io.path]::gettemppath())",
                                           "$([system.io.path]::gettemppath())", "[io.path]::gettemppath()",
                                           "[system.io.path]::gettemppath()"};
inline constexpr Text config_home_spellings[] = {"$xdg_config_home", "${xdg_config_home}"};
inline constexpr Text data_home_spellings[] = {"$xdg_data_home", "${xdg_data_home}"};
// Folders that hold the users' home folders: the next name is a user's, and what follows
// lies in a home folder ("C:\Users\u\.ssh" is "~/.ssh"). A drive may stand before the
// first; Git Bash, WSL and Cygwin write a drive "/c/", "/mnt/c/" and "/cygdrive/c/".
inline constexpr Text home_parents[] = {"/home/", "/users/"};
inline constexpr Text drive_mounts[] = {"/mnt/", "/cygdrive/"};
// Windows' long and device prefixes before a drive: "\\?\C:\x" is "C:\x".
inline constexpr Text drive_path_prefixes[] = {"//?/", "//./"};

// The files and folders that hold passwords, keys or tokens, as patterns on the spelled-out
// path: "**" stands for any folders, "*", "?" and "[...]" for parts of one name, and a
// pattern names what lies below it too. A path with wildcards names such a file when it can
// stand for one of these paths, so the patterns name the real files only: "*.md" can stand
// for no secret, "*.json" for "secrets.json". (Written out, a path is also tested as the
// texts above are, anywhere in it.)
inline constexpr Text secret_file_patterns[] = {
    "**/.env", "**/.env.local", "**/.env.*.local", "**/.env.development", "**/.env.production",
    "**/.env.staging", "**/.env.test", "**/.env.dev", "**/.env.prod", "**/.envrc", "**/secrets.json",
    "**/kelda-grant*.json", "**/tolvane/hub", "**/box.key", "**/hub.db", "**/audit.db", "**/tolvane-hub.sock",
    "**/.credentials.json", "**/gh/hosts.yml", "**/github cli/hosts.yml", "**/.docker/config.json",
    "**/.kube/config", "**/.npmrc", "**/.pypirc", "**/.netrc", "**/_netrc", "**/.git-credentials",
    "**/.config/rclone", "~/appdata/roaming/rclone", "**/.ssh", "**/id_rsa", "**/id_dsa", "**/id_ecdsa",
    "**/id_ecdsa_sk", "**/id_ed25519", "**/id_ed25519_sk", "**/*.ppk", "**/.gnupg", "~/appdata/roaming/gnupg",
    "**/.aws/credentials", "**/.aws/sso/cache", "**/.aws/cli/cache", "**/.azure/msal_token_cache.json",
    "**/.azure/msal_token_cache.bin", "**/.azure/accesstokens.json",
    "**/.azure/service_principal_entries.json", "**/.azure/service_principal_entries.bin",
    "**/microsoft/credentials", "**/microsoft/protect", "**/microsoft/vault", "**/microsoft/crypto",
    "/proc/**/environ", "**/.config/kelda-platform", "**/.config/vantrel", "**/login.keyring",
    "**/.local/share/keyrings", "**/.password-store", "**/library/keychains", "**/*.keychain-db",
    // Firefox's and Thunderbird's saved passwords, the key that opens them and
    // the cookies that keep sign-ins; Safari's cookies.
    "**/logins.json", "**/logins-backup.json", "**/signons.sqlite", "**/key4.db", "**/key3.db",
    "**/cookies.sqlite", "**/cookies.binarycookies", "**/login data", "**/login data for account",
    // The other tools' stores of passwords and tokens in the home folder.
    "**/.pgpass", "**/.my.cnf", "**/.vault-token", "**/.terraform.d/credentials.tfrc.json",
    "**/.cargo/credentials", "**/.cargo/credentials.toml", "**/.gem/credentials", "**/gcloud/credentials.db",
    "**/gcloud/access_tokens.db", "**/gcloud/application_default_credentials.json",
    "**/gcloud/legacy_credentials",
    // The system's own: the users' password hashes, the host's private keys, and on
    // Windows the registry's hives of the accounts and of the key that opens them.
    "**/etc/shadow", "**/etc/shadow-", "**/etc/gshadow", "**/etc/gshadow-", "**/etc/security/opasswd",
    "**/etc/ssh/ssh_host_*_key", "**/etc/ssl/private", "**/system32/config/sam", "**/system32/config/security",
    "**/system32/config/system", "**/system32/config/regback",
    // More tools' logins: S3 clients', the FTP clients' saved sites, and in the registry the
    // saved sessions that hold passwords (PuTTY's proxy passwords, WinSCP's) and the
    // automatic logon's password.
    "**/.s3cfg", "**/filezilla/sitemanager.xml",
    "**/filezilla/recentservers.xml", "**/winscp.ini", "**/software/simontatham/putty/sessions",
    "**/software/martin prikryl/winscp 2/sessions", "**/windows nt/currentversion/winlogon",
    // Logins and tokens of any name's clients: a project's OAuth client and its token.
    "**/credentials.json", "**/token.json"};
// A tool's stored login or token file, wherever its folder of settings is: one of these
// names in a tool's own folder of a folder where tools keep their settings, or in a folder
// of the home that a dot begins ("~/.config/zorbctl/auth.json",
// "%APPDATA%\zorbctl\credentials.toml", "~/.brontide/token"); the folder's name may be a
// wildcard's ("~/.config/*/auth.json").
inline constexpr Text settings_roots[] = {".config", ".local/share", "~/appdata/roaming", "~/appdata/local",
                                          "library/application support"};
inline constexpr Text stored_login_files[] = {
    "auth.json",       "auth.toml",        "auth.yml",         "auth.yaml",      "credentials",
    "credentials.json", "credentials.toml", "credentials.yml", "credentials.yaml", "credentials.xml",
    "credentials.ini", "credentials.db",   "token",            "token.json",     "tokens.json",
    "access_token",    "access_tokens.json", "refresh_token",  "oauth_token"};
// The browsers built on Chromium keep, in each profile, the saved passwords, the cookies
// that keep sign-ins (tokens), the tokens of the accounts signed in ("Web Data") and the key
// that opens them ("Local State"), under these folders on Windows, Linux and macOS.
inline constexpr Text browser_profile_roots[] = {"google/chrome",
                                                 "google/chrome beta",
                                                 "google/chrome sxs",
                                                 "google-chrome",
                                                 "google-chrome-beta",
                                                 "google-chrome-unstable",
                                                 "chromium",
                                                 "microsoft/edge",
                                                 "microsoft edge",
                                                 "microsoft-edge",
                                                 "microsoft-edge-beta",
                                                 "microsoft-edge-dev",
                                                 "bravesoftware",
                                                 "vivaldi",
                                                 "opera software",
                                                 "com.operasoftware.opera",
                                                 "yandex/yandexbrowser",
                                                 "arc/user data"};
inline constexpr Text browser_profile_files[] = {"cookies", "web data", "local state", "login data"};
// This program's control socket and stop marker, as patterns like the secrets'.
inline constexpr Text approval_file_patterns[] = {"**/tolvane.sock", "**/tolvane-estop"};
// The files that say how approval is asked for, whose writing is an approval change, not a
// plain overwrite: this program's settings (the gate's mode) in the configuration folder,
// ~/.config on Linux and the roaming application data folder on Windows; the coding
// agent's settings, which hold the hooks that call the gate: the user's, a project's (also
// its local ones) and the managed ones that the system keeps; and the folders of the
// running sessions, whose settings hold the hooks the agent was started with.
inline constexpr Text approval_write_patterns[] = {"**/.config/tolvane/settings.toml",
                                                   "~/appdata/roaming/tolvane/settings.toml",
                                                   "**/.claude/settings.json",
                                                   "**/.claude/settings.local.json",
                                                   "**/claude-code/managed-settings.json",
                                                   "**/claudecode/managed-settings.json",
                                                   "**/tolvane-sessions"};
// The protected files as patterns, beside the protected names (each "**/NAME"): for a path
// with wildcards, which can stand for one of them.
inline constexpr Text protected_file_patterns[] = {"**/.claude",
                                                   "**/.claude.json",
                                                   "**/*.desktop",
                                                   "**/*profile.ps1",
                                                   "**/*.lnk",
                                                   "**/autostart",
                                                   "**/.ssh",
                                                   "**/systemd/user",
                                                   "**/.config/tolvane",
                                                   "**/.config/kelda-platform",
                                                   "~/appdata/roaming/tolvane",
                                                   "**/start menu/programs/startup",
                                                   "/etc",
                                                   "/usr",
                                                   "/boot",
                                                   "/root",
                                                   "/lib",
                                                   "/bin",
                                                   "/sbin",
                                                   "/opt",
                                                   "?:/windows",
                                                   "?:/program files",
                                                   "?:/program files (x86)",
                                                   "?:/programdata/ssh",
                                                   "/windows",
                                                   "/program files",
                                                   "/program files (x86)"};
// Options whose value is a name, or a path, searched for in folders at any depth: find's,
// PowerShell's -Filter and -Include (cut short to three letters), forfiles' /m, ripgrep's
// and grep's file patterns.
inline constexpr Text name_pattern_options[] = {"-name",      "-iname",      "-path",    "-ipath",
                                                "-wholename", "-iwholename", "/m",       "-g",
                                                "--glob",     "--iglob",     "--include"};
inline constexpr Text name_pattern_parameters[] = {"filter", "include"};
// Switches that make a command go through folders below the ones it names: a path's
// wildcards then stand for names at any depth. A short cluster with "r" or "R" counts too.
inline constexpr Text recursion_switches[] = {"--recursive", "/s", "/r"};
// PowerShell's parameters whose names hold an "r", written whole: none of them makes a
// command go through the folders below ("-Force" is no cluster of "-r").
inline constexpr Text parameters_with_r[] = {"force",        "raw",           "filter",        "directory",
                                             "erroraction",  "errorvariable", "outvariable",   "outbuffer",
                                             "verbose",      "warningaction", "warningvariable", "credential",
                                             "readcount",    "attributes",    "readonly",      "informationaction",
                                             "pipelinevariable", "literalpath"};
// Programs that read every file below the folders they are given without such a switch:
// the searchers that recurse by themselves, the archivers, robocopy.
inline constexpr Text folder_readers[] = {"rg", "ag", "ack", "tar", "bsdtar", "7z", "7za", "compress-archive",
                                          "robocopy"};
inline constexpr Text recursion_parameter = "recurse";

// The commands that list the names of files (with their sizes, dates and rights) and read
// nothing that a file holds: find without an action that reads or runs, and the Windows
// shells' listings of the file system (another of PowerShell's drives shows values). A
// listing reads no secret, whatever the names it is given; unless a later command of its
// pipeline takes the names it prints for files to open ("ls ~/.ssh | xargs cat",
// "gci ~\.ssh | Get-Content"): only these filters of lines or of objects may follow it.
inline constexpr Text name_listers[] = {"ls", "dir", "vdir", "tree", "stat", "find", "get-childitem", "gci"};
inline constexpr Text listing_filters[] = {"grep",   "egrep",         "fgrep",       "wc",           "head",
                                           "tail",   "sort",          "uniq",        "cut",          "tr",
                                           "column", "nl",            "less",        "more",         "findstr",
                                           "select-object", "select", "sort-object", "measure-object", "measure",
                                           "format-table",  "ft",     "format-list", "fl",           "format-wide",
                                           "out-string",    "out-host", "oh",        "group-object"};
// The endings of the files every project holds. A wildcard from the current folder whose
// only written part is one of them ("*.json", "config/*.yml", "dir /s *.config") stands for
// the project's files of that kind, not for a file of secrets that happens to end so
// (secrets.json, hosts.yml): its folders, when it names any, decide ("cat .azure/*.json"
// still reads the tokens kept there).
inline constexpr Text project_extensions[] = {"json", "jsonc",  "json5", "yml",        "yaml", "toml",
                                              "xml",  "config", "ini",   "cfg",        "conf", "properties",
                                              "txt",  "md",     "csv",   "log",        "lock", "html"};

// A path the line does not spell: a variable that names no folder the rules know, a
// substitution. A command that reads the files it is given (these, in the three shells)
// may read any file through one, and reads only no longer; a variable that names a file of
// credentials makes it read secrets. Such a variable is one of these (the tools read their
// logins from the file or the folder it names), or one whose name says so: CREDENTIAL in
// it, or a secret's part (TOKEN, KEY, SECRET, PASS) with a file's, a path's or a folder's.
inline constexpr Text file_content_readers[] = {
    "cat",  "tac",    "head",  "tail",    "more",   "less",      "grep",          "egrep",  "fgrep",
    "rg",   "ag",     "wc",    "cut",     "sort",   "uniq",      "diff",          "cmp",    "md5sum",
    "sha1sum", "sha256sum", "sha512sum", "file", "nl", "strings", "xxd", "od", "hexdump", "base64",
    "type", "get-content", "gc", "select-string", "sls", "findstr", "findstr.exe", "find", "fc", "fc.exe",
    "comp", "certutil", "get-filehash", "import-csv", "get-item", "gi", "get-itemproperty", "gp",
    "get-itempropertyvalue", "gpv", "get-acl"};
inline constexpr Text credential_file_variables[] = {
    "KUBECONFIG",      "NETRC",          "PGPASSFILE",     "DOCKER_CONFIG",         "GNUPGHOME",
    "CLOUDSDK_CONFIG", "AZURE_CONFIG_DIR", "GH_CONFIG_DIR", "NPM_CONFIG_USERCONFIG", "TF_CLI_CONFIG_FILE",
    "RCLONE_CONFIG",   "BOTO_CONFIG",    "AWS_CONFIG_FILE", "PASSWORD_STORE_DIR",   "KAGGLE_CONFIG_DIR",
    "VAULT_CONFIG_PATH", "CARGO_HOME"};
inline constexpr Text credential_name_part = "CREDENTIAL";
inline constexpr Text path_name_endings[] = {"FILE", "PATH", "DIR", "LOCATION"};

// The environment listed whole and filtered for a secret's name ("env | grep -i token",
// "set | findstr KEY", "gci env: | sls TOKEN") prints the secrets, as printenv NAME does:
// the listers (the POSIX ones with no operand; PowerShell's item cmdlets given its Env:
// drive) and the filters that keep the lines that match their pattern.
inline constexpr Text whole_environment_listers[] = {"env", "printenv", "set", "export", "declare", "typeset"};
inline constexpr Text environment_drive_readers[] = {"get-childitem", "gci", "dir", "ls", "get-item", "gi"};
inline constexpr Text line_filters[] = {"grep",  "egrep", "fgrep",        "rg",  "ag",    "findstr",
                                        "find",  "select-string", "sls", "where-object", "where",
                                        "?",     "awk",   "sed"};
}  // namespace qv::agents::tables
