#pragma once
// The words from which the action rules read what a command does when no row of the
// program tables says it: the verbs of its subcommands ("zorbctl delete cluster", "aws
// dynamodb delete-table", "rails db:drop") and of a cmdlet's name ("Remove-AzVM"), by the
// reason each family gives; and what keeps a word from being such a verb.

#include <cstddef>
#include <string_view>

namespace qv::agents::tables {

using Text = std::string_view;

// Verbs that delete, that send what they are given to another machine, and that buy.
inline constexpr Text deleting_verbs[] = {"delete", "destroy", "drop",      "purge",     "prune", "remove",
                                          "rm",     "uninstall", "unpublish", "wipe", "terminate", "yank"};
inline constexpr Text sending_verbs[] = {"publish", "push", "upload", "deploy", "release"};
inline constexpr Text buying_verbs[] = {"buy", "purchase"};
// Registering or renewing spends money when a domain is what is registered ("domains
// register example.com", "register-domain"); a runner or a plugin registered costs nothing.
inline constexpr Text registering_verbs[] = {"register", "renew"};
inline constexpr Text registered_thing = "domain";
// Verbs after which the words are operands (a branch, a file, a package, a script), not
// subcommands: "git checkout release", "npm run deploy", "tool get remove". Each carries
// no reason of its own, as a tool's everyday verbs do.
inline constexpr Text operand_verbs[] = {
    "add",     "apply",  "attach",  "bisect",   "blame",   "branch",  "build",   "bump",    "cat",
    "cd",      "check",  "checkout", "cherry-pick", "clone", "commit", "compile", "connect", "copy",
    "cp",      "create", "debug",   "describe", "dev",     "diff",    "doctor",  "download", "edit",
    "enable",  "disable", "exec",   "explain",  "export",  "fetch",   "find",    "fmt",     "format",
    "gen",     "generate", "get",   "grep",     "help",    "i",       "import",  "info",    "init",
    "inspect", "install", "lint",   "list",     "load",    "log",     "login",   "logs",    "ls",
    "merge",   "mv",     "new",     "open",     "pack",    "pull",    "query",   "read",    "rebase",
    "reload",  "rename", "reset",   "restart",  "restore", "revert",  "run",     "search",  "serve",
    "set",     "setup",  "show",    "start",    "status",  "stop",    "switch",  "tag",     "test",
    "top",     "tree",   "update",  "upgrade",  "use",     "version", "view",    "watch",   "where",
    "which",   "write"};
// The subcommand words read: at most this many, from the first argument that is no option.
inline constexpr std::size_t subcommand_words_read = 4;
// Options that make a command only show what it would do, or how it is used; and the
// values that turn such an option off ("--dry-run=none").
inline constexpr Text dry_run_options[] = {"--dry-run", "--dryrun", "--what-if", "--whatif", "-whatif", "--help"};
inline constexpr Text real_run_values[] = {"false", "0", "no", "off", "none", "$false"};
// Programs whose words are names, text, paths or patterns rather than subcommands (a
// folder named "release", a manual page of rm, a search for "delete"), and the program
// whose own table decides each subcommand (git's "stash push" keeps its changes here);
// and the shell's own words, which stand before a command.
inline constexpr Text operand_programs[] = {
    "cd",     "pushd",  "popd",   "mkdir",  "touch",  "man",     "info",    "tldr",    "apropos",
    "whatis", "help",   "less",   "more",   "most",   "bat",     "batcat",  "vim",     "vi",
    "nvim",   "nano",   "emacs",  "code",   "codium", "subl",    "ag",      "ack",     "fd",
    "fdfind", "locate", "plocate", "fzf",   "jq",     "yq",      "awk",     "gawk",    "mawk",
    "chmod",  "chown",  "chgrp",  "say",    "espeak", "figlet",  "toilet",  "cowsay",  "notify-send",
    "export", "set",    "unset",  "alias",  "unalias", "read",   "local",   "declare", "history",
    "rg",     "find",   "sort",   "tree",   "uniq",   "printenv", "hostname", "make",  "gcc",
    "clang",  "rustc",  "java",   "javac",  "git",
    "if",     "then",   "else",   "elif",   "fi",     "do",      "done",    "while",   "until",
    "for",    "case",   "esac",   "in",     "function", "select", "{",      "}",       "!"};
// A subcommand that a program's table says carries no reason ("cargo remove x" edits the
// manifest): the program, then the subcommand.
inline constexpr Text quiet_subcommands[] = {"cargo remove"};
// Cmdlets are named verb, "-", noun: these verbs delete, and these send.
inline constexpr Text deleting_cmdlet_verbs[] = {"remove", "clear", "uninstall", "unpublish"};
inline constexpr Text sending_cmdlet_verbs[] = {"publish"};
// Cmdlets of those verbs that change only the shell's own session: its screen, variables,
// modules, jobs, drives and sessions.
inline constexpr Text session_cmdlets[] = {"clear-host",     "clear-variable",  "remove-variable",
                                           "remove-module",  "remove-alias",    "remove-job",
                                           "remove-psdrive", "remove-pssession", "remove-event",
                                           "clear-history",  "remove-typedata", "remove-psbreakpoint"};

// A process object's method that ends it, and the loops that read a pipeline's lines.
inline constexpr Text kill_method = ".kill";
inline constexpr Text kill_member[] = {"kill"};
inline constexpr Text pipeline_loops[] = {"while", "until", "for", "foreach"};
inline constexpr Text loop_end = "done";
inline constexpr Text body_keywords[] = {"do", "then", "else", "{", "!"};

// ---- Code handed to an interpreter ----------------------------------------------------

// Each interpreter's letters that take its inline code, alone or in a cluster ("node -pe",
// "perl -lne", "python3 -Bc"), and its letters that take another value ("python -W
// ignore", "node -r dotenv/config"); the long options that take code.
inline constexpr Text code_option_letters[] = {"python c", "python3 c", "py c",    "pyw c",   "pythonw c",
                                               "pypy c",   "pypy3 c",   "perl eE", "ruby e",  "node ep",
                                               "nodejs ep", "bun ep",   "php r",   "lua e"};
inline constexpr Text value_option_letters[] = {"python WX", "python3 WX", "py WX", "pyw WX", "pythonw WX",
                                                "pypy WX",   "pypy3 WX",   "node r", "nodejs r", "bun r",
                                                "ruby rIC",  "lua l"};
inline constexpr Text code_long_options[] = {"--eval", "--print"};
inline constexpr Text detached_code_interpreters[] = {"node", "nodejs", "bun"};
// Perl's letters that take the rest of their cluster as a value (-i its backup's ending).
inline constexpr Text perl_value_letters = "ieEMmIxCdD";
// Calls that hand their arguments to a shell or start a program: the command line is the
// string literals between their parentheses ("os.system(...)", "subprocess.run([...])",
// "execSync(...)", "Runtime.getRuntime().exec(...)", "shell_exec(...)", "Process.Start(...)",
// "new Deno.Command(...)", "exec.Command(...)", "Open3.capture2(...)").
inline constexpr Text shell_calls[] = {"system(",     "popen(",       "spawn(",        "spawnsync(",
                                       "exec(",       "execsync(",    "execfile(",     "execfilesync(",
                                       "execa(",      "execvp(",      "execlp(",       "shell_exec(",
                                       "passthru(",   "proc_open(",   "getoutput(",    "getstatusoutput(",
                                       "check_output(", "check_call(", "call(",        "run(",
                                       "start(",      "command(",     "capture2(",     "capture2e(",
                                       "capture3(",   "spawn_sync(",  "startprocess("};
// The quoting forms that run their text ("%x(...)", "qx{...}"), besides backticks.
inline constexpr Text quoted_command_openers[] = {"%x(", "%x{", "qx(", "qx{"};
// What a call's arguments are read for at most, in bytes.
inline constexpr std::size_t call_reading_limit = 65536;
// A database's statements that delete: DROP of these, DELETE FROM, TRUNCATE, FLUSHALL and
// FLUSHDB, and the document stores' drops and deletes.
inline constexpr Text dropped_objects[] = {"table",    "database",  "schema",   "view",     "index",
                                           "collection", "keyspace", "sequence", "materialized", "user",
                                           "role",     "owned",     "function", "procedure", "trigger",
                                           "type",     "extension", "tablespace", "temporary", "temp"};
inline constexpr Text statement_words[] = {"drop", "delete", "truncate", "flush"};
inline constexpr Text document_store_drops[] = {".drop()", ".drop({", ".dropdatabase(", ".deletemany(",
                                                ".dropindexes("};
// The texts without which no name of a file that says how approval is asked for stands.
inline constexpr Text approval_file_marks[] = {"settings", "tolvane-sessions"};

// ---- Tools by family that the verbs do not reach ------------------------------------------
// Each a program (or a script: "manage.py", "artisan") and words that all stand among its
// arguments, as the paid machines' and the publishing commands' rows are written.

// Framework resets of a database, power and session changes that lose work, git's and
// the other version controls' deletions.
inline constexpr Text deleting_commands[] = {
    "manage.py flush",          "django-admin flush",       "manage.py reset_db",       "rails db:reset",
    "rake db:reset",            "rails db:migrate:reset",   "rake db:migrate:reset",    "rails db:schema:load",
    "prisma migrate reset",     "prisma db push --force-reset", "artisan migrate:fresh", "artisan migrate:reset",
    "artisan migrate:refresh",  "supabase db reset",        "git tag -d",               "git tag --delete",
    "git gc --prune=all",       "git lfs prune",            "git submodule deinit -f",  "git submodule deinit --force",
    "svn revert",               "hg strip",                 "hg revert",                "hg update -C",
    "hg update --clean",        "systemctl hibernate",      "systemctl hybrid-sleep",   "systemctl suspend-then-hibernate",
    "systemctl kexec",          "systemctl soft-reboot",    "loginctl kill-session",    "loginctl kill-user",
    "loginctl poweroff",        "loginctl reboot",          "loginctl suspend",         "loginctl hibernate"};
// Programs that end the session, suspend the machine or write a disk's layout.
inline constexpr Text deleting_family_programs[] = {"hibernate", "pm-hibernate", "pm-suspend", "pm-suspend-hybrid",
                                                    "gnome-session-quit", "xfce4-session-logout"};
inline constexpr Text disk_programs[] = {"parted", "fdisk",  "sfdisk",  "gdisk",   "sgdisk",   "cfdisk",
                                         "mkswap", "mke2fs", "mkdosfs", "mkntfs",  "lvremove", "vgremove",
                                         "pvremove", "cryptsetup", "mdadm", "nvme", "sg_format", "hdparm"};
// Their options and commands that only show a disk.
inline constexpr Text disk_listing_args[] = {"-l", "--list", "print", "-p", "--print", "-d", "--dump", "--json",
                                             "-J", "-s", "--show-size", "status", "luksDump", "isLuks", "--detail",
                                             "--examine", "-D", "-E", "list", "id-ctrl", "smart-log", "-I", "-i"};
// Commands that send what they are given to other machines: charts and stacks deployed, a
// playbook run on its hosts, a commit to a server, a public key installed on a host, a
// secret set in a forge, an image built and pushed, a command run on a cloud machine.
inline constexpr Text sending_commands[] = {
    "helm install",  "helm upgrade",   "helm rollback", "pulumi up",      "pulumi update",  "pulumi refresh",
    "tofu apply",    "tofu import",    "svn commit",    "svn ci",         "svn import",     "git dcommit",
    "gh secret set", "gh variable set", "glab variable set", "docker --push", "podman --push",
    "docker buildx --push"};
inline constexpr Text sending_programs[] = {"ssh-copy-id", "ansible", "ansible-playbook", "ansible-pull",
                                            "invoke-azvmruncommand", "new-azresourcegroupdeployment",
                                            "new-azdeployment", "new-azsubscriptiondeployment",
                                            "set-azkeyvaultsecret", "send-sqsmessage", "send-ssmcommand"};
// A playbook's dry run and its listings.
inline constexpr Text playbook_checking_args[] = {"--check", "-C", "--syntax-check", "--list-hosts", "--list-tasks",
                                                  "--list-tags", "--version", "--help", "-h"};
// Commands and programs that print a secret: a keychain's password, a file decrypted, a
// vault viewed, an infrastructure's outputs, a cluster's secrets, the forge's token.
inline constexpr Text secret_showing_commands[] = {
    "security -w",          "security dump-keychain -d", "security find-generic-password -g",
    "security find-internet-password -g", "sops -d",     "sops --decrypt", "sops decrypt",
    "ansible-vault view",   "ansible-vault decrypt",   "ansible-vault edit", "terraform output",
    "tofu output",          "pulumi --show-secrets",    "kubectl get secrets", "gh auth status -t",
    "glab auth status -t",  "age -d",                  "age --decrypt",       "gopass show",
    "lpass show",           "chamber read",            "chamber export",      "kwallet-query -r"};
inline constexpr Text secret_showing_programs[] = {"get-azstorageaccountkey", "get-azcosmosdbaccountkey",
                                                   "get-azwebapppublishingprofile", "get-iamaccesskey"};
// Machines, clusters and databases started that are paid for while they run.
inline constexpr Text paying_commands[] = {"eksctl create cluster", "eksctl create nodegroup",
                                           "gcloud commitments create", "az appservice domain create",
                                           "doctl databases create", "doctl kubernetes create"};
inline constexpr Text paying_programs[] = {"new-azakscluster", "new-azsqldatabase", "new-azsqlserver",
                                           "new-azvmss", "new-rdsdbinstance", "new-ekscluster",
                                           "new-gkecluster", "new-azcosmosdbaccount"};
// Windows that other programs own moved, closed or typed into on a Linux desktop.
inline constexpr Text desktop_commands[] = {"loginctl lock-session", "loginctl lock-sessions", "hyprctl dispatch",
                                            "hyprctl keyword"};
inline constexpr Text window_programs[] = {"wmctrl", "xkill", "swaymsg", "i3-msg", "bspc", "xdg-screensaver"};
// Their options and messages that only show.
inline constexpr Text window_listing_args[] = {"-l", "-d", "-m", "-p", "-G", "-x", "-h", "--help", "-v",
                                               "--version", "-t", "query", "status"};
inline constexpr Text admin_family_programs[] = {"sudoedit"};
// Mail and messaging tools.
inline constexpr Text messaging_programs[] = {"s-nail", "ssmtp", "msmtpq", "sendemail", "mpack", "aerc",
                                              "matrix-commander", "apprise", "telegram-cli", "mailsend",
                                              "notify-send-remote"};
inline constexpr Text messaging_commands[] = {"himalaya send",   "himalaya write",     "himalaya reply",
                                              "himalaya forward", "ntfy publish",      "ntfy pub",
                                              "ntfy send",        "twilio api:core:messages:create",
                                              "gh gist create"};
// HTTPie's and xh's methods in any letter case, and its request items that make a body:
// "name=value", "name:=json", "name@file" (headers are "name:value", queries "name==value").
inline constexpr Text httpie_methods_lowered[] = {"put", "post", "delete", "patch"};
// The backup tools, and how a repository on another machine is written.
inline constexpr Text backup_programs_remote[] = {"restic", "rustic", "borg", "duplicity", "kopia", "duplicacy",
                                                  "rdiff-backup", "bupstash"};
inline constexpr Text remote_store_prefixes[] = {"s3:",      "b2:",     "sftp:",     "rest:",      "azure:",
                                                 "gs:",      "swift:",  "rclone:",   "ssh://",     "s3://",
                                                 "gs://",    "b2://",   "sftp://",   "ftp://",     "scp://",
                                                 "webdav://", "boto3+s3://", "azure://", "rsync://", "pexpect+scp://"};
// Archivers, whose archive written on a share leaves this machine.
inline constexpr Text archivers[] = {"tar", "bsdtar", "zip", "7z", "7za", "7zr", "rar", "compress-archive", "gzip"};
// The commands that enter a folder, for a share entered before it is written.
inline constexpr Text folder_enterers[] = {"pushd", "cd", "chdir", "set-location", "sl", "push-location"};
// The crontab read as a file, or from the input with "-", replaces the table whole; its
// options that take a value.
inline constexpr Text crontab_value_options[] = {"-u", "-c"};
// The cloud modules' nouns, after a cmdlet's verb: Azure's, AWS's, Google Cloud's.
inline constexpr Text cloud_nouns[] = {"az",  "ec2", "s3",  "rds", "eks", "ecs", "ecr", "iam", "lm",  "sqs",
                                       "sns", "cfn", "kms", "ssm", "sec", "gce", "gcs", "gke", "r53", "ddb",
                                       "cw",  "eb",  "efs"};
// The verbs that change something in the cloud, and those that read a secret there.
inline constexpr Text cloud_acting_verbs[] = {"new",      "set",    "update",  "write",  "copy",    "move",
                                              "add",      "invoke", "start",   "restart", "register", "import",
                                              "enable",   "grant",  "send",    "deploy", "stop",    "revoke",
                                              "disable",  "reset",  "submit",  "edit"};
inline constexpr Text cloud_secret_nouns[] = {"key", "secret", "password", "token", "credential"};

}  // namespace qv::agents::tables
