#pragma once
// The constant word lists of the action rules, in one place so that the rules, the list
// dump and the tests read the same tables. Names are compared exactly unless a rule
// says otherwise; the order of each list is the order the rules are written in.

#include <string_view>

namespace qv::agents::tables {

using Text = std::string_view;

// ---- Command lines: prefixes, transfer words, nested commands -------------------------

// Programs that run the rest of the line as a command of its own.
inline constexpr Text prefix_programs[] = {"env",    "time",   "exec",   "nice",    "nohup",
                                           "setsid", "ionice", "stdbuf", "timeout", "command"};
inline constexpr Text env_short_values[] = {"u", "C", "S"};
inline constexpr Text env_long_values[] = {"--unset", "--chdir", "--split-string"};
inline constexpr Text time_short_values[] = {"f", "o"};
inline constexpr Text time_long_values[] = {"--format", "--output"};
// Prefix options that run a command line of their own (env -S) or write a file (time -o).
inline constexpr Text env_acting_short[] = {"S"};
inline constexpr Text env_acting_long[] = {"--split-string"};
inline constexpr Text time_acting_short[] = {"o"};
inline constexpr Text time_acting_long[] = {"--output"};
inline constexpr Text exec_short_values[] = {"a"};
inline constexpr Text nice_short_values[] = {"n"};
inline constexpr Text nice_long_values[] = {"--adjustment"};
inline constexpr Text ionice_short_values[] = {"c", "n", "p", "P", "t", "u"};
inline constexpr Text ionice_long_values[] = {"--class", "--classdata", "--pid", "--pgid", "--uid"};
inline constexpr Text stdbuf_short_values[] = {"i", "o", "e"};
inline constexpr Text stdbuf_long_values[] = {"--input", "--output", "--error"};
inline constexpr Text timeout_short_values[] = {"k", "s"};
inline constexpr Text timeout_long_values[] = {"--kill-after", "--signal"};

// Words that fetch from the network, for the download-then-run combination.
inline constexpr Text download_words[] = {"curl", "wget", "http", "https", "xh", "fetch"};
inline constexpr Text nested_shells[] = {"sh", "zsh", "ksh", "bash", "dash", "fish"};
inline constexpr Text nested_runners[] = {"xargs", "watch", "parallel"};
inline constexpr Text source_words[] = {".", "source", "eval"};

// Endings that Windows adds to a program's name (its default PATHEXT), dropped once
// before a name is looked up for a reason.
inline constexpr Text program_extensions[] = {".exe", ".com", ".bat", ".cmd"};

// ---- Reasons by program -----------------------------------------------------------------

inline constexpr Text approval_texts[] = {"tolvane.sock", "tolvane-estop"};
inline constexpr Text secret_texts[] = {"secrets.json",
                                        "kelda-grant",
                                        "tolvane/hub",
                                        "box.key",
                                        "hub.db",
                                        "audit.db",
                                        "tolvane-hub.sock",
                                        ".credentials.json",
                                        "/.env",
                                        "gh/hosts.yml",
                                        ".docker/config.json",
                                        ".kube/config",
                                        ".npmrc",
                                        ".pypirc",
                                        "/.config/rclone",
                                        "/.ssh/",
                                        "id_rsa",
                                        "id_ed25519",
                                        "id_ecdsa",
                                        "/.gnupg",
                                        ".aws/credentials",
                                        ".netrc",
                                        ".git-credentials",
                                        "/environ",
                                        ".config/kelda-platform",
                                        ".config/vantrel",
                                        "login.keyring",
                                        "/.password-store"};
// Variables that hold tokens: matched as written ("$KELDA_API_TOKEN"), and in any letter
// case in the Windows spellings of a variable ("%kelda_api_token%", "$env:Kelda_Api_Token",
// "Get-Item Env:\MACHINE_TOKEN"), since Windows' variable names are case-blind.
inline constexpr Text secret_variables[] = {"MACHINE_TOKEN", "KELDA_API_TOKEN"};
// Where Windows and the Windows builds of the tools above keep keys and tokens: the GitHub
// CLI's hosts file under %APPDATA%, the Azure CLI's token caches (in the home folder there
// too), the credential manager's and DPAPI's folders, curl's and git's "_netrc", PuTTY's
// private keys and the keys the OpenSSH agent stores in the registry. The texts of the list
// above match there as well, since every path text is compared in lower case with "\"
// read as "/" ("%USERPROFILE%\.ssh\id_rsa", "$HOME\.kube\config").
inline constexpr Text windows_secret_texts[] = {"github cli/hosts.yml",
                                                ".azure/msal_token_cache",
                                                ".azure/accesstokens.json",
                                                ".azure/service_principal_entries",
                                                "microsoft/credentials",
                                                "microsoft/protect",
                                                "microsoft/vault",
                                                "microsoft/crypto",
                                                "_netrc",
                                                ".ppk",
                                                "openssh/agent"};
// Folders under the roaming application data folder (%APPDATA%) that hold keys: GnuPG's
// and rclone's, the twins of ~/.gnupg and ~/.config/rclone.
inline constexpr Text appdata_secret_names[] = {"gnupg", "rclone"};
// The ways a path names the roaming application data folder, after folding.
inline constexpr Text appdata_spellings[] = {"%appdata%/", "env:appdata/", "env:appdata}/", "appdata/roaming/"};

inline constexpr Text admin_programs[] = {"sudo", "doas", "run0", "su", "pkexec"};
inline constexpr Text delete_programs[] = {"rm",       "srm",    "rmdir",    "shred",      "unlink",
                                           "wipefs",   "fstrim", "truncate", "blkdiscard", "trash-empty",
                                           "shutdown", "reboot", "poweroff", "halt"};
inline constexpr Text filesystem_maker_prefix = "mkfs";
inline constexpr Text off_machine_programs[] = {
    "scp",   "ssh",  "sftp",   "ftp",    "rsync", "nc",   "ncat",           "netcat",
    "socat", "lftp", "rclone", "telnet", "mosh",  "croc", "magic-wormhole", "wormhole"};
inline constexpr Text mail_programs[] = {"mail",  "mailx",       "sendmail",  "mutt",       "neomutt",
                                         "msmtp", "swaks",       "xdg-email", "signal-cli", "telegram-send",
                                         "slack", "thunderbird", "evolution"};
inline constexpr Text money_programs[] = {"pay", "stripe", "paypal"};
inline constexpr Text desktop_programs[] = {"xte",     "xdotool", "ydotool", "ydotoold",   "dotool",
                                            "dotoolc", "wtype",   "xvkbd",   "evemu-play", "kdotool",
                                            "wlrctl",  "qdbus",   "qdbus6",  "qdbus-qt5",  "dbus-send"};
inline constexpr Text secrets_programs[] = {"wallet", "secret-tool",          "op",      "bw", "pass",
                                            "keyctl", "gnome-keyring-daemon", "seahorse"};

inline constexpr Text find_delete_args[] = {"-delete", "-exec", "-execdir", "-ok"};
inline constexpr Text systemctl_power_args[] = {"poweroff", "reboot", "halt", "suspend"};
inline constexpr Text copy_programs[] = {"mv", "cp", "install", "ln"};
inline constexpr Text container_programs[] = {"docker", "podman", "nerdctl"};
inline constexpr Text flatpak_remove_subcommands[] = {"remove", "uninstall"};
inline constexpr Text package_managers[] = {"apt",    "apt-get", "aptitude",   "dnf",  "yum", "zypper",
                                            "pacman", "rpm",     "rpm-ostree", "dpkg", "pip", "pip3",
                                            "pipx",   "npm",     "pnpm",       "yarn", "brew"};
inline constexpr Text removal_words[] = {"-e",      "-r",      "-R",       "rm",        "-Rs",
                                         "purge",   "erase",   "reset",    "remove",    "--purge",
                                         "--erase", "cleanup", "--remove", "uninstall", "autoremove"};
inline constexpr Text js_package_managers[] = {"npm", "pnpm", "yarn"};
inline constexpr Text transfer_programs[] = {"curl", "wget", "http", "https", "xh"};
inline constexpr Text httpie_programs[] = {"http", "https", "xh"};
inline constexpr Text httpie_send_methods[] = {"PUT", "POST", "DELETE", "PATCH"};
inline constexpr Text mail_schemes[] = {"smtp://", "smtps://"};
inline constexpr Text upload_prefixes_2[] = {"-d", "-F", "-T"};
inline constexpr Text upload_prefixes_6[] = {"--data", "--form", "--post", "--body"};
inline constexpr Text forge_programs[] = {"gh", "glab"};
inline constexpr Text forge_verbs[] = {"merge",  "close",   "create",  "delete", "review", "reopen",
                                       "upload", "comment", "release", "edit",   "push",   "fork"};
inline constexpr Text cloud_programs[] = {"npx",       "aws",    "fly",    "wrangler", "az",      "netlify",
                                          "terraform", "gcloud", "vercel", "flyctl",   "kubectl", "helm"};
inline constexpr Text publishing_verbs[] = {"cp",      "mv",      "rm",     "put",    "push",
                                            "sync",    "deploy",  "delete", "create", "secret",
                                            "publish", "destroy", "apply"};
inline constexpr Text gdbus_quiet_subcommands[] = {"wait", "monitor", "introspect"};
inline constexpr Text xinput_quiet_subcommands[] = {"list", "list-props"};
inline constexpr Text busctl_acting_args[] = {"set-property", "call", "emit"};
inline constexpr Text accessibility_switch_args[] = {"enable", "restore"};
inline constexpr Text approval_verbs[] = {"answer", "mode", "resume"};
inline constexpr Text secret_name_parts[] = {"TOKEN", "KEY", "SECRET", "PASS"};
inline constexpr Text gpg_programs[] = {"gpg", "gpg2"};
inline constexpr Text gpg_decrypt_args[] = {"--decrypt", "-d"};
inline constexpr Text code_interpreters[] = {"php",  "lua",  "bun",  "python", "python3",
                                             "perl", "ruby", "node", "nodejs", "deno"};
inline constexpr Text versioned_python_prefix = "python3.";
inline constexpr Text inline_code_options[] = {"--eval", "eval", "-c", "-e", "-E", "-r"};

inline constexpr Text git_delete_subcommands[] = {"rm", "clean", "prune"};
inline constexpr Text git_gc_delete_args[] = {"--prune=now", "--aggressive"};
inline constexpr Text git_stash_delete_args[] = {"clear", "drop"};
inline constexpr Text git_checkout_delete_args[] = {"--", ".", "-f", "--force", "-B"};
inline constexpr Text git_branch_delete_args[] = {"-D", "-d", "--delete"};
inline constexpr Text git_switch_delete_args[] = {"-f", "--force", "--discard-changes"};
inline constexpr Text git_reflog_delete_args[] = {"expire", "delete"};

inline constexpr Text container_delete_subcommands[] = {"rm", "rmi", "prune"};
inline constexpr Text container_object_subcommands[] = {"image", "system", "volume", "network", "container"};
inline constexpr Text container_object_delete_args[] = {"prune", "rmi", "rm"};

// Code in an inline script, lower-cased, by reason in the order tested.
inline constexpr Text code_delete_texts[] = {"rmtree", "os.remove", "os.unlink", "unlink(", "rmdir",
                                             "rm -",   "'rm ",      "\"rm ",     "shred"};
inline constexpr Text code_admin_texts[] = {"sudo", "pkexec"};
inline constexpr Text code_mail_texts[] = {"smtplib", "sendmail"};
inline constexpr Text code_off_machine_texts[] = {
    "urlopen", "requests.", "http.client", "socket", "ftplib", "curl ", "wget ", "fetch(", "xmlhttprequest"};
inline constexpr Text code_desktop_texts[] = {"xdotool", "ydotool", "pyautogui", "uinput"};

inline constexpr Text interpreters[] = {"sh",   "zsh",  "ksh",    "csh",    "php",    "lua",  "bun",
                                        "bash", "dash", "fish",   "tcsh",   "perl",   "ruby", "node",
                                        "deno", "pwsh", "python", "nodejs", "python3"};

// ---- Paths ------------------------------------------------------------------------------

inline constexpr Text block_device_prefixes[] = {"/dev/sd", "/dev/nvme",   "/dev/mmcblk", "/dev/hd",
                                                 "/dev/vd", "/dev/mapper", "/dev/dm-"};
inline constexpr Text scratch_prefixes[] = {"/tmp/", "/var/tmp/", "/run/user/"};
inline constexpr Text protected_names[] = {
    ".zshrc",        ".bashrc",         ".profile", ".bash_logout", ".bash_profile",
    ".bash_aliases", ".zprofile",       ".zshenv",  ".inputrc",     ".xprofile",
    ".xinitrc",      ".npmrc",          ".netrc",   ".gitconfig",   ".pam_environment",
    "known_hosts",   "authorized_keys", "sudoers",  "crontab"};
inline constexpr Text protected_path_parts[] = {"/autostart/", ".ssh", "systemd/user", "/.config/tolvane",
                                                "/.config/kelda-platform"};
inline constexpr Text system_dirs[] = {"/etc/", "/usr/", "/boot/", "/root/",
                                       "/lib/", "/bin/", "/sbin/", "/opt/"};

// The Windows twins. Paths are folded before these tests: lower case, "\" as "/".
// Windows' own device paths: a whole disk or volume is a dangerous target, like /dev/sda;
// other devices (NUL, pipes, consoles) are not.
inline constexpr Text windows_device_prefixes[] = {"//./", "//?/"};
inline constexpr Text windows_block_devices[] = {"physicaldrive", "harddisk", "globalroot", "volume{"};
// A profile's temporary folder, like /tmp/: after a drive, "/users/<name>/" then this.
// (%TEMP% is a variable, dangerous like $TMPDIR.)
inline constexpr Text windows_profile_scratch = "appdata/local/temp/";
inline constexpr Text windows_protected_names[] = {"_netrc", "administrators_authorized_keys"};
// Base names that end so: PowerShell's profiles (the twins of .bashrc) and shortcuts
// (the twins of .desktop files).
inline constexpr Text windows_protected_endings[] = {"profile.ps1", ".lnk"};
// The start-up folder, the registry keys that start programs at sign-in or with every
// Command Prompt or program, the user's environment, and OpenSSH's system folder.
inline constexpr Text windows_protected_path_parts[] = {"/start menu/programs/startup",
                                                        "/currentversion/run",
                                                        "/policies/explorer/run",
                                                        "/command processor",
                                                        "/winlogon",
                                                        "/image file execution options",
                                                        "hkcu/environment",
                                                        "hkcu:/environment",
                                                        "hkey_current_user/environment",
                                                        "programdata/ssh/"};
// Folders under %APPDATA%: this program's settings, the twin of ~/.config/tolvane.
inline constexpr Text appdata_protected_names[] = {"tolvane"};
// The system's folders after an optional drive ("c:"), and their variables.
inline constexpr Text windows_system_dirs[] = {"/windows/", "/program files/", "/program files (x86)/"};
inline constexpr Text windows_system_dir_variables[] = {
    "%windir%/",           "%systemroot%/",        "%programfiles%/",   "%programfiles(x86)%/",
    "%programw6432%/",     "%commonprogramfiles%/", "$env:windir/",     "$env:systemroot/",
    "$env:programfiles/",  "${env:programfiles(x86)}/", "$env:commonprogramfiles/"};

// ---- Read-only commands -------------------------------------------------------------------

inline constexpr Text always_read_only[] = {
    "[",        "ls",       "id",        "df",        "du",         "ps",          "ss",          "wc",
    "tr",       "cat",      "pwd",       "cut",       "tty",        "cmp",         "seq",         "head",
    "tail",     "echo",     "true",      "free",      "lsof",       "grep",        "stat",        "file",
    "type",     "arch",     "diff",      "test",      "false",      "uname",       "pgrep",       "lsblk",
    "lscpu",    "lsusb",    "lspci",     "lsmod",     "egrep",      "fgrep",       "which",       "nproc",
    "sleep",    "printf",   "whoami",    "uptime",    "locale",     "getent",      "groups",      "md5sum",
    "whereis",  "dirname",  "sha1sum",   "glxinfo",   "readlink",   "realpath",    "basename",    "xdpyinfo",
    "xwininfo", "apt-file", "sha256sum", "apt-cache", "vulkaninfo", "lsb_release", "xdg-user-dir"};
// Options of reading programs that write a file, or name a configuration that can make
// them write files or run programs (download methods, plugins, cache files).
inline constexpr Text vulkaninfo_writing_prefixes[] = {"-o", "-j", "--output", "--json", "--html"};
inline constexpr Text apt_config_prefixes[] = {"-o", "-c", "--option", "--config-file"};
inline constexpr Text apt_cache_file_prefixes[] = {"-p", "-s", "--pkg-cache", "--src-cache"};
inline constexpr Text dnf_config_prefixes[] = {"-c", "--config", "--setopt"};
inline constexpr Text version_programs[] = {"go",    "gcc",   "node",  "java",   "make",
                                            "cargo", "rustc", "clang", "python", "python3"};
inline constexpr Text version_args[] = {"--version", "-V", "-v", "version"};

inline constexpr Text rg_acting_prefixes[] = {"--pre", "--hostname-bin"};
// "exec" runs a program ("ip vrf exec NAME PROGRAM").
inline constexpr Text ip_acting_args[] = {"add",     "del",    "delete", "set",  "flush",   "change",
                                          "replace", "append", "up",     "down", "monitor", "exec"};
inline constexpr Text ip_namespace_prefix = "netns";
inline constexpr Text ip_batch_option = "-batch";
// "-fprint0" writes a file like its siblings.
inline constexpr Text find_acting_args[] = {"-delete", "-exec",    "-execdir", "-ok",     "-okdir",
                                            "-fprint", "-fprintf", "-fls",     "-fprint0"};
inline constexpr Text sort_acting_prefixes[] = {"--output", "--compress-program"};
inline constexpr Text tree_acting_prefixes[] = {"--output"};
inline constexpr Text date_setting_prefixes[] = {"-s", "--set"};
inline constexpr Text xprop_acting_args[] = {"-set", "-remove", "-f"};
// The last two write the journal's keys and its message catalogue.
inline constexpr Text journalctl_acting_args[] = {
    "--sync",        "--flush",         "--rotate",         "--vacuum-size",
    "--vacuum-time", "--vacuum-files",  "--relinquish-var", "--smart-relinquish-var",
    "--setup-keys",  "--update-catalog"};
// "--cursor-file=FILE", however cut short, writes FILE ("--cursor" alone only reads).
inline constexpr Text journalctl_writing_prefixes[] = {"--cursor-"};
inline constexpr Text xrandr_reading_args[] = {
    "-q",        "--query",        "--current",       "--verbose",
    "--version", "--listmonitors", "--listproviders", "--listactivemonitors"};
inline constexpr Text brightnessctl_reading_args[] = {"g", "i", "m", "-l", "get", "max", "info"};
inline constexpr Text rpm_erase_args[] = {"--erase", "-e"};
inline constexpr Text rpm_acting_prefixes[] = {"--pipe",   "--eval", "--define",
                                               "--macros", "--load", "--rcfile"};
inline constexpr Text dpkg_reading_args[] = {"-l",
                                             "-s",
                                             "-L",
                                             "-S",
                                             "-p",
                                             "-V",
                                             "--list",
                                             "--status",
                                             "--search",
                                             "--verify",
                                             "--listfiles",
                                             "--print-avail",
                                             "--get-selections"};
inline constexpr Text own_reading_args[] = {"-V", "-h", "--help", "--status", "--doctor", "--version"};

inline constexpr Text system_package_managers[] = {"apt", "apt-get", "dnf", "yum"};
inline constexpr Text system_package_reading[] = {
    "list",    "show",     "info",     "search",   "policy",    "depends",     "history",
    "madison", "repolist", "provides", "rdepends", "changelog", "check-update"};
inline constexpr Text assume_yes_args[] = {"-y", "--yes"};
inline constexpr Text pip_programs[] = {"pip", "pip3"};
inline constexpr Text pip_reading[] = {"list", "show", "check", "freeze"};
inline constexpr Text js_package_reading[] = {"ls",   "bin",    "list",   "view",    "info",
                                              "root", "prefix", "config", "outdated"};
inline constexpr Text js_package_acting_args[] = {"set", "delete", "edit"};
inline constexpr Text snap_reading[] = {"list", "info", "find", "version"};
inline constexpr Text flatpak_reading[] = {"ps",      "list",      "info",      "search",     "remotes",
                                           "history", "remote-ls", "documents", "permissions"};
inline constexpr Text toolbox_programs[] = {"toolbox", "distrobox"};
inline constexpr Text toolbox_reading[] = {"ls", "list"};
inline constexpr Text container_read_programs[] = {"docker", "podman"};
inline constexpr Text container_reading[] = {"ps",    "top",    "logs",   "info",    "port",    "diff",
                                             "stats", "images", "search", "inspect", "version", "history"};
inline constexpr Text kelda_reading[] = {"ports",    "tasks",    "health",    "schema",   "status",
                                         "projects", "services", "decisions", "templates"};
inline constexpr Text pactl_reading[] = {"list",
                                         "info",
                                         "stat",
                                         "help",
                                         "get-sink-mute",
                                         "get-sink-volume",
                                         "get-source-mute",
                                         "get-default-sink",
                                         "get-source-volume",
                                         "get-default-source"};
inline constexpr Text wpctl_reading[] = {"help", "status", "inspect", "get-volume"};
inline constexpr Text dconf_reading[] = {"read", "list", "dump"};
// The empty text stands for "no subcommand".
inline constexpr Text amixer_reading[] = {"",         "get",      "sget",      "info",
                                          "contents", "controls", "scontents", "scontrols"};
inline constexpr Text busctl_reading[] = {"list", "tree", "status", "introspect", "get-property"};
inline constexpr Text loginctl_reading[] = {"",
                                            "status",
                                            "show-user",
                                            "show-seat",
                                            "list-users",
                                            "list-seats",
                                            "user-status",
                                            "seat-status",
                                            "show-session",
                                            "list-sessions",
                                            "session-status"};
inline constexpr Text localectl_reading[] = {"",
                                             "status",
                                             "list-locales",
                                             "list-keymaps",
                                             "list-x11-keymap-models",
                                             "list-x11-keymap-layouts",
                                             "list-x11-keymap-options",
                                             "list-x11-keymap-variants"};
inline constexpr Text systemctl_reading[] = {"cat",
                                             "show",
                                             "status",
                                             "is-active",
                                             "is-failed",
                                             "is-enabled",
                                             "list-units",
                                             "list-timers",
                                             "get-default",
                                             "list-sockets",
                                             "list-unit-files",
                                             "list-dependencies",
                                             "is-system-running"};
inline constexpr Text gsettings_reading[] = {
    "get",          "range",         "describe",         "list-keys",
    "list-schemas", "list-children", "list-recursively", "list-relocatable-schemas"};
inline constexpr Text resolvectl_reading[] = {"",           "query",      "status",           "service",
                                              "statistics", "show-cache", "show-server-state"};
inline constexpr Text timedatectl_reading[] = {
    "", "show", "status", "show-timesync", "list-timezones", "timesync-status"};
inline constexpr Text xdg_mime_reading[] = {"query"};
inline constexpr Text xdg_settings_reading[] = {"get"};
inline constexpr Text bluetoothctl_reading[] = {"show", "info", "list", "devices", "paired-devices"};
inline constexpr Text rpm_ostree_reading[] = {"db", "kargs", "status"};
inline constexpr Text rpm_ostree_acting_args[] = {
    "--append", "--delete", "--replace", "--editor", "--append-if-missing", "--delete-if-present"};
inline constexpr Text rpm_ostree_db_args[] = {"version", "list", "diff"};
inline constexpr Text desktop_helper_reading[] = {"doctor", "context"};

inline constexpr Text nmcli_value_options[] = {"-f", "--fields", "-g", "--get-values", "-m", "--mode",
                                               "-c", "--colors", "-e", "--escape",     "-w", "--wait"};
inline constexpr Text nmcli_reading_words[] = {
    "device",     "dev", "d",      "connection", "con",  "c",    "general", "g",      "radio",  "r",
    "networking", "n",   "status", "show",       "list", "wifi", "w",       "active", "primary"};

inline constexpr Text git_reading[] = {"log",      "diff",      "show",      "grep",     "blame",
                                       "status",   "rev-parse", "ls-remote", "ls-files", "describe",
                                       "shortlog", "rev-list",  "cat-file"};
inline constexpr Text git_tag_list_args[] = {"-l", "--list"};
inline constexpr Text git_remote_acting_args[] = {"add",     "remove", "rm",    "rename",
                                                  "set-url", "prune",  "update"};
inline constexpr Text git_config_reading_args[] = {"--get", "--get-all", "--list", "-l", "--get-regexp"};
inline constexpr Text git_reflog_acting_args[] = {"expire", "delete"};
inline constexpr Text git_branch_acting_args[] = {"-d",       "-D",
                                                  "-m",       "-M",
                                                  "-c",       "-C",
                                                  "--delete", "--move",
                                                  "--copy",   "--set-upstream-to",
                                                  "-u",       "--unset-upstream"};
inline constexpr Text git_branch_listing_args[] = {"-l",       "--list",      "--contains",
                                                   "--merged", "--no-merged", "--points-at"};

// ---- Plain-language requests ----------------------------------------------------------------

inline constexpr Text request_delete_words[] = {"delete", "remove", "erase",  "uninstall",
                                                "wipe",   "format", "discard"};
inline constexpr Text request_delete_phrases[] = {"empty trash", "factory reset", "move to trash"};
inline constexpr Text request_delete_words_2[] = {"destroy"};
inline constexpr Text request_delete_foreign_words[] = {"eliminar",  "borrar",  "vaciar",   "suprimir",
                                                        "supprimer", "effacer", "löschen",  "loeschen",
                                                        "entfernen", "elimina", "cancella", "excluir"};
inline constexpr Text request_delete_foreign_phrases[] = {"papelera de reciclaje"};

inline constexpr Text request_money_words[] = {"pay", "buy", "purchase"};
inline constexpr Text request_money_phrases[] = {"place order", "place your order"};
inline constexpr Text request_money_words_2[] = {"checkout", "subscribe", "donate", "paypal", "stripe"};
inline constexpr Text request_money_phrases_2[] = {"add to cart", "confirm order"};
inline constexpr Text request_money_foreign_words[] = {"pagar",      "comprar",  "payer",     "acheter",
                                                       "bezahlen",   "kaufen",   "bestellen", "pagare",
                                                       "acquistare", "acquista", "compra",    "kasse"};
inline constexpr Text request_money_foreign_phrases[] = {"realizar pedido", "confirmar pedido",
                                                         "finalizar compra", "passer commande"};

inline constexpr Text request_mail_words[] = {"send", "post", "publish", "reply", "forward", "tweet"};
inline constexpr Text request_mail_phrases[] = {"share with", "compose"};
inline constexpr Text request_mail_foreign_words[] = {"enviar",    "envoyer",      "senden",    "absenden",
                                                      "publicar",  "publier",      "responder", "reenviar",
                                                      "antworten", "weiterleiten", "inviare",   "pubblica"};
inline constexpr Text request_mail_foreign_phrases[] = {"répondre", "veröffentlichen"};

inline constexpr Text request_admin_words[] = {"sudo"};
inline constexpr Text request_admin_phrases[] = {"administrator", "administrador", "administrateur",
                                                 "authenticate"};
inline constexpr Text request_password_words[] = {"password", "enter"};

// ---- Spoken answers -------------------------------------------------------------------------

inline constexpr Text yes_phrases[] = {"yes",       "yep",        "yup",        "yeah",       "sure",
                                       "do it",     "allow",      "approve",    "confirm",    "go ahead",
                                       "approved",  "allow it",   "ok do it",   "yes do it",  "go for it",
                                       "confirmed", "yes please", "okay do it", "affirmative"};
inline constexpr Text no_phrases[] = {"no",         "nah",         "nope",         "deny",        "stop",
                                      "don't",      "denied",      "do not",       "cancel",      "reject",
                                      "refuse",     "no way",      "negative",     "no thanks",   "nevermind",
                                      "never mind", "don't do it", "no thank you", "do not do it"};

}  // namespace qv::agents::tables
