#pragma once
// Small text tests shared by the action rules. Comparisons are exact and case-sensitive
// unless a function says it folds or lowers; "contains" is a plain substring search.

#include "qv-agents/sensitive.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents::rules {

using Words = std::span<const std::string>;

inline bool in(std::span<const std::string_view> list, std::string_view text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

inline bool starts_with_any(std::string_view text, std::span<const std::string_view> prefixes) {
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view p) { return text.starts_with(p); });
}

inline bool contains_any(std::string_view text, std::span<const std::string_view> parts) {
    return std::any_of(parts.begin(), parts.end(), [&](std::string_view p) { return text.contains(p); });
}

inline bool is_option(std::string_view word) {
    return word.starts_with('-');
}

// The argument selects the long option the way GNU programs read one: written whole or
// cut short ("--out" for "--output"), alone or with "=value". A cut that fits several
// options is refused by the program, so counting it for each of them only adds caution.
inline bool names_long_option(std::string_view arg, std::string_view option) {
    if (!arg.starts_with("--")) return false;
    const std::string_view name = arg.substr(0, arg.find('='));
    return name.size() > 2 && option.starts_with(name);
}

inline bool names_long_option(std::string_view arg, std::span<const std::string_view> options) {
    return std::any_of(options.begin(), options.end(),
                       [&](std::string_view o) { return names_long_option(arg, o); });
}

// The text holds the needle, which is in lower case, in any ASCII letter case.
inline bool contains_in_any_case(std::string_view text, std::string_view lower_needle) {
    const auto lowered_equal = [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == b; };
    return std::search(text.begin(), text.end(), lower_needle.begin(), lower_needle.end(), lowered_equal) !=
           text.end();
}

inline bool contains_any_in_any_case(std::string_view text, std::span<const std::string_view> lower_needles) {
    return std::any_of(lower_needles.begin(), lower_needles.end(),
                       [&](std::string_view needle) { return contains_in_any_case(text, needle); });
}

// Some argument equals one of the texts.
inline bool any_arg_in(Words args, std::span<const std::string_view> list) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return in(list, a); });
}

inline bool any_arg_is(Words args, std::string_view text) {
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return a == text; });
}

inline bool any_arg_starts_with(Words args, std::span<const std::string_view> prefixes) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return starts_with_any(a, prefixes); });
}

// The first argument that does not begin with "-" (an empty one counts); the empty
// text when there is none.
inline std::string_view subcommand(Words args) {
    for (const std::string& a : args) {
        if (!is_option(a)) return a;
    }
    return {};
}

// The part after the last "/" (the whole word when it has none).
inline std::string_view slash_base_name(std::string_view word) {
    auto slash = word.rfind('/');
    return slash == std::string_view::npos ? word : word.substr(slash + 1);
}

// A path or a line as Windows compares file names: ASCII letters in lower case, "\" read
// as "/", and a run of slashes as one ("C:\Users\X\.SSH\\id_rsa" holds "/.ssh/").
std::string folded_path_text(std::string_view text);

// ASCII letters in lower case.
std::string ascii_lowered(std::string_view text);

// The words as one text, a space between each two: what a program that runs the words it
// is given as a command line ("eval", "wsl", "wmic ... call create") hands its shell.
std::string words_joined(Words words);

// A PowerShell parameter ("-Verb", "-verb:RunAs"): its name after the dash, lower-cased,
// without ":value"; empty for a word that is no parameter.
std::string parameter_name(std::string_view word);

// The word names the parameter, whole or cut short to at least `shortest` letters.
// PowerShell refuses a cut that fits several parameters; counting it for each of them
// only adds caution.
bool names_parameter(std::string_view word, std::string_view parameter, std::size_t shortest = 1);

// The reason the rows of the Windows shells' programs give a command: its program's
// folded name, its words as split and its arguments after the prefixes.
Reason windows_program_reason(std::string_view name, Words words, Words args);

// The word names one of the parameters, each whole or cut short to `shortest` letters.
bool names_any_parameter(std::string_view word, std::span<const std::string_view> parameters,
                         std::size_t shortest = 1);

// The value of the parameter at args[i]: after its ":", else the next word.
std::optional<std::string_view> parameter_value(Words args, std::size_t i);

// An option of a Windows program: "-x" or "/x" ("/x:y"), not a path such as "/c/x".
bool is_switch(std::string_view word);

// Some argument, lower-cased, is in the list, or holds one of the parts.
bool any_lowered_arg_in(Words args, std::span<const std::string_view> list);
bool any_lowered_arg_contains(Words args, std::span<const std::string_view> parts);

// Whether writing to a path changes how this program asks for approval: its settings, the
// coding agent's settings with their hooks, a running session's files; in any spelling.
bool is_approval_write_target(std::string_view path);

// Whether a registry path is a key of the environment's variables, the user's or the
// machine's.
bool names_environment_key(std::string_view path);

// The name of the value that a registry reader reads from the environment's key: reg
// query's /v, or the -Name (or second operand) of Get-ItemProperty and its kin; none when it
// reads no such key, an empty name when it reads the key whole.
std::optional<std::string> environment_value_read(std::string_view name, Words args);

// A line of PowerShell with the paths it joins from parts written on it (Join-Path,
// [IO.Path]::Combine) written out in their place, in double quotes.
std::string with_joined_paths(std::string_view text);

// A share on another machine: "\\server\share", "//server/share", "\\?\UNC\server".
bool is_share_path(std::string_view path);

// Where a written file or a copy goes: the approval's files change how approval is asked
// for, a share sends the data off this machine, a dangerous target makes the write a
// deletion. For several, the first reason.
Reason destination_reason(std::string_view path);
Reason destinations_reason(std::span<const std::string_view> paths);

// The .NET and COM calls of a text of PowerShell, read from the text itself, where their
// arguments still stand in their parentheses: the reason of the first that has one (by its
// name, or by what it writes), and the command lines that the calls starting a process
// run, each with the syntax it is read in.
struct StartedLine {
    std::string text;
    ShellSyntax syntax = ShellSyntax::command_prompt;
};
struct WindowsCalls {
    Reason reason;
    std::vector<StartedLine> started_lines;
};
WindowsCalls windows_calls(std::string_view text);

// Whether a command of a split line runs a file that an earlier command wrote from a
// download (`is_download_word` tells a word that downloads).
bool runs_downloaded_file(std::span<const ShellCommand> commands, ShellSyntax syntax,
                          bool (*is_download_word)(std::string_view));

// What a command's verbs say it does when no row of the program tables says it: a
// subcommand or a cmdlet's verb that deletes, sends data off this machine or buys; none
// for a program whose words are not subcommands, or for a dry run.
Reason verb_reason(std::string_view name, Words args);

// Stopping this program through a pipeline: a command that names it ("pgrep -x tolvane",
// "Get-Process tolvane") piped into one that ends the processes it is handed ("xargs kill",
// "Stop-Process", "$_.Kill()"), as the direct forms change how approval is asked for.
Reason pipeline_stop_reason(std::span<const ShellCommand> commands);

// Whether a program's words are names, text, paths or patterns rather than subcommands
// or statements ("man rm", "echo 'DROP TABLE x'", "git commit -m ..."), or its own table
// reads every one of them.
bool words_read_as_text(std::string_view name);

// The inline code an interpreter is given: after the option the interpreters share
// ("-c", "-e", "--eval" ...), and as the interpreter itself reads its options ("node -p
// CODE", "perl -ne CODE", "python3 -Bc CODE", "ruby -e'CODE'").
std::vector<std::string_view> inline_code_texts(std::string_view name, Words args);

// The command lines code hands a shell or starts: the string literals of its calls that
// run a command ("os.system('rm -rf x')", "subprocess.run(['git', 'push'])",
// "execSync(`...`)", "Process.Start('cmd', '/c del x')"), joined with spaces, and the text
// in backticks, "%x(...)" and "qx(...)".
std::vector<std::string> code_command_lines(std::string_view code);

// Whether a text holds a database's statement that deletes: DROP TABLE (DATABASE, SCHEMA
// ...), DELETE FROM, TRUNCATE, FLUSHALL, FLUSHDB, a document store's drop, in any case.
bool holds_destructive_statement(std::string_view text);

// A destructive statement in a client's query: in the words of a program whose words are
// not only text, or piped into one from a program that prints it.
Reason query_reason(std::span<const ShellCommand> commands);

// Whether a text names, anywhere, a file that says how approval is asked for.
bool names_approval_file(std::string_view text);

// The program and the words of one of the commands ("aws run-instances" for "aws ec2
// run-instances ...") all stand in the command.
bool is_listed_command(std::span<const std::string_view> commands, std::string_view name, Words args);

// An interpreter given a script: the script's name is the program ("python manage.py
// flush" is manage.py flush, "php artisan db:wipe" artisan db:wipe); any other command as
// it is.
std::pair<std::string, Words> script_command(std::string_view name, Words args);

// The rows of the tools by family that neither the program tables nor the verbs reach:
// framework resets, infrastructure and cloud modules, git's and other version controls'
// deletions, transfers, backups to remote stores, secret stores, crontab replaced, power
// and session, disks, sudoedit, window control, purchases, mail and messaging.
Reason family_reason(std::string_view name, Words args);

// Writing on a share entered earlier on the line ("pushd \\server\share && echo x > f")
// sends the data off this machine.
Reason share_write_reason(const SplitLine& split);

// The reasons of the Windows shells' administrator actions that their arguments make:
// none for a program that has no such row.
Reason windows_admin_reason(std::string_view name, Words args);

// Whether a registry path (as reg, PowerShell's drives or .NET name it, in any letter case)
// lies in the machine's part of the registry, or in the remote management's settings.
bool names_machine_key(std::string_view path);

// The reason of writing a registry key, as a registry tool's line gets it: the reason its
// name gives as text (line_mentions_secrets), a deletion for a protected key, and
// administrator rights for the machine's part.
Reason registry_write_reason(std::string_view key);

// What a PowerShell program's command line runs: the text of a command (what follows
// -Command, an encoded command decoded, or the words after the options when Windows
// PowerShell is given no script), or neither (a script file, an interactive shell, an
// encoded command that is no Base64 of UTF-16 text).
struct PowershellRun {
    bool encoded = false;
    std::optional<std::string> command;
};
PowershellRun powershell_run(Words args, bool windows_powershell);

// The command line the Command Prompt runs with "/c" or "/k".
// `quoted`: each word that holds a blank (or none) is put in double quotes, as a POSIX
// shell of Windows hands a program its words and as the Command Prompt keeps them.
std::optional<std::string> command_prompt_run(Words args, bool quoted = false);

// The command lines Start-Process or start runs: its program and its arguments, joined as
// Windows joins them; for start also as the Command Prompt's start reads them, where every
// word after the program goes to the program and the first word may be a window's title.
std::vector<std::string> started_command_lines(std::string_view name, Words args);

// What wsl runs in Linux: the words from `command` on (the arguments' size when none), a
// command line for the Linux shell, or with `exec` a program and its arguments; whether
// it runs as root; whether it deletes a distribution.
struct LinuxRun {
    std::size_t command = 0;
    bool exec = false;
    bool superuser = false;
    bool unregister = false;
};
LinuxRun linux_run(Words args);

// The command the Command Prompt's "if" runs after its condition, or its "for" after "do".
std::optional<std::string> command_prompt_body(std::string_view name, Words args);

// In PowerShell the POSIX reading programs ls, cat, type, ps, pwd, echo, sleep and diff
// are aliases of its cmdlets: whether an argument of such a command, as PowerShell reads
// it, sets a variable of the shell, asks another machine or (for those that read paths)
// leaves this machine's files, as with Get-ChildItem or Get-Content.
bool powershell_alias_acts(Words stripped);

// is_interpreter for a name already folded by program_name.
bool is_interpreter_key(std::string_view key);

// "NAME=value" in front of a command: a name of ASCII letters, digits and "_".
bool is_assignment(std::string_view word);

// The byte offsets, in order, of the line feeds of a text at which a shell of the syntax
// reads on into the next line as the same command line: after its escape character
// (POSIX's backslash, PowerShell's backtick, the Command Prompt's caret), inside quotes or
// a group left open, and after "|", "&&" or "||".
std::vector<std::size_t> continued_line_feeds(std::string_view text, ShellSyntax syntax);

// A command that another program runs: a command line in a shell's syntax, or (without
// one) the program's words from `from` on, which make a command of their own.
struct Run {
    std::optional<std::string> line;
    ShellSyntax syntax = ShellSyntax::posix;
    std::size_t from = 0;
};

// What a program runs, besides the shells and the runners the command rules follow by
// name: busybox, flock, strace, systemd-run, toolbox run ... the words after their
// options; forfiles /c, schtasks /tr, at, a scheduled task's action, WMI's Win32_Process
// Create and rundll32's ShellExec_RunDLL a Command Prompt line; a WSL distribution's
// launcher ("debian.exe run ...", "ubuntu.exe -c ...") a POSIX line.
std::vector<Run> commands_run_by(std::string_view name, Words args);

// The command line that "ssh [OPTIONS] HOST COMMAND..." has the host's shell run.
std::optional<std::string> remote_command_line(Words args);

// A terminal multiplexer's command that types into another terminal: "tmux send-keys",
// "screen -X stuff".
bool types_into_terminal(std::string_view name, Words args);

// What awk's program runs: the command lines it hands system(), prints into a shell
// ("print ... | \"sh\"") or reads from ("\"cmd\" | getline"). A line built from more than
// written texts is not known: `unknown` is set.
struct AwkRuns {
    std::vector<std::string> lines;
    bool unknown = false;
};
AwkRuns awk_runs(Words args);

// The command line env runs with -S (--split-string): the string, then the words after it.
std::optional<std::string> env_split_string(Words words);

// Git's arguments after its own options ("git -C DIR -c k=v push" is push): the words
// from its subcommand on (none when an option prints and stops, or nothing follows), and
// whether an option names a program to run or a setting that can.
struct GitCommand {
    Words args;
    bool acting_option = false;
};
GitCommand git_command(Words args);

// Where the prefixes of a command end: the index of its program (the words' size when
// nothing is left), whether an environment assignment was passed over, and whether an
// option of a prefix runs a command line or writes a file ("env -S LINE", "time -o FILE").
struct PrefixWalk {
    std::size_t program = 0;
    bool assignment = false;
    bool acting_option = false;
};
PrefixWalk walk_command_prefixes(Words words, NameForm form);

// strip_command_prefixes's words in place: the command's own, from its program on.
inline Words without_prefixes(Words words) {
    return words.subspan(walk_command_prefixes(words, NameForm::folded).program);
}

// Whether a path, spelled out as the shells would read it (lower case, "/" for "\", no
// "." or doubled "/", ".." taken back, the home and profile folders' variables as "~" and
// "~/appdata/..."), can name a control file of this program (approval) or a file that holds
// secrets (secrets). Wildcards count as naming every file they can stand for. `anywhere`:
// a relative path is a name searched for in any folder ("find -name X"); `deep`: the last
// name of a path with wildcards may lie at any depth ("dir /s x\*.txt"); `folders`: the
// command reads the folders it names whole, so a folder that holds such a file names it
// ("grep -r x ~/.aws", "tar czf a.tgz ~/.kube"). A path with wildcards from the home, a
// profile's folder, the root or a drive names a file of secrets when its names spell two
// characters of the file's path all together ("~/.a*/c*", "/e*/s*"); when it can stand for
// such a file, a control file or a protected file only as some expansion ("/*/*"), it gives
// no reason but sets `doubt`: its line reads nothing for sure.
Reason path_mention(std::string_view word, bool anywhere, bool deep, bool folders, bool* doubt = nullptr);

// The same for every word of a command (and the values in its words: "--file=x",
// "-Path:x", "@x"), knowing its options that search folders: approval first, then secrets.
// With `folders_opened`, every file in the folders it names is read (a listing whose names
// a later command opens).
Reason command_mentions(Words words, bool* doubt = nullptr, bool folders_opened = false);

// What a split line's words name, each as every shell would read it (see path_mention),
// with what its text names (`in_text`, from line_mentions_secrets): approval first, then
// secrets. The line's readings are split already, each in its syntax; the words of each
// are what that shell hands its programs: "~/.ss''h/id_r''sa" in a POSIX shell,
// "%USERPROFILE%\.s^sh\id_r^sa" in the Command Prompt.
// A command that lists names (see name_listers in path_tables.h) reads no secret, nor does
// its line's text through its words, while only filters of lines follow it in its pipeline.
Reason split_mentions_secrets(const SplitLine& split, Reason in_text, ShellSyntax syntax, bool* doubt = nullptr);

// The variables a word names ("$NAME", "${NAME}", "$env:NAME", "${env:NAME}", "%NAME%"
// outside an option), and whether it holds a substitution, an escaped text or a shell's own
// value ("$(...)", backticks, "$'...'", "$1", "$@"), which may stand for any text.
struct WordVariable {
    std::string_view name;
    std::size_t at = 0;  // where its "$" or "%" stands
};
struct WordVariables {
    std::vector<WordVariable> names;
    bool substitution = false;
};
WordVariables variables_in(std::string_view word);

// What a word given as a path spells: the path itself (a folder the rules spell out, such
// as "$HOME" or "%APPDATA%", may start it); a path the line does not spell; or a variable
// that names a file of credentials ("$KUBECONFIG", "%GOOGLE_APPLICATION_CREDENTIALS%").
enum class PathOperand { spelled, unknown, credentials };
PathOperand path_operand(std::string_view word);

// The reason of the files a program's options and operands name for it to write (see
// output_operands in rule_tables.h), judged as a redirection's target: approval, then a
// deletion; an import of registry keys from a file overwrites data too. In a POSIX shell's
// reading a Windows path whose backslashes it took for escapes ("C:tx.ps1") is a file of the
// current folder: the Windows shells' readings judge that path.
Reason written_operands_reason(std::string_view name, Words args, ShellSyntax syntax);

// A command that lists the names of files and reads none of them, in the given shell's
// reading: ls, dir, tree, stat, find without an action, Get-ChildItem of the file system.
bool lists_names_only(Words stripped, ShellSyntax syntax);

// A path that leaves the file system of this machine, or reads the environment whole: a
// share ("\\server\x", "//server/x"), a device ("\\.\x"), another of PowerShell's drives
// ("Variable:x", "HKLM:\x", "Cert:\"), a provider's path ("FileSystem::x"), or the Env:
// drive without one plain variable's name.
bool leaves_the_file_system(std::string_view path);

// A path spelled out as every shell would read it, the one form in which the rules compare
// paths: lower case, "/" for "\\", no "." names or doubled "/", ".." taken back, the home's
// and the profile's folders in any spelling as "~", "~/appdata/roaming" ... ("$HOME/x.sh" is
// "~/x.sh", "C:\\t\\.\\x.ps1" is "c:/t/x.ps1", "./x" is "x").
std::string spelled_path_text(std::string_view word);

// Whether a path spelled out passes `protected_text` (the protected paths' text tests), or
// can name a protected file or a file that holds secrets.
bool spelled_path_is_protected(std::string_view path, bool (*protected_text)(std::string_view));

// Whether a path spelled out lies in a temporary folder: /tmp/, /var/tmp/, /run/user/, the
// profile's temporary folder however it is written; also when a POSIX shell has taken the
// backslashes of such a Windows path for escapes ("%TEMP%x.txt", "C:UsersuAppDataLocalTempx").
bool spelled_path_is_scratch(std::string_view path);

}  // namespace qv::agents::rules
