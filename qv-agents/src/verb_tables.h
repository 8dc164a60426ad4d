#pragma once
// The words from which the action rules read what a command does when no row of the
// program tables says it: the verbs of its subcommands ("zorbctl delete cluster", "aws
// dynamodb delete-table", "rails db:drop") and of a cmdlet's name ("Remove-AzVM"), by the
// reason each family gives; and what keeps a word from being such a verb.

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
// Options that make a command only show what it would do.
inline constexpr Text dry_run_options[] = {"--dry-run", "--dryrun", "--what-if", "--whatif", "-whatif"};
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

}  // namespace qv::agents::tables
