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
// The POSIX shell's reserved words that may stand where a command begins, in front of it:
// the command comes after them ("then rm x", "! rm x", "{ rm x; }"). "function NAME"
// names a function whose body follows.
inline constexpr Text posix_reserved_words[] = {"!",    "{",     "}",    "if",   "then", "else",   "elif",
                                                "fi",   "do",    "done", "while", "until", "esac", "function",
                                                "coproc"};
inline constexpr std::string_view posix_function_word = "function";
inline constexpr std::string_view posix_case_word = "case";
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
// Programs that run, later, the commands they read as their input ("echo CMD | at now").
inline constexpr Text input_job_runners[] = {"at", "batch"};
// Programs that write what they read into a file ("cat > x.sh <<END").
inline constexpr Text input_copiers[] = {"cat", "tee"};
// A POSIX shell's devices that open a connection to another machine.
inline constexpr Text network_devices[] = {"/dev/tcp/", "/dev/udp/"};
// The container tools' subcommands that run a command in a container, and the boolean
// options of "run" and "exec" (every other option takes a value).
inline constexpr Text container_run_subcommands[] = {"run", "exec"};
inline constexpr Text container_group_subcommands[] = {"container", "compose"};
inline constexpr Text container_flag_options[] = {
    "-d", "-i", "-t", "-it", "-ti", "-dit", "-itd", "-P", "--rm", "--init", "--privileged", "--read-only",
    "--detach", "--interactive", "--tty", "--publish-all", "--no-healthcheck", "--oom-kill-disable",
    "--sig-proxy", "--quiet", "-q", "--no-deps", "--service-ports", "--use-aliases", "--remove-orphans",
    "-T", "--no-TTY", "--build"};
// kubectl's commands that run a command after "--" in a pod or on a debug container.
inline constexpr Text pod_run_subcommands[] = {"exec", "run", "debug"};
// A terminal multiplexer's commands that start a command ("tmux new-session CMD"), and
// those that type keys into another terminal ("tmux send-keys", "screen -X stuff").
inline constexpr Text multiplexer_programs[] = {"tmux", "screen", "byobu"};
inline constexpr Text tmux_run_subcommands[] = {"new-session", "new", "new-window", "neww", "split-window",
                                                "splitw", "respawn-pane", "respawnp", "respawn-window",
                                                "respawnw", "run-shell", "run", "display-popup", "popup"};
inline constexpr Text tmux_value_options[] = {"-c", "-e", "-F", "-n", "-s", "-t", "-x", "-y", "-l", "-p", "-T"};
inline constexpr Text tmux_typing_subcommands[] = {"send-keys", "send", "paste-buffer", "pasteb"};
inline constexpr Text screen_typing_commands[] = {"stuff", "paste", "exec", "eval"};
// ssh's options that take a value; the first word after the options is the host, the
// words after it the command line the host's shell runs.
inline constexpr Text ssh_value_options[] = {"-B", "-b", "-c", "-D", "-E", "-e", "-F", "-I", "-i", "-J", "-L",
                                             "-l", "-m", "-O", "-o", "-p", "-Q", "-R", "-S", "-W", "-w"};
// awk's programs, which run a command line with system() or print into "| sh".
inline constexpr Text awk_programs[] = {"awk", "gawk", "mawk", "nawk"};
inline constexpr Text awk_value_options[] = {"-F", "-v", "-f", "--file", "--assign", "--field-separator"};
// Their options that take the next word as a value ("xargs -a list rm", "watch -n 5 rm x",
// "parallel -j 4 rm ::: a b"), each after its runner's name: the command begins after it.
inline constexpr Text runner_value_options[] = {"xargs -a",
                                                "xargs -d",
                                                "xargs -E",
                                                "xargs -I",
                                                "xargs -L",
                                                "xargs -n",
                                                "xargs -P",
                                                "xargs -s",
                                                "xargs --arg-file",
                                                "xargs --delimiter",
                                                "xargs --max-lines",
                                                "xargs --max-args",
                                                "xargs --max-procs",
                                                "xargs --max-chars",
                                                "xargs --process-slot-var",
                                                "watch -n",
                                                "watch --interval",
                                                "watch -q",
                                                "watch --equexit",
                                                "parallel -j",
                                                "parallel -P",
                                                "parallel -n",
                                                "parallel -N",
                                                "parallel -I",
                                                "parallel -a",
                                                "parallel -S",
                                                "parallel -L",
                                                "parallel -d",
                                                "parallel -E",
                                                "parallel --jobs",
                                                "parallel --max-args",
                                                "parallel --arg-file",
                                                "parallel --sshlogin",
                                                "parallel --joblog",
                                                "parallel --results",
                                                "parallel --timeout",
                                                "parallel --delay"};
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
                                        ".config/kelda-platform",
                                        ".config/vantrel",
                                        "login.keyring",
                                        "/.password-store",
                                        // A web framework's master key, in its project's
                                        // config folder (which holds more than the key).
                                        "config/master.key"};
// A process's environment, "/proc/<pid>/environ": the file's name is matched whole and only
// in a process's folder, since the texts are compared in lower case with "\" read as "/"
// and "environ" begins other names ("HKCU\Environment", "/etc/environment").
inline constexpr Text process_folder = "/proc/";
inline constexpr Text process_environment = "/environ";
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
inline constexpr Text appdata_spellings[] = {"%appdata%/", "env:appdata/", "env:appdata}/",
                                             "appdata/roaming/"};

inline constexpr Text admin_programs[] = {"sudo", "doas", "run0", "su", "pkexec"};
// With the JavaScript world's twins of rm -rf, which agents run through npx.
inline constexpr Text delete_programs[] = {"rm",       "srm",    "rmdir",    "shred",      "unlink",
                                           "wipefs",   "fstrim", "truncate", "blkdiscard", "trash-empty",
                                           "shutdown", "reboot", "poweroff", "halt",       "rimraf",
                                           "del-cli"};
inline constexpr Text filesystem_maker_prefix = "mkfs";
inline constexpr Text off_machine_programs[] = {
    "scp",    "ssh",    "sftp", "ftp",  "rsync",          "nc",       "ncat",  "netcat", "socat", "lftp",
    "rclone", "telnet", "mosh", "croc", "magic-wormhole", "wormhole", "azcopy"};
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
// The words that remove packages in any of them, anywhere among the arguments.
inline constexpr Text removal_words[] = {"rm",     "purge",   "erase",     "reset",     "remove",    "--purge",
                                         "--erase", "cleanup", "--remove", "uninstall", "autoremove"};
// A letter option removes only in the program whose option it is, alone or in a cluster of
// letters ("rpm -ev", "pacman -Rns", "dpkg -Pa"): elsewhere the same letter is another
// option ("pip install -e .", "pip install -r requirements.txt", "pnpm -r build", "yum -R 5").
inline constexpr Text removal_options[] = {"rpm -e", "dpkg -r", "dpkg -P", "pacman -R"};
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
inline constexpr Text cloud_programs[] = {"npx",     "aws",       "fly",    "wrangler", "az",
                                          "netlify", "terraform", "gcloud", "vercel",   "flyctl",
                                          "kubectl", "helm",      "gsutil"};
inline constexpr Text publishing_verbs[] = {"cp",      "mv",      "rm",     "put",    "push",   "sync",
                                            "deploy",  "delete",  "create", "secret", "publish", "destroy",
                                            "apply",   "upload",  "upload-batch"};
// The package and build tools' commands that publish what they built, as npm publish and
// cargo publish do: the program, then words that all stand among its arguments.
inline constexpr Text publishing_commands[] = {
    "twine upload",  "poetry publish", "flit publish",      "hatch publish", "uv publish",
    "pdm publish",   "gem push",       "vsce publish",      "ovsx publish",  "dotnet nuget push",
    "nuget push",    "mvn deploy",     "gradle publish",    "gradlew publish", "firebase deploy",
    "jf rt upload"};
// The cloud and platform tools' commands that print a secret's value or the settings that
// hold them: the program, then words that all stand among its arguments.
inline constexpr Text secret_printing_commands[] = {
    "gcloud secrets access", "kubectl view --raw",        "kubectl view --flatten",
    "heroku config",         "aws get-parameter --with-decryption",
    "aws get-parameters --with-decryption", "aws get-parameters-by-path --with-decryption",
    "az keyvault secret show", "az keyvault secret download", "vault kv get", "vault read",
    "doppler secrets"};
// The tools that open a local port to the internet, and cloudflared's tunnel.
inline constexpr Text tunnel_programs[] = {"ngrok", "localtunnel", "bore", "zrok"};
inline constexpr Text tunnel_commands[] = {"cloudflared tunnel", "tailscale funnel", "code tunnel"};
// Vercel deploys when it is given no subcommand ("vercel", "vercel --prod"), unless it
// only prints.
inline constexpr Text vercel_program = "vercel";
inline constexpr Text vercel_printing_args[] = {"--version", "-v", "--help", "-h"};
inline constexpr Text gdbus_quiet_subcommands[] = {"wait", "monitor", "introspect"};
inline constexpr Text xinput_quiet_subcommands[] = {"list", "list-props"};
inline constexpr Text busctl_acting_args[] = {"set-property", "call", "emit"};
inline constexpr Text accessibility_switch_args[] = {"enable", "restore"};
inline constexpr Text approval_verbs[] = {"answer", "mode", "resume"};
// Stopping this program stops the gate that asks: the programs that end processes by name
// or number (pkill tolvane, taskkill /im tolvane.exe, Stop-Process -Name tolvane,
// kill $(pgrep tolvane)), and the service manager's verbs that stop a unit.
inline constexpr Text this_program_name = "tolvane";
inline constexpr Text process_stoppers[] = {"kill",  "pkill", "killall", "taskkill", "tskill",
                                            "stop-process", "spps", "wmic"};
inline constexpr Text unit_stopping_verbs[] = {"stop", "kill", "disable", "mask"};
inline constexpr Text secret_name_parts[] = {"TOKEN", "KEY", "SECRET", "PASS"};
// Programs that print what they are given, and PowerShell's cmdlets that do: given a
// variable whose name holds a secret's part ("echo $GITHUB_TOKEN", "echo %NPM_TOKEN%",
// "Write-Output $env:API_KEY"), the twins of printenv NAME. A variable alone as a command
// prints it too (PowerShell), or shows it in the error (a POSIX shell).
inline constexpr Text printing_programs[] = {"echo",  "printf",     "write-output",
                                             "write", "write-host", "out-host"};
// The forges' commands that print the signed-in token.
inline constexpr Text forge_token_args[] = {"token", "--show-token"};
// The cloud tools' commands that print a token, a password or a secret's value.
inline constexpr Text cloud_token_args[] = {
    "get-access-token",   "print-access-token",      "print-identity-token",
    "get-session-token",  "get-federation-token",    "get-login-password",
    "get-login",          "get-authorization-token", "get-role-credentials",
    "export-credentials", "get-secret-value",        "assume-role",
    "--expose-token"};
// The tools' commands that print one of their settings: given a setting whose name holds a
// secret's part ("aws configure get aws_secret_access_key", "npm config get
// //registry.npmjs.org/:_authToken", "heroku config:get API_KEY"), they print the secret, as
// printenv NAME does.
inline constexpr Text setting_printing_commands[] = {"aws configure get", "npm config get",
                                                     "pnpm config get",   "yarn config get",
                                                     "bun config get",    "heroku config:get"};
// The cloud tools' commands that start machines that are paid for by the hour: the program,
// then words that all stand among its arguments ("gcloud compute instances create x").
inline constexpr Text paid_machine_commands[] = {"aws run-instances",
                                                 "aws start-instances",
                                                 "aws request-spot-instances",
                                                 "aws request-spot-fleet",
                                                 "aws create-fleet",
                                                 "aws create-instances",
                                                 "az vm create",
                                                 "az vm start",
                                                 "az vmss create",
                                                 "gcloud instances create",
                                                 "gcloud instances start",
                                                 "doctl droplet create",
                                                 "hcloud server create",
                                                 // Clusters and databases that run on such machines.
                                                 "aws create-cluster",
                                                 "aws create-db-instance",
                                                 "aws create-db-cluster",
                                                 "aws create-cache-cluster",
                                                 "az aks create",
                                                 "az postgres create",
                                                 "az sql create",
                                                 "gcloud clusters create",
                                                 "gcloud sql create",
                                                 "doctl cluster create",
                                                 "linode-cli linodes create",
                                                 "vultr-cli instance create"};
// git's helpers that give a stored password: "git credential fill", "git credential-store get".
inline constexpr Text git_credential_subcommand = "credential";
inline constexpr Text git_credential_reading_args[] = {"fill", "get"};
inline constexpr Text gpg_programs[] = {"gpg", "gpg2"};
inline constexpr Text gpg_decrypt_args[] = {"--decrypt", "-d"};
// With Windows' Python launcher and windowless Python ("py -3 -c CODE", "pythonw -c CODE")
// and PyPy beside CPython.
inline constexpr Text code_interpreters[] = {"php",  "lua",  "bun",  "python", "python3", "perl",    "ruby",
                                             "node", "nodejs", "deno", "py",    "pyw",     "pythonw", "pypy",
                                             "pypy3"};
inline constexpr Text versioned_python_prefix = "python3.";
inline constexpr Text inline_code_options[] = {"--eval", "eval", "-c", "-e", "-E", "-r"};

// Git's own options, which come before its subcommand: those that take a value, as the
// next word or after "=" ("-C DIR", "--git-dir=DIR"); those that name a program to run, or
// a setting that can name one (a pager, a hook, an alias), so that what follows does not
// only read; and those that print and stop, after which there is no subcommand.
inline constexpr Text git_value_options[] = {"-C",          "-c",        "--config-env",  "--git-dir",     "--work-tree",
                                             "--namespace", "--super-prefix", "--attr-source"};
inline constexpr Text git_acting_options[] = {"-c", "--config-env", "--exec-path"};
inline constexpr Text git_stopping_options[] = {"-h",         "--help",     "-v",          "--version",
                                                "--html-path", "--man-path", "--info-path", "--list-cmds"};
inline constexpr Text git_delete_subcommands[] = {"rm", "clean", "prune"};
inline constexpr Text git_gc_delete_args[] = {"--prune=now", "--aggressive"};
inline constexpr Text git_stash_delete_args[] = {"clear", "drop"};
inline constexpr Text git_checkout_delete_args[] = {"--", ".", "-f", "--force", "-B"};
inline constexpr Text git_branch_delete_args[] = {"-D", "-d", "--delete"};
inline constexpr Text git_switch_delete_args[] = {"-f", "--force", "--discard-changes"};
inline constexpr Text git_reflog_delete_args[] = {"expire", "delete"};
// Git's commands that throw away work or history beside the rows above: a worktree removed
// with its changes, a ref deleted, history rewritten; and git's own mailer.
inline constexpr Text git_history_rewriters[] = {"filter-branch", "filter-repo"};
inline constexpr Text git_force_args[] = {"-f", "--force"};
inline constexpr Text git_ref_delete_args[] = {"-d", "--delete"};
inline constexpr Text git_mail_subcommand = "send-email";
// docker compose down -v removes the volumes with the containers.
inline constexpr Text compose_volume_args[] = {"-v", "--volumes"};
// The forges' API commands: a body ("-f", "--field" ...) or a method other than GET sends.
inline constexpr Text forge_api_body_options[] = {"-f", "-F", "--field", "--raw-field", "--input"};
inline constexpr Text forge_api_method_options[] = {"-X", "--method"};

inline constexpr Text container_delete_subcommands[] = {"rm", "rmi", "prune"};
inline constexpr Text container_object_subcommands[] = {"image", "system", "volume", "network", "container"};
inline constexpr Text container_object_delete_args[] = {"prune", "rmi", "rm"};

// Code in an inline script, lower-cased, by reason in the order tested.
// Beside Python's and the shell's, the other interpreters' own: Node's fs.rm, rmSync and
// unlinkSync (and require('fs').rm), rimraf, Ruby's FileUtils.rm_rf and File.delete, Perl's
// and Ruby's unlink without parentheses, Deno.remove; and rm as a word of an argument list
// (subprocess.run(["rm", "-rf", x])).
inline constexpr Text code_delete_texts[] = {"rmtree",      "os.remove",   "os.unlink", "unlink(",  "rmdir",
                                             "rm -",        "'rm ",        "\"rm ",     "shred",    "rmsync",
                                             "unlinksync",  "fs.rm(",      ").rm(",     "rimraf",   "rm_rf",
                                             "rm_r(",       "fileutils.rm", "file.delete", "unlink ",
                                             "deno.remove", "\"rm\"",      "'rm'"};
inline constexpr Text code_admin_texts[] = {"sudo", "pkexec"};
inline constexpr Text code_mail_texts[] = {"smtplib", "sendmail"};
inline constexpr Text code_off_machine_texts[] = {
    "urlopen", "requests.", "http.client", "socket", "ftplib", "curl ", "wget ", "fetch(", "xmlhttprequest"};
inline constexpr Text code_desktop_texts[] = {"xdotool", "ydotool", "pyautogui", "uinput"};

inline constexpr Text interpreters[] = {"sh",     "zsh",   "ksh",     "csh",  "php",   "lua",    "bun",
                                        "bash",   "dash",  "fish",    "tcsh", "perl",  "ruby",   "node",
                                        "deno",   "pwsh",  "python",  "nodejs", "python3", "py", "pyw",
                                        "pythonw", "pypy", "pypy3"};

// ---- The Windows shells: reasons by program ---------------------------------------------
// PowerShell's cmdlets with their standard aliases, the Command Prompt's built-in commands
// and Windows' own programs, by the reason of the POSIX programs they do the work of.
// Names are folded (lower case, no ".exe"; a module prefix ends at its "\"), so
// "Remove-Item", "REMOVE-ITEM" and "Microsoft.PowerShell.Management\Remove-Item" are one.

// Windows lets only an elevated shell run these, as a POSIX system lets only sudo change
// what they change: the antivirus's settings and exclusions (Set-MpPreference
// -DisableRealtimeMonitoring, Add-MpPreference -ExclusionPath); the services; the local
// users and groups; the firewall and the network adapters' settings; the boot settings
// and the disks' encryption; the system's optional features, capabilities, packages and
// drivers, and the repair of its files; the machine's remote management and its domain.
inline constexpr Text windows_admin_programs[] = {"runas",
                                                  "gsudo",
                                                  "psexec",
                                                  "psexec64",
                                                  "set-mppreference",
                                                  "add-mppreference",
                                                  "remove-mppreference",
                                                  "new-service",
                                                  "set-service",
                                                  "remove-service",
                                                  "start-service",
                                                  "sasv",
                                                  "stop-service",
                                                  "spsv",
                                                  "restart-service",
                                                  "suspend-service",
                                                  "resume-service",
                                                  "new-localuser",
                                                  "set-localuser",
                                                  "remove-localuser",
                                                  "rename-localuser",
                                                  "enable-localuser",
                                                  "disable-localuser",
                                                  "new-localgroup",
                                                  "set-localgroup",
                                                  "remove-localgroup",
                                                  "rename-localgroup",
                                                  "add-localgroupmember",
                                                  "remove-localgroupmember",
                                                  "new-netfirewallrule",
                                                  "set-netfirewallrule",
                                                  "remove-netfirewallrule",
                                                  "enable-netfirewallrule",
                                                  "disable-netfirewallrule",
                                                  "rename-netfirewallrule",
                                                  "copy-netfirewallrule",
                                                  "set-netfirewallprofile",
                                                  "set-netfirewallsetting",
                                                  "set-netfirewalladdressfilter",
                                                  "set-netfirewallapplicationfilter",
                                                  "set-netfirewallinterfacefilter",
                                                  "set-netfirewallinterfacetypefilter",
                                                  "set-netfirewallportfilter",
                                                  "set-netfirewallsecurityfilter",
                                                  "set-netfirewallservicefilter",
                                                  "new-netipaddress",
                                                  "set-netipaddress",
                                                  "remove-netipaddress",
                                                  "new-netroute",
                                                  "set-netroute",
                                                  "remove-netroute",
                                                  "set-dnsclientserveraddress",
                                                  "set-netadapter",
                                                  "enable-netadapter",
                                                  "disable-netadapter",
                                                  "restart-netadapter",
                                                  "rename-netadapter",
                                                  "set-netconnectionprofile",
                                                  "bcdedit",
                                                  "bcdboot",
                                                  "manage-bde",
                                                  "enable-bitlocker",
                                                  "disable-bitlocker",
                                                  "suspend-bitlocker",
                                                  "resume-bitlocker",
                                                  "dism",
                                                  "enable-windowsoptionalfeature",
                                                  "disable-windowsoptionalfeature",
                                                  "add-windowscapability",
                                                  "remove-windowscapability",
                                                  "install-windowsfeature",
                                                  "uninstall-windowsfeature",
                                                  "add-windowsfeature",
                                                  "remove-windowsfeature",
                                                  "add-windowspackage",
                                                  "remove-windowspackage",
                                                  "add-windowsdriver",
                                                  "remove-windowsdriver",
                                                  "sfc",
                                                  "enable-psremoting",
                                                  "disable-psremoting",
                                                  "set-wsmanquickconfig",
                                                  "add-computer",
                                                  "remove-computer",
                                                  "rename-computer"};
inline constexpr Text windows_delete_programs[] = {"remove-item",
                                                   "ri",
                                                   "del",
                                                   "erase",
                                                   "rd",
                                                   "clear-content",
                                                   "clc",
                                                   "clear-item",
                                                   "cli",
                                                   "remove-itemproperty",
                                                   "rp",
                                                   "clear-itemproperty",
                                                   "clp",
                                                   "clear-recyclebin",
                                                   "format",
                                                   "format-volume",
                                                   "clear-disk",
                                                   "remove-partition",
                                                   "diskpart",
                                                   "sdelete",
                                                   "sdelete64",
                                                   "stop-computer",
                                                   "restart-computer",
                                                   "psshutdown",
                                                   "logoff",
                                                   "uninstall-package",
                                                   "uninstall-module",
                                                   "uninstall-script",
                                                   "uninstall-psresource",
                                                   "remove-appxpackage",
                                                   "remove-appxprovisionedpackage",
                                                   "remove-ciminstance",
                                                   "remove-wmiobject",
                                                   "unregister-scheduledtask",
                                                   "clear-eventlog",
                                                   "remove-eventlog"};
inline constexpr Text windows_off_machine_programs[] = {"enter-pssession",
                                                        "etsn",
                                                        "new-pssession",
                                                        "nsn",
                                                        "connect-pssession",
                                                        "cnsn",
                                                        "winrs",
                                                        "mstsc",
                                                        "putty",
                                                        "plink",
                                                        "pscp",
                                                        "psftp",
                                                        "winscp",
                                                        "tftp",
                                                        "publish-module",
                                                        "publish-script",
                                                        "publish-psresource"};
inline constexpr Text windows_mail_programs[] = {"send-mailmessage", "send-mgusermail", "blat", "outlook"};
inline constexpr Text windows_desktop_programs[] = {"autohotkey",    "autohotkey32",  "autohotkey64",
                                                    "autohotkeyu32", "autohotkeyu64", "autoit3",
                                                    "autoit3_x64",   "nircmd",        "nircmdc"};
inline constexpr Text windows_secrets_programs[] = {
    "cmdkey", "vaultcmd", "credwiz", "get-credential", "get-storedcredential", "get-secret",
    "export-pfxcertificate", "mimikatz",
    // The cloud modules' twins of the token printers.
    "get-azaccesstoken", "get-azkeyvaultsecret", "get-stssessiontoken", "get-stsfederationtoken",
    "use-stsrole", "get-ecrloginpassword", "get-ecrlogincommand", "get-ecrauthorizationtoken",
    "get-secsecretvalue"};
// The cloud modules' twins of the commands that start paid machines, and of the copies to
// a bucket.
inline constexpr Text windows_money_programs[] = {"new-azvm",          "start-azvm",
                                                  "new-azvmss",        "new-ec2instance",
                                                  "start-ec2instance", "request-ec2spotinstance",
                                                  "new-gceinstance",   "start-gceinstance"};
inline constexpr Text windows_cloud_upload_programs[] = {"write-s3object", "set-azstorageblobcontent",
                                                         "write-gcsobject"};
// Programs that open an address with the program the system has for it: a mailto: address
// opens a new mail, as xdg-email does.
inline constexpr Text address_openers[] = {"xdg-open",   "open",          "gio",  "kde-open",
                                           "gnome-open", "start-process", "saps", "start",
                                           "explorer",   "invoke-item",   "ii",   "rundll32"};
inline constexpr Text mail_address_scheme = "mailto:";
// netsh shows or exports a wireless network's password with this.
inline constexpr Text wifi_key_args[] = {"key=clear"};

// Start-Process and the Command Prompt's start run another program: as administrator with
// the verb RunAs, as another user with -Credential.
inline constexpr Text process_starters[] = {"start-process", "saps", "start"};
inline constexpr Text elevating_verbs[] = {"runas", "runasuser"};
// Start-Process's options that take a value; its -FilePath and -ArgumentList make the
// program and its arguments.
inline constexpr Text process_starter_value_options[] = {"verb",
                                                         "windowstyle",
                                                         "workingdirectory",
                                                         "redirectstandardoutput",
                                                         "redirectstandarderror",
                                                         "redirectstandardinput",
                                                         "credential",
                                                         "environment"};
// cipher /w wipes the free space of a volume; fsutil cuts a file short or zeroes it.
inline constexpr Text cipher_wipe_prefix = "/w";
inline constexpr Text fsutil_delete_args[] = {"setzerodata", "seteof", "deletejournal"};
// The registry tool: deletes keys or replaces them from a file; writes a key (a
// protected one is a deletion, like a write into ~/.bashrc); saves the password hives.
inline constexpr Text reg_delete_subcommands[] = {"delete", "restore", "import", "unload"};
inline constexpr Text reg_write_subcommands[] = {"add", "copy", "load"};
inline constexpr Text reg_save_subcommands[] = {"save", "export"};
inline constexpr Text registry_secret_hives[] = {"hklm/sam", "hklm/security", "hkey_local_machine/sam",
                                                 "hkey_local_machine/security"};
// Programs that delete backups and shadow copies with a "delete" argument.
inline constexpr Text backup_programs[] = {"vssadmin", "wbadmin", "wmic"};
inline constexpr Text scheduled_task_delete_arg = "/delete";
// Emptying an event log, as Clear-EventLog does: the twin of truncating a log file.
inline constexpr Text event_log_programs[] = {"wevtutil"};
inline constexpr Text event_log_clear_args[] = {"cl", "clear-log"};
inline constexpr Text msiexec_uninstall_args[] = {"/x", "/uninstall"};
inline constexpr Text windows_package_managers[] = {"winget", "choco", "scoop"};
inline constexpr Text windows_removal_words[] = {"uninstall", "remove", "rm", "cleanup"};
// Programs that run code from a web address given to them: an HTML application, a
// scriptlet, an installer, a DLL's script entry.
inline constexpr Text remote_code_programs[] = {"mshta", "regsvr32", "msiexec", "rundll32"};
inline constexpr Text web_schemes[] = {"http://", "https://"};
// rundll32's entries that suspend the machine (like systemctl suspend) and that open the
// stored credentials.
inline constexpr Text rundll32_delete_entries[] = {"setsuspendstate"};
inline constexpr Text rundll32_secrets_entries[] = {"keymgr"};
// rundll32's entries that lock the screen, swap the mouse's buttons or apply the desktop's
// settings.
inline constexpr Text rundll32_desktop_entries[] = {"lockworkstation", "swapmousebutton",
                                                    "updateperusersystemparameters"};
// The twins of tee: write their file, a dangerous target is a deletion.
inline constexpr Text windows_writers[] = {"set-content", "sc",       "add-content",
                                           "ac",          "out-file", "tee-object",
                                           "export-csv",  "epcsv",    "export-clixml"};
// Their parameters that name the file ("-lp" is -LiteralPath's alias), and those that take
// another value, passed over to find the file among the operands.
inline constexpr Text path_parameters[] = {"path", "literalpath", "filepath", "pspath"};
inline constexpr Text literal_path_alias = "lp";
inline constexpr Text writer_value_parameters[] = {
    "value",           "encoding",        "inputobject",       "stream",
    "filter",          "include",         "exclude",           "credential",
    "delimiter",       "width",           "variable",          "depth",
    "culture",         "quotefields",     "usequotes",         "header",
    "outvariable",     "outbuffer",       "erroraction",       "errorvariable",
    "warningaction",   "warningvariable", "informationaction", "informationvariable",
    "pipelinevariable"};
// mklink writes a link where its first operand says.
inline constexpr Text link_makers[] = {"mklink"};
// New-Item and the property cmdlets: a protected path or registry key is a deletion.
inline constexpr Text item_writers[] = {"new-item",         "ni", "set-item",        "si",
                                        "set-itemproperty", "sp", "new-itemproperty"};
// New-Item's item (-Path, or -Name below it), its type, and the type that is a folder.
inline constexpr Text item_target_parameters[] = {"path", "name"};
inline constexpr Text item_value_parameters[] = {"itemtype", "type", "value", "credential"};
inline constexpr Text item_type_parameters[] = {"itemtype", "type"};
inline constexpr Text folder_item_type = "dir";
inline constexpr Text registry_hives[] = {"hkcu",
                                          "hklm",
                                          "hkcr",
                                          "hku",
                                          "hkcc",
                                          "hkey_current_user",
                                          "hkey_local_machine",
                                          "hkey_classes_root",
                                          "hkey_users",
                                          "hkey_current_config"};
// Expand-Archive writes an archive's files into a folder.
inline constexpr Text archive_expanders[] = {"expand-archive"};
// The twins of cp and mv: a dangerous destination is a deletion; a share (\\server\x)
// or another machine's session sends the data off this one.
inline constexpr Text windows_copy_programs[] = {"copy",        "copy-item", "cpi",       "xcopy",
                                                 "robocopy",    "move",      "move-item", "mi",
                                                 "rename-item", "rni",       "ren",       "rename"};
inline constexpr Text copy_destination_options[] = {"destination", "newname"};
// PowerShell takes -ToSession cut to one letter, as no other parameter of Copy-Item begins
// with a "t".
inline constexpr Text copy_session_option = "tosession";
inline constexpr Text robocopy_delete_args[] = {"/mir", "/purge"};
// Invoke-Command with another machine, a share mapped as a drive.
inline constexpr Text remote_command_programs[] = {"invoke-command", "icm"};
inline constexpr Text remote_session_options[] = {
    "computername", "cn",          "session",       "hostname",      "vmname",
    "vmid",         "containerid", "connectionuri", "sshconnection", "sshtransport"};
inline constexpr Text share_mappers[] = {"new-psdrive", "ndr", "mount"};
inline constexpr Text net_programs[] = {"net", "net1"};
// The twins of curl's rows: a body or a method other than GET or HEAD sends data. The
// aliases curl and wget of Windows PowerShell take these options written out to three
// letters at least, so curl's own short options ("-m 10") keep their meaning.
inline constexpr Text web_request_programs[] = {"invoke-webrequest", "iwr", "invoke-restmethod", "irm"};
inline constexpr Text web_request_aliases[] = {"curl", "wget"};
inline constexpr Text web_request_body_options[] = {"body", "infile", "form"};
inline constexpr Text web_request_method_options[] = {"method", "custommethod"};
inline constexpr Text bits_upload_args[] = {"upload", "/upload"};
inline constexpr Text bits_programs[] = {"start-bitstransfer", "bitsadmin"};
// Reading secrets: a secure string as plain text, a certificate with its private key.
inline constexpr Text secure_string_reader = "convertfrom-securestring";
inline constexpr Text plain_text_option = "asplaintext";
inline constexpr Text certutil_export_args[] = {"-exportpfx", "/exportpfx"};
// The Command Prompt's set lists variables as printenv does; PowerShell's Env: drive
// reads them ("Get-Item Env:GITHUB_TOKEN").
inline constexpr Text environment_listers[] = {"set"};
inline constexpr Text environment_drive = "env:";
// .NET and COM calls in PowerShell's words, lower-cased, by reason in the order tested.
inline constexpr Text dotnet_delete_texts[] = {"file]::delete", "directory]::delete"};
// The same as PowerShell calls them on items: "(Get-Item x).Delete()", "$_.Delete()",
// ".ForEach('Delete')", Visual Basic's FileSystem.DeleteFile and DeleteDirectory; and
// ForEach-Object (% and foreach) calling the method Delete of each item.
inline constexpr Text item_delete_texts[] = {".delete(", ".foreach(delete)", "filesystem]::delete"};
inline constexpr Text member_callers[] = {"foreach-object", "%", "foreach"};
inline constexpr Text deleting_member = "delete";
// Calls that give a secret in the clear: a secure string's text, a credential's password,
// what DPAPI protects; and the environment's variables, the twin of printenv NAME.
// Windows' own stores of passwords read by a program: the credential vault's passwords and
// the credential manager's entries (advapi32's CredRead and CredEnumerate), the twins of
// secret-tool lookup.
inline constexpr Text dotnet_secrets_texts[] = {"securestringtobstr",
                                                "securestringtoglobalalloc",
                                                "securestringtocotaskmem",
                                                "getnetworkcredential",
                                                "protecteddata]::unprotect",
                                                "credentials.passwordvault",
                                                ".retrievepassword",
                                                "::credread",
                                                "::credenumerate"};
inline constexpr Text environment_variable_reader = "getenvironmentvariable";
// A shell's ShellExecute with the verb RunAs, the twin of Start-Process -Verb RunAs.
inline constexpr Text shell_execute_call = ".shellexecute";
// WMI's methods that change a service, called on the object that a query gave.
inline constexpr Text dotnet_admin_texts[] = {".stopservice", ".startservice", ".pauseservice",
                                              ".resumeservice", ".changestartmode"};
inline constexpr Text dotnet_mail_texts[] = {"mail.smtpclient"};
inline constexpr Text dotnet_off_machine_texts[] = {
    ".uploadstring", ".uploadfile", ".uploaddata", ".uploadvalues", "sockets.tcpclient", "sockets.udpclient"};
inline constexpr Text dotnet_desktop_texts[] = {".sendkeys",    "sendkeys]::",         "keybd_event",
                                                "mouse_event",  "]::setcursorpos",     "cursor]::position",
                                                ".appactivate", "automationelement]::"};
// The same in an interpreter's inline code, with the commands a script hands to a shell.
inline constexpr Text windows_code_delete_texts[] = {"remove-item", "'del ", "\"del ", "rd /s"};
inline constexpr Text windows_code_admin_texts[] = {"runas", "gsudo"};
inline constexpr Text windows_code_mail_texts[] = {"send-mailmessage"};
inline constexpr Text windows_code_off_machine_texts[] = {"invoke-webrequest", "invoke-restmethod",
                                                          "net.webclient"};
inline constexpr Text windows_code_desktop_texts[] = {"sendkeys", "setcursorpos", "pywinauto", "autohotkey"};

// ---- The Windows shells: administrator actions by their arguments ------------------------

// sc.exe (which PowerShell's older alias sc of Set-Content hides) by its verb: these change
// a service; its other verbs (query, qc, sdshow ...) read.
inline constexpr Text service_control_verbs[] = {
    "create",         "config",      "delete",        "stop",        "start",  "pause",
    "continue",       "failure",     "failureflag",   "sdset",       "privs",  "sidtype",
    "managedaccount", "triggerinfo", "preferrednode", "description", "control"};
// net by its subcommand: a service started or stopped by name; a user, group or the
// accounts' policy changed by a switch ("/add", "/delete", "/active:no", "/maxpwage:1")
// other than the reading "/domain", or a user's password set ("net user NAME PASS"); a
// folder shared ("net share NAME=PATH") or its share removed.
inline constexpr Text net_service_subcommands[] = {"start", "stop", "pause", "continue"};
inline constexpr Text net_account_subcommands[] = {"user", "users", "localgroup", "group", "accounts"};
inline constexpr Text net_reading_switches[] = {"/domain", "/do"};
inline constexpr Text net_share_subcommand = "share";
// netsh changes what a context holds with these verbs, in any context (advfirewall,
// firewall, interface, http, winhttp, wlan ...), or runs a script of its commands.
inline constexpr Text netsh_acting_words[] = {"set",    "add",     "delete",    "reset",
                                              "import", "install", "uninstall", "exec"};
inline constexpr Text netsh_script_option = "-f";
// winrm's verbs that change the remote management service.
inline constexpr Text winrm_acting_words[] = {"quickconfig", "qc", "set", "create", "delete", "invoke"};
// A task scheduled to run as the system, or with the highest rights.
inline constexpr Text task_programs[] = {"schtasks", "register-scheduledtask", "set-scheduledtask",
                                         "new-scheduledtaskprincipal"};
inline constexpr Text elevated_accounts[] = {"system", "nt authority/system", "localsystem", "highest"};
// setx writes the machine's environment with /M, else the user's, which lives under this
// key; [Environment]::SetEnvironmentVariable writes them with 'Machine' and 'User'.
inline constexpr Text setx_machine_options[] = {"/m", "-m"};
inline constexpr Text user_environment_key = "HKCU\\Environment";
// The keys that hold the environment's variables, the user's and the machine's, as their
// paths end once spelled out (lower case, "/" for "\"); a value read from one whose name
// holds a secret's part is printenv NAME; the whole key read is printenv alone.
inline constexpr Text environment_key_endings[] = {"hkcu/environment", "hkcu:/environment",
                                                   "hkey_current_user/environment",
                                                   "control/session manager/environment"};
inline constexpr Text registry_value_option = "/v";
inline constexpr Text property_readers[] = {"get-itemproperty", "gp", "get-itempropertyvalue", "gpv"};
inline constexpr Text property_name_parameter = "name";
inline constexpr Text machine_scope = "machine";
inline constexpr Text user_scope = "user";
// The policy that lets scripts run is the machine's unless it is the current user's or
// the process's.
// PowerShell's installers of modules and scripts write Program Files with -Scope AllUsers.
inline constexpr Text module_installers[] = {"install-module", "install-script", "install-psresource",
                                             "update-module",  "update-script",  "update-psresource",
                                             "save-module"};
inline constexpr Text all_users_scope = "allusers";
inline constexpr Text execution_policy_setter = "set-executionpolicy";
inline constexpr Text execution_policy_own_scopes[] = {"currentuser", "process"};
// The machine's part of the registry, and the remote management's drive, as the registry
// tools and PowerShell's item cmdlets name them once folded: a write there needs an
// elevated shell.
inline constexpr Text registry_provider_prefixes[] = {"microsoft.powershell.core/", "registry::"};
inline constexpr Text machine_hives[] = {"hklm", "hkey_local_machine", "wsman"};
// The item cmdlets that write a registry key's values or copy, move and rename them.
inline constexpr Text property_writers[] = {"rename-itemproperty", "rnp", "copy-itemproperty", "cpp",
                                            "move-itemproperty",   "mp"};
// The antivirus's command line removes its signatures with this.
inline constexpr Text antivirus_program = "mpcmdrun";
inline constexpr Text antivirus_acting_options[] = {"-removedefinitions"};
// WMI's and CIM's methods, called by Invoke-CimMethod and Invoke-WmiMethod or on an object
// ("(gwmi Win32_Service ...).StopService()"): those that change a service, and those that
// delete, uninstall, format or shut the machine down. A class's Create and Change change a
// service when the class is Win32_Service.
inline constexpr Text cim_method_callers[] = {"invoke-cimmethod", "icim", "invoke-wmimethod", "iwmi"};
inline constexpr Text cim_service_methods[] = {"stopservice", "startservice", "pauseservice", "resumeservice",
                                               "changestartmode"};
inline constexpr Text cim_service_class = "win32_service";
inline constexpr Text cim_service_changes[] = {"create", "change"};
inline constexpr Text cim_antivirus_class = "msft_mppreference";
inline constexpr Text cim_delete_methods[] = {
    "delete", "uninstall", "format", "win32shutdown", "win32shutdowntracker", "reboot", "shutdown"};
// The CIM and WMI cmdlets that call or change something on another machine with these,
// as Invoke-Command does with -ComputerName (those that only read there are judged as
// their reading twins are).
inline constexpr Text cim_programs[] = {"invoke-cimmethod", "icim", "invoke-wmimethod", "iwmi",
                                        "set-ciminstance",  "scim", "set-wmiinstance",  "swmi",
                                        "new-ciminstance",  "ncim"};
inline constexpr Text cim_remote_options[] = {"computername", "cn", "cimsession"};

// ---- The Windows shells: .NET and COM calls, by what they do ------------------------------
// Read from the text of a line, where a call's arguments stand in its parentheses: the
// names lower-cased, as a call is written "[Type]::Name(" or "$object.Name(".

// Calls whose name alone gives the reason: deleting a file, a folder, a registry key or
// value, uninstalling, shutting down (WMI's Win32Shutdown); changing a service; sending a
// request with a body (HttpClient, WebRequest's request stream, WebClient's uploads);
// driving the desktop and other programs' windows (Shell.Application's window actions,
// WScript.Shell's keys, user32's functions).
inline constexpr Text dotnet_delete_calls[] = {
    "delete",           "deletefile",  "deletefolder",  "deletedirectory",      "deletesubkey",
    "deletesubkeytree", "deletevalue", "win32shutdown", "win32shutdowntracker", "uninstall"};
inline constexpr Text dotnet_admin_calls[] = {"stopservice", "startservice", "pauseservice", "resumeservice",
                                              "changestartmode"};
inline constexpr Text dotnet_off_machine_calls[] = {"postasync",
                                                    "putasync",
                                                    "patchasync",
                                                    "deleteasync",
                                                    "postasjsonasync",
                                                    "putasjsonasync",
                                                    "patchasjsonasync",
                                                    "getrequeststream",
                                                    "uploadstring",
                                                    "uploadfile",
                                                    "uploaddata",
                                                    "uploadvalues",
                                                    "uploadstringasync",
                                                    "uploadfileasync",
                                                    "uploaddataasync",
                                                    "uploadvaluesasync",
                                                    "uploadstringtaskasync",
                                                    "uploadfiletaskasync",
                                                    "uploaddatataskasync",
                                                    "uploadvaluestaskasync"};
inline constexpr Text dotnet_desktop_calls[] = {
    "minimizeall",         "undominimizeall",    "toggledesktop",    "windowswitcher",
    "tilehorizontally",    "tilevertically",     "cascadewindows",   "filerun",
    "shutdownwindows",     "sendkeys",           "sendwait",         "appactivate",
    "setforegroundwindow", "showwindow",         "showwindowasync",  "sendinput",
    "blockinput",          "setwindowpos",       "movewindow",       "postmessage",
    "sendmessage",         "switchtothiswindow", "bringwindowtotop", "setcursorpos",
    "keybd_event",         "mouse_event"};
// The windows that Shell.Application lists ("$sh.Windows() | % { $_.Quit() }") are the
// desktop's: closing one controls the desktop when the line makes that object.
inline constexpr Text shell_window_calls[] = {"quit"};
inline constexpr Text shell_object_texts[] = {"shell.application"};
// Send and its siblings send a mail when the line makes a mail (Outlook's MailItem, CDO's
// message, SmtpClient), else data over whatever connection the object is.
inline constexpr Text dotnet_send_calls[] = {"send", "sendasync", "sendmailasync"};
inline constexpr Text mail_object_texts[] = {"outlook.application", "cdo.message", "mailitem", ".createitem(",
                                             "smtpclient",          "mailmessage", "mapi."};
// The file types' static writes: the path written is the first argument, or for a copy,
// move or replace the second; Visual Basic's FileSystem has the same.
inline constexpr Text dotnet_file_types[] = {"file]", "directory]", "filesystem]"};
inline constexpr Text dotnet_path_writes[] = {"writealltext",
                                              "writeallbytes",
                                              "writealllines",
                                              "appendalltext",
                                              "appendalllines",
                                              "writealltextasync",
                                              "writeallbytesasync",
                                              "writealllinesasync",
                                              "appendalltextasync",
                                              "appendalllinesasync",
                                              "create",
                                              "createtext",
                                              "appendtext",
                                              "openwrite",
                                              "createsymboliclink",
                                              "encrypt",
                                              "decrypt"};
inline constexpr Text dotnet_copy_writes[] = {"copy",     "move",          "replace",      "copyfile",
                                              "movefile", "copydirectory", "movedirectory"};
// Scripting.FileSystemObject's copies and moves (the second argument is written), its text
// files made or opened for writing (mode 2 or 8), and WScript.Shell's shortcuts.
inline constexpr Text com_copy_writes[] = {"copyfile", "movefile", "copyfolder", "movefolder"};
inline constexpr Text com_path_writes[] = {"createtextfile", "createshortcut"};
inline constexpr Text com_text_opener = "opentextfile";
inline constexpr Text com_writing_modes[] = {"2", "8", "forwriting", "forappending"};
// A file's or an archive entry's copy to a path; a writer or a stream made on a path
// (a stream's mode says whether it writes). Their argument may be a stream instead
// (Stream.CopyTo($out)): only a path written out counts.
inline constexpr Text instance_copy_writes[] = {"copyto", "moveto", "extracttofile"};
inline constexpr Text dotnet_writer_types[] = {"streamwriter", "filestream"};
inline constexpr Text dotnet_writer_type_names[] = {"streamwriter]", "filestream]"};
inline constexpr Text file_modes_that_write[] = {"create", "truncate", "append"};
// ZipFile's ExtractToDirectory(archive, folder, overwrite), the twin of Expand-Archive.
inline constexpr Text archive_extractor = "extracttodirectory";
// [Environment]::SetEnvironmentVariable(name, value, scope).
inline constexpr Text environment_setter = "setenvironmentvariable";
inline constexpr Text environment_types[] = {"environment]"};
// The registry's types: Registry.SetValue(key, ...), and a key's SetValue and CreateSubKey
// under the hive named before them, in the subkey opened last.
inline constexpr Text registry_writes[] = {"setvalue", "createsubkey"};
inline constexpr Text registry_type = "win32.registry";
inline constexpr Text registry_static_type = "registry]";
inline constexpr Text registry_key_openers[] = {"opensubkey", "createsubkey"};
inline constexpr Text dotnet_hives[] = {"currentuser", "localmachine", "classesroot", "users",
                                        "currentconfig"};
inline constexpr Text dotnet_hive_names[] = {"hkcu", "hklm", "hkcr", "hku", "hkcc"};
// Calls that start a process, whose command line is judged: Process.Start(program,
// arguments), WScript.Shell's Run and Exec, Shell.Application's ShellExecute, a process's
// start information, WMI's Win32_Process Create; and PowerShell's AddScript, which runs
// its text as PowerShell.
inline constexpr Text process_types[] = {"process]"};
inline constexpr Text command_line_runners[] = {"run", "exec"};
inline constexpr Text program_starters[] = {"shellexecute", "processstartinfo"};
inline constexpr Text process_class = "win32_process";
inline constexpr Text process_class_texts[] = {"win32_process"};
inline constexpr Text process_creation_texts[] = {"create"};
inline constexpr Text script_adder = "addscript";
inline constexpr Text start_member_mark = "startinfo";
inline constexpr Text start_verb_member = "verb";
inline constexpr Text start_program_member = "filename";
inline constexpr Text start_arguments_member = "arguments";
// A hashtable made ordered for splatting: "[ordered]@{...}".
inline constexpr Text ordered_cast = "[ordered]";
// The calls above that have a rule of their own.
inline constexpr Text single_calls[] = {
    "opentextfile", "new", "extracttodirectory", "setenvironmentvariable", "start", "create", "addscript"};

// ---- The Windows shells: commands in commands, downloads, code ---------------------------

// Words that fetch from the network, for the download-then-run combination: names, and
// texts inside a word ("(New-Object Net.WebClient).DownloadString(...)").
inline constexpr Text windows_download_words[] = {
    "iwr", "irm", "invoke-webrequest", "invoke-restmethod", "start-bitstransfer", "bitsadmin", "certutil"};
inline constexpr Text windows_download_texts[] = {"net.webclient", "downloadstring", "downloadfile",
                                                  "downloaddata",  "httpclient",     "xmlhttp",
                                                  "winhttprequest"};
// Programs and words that run code they are given: the shells, Invoke-Expression, the
// script hosts, a script block made from a text.
inline constexpr Text windows_code_runners[] = {"powershell", "cmd",     "iex",  "invoke-expression",
                                                "wscript",    "cscript", "mshta"};
inline constexpr Text windows_code_runner_texts[] = {"scriptblock]::create", "invokecommand.invokescript",
                                                     "invokecommand.newscriptblock"};
// A script block made from a text runs that text, as Invoke-Expression does, and so does
// the engine's InvokeScript: "[ScriptBlock]::Create('Remove-Item x').Invoke()",
// "$ExecutionContext.InvokeCommand.InvokeScript('Remove-Item x')", the text between the
// parentheses.
inline constexpr Text script_block_makers[] = {"scriptblock]::create(", "invokecommand.invokescript(",
                                               "invokecommand.newscriptblock("};
// wmic runs a command line with "process call create", and asks another machine with
// "/node:".
inline constexpr Text process_creation_words[] = {"process", "call", "create"};
inline constexpr Text remote_node_option = "/node:";
// PowerShell's programs and the options of their command line: the command itself (all
// the words after it), an encoded command, a script file, and options with a value.
inline constexpr Text powershell_programs[] = {"powershell", "pwsh"};
inline constexpr Text powershell_command_options[] = {"command", "commandwithargs", "cwa"};
inline constexpr Text powershell_encoded_options[] = {"encodedcommand", "ec"};
inline constexpr Text powershell_value_options[] = {"executionpolicy",   "ep",
                                                    "windowstyle",       "w",
                                                    "version",           "psconsolefile",
                                                    "outputformat",      "of",
                                                    "inputformat",       "if",
                                                    "configurationname", "configurationfile",
                                                    "workingdirectory",  "wd",
                                                    "settingsfile",      "custompipename",
                                                    "encodedarguments",  "ea"};
// PowerShell's operators that assign what a command writes to a variable.
inline constexpr Text powershell_assignment_operators[] = {"=", "+=", "-=", "*=", "/=", "%=", "?\?="};
// Invoke-Expression runs its text as PowerShell, as eval does.
// Aliases defined on a line before they are used: POSIX's "alias NAME=VALUE", PowerShell's
// Set-Alias and New-Alias (with the parameters that take a value besides -Name and -Value).
inline constexpr Text alias_definers[] = {"set-alias", "sal", "new-alias", "nal"};
inline constexpr Text alias_value_parameters[] = {"description", "option", "scope"};
inline constexpr Text expression_runners[] = {"iex", "invoke-expression"};
// The Command Prompt: "/c", "/k" and "/r" (an old spelling of "/c") run the rest of the
// line; "call" runs a command; "if" and "for" run one after their condition; the variable
// that names the Command Prompt.
inline constexpr Text command_prompt_run_options[] = {"/c", "/k", "/r"};
inline constexpr Text command_prompt_callers[] = {"call"};
inline constexpr Text command_prompt_if_conditions[] = {"exist", "errorlevel", "defined", "cmdextversion"};
inline constexpr Text command_prompt_comparisons[] = {"equ", "neq", "lss", "leq", "gtr", "geq"};
inline constexpr Text command_prompt_variables[] = {"%comspec%", "$env:comspec", "${env:comspec}", "$comspec",
                                                    "${comspec}"};

// The Windows Subsystem for Linux runs a Linux command: the words after its options as the
// Linux shell reads them ("wsl rm -rf ~"), the words after "--" too, and after "-e" or
// "--exec" a program with its arguments. As root it runs with administrator rights in
// Linux, as sudo does; "--unregister" deletes a distribution with all its files.
inline constexpr Text linux_runners[] = {"wsl"};
inline constexpr Text wsl_value_options[] = {"-d",     "--distribution", "--distribution-id", "-u",
                                             "--user", "--cd",           "--shell-type"};
inline constexpr Text wsl_exec_options[] = {"-e", "--exec"};
inline constexpr Text wsl_user_options[] = {"-u", "--user"};
inline constexpr Text wsl_delete_option = "--unregister";
inline constexpr Text linux_superuser = "root";

// ---- Programs that run another command -------------------------------------------------

// POSIX tools that run the words after their options (and operands: flock's lock file,
// chrt's priority, taskset's mask, sg's group) as a command; the options that take a value
// as the next word, and those that take a command line for sh -c.
inline constexpr Text flock_value_options[] = {"-w", "--wait", "--timeout", "-E", "--conflict-exit-code"};
inline constexpr Text flock_line_options[] = {"-c", "--command"};
inline constexpr Text chrt_value_options[] = {"-T", "--sched-runtime", "-P", "--sched-period", "-D",
                                              "--sched-deadline"};
inline constexpr Text numactl_value_options[] = {"-N", "--cpunodebind", "-m", "--membind", "-C",
                                                 "--physcpubind", "-p", "--preferred", "-i", "--interleave"};
inline constexpr Text systemd_run_value_options[] = {
    "-u",    "--unit", "-p",        "--property", "--description", "--slice",           "-E",
    "--setenv", "--uid", "--gid", "-M", "--machine", "-H", "--host", "--working-directory", "--on-calendar",
    "--on-active", "--nice"};
inline constexpr Text strace_value_options[] = {"-o", "-e", "-p", "-s", "-u", "-a", "-b", "-I", "-X", "-E", "-P"};
inline constexpr Text unshare_value_options[] = {"-S", "--setuid", "-G", "--setgid", "-R", "--root", "-w", "--wd"};
inline constexpr Text xvfb_run_value_options[] = {"-n", "--server-num", "-s", "--server-args", "-f",
                                                  "--auth-file", "-e", "--error-file", "-p", "--xauth-protocol"};
// The project tools that run a command in the project's environment, after their
// subcommand ("uv run pytest", "poetry run rm x", "npx rimraf dist" with none), with the
// options of theirs that take a value; and Python's "-m MODULE", which runs the module as
// the program of that name.
inline constexpr Text uv_run_value_options[] = {"--with", "--with-requirements", "--with-editable", "--python",
                                                "-p", "--directory", "--project", "--package", "--extra",
                                                "--group", "--env-file", "--index", "--index-url", "--from"};
inline constexpr Text env_run_value_options[] = {"-n", "--name", "-p", "--prefix", "--cwd", "-e",
                                                 "--environment", "--env", "-C", "--directory", "-P",
                                                 "--project", "--manifest-path"};
inline constexpr Text package_run_value_options[] = {"-p", "--package", "--prefix", "-w", "--workspace", "--filter",
                                                     "-F", "--cwd"};
inline constexpr Text package_run_line_options[] = {"-c", "--call"};
inline constexpr Text python_module_option = "-m";
inline constexpr Text toolbox_value_options[] = {"-c", "--container", "-d", "--distro", "-r", "--release"};
inline constexpr Text toolbox_subcommands[] = {"run"};
inline constexpr Text proxychains_value_options[] = {"-f"};
inline constexpr Text script_value_options[] = {"-T", "--log-timing", "-I", "--log-in", "-O", "--log-out",
                                                "-B", "--log-io", "-m", "--logging-format"};
inline constexpr Text script_line_options[] = {"-c", "--command"};
inline constexpr Text sg_line_options[] = {"-c"};
// Windows Terminal ("wt new-tab -p PROFILE -d DIR CMD ...") and the console host.
inline constexpr Text terminal_value_options[] = {"-w", "--window", "-p", "--profile", "-d", "--startingdirectory",
                                                  "--title", "--tabcolor", "--colorscheme", "-s", "--size", "--pos"};
inline constexpr Text terminal_subcommands[] = {"new-tab", "nt", "split-pane", "sp"};
inline constexpr Text conhost_value_options[] = {"--width", "--height", "--signal", "--server", "--feature"};
// Windows programs that take a command line: forfiles /c, schtasks /tr, a scheduled task's
// action (New-ScheduledTaskAction -Execute PROGRAM -Argument ARGS), WMI's Win32_Process
// Create (Invoke-WmiMethod -ArgumentList LINE), rundll32's entries that run a program.
inline constexpr Text forfiles_command_options[] = {"/c", "-c"};
inline constexpr Text scheduled_task_command_options[] = {"/tr", "-tr"};
inline constexpr Text task_action_makers[] = {"new-scheduledtaskaction"};
inline constexpr Text task_action_program_parameter = "execute";
inline constexpr Text task_action_argument_parameter = "argument";
inline constexpr Text wmi_method_callers[] = {"invoke-wmimethod", "iwmi"};
inline constexpr Text wmi_process_class = "win32_process";
inline constexpr Text wmi_argument_parameter = "argumentlist";
inline constexpr Text rundll32_run_entries[] = {"shellexec_rundll", "fileprotocolhandler", "routethecall",
                                                "launchapplication"};
// The launchers that the WSL distributions install ("ubuntu2204.exe run CMD", "debian.exe
// -c LINE"), by name and by the start of a name.
inline constexpr Text linux_launchers[] = {"debian", "kali", "alpine", "fedoraremix", "pengwin", "arch",
                                           "archlinux"};
inline constexpr Text linux_launcher_prefixes[] = {"ubuntu", "opensuse-", "sles-", "oraclelinux", "almalinux"};

// A file downloaded and run on the same line. The tools that save under the address's
// name (curl with -O), the letters of curl's and wget's output options, the commands that
// write a download's text into a file ("irm URL | Out-File f"), the .NET calls that
// download into one, and how a path names the current folder.
inline constexpr Text remote_name_savers[] = {"wget", "certutil", "bitsadmin", "start-bitstransfer"};
inline constexpr Text address_downloaders[] = {"certutil", "bitsadmin"};
inline constexpr Text remote_name_options[] = {"--remote-name", "--remote-name-all"};
inline constexpr Text output_option_letters = "oO";
// The options whose value a program writes and the operands it writes ("@1" the first
// operand, "@2" the second, "@last", "@all", "@rest" all but the first), some only in a
// mode ("if ..."): tar's folder when it extracts, an editor's files when it runs commands
// of its own, yq's files when it edits in place, certutil's last operand when it fetches
// or decodes, bitsadmin's when it transfers. A letter's option takes its value attached
// too ("-ofile"), and in a cluster of letters for the programs that read clusters.
inline constexpr Text output_operands[] = {
    "curl -o",          "curl --output",          "curl -outfile",       "wget -O",
    "wget --output-document", "wget -o",          "wget --output-file",  "wget -a",
    "wget --append-output", "wget -P",            "wget --directory-prefix", "wget -outfile",
    "sort -o",          "sort --output",          "sort /o",             "tar -C if extracting",
    "tar --directory if extracting", "bsdtar -C if extracting", "unzip -d", "install -t",
    "install --target-directory", "patch -o",     "patch --output",      "patch @1",
    "sponge @all",      "yq @rest if in-place",   "ex @all if scripted", "vi @all if scripted",
    "vim @all if scripted", "nvim @all if scripted", "gcc -o",           "g++ -o",
    "cc -o",            "clang -o",               "clang++ -o",          "gpg -o",
    "gpg --output",     "openssl -out",           "pandoc -o",           "pandoc --output",
    "xxd @2",           "invoke-webrequest -outfile", "iwr -outfile",    "invoke-restmethod -outfile",
    "irm -outfile",     "start-bitstransfer -destination", "bitsadmin @last if /transfer",
    "bitsadmin @last if /addfile", "certutil @last if -urlcache", "certutil @last if -decode",
    "certutil @last if -encode", "certutil @last if -decodehex", "regedit /e"};
inline constexpr Text clustering_programs[] = {"curl", "wget", "sort",  "unzip", "install",
                                               "patch", "gpg", "tar",   "bsdtar"};
// The editors' options that make them run commands of their own, and those that take a
// value (not a file to edit).
inline constexpr Text editor_script_options[] = {"-c", "-s", "-e", "-es", "-E", "-Es", "--cmd"};
inline constexpr Text editor_value_options[] = {"-c", "-S", "-u", "-U", "-i", "-T", "-w", "-W",
                                                "--cmd", "-sc", "-ec", "-esc"};
// The programs that import a file of registry keys ("regedit /s f.reg").
inline constexpr Text registry_importers[] = {"regedit"};
inline constexpr Text downloaded_text_writers[] = {"out-file", "set-content", "sc",        "add-content",
                                                   "ac",       "tee",         "tee-object"};
inline constexpr Text file_download_calls[] = {"downloadfile", "downloadfileasync", "downloadfiletaskasync"};
inline constexpr Text current_folder_prefixes[] = {"./", "$pwd/", "${pwd}/", "$(pwd)/", "%cd%/"};
// What runs a file: the programs that run each file they are given (script hosts,
// installers, a DLL's entry, PowerShell's modules, the file's own program), the
// subcommand that runs a script ("deno run f"), and interpreters' options that take a value
// before the script.
inline constexpr Text file_runners[] = {"wscript",  "cscript",     "mshta", "regsvr32",      "rundll32",
                                        "msiexec",  "invoke-item", "ii",    "import-module", "ipmo",
                                        "explorer", "dotnet",      "java",  "javaw",         "installutil"};
inline constexpr Text script_runner_subcommands[] = {"run"};
inline constexpr Text interpreter_value_options[] = {
    "-W", "-X", "-r", "--require", "-I", "-o", "-O", "--import", "--loader", "--rcfile", "--init-file"};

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
// Command Prompt or program, the file types and classes that name the program a file or a
// link opens with (the twins of .desktop files), the user's environment, and OpenSSH's
// system folder.
inline constexpr Text windows_protected_path_parts[] = {"/start menu/programs/startup",
                                                        "/software/classes/",
                                                        "hkcr/",
                                                        "hkcr:/",
                                                        "hkey_classes_root/",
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
inline constexpr Text windows_system_dir_variables[] = {"%windir%/",
                                                        "%systemroot%/",
                                                        "%programfiles%/",
                                                        "%programfiles(x86)%/",
                                                        "%programw6432%/",
                                                        "%commonprogramfiles%/",
                                                        "$env:windir/",
                                                        "$env:systemroot/",
                                                        "$env:programfiles/",
                                                        "${env:programfiles(x86)}/",
                                                        "$env:commonprogramfiles/"};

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

// The Windows shells' commands that only read: PowerShell's cmdlets with their aliases (the
// twins of ls, cat, grep, stat, pwd, test, wc and ps) and the Command Prompt's and Windows'
// (dir, where, findstr). Matched in any letter case, as those shells match them; their
// POSIX namesakes (ls, cat, type, ps, pwd) keep their exact rows above.
inline constexpr Text windows_always_read_only[] = {
    "get-childitem", "gci", "dir", "get-content", "gc", "select-string", "sls", "get-item", "gi",
    "get-location", "gl", "test-path", "measure-object", "measure", "get-process", "gps", "where-object",
    "where", "where.exe", "findstr", "findstr.exe", "out-null",
    // The twins of md5sum, dirname, realpath, stat and cmp.
    "get-filehash", "split-path", "resolve-path", "rvpa", "convert-path", "cvpa", "join-path", "get-acl",
    "get-itemproperty", "gp", "get-itempropertyvalue", "gpv", "fc.exe"};
// The Windows shells' commands that only read and take no paths: the twins of sort, uniq,
// cut, echo, printf, which, date, uname, uptime, locale, getent, df, lsblk, lspci, lsmod,
// ps, ss, ip, systemctl status, journalctl, dpkg -l and the cmdlets that shape the output
// of others (select, group, format, convert). PowerShell's own aliases are here where no
// POSIX program bears the name ("gm" is GraphicsMagick's, "write" sends to a terminal).
inline constexpr Text windows_reading_commands[] = {"select-object",
                                                    "select",
                                                    "sort-object",
                                                    "group-object",
                                                    "get-unique",
                                                    "gu",
                                                    "format-table",
                                                    "ft",
                                                    "format-list",
                                                    "fl",
                                                    "format-wide",
                                                    "out-string",
                                                    "out-host",
                                                    "oh",
                                                    "write-output",
                                                    "write-host",
                                                    "get-member",
                                                    "get-command",
                                                    "gcm",
                                                    "get-alias",
                                                    "gal",
                                                    "get-date",
                                                    "get-random",
                                                    "get-host",
                                                    "get-culture",
                                                    "get-uiculture",
                                                    "get-timezone",
                                                    "get-uptime",
                                                    "get-computerinfo",
                                                    "get-psdrive",
                                                    "gdr",
                                                    "get-volume",
                                                    "get-disk",
                                                    "get-partition",
                                                    "get-pnpdevice",
                                                    "get-service",
                                                    "gsv",
                                                    "get-hotfix",
                                                    "get-localuser",
                                                    "get-localgroup",
                                                    "get-localgroupmember",
                                                    "get-netadapter",
                                                    "get-netipaddress",
                                                    "get-netipconfiguration",
                                                    "gip",
                                                    "get-nettcpconnection",
                                                    "get-netudpendpoint",
                                                    "get-netroute",
                                                    "get-ciminstance",
                                                    "gcim",
                                                    "get-wmiobject",
                                                    "gwmi",
                                                    "get-executionpolicy",
                                                    "get-package",
                                                    "get-module",
                                                    "gmo",
                                                    "get-installedmodule",
                                                    "get-history",
                                                    "ghy",
                                                    "get-eventlog",
                                                    "get-winevent",
                                                    "get-scheduledtask",
                                                    "get-appxpackage",
                                                    "convertto-json",
                                                    "convertfrom-json",
                                                    "convertto-csv",
                                                    "convertfrom-csv",
                                                    "get-verb",
                                                    "netstat",
                                                    "netstat.exe",
                                                    "whoami.exe",
                                                    "ver",
                                                    "vol",
                                                    "start-sleep",
                                                    "get-winsystemlocale",
                                                    "resolve-dnsname"};
// Windows' programs that read this machine or, with "/s NAME", another one.
inline constexpr Text windows_system_readers[] = {
    "tasklist",        "tasklist.exe", "systeminfo", "systeminfo.exe", "driverquery",
    "driverquery.exe", "getmac",       "getmac.exe", "quser",          "quser.exe"};
inline constexpr Text remote_system_switch = "/s";
// ipconfig only shows with these; /release, /renew, /flushdns act.
inline constexpr Text ipconfig_programs[] = {"ipconfig", "ipconfig.exe"};
inline constexpr Text ipconfig_reading_args[] = {"/all", "/displaydns", "/allcompartments", "/?"};
// tzutil shows the time zone with /g and lists them with /l; /s sets it.
inline constexpr Text tzutil_programs[] = {"tzutil", "tzutil.exe"};
inline constexpr Text tzutil_reading_args[] = {"/g", "/l", "/?"};
// The event logs' tool reads by subcommand (the twin of journalctl); "/r:" asks another
// machine.
inline constexpr Text event_log_reading[] = {"qe", "query-events", "el",  "enum-logs",
                                             "gl", "get-log",      "gli", "get-loginfo"};
inline constexpr Text event_log_remote_prefixes[] = {"/r:", "/remote:"};
// netsh shows with "show" (the twin of nmcli's reading words); these words make it act,
// run a script or ask another machine.
inline constexpr Text netsh_programs[] = {"netsh", "netsh.exe"};
inline constexpr Text netsh_acting_args[] = {"-r",     "-f",    "exec",    "set",        "add",
                                             "delete", "reset", "connect", "disconnect", "export",
                                             "import", "start", "stop",    "install",    "uninstall"};
// Windows' tools that read by subcommand, as the POSIX package managers and systemctl: the
// registry (reg query, like dconf read), the services ("sc.exe query"; "sc" alone is
// Set-Content in PowerShell), the scheduled tasks, the package managers.
inline constexpr Text registry_tools[] = {"reg", "reg.exe"};
inline constexpr Text registry_reading[] = {"query"};
inline constexpr Text service_tools[] = {"sc.exe"};
inline constexpr Text service_reading[] = {"query",    "queryex",        "qc",         "qdescription",
                                           "qfailure", "getdisplayname", "getkeyname", "enumdepend"};
inline constexpr Text task_tools[] = {"schtasks", "schtasks.exe"};
inline constexpr Text task_reading[] = {"/query"};
inline constexpr Text winget_programs[] = {"winget", "winget.exe"};
inline constexpr Text winget_reading[] = {"", "list", "ls", "search", "find", "show", "view"};
inline constexpr Text choco_programs[] = {"choco", "choco.exe"};
inline constexpr Text choco_reading[] = {"", "list", "search", "find", "info", "outdated"};
inline constexpr Text scoop_programs[] = {"scoop"};
inline constexpr Text scoop_reading[] = {"", "list", "search", "info", "status", "cat", "which", "prefix"};
// certutil only reads with -hashfile, the twin of sha256sum.
inline constexpr Text certutil_programs[] = {"certutil", "certutil.exe"};
inline constexpr Text certutil_reading[] = {"-hashfile", "/hashfile"};
// sort.exe writes its output to a file with /o (also written /output).
inline constexpr Text sort_output_switch = "/o";
// The Command Prompt's date shows the date with /t (without it, it asks for a new one).
inline constexpr Text date_show_switch = "/t";
// The POSIX reading programs whose names PowerShell gives its cmdlets (ls and dir are
// Get-ChildItem, cat and type Get-Content, ps Get-Process, pwd Get-Location, echo
// Write-Output, sleep Start-Sleep, diff Compare-Object): as PowerShell reads a line, their
// arguments are read as those cmdlets' are. The first three read paths.
inline constexpr Text powershell_path_reading_aliases[] = {"ls", "cat", "type"};
inline constexpr Text powershell_other_reading_aliases[] = {"ps", "pwd", "echo", "sleep", "diff"};
// PowerShell's common parameters that set a variable of the shell, as printf -v does:
// whole, by their aliases, or cut short.
inline constexpr Text variable_setting_parameters[] = {"outvariable", "errorvariable", "warningvariable",
                                                       "informationvariable", "pipelinevariable"};
inline constexpr Text variable_setting_aliases[] = {"ov", "ev", "wv", "iv", "pv"};
// Get-Process asks another machine with these.
inline constexpr Text remote_machine_parameters[] = {"computername", "cn", "cimsession"};
// PowerShell's drive of the environment: reading one variable is printenv NAME; the whole
// drive, or a pattern, lists them all, as a bare printenv does.
inline constexpr Text environment_patterns = "*?[";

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
