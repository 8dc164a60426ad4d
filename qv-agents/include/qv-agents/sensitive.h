#pragma once
// The action rules of the agent gate: whether a shell command line or a plain-language
// request does something a person should approve first, and why, in one of nine fixed
// sentences; and whether a command line only reads.
//
// Everything here is a pure function of text: no state, no locks, any thread. Nothing
// fails; malformed text gets a verdict. The rules work on words and understand no shell
// grammar beyond what is written below: where a line is too complex to judge word by
// word (substitutions, redirections into files, unbalanced quotes) it loses its
// read-only status, and gains a reason from that only when it also fetches something
// and runs an interpreter.
//
// A reason is a reference to one of the constants below, so callers may compare the
// views or their texts.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents {

using Reason = std::optional<std::string_view>;

namespace reasons {
inline constexpr std::string_view admin = "runs with administrator rights";
inline constexpr std::string_view delete_data = "deletes or overwrites data";
inline constexpr std::string_view secrets = "reads passwords, keys or tokens";
inline constexpr std::string_view mail = "sends a message or mail";
inline constexpr std::string_view off_machine = "sends data off this machine";
inline constexpr std::string_view desktop =
    "controls the desktop or other programs without the desktop tools";
inline constexpr std::string_view money = "spends money";
inline constexpr std::string_view approval = "changes how Tolvane asks for approval";
inline constexpr std::string_view download_run = "runs code that came from a download or a pipe";
}  // namespace reasons

// The nine, in the order above.
std::span<const std::string_view> all_reasons();

// ---- Command lines ----------------------------------------------------------------------

struct CommandVerdict {
    Reason reason;           // absent when nothing sensitive was found
    bool read_only = false;  // no reason, and every command of the line only reads

    friend bool operator==(const CommandVerdict&, const CommandVerdict&) = default;
};

// One command line, which may hold several commands (";", "&&", "||", "|", "&", line
// feeds). A backslash before a line feed joins the two lines first.
//
// A terminal on Windows runs Git Bash, PowerShell or the Command Prompt, and the line does
// not say which, so it is read three ways (see ShellSyntax): its reason is the first the
// POSIX reading finds, else PowerShell's, else the Command Prompt's; but where the POSIX
// reading finds a deletion, a Windows reading's approval change, file of secrets or share
// on another machine comes first (a POSIX shell takes a Windows path's backslashes for
// escapes, and reads "\\server\share" as a rooted path). It is read-only when
// the POSIX and the PowerShell readings both find it so; the Command Prompt's reading only
// adds reasons, since its single quote marks are no quotes and would take read-only from
// common lines such as "rg 'a|b' src".
CommandVerdict classify_command(std::string_view line);

// What judging a line took: the texts read (the line in each shell's reading that differs
// from the POSIX one, and each text that a command of it runs, in the syntax that runs it:
// a text read before in the same syntax is not read again) and the bytes they held; and
// whether the judgement stopped at its budget. The texts that the line's commands run may
// cost, in all, as much as reading the line twice at every level of nesting (a fixed part
// of 64 bytes counted for each text besides its bytes), and a quarter of that more for each
// Windows shell's reading that splits the line otherwise. The budget bounds how deep the
// line is read, never how far along: each text's commands share what is left by their
// length, so every command of the line is judged. What goes unread (past a share, or
// deeper than 16 levels) may run anything: the line is not read-only, keeps the reasons
// found, and when none was found runs code that came from a download or a pipe; the log
// says when the budget stopped a reading.
struct CommandCost {
    std::size_t readings = 0;
    std::size_t bytes = 0;
    bool over_budget = false;
};
CommandVerdict classify_command(std::string_view line, CommandCost& cost);

// The first reason that classify_command finds in the lines of a text; blank lines are
// skipped and a carriage return before a line feed is dropped. Lines that a shell reads as
// one command line are judged together, as they run, and then each alone: a line that
// ends in an escape (POSIX's backslash, PowerShell's backtick, the Command Prompt's caret),
// in "|", "&&" or "||", or inside quotes or a group left open, goes on into the next.
Reason classify_command_lines(std::string_view text);

// One command of a split line: its words with quotes and escapes removed, and whether a
// single "|" stood just before it.
struct ShellCommand {
    std::vector<std::string> words;
    bool piped = false;

    friend bool operator==(const ShellCommand&, const ShellCommand&) = default;
};

// A text that a command of a split line reads or writes: its index and the text.
struct CommandText {
    std::size_t command = 0;
    std::string text;

    friend bool operator==(const CommandText&, const CommandText&) = default;
};

struct SplitLine {
    std::vector<ShellCommand> commands;
    // What a command reads as its input, written on the line: a POSIX shell's here-string
    // ("<<< TEXT") or here-document (the lines after "<< END" up to "END").
    std::vector<CommandText> inputs;
    // The files a command's output is redirected into.
    std::vector<CommandText> outputs;
    bool opaque = false;              // something in it cannot be judged word by word
    bool dangerous_redirect = false;  // output is redirected into a dangerous write target
    bool approval_redirect = false;   // ... into a file that says how approval is asked for

    friend bool operator==(const SplitLine&, const SplitLine&) = default;
};

// The shell whose syntax a line is read in.
// - posix: as described above; a backslash escapes, "$(" and backticks are only marked.
// - powershell: a backslash is a character of a path; the backtick escapes (and joins
//   lines); '' and "" stand for a quote mark inside quotes; "(...)", "$(...)", "@(...)",
//   "@{...}" and "{...}" (also "$(...)" inside double quotes) are read as commands of
//   their own, after which the command around them goes on, and mark the line opaque;
//   "${name}" is a variable; the typographic quote marks stand for the plain ones, and a
//   typographic dash in front of a word for "-"; "$name = command" is the command, and
//   marks the line opaque, as name=$(command) does.
// - command_prompt: a backslash is a character; the caret escapes (and joins lines);
//   the single quote mark is a character; "(...)" at the start of a command is read as
//   commands of its own; "," and ";" separate words, and "/" and "=" end a command's
//   name written plainly ("del/q x"); an "@" in front of a command is dropped.
// In each, ";", "&", "&&", "||", "|" and line feeds separate commands, and ">" redirects;
// in the two Windows shells a redirection to Windows' null device ("NUL", "$null", in any
// letter case) writes no file, as one to /dev/null does. A POSIX shell (Git Bash too)
// writes a file named NUL, and takes $null for a variable that may name any file.
enum class ShellSyntax { posix, powershell, command_prompt };

// A line (backslash-line-feed pairs already removed for posix) as commands and words.
SplitLine split_command_line(std::string_view line, ShellSyntax syntax = ShellSyntax::posix);

// How a program's name is looked up. `folded` is the form for reasons: the base name
// after the last "/" or "\", lower-cased (ASCII), without one trailing ".exe", ".com",
// ".bat" or ".cmd", so "C:\Tools\RM.EXE" is rm; the ComSpec variable ("%ComSpec%",
// "$env:ComSpec") is cmd. `exact` is the form for the read-only verdict: the part after
// the last "/", as written, so folding never makes a command read-only. (The Windows
// shells' reading commands, "Get-ChildItem", "dir", "findstr" ..., are looked up in any
// letter case, as those shells look them up; their names have no POSIX namesake.)
enum class NameForm { folded, exact };

// The base name of a word in the given form.
std::string program_name(std::string_view word, NameForm form = NameForm::folded);

// The words from the first one that is neither an environment assignment ("NAME=value")
// nor a prefix program (env, time, exec, nice, nohup, setsid, ionice, stdbuf, timeout,
// command) with its options and operands.
std::vector<std::string> strip_command_prefixes(std::span<const std::string> words,
                                                NameForm form = NameForm::folded);

// The reason of a command that runs another command: "sh -c TEXT", "eval ...", and
// "xargs", "watch" or "parallel" before a command; and the Windows shells' twins, each
// text read in the syntax of the shell that runs it: "powershell -Command TEXT" (also
// the words after PowerShell's options), "pwsh -c TEXT" and Invoke-Expression as
// PowerShell, "cmd /c TEXT" and "call ..." as the Command Prompt, Start-Process's program
// with its arguments, and wsl's Linux command as a POSIX shell. Nesting is followed 16
// levels deep; deeper text gives no reason (and takes the read-only status of the line
// that holds it).
Reason classify_nested_command(std::span<const std::string> stripped);

// ---- One program and its arguments --------------------------------------------------------

// The reason the program table gives a command: `words` as split, `stripped` after its
// prefixes.
Reason classify_program(std::span<const std::string> words, std::span<const std::string> stripped);

// The reason of inline interpreter code ("python3 -c CODE").
Reason script_content_reason(std::string_view code);

// Whether a program (its base name) runs scripts.
bool is_interpreter(std::string_view name);

// Whether writing to a path would harm the system or the user's set-up.
bool is_dangerous_write_target(std::string_view path);

// Whether a path is one of the user's or the system's configuration files.
bool is_protected_path(std::string_view path);

// The approval or secrets reason when a text mentions the program's control files or a
// file that holds passwords, keys or tokens, wherever it stands.
Reason line_mentions_secrets(std::string_view text);

// Whether one command (prefixes stripped) only reads. Unknown programs do not. The
// Windows shells' reading commands read unless an argument sets a variable of the shell
// (-OutVariable and its siblings), asks another machine (-ComputerName) or leaves this
// machine's files (a share, a device, another of PowerShell's drives, the whole Env: drive).
bool is_read_only_command(std::span<const std::string> stripped);

// ---- Plain-language requests --------------------------------------------------------------

// The reason a plain-language request (English, Spanish, French, German, Italian,
// Portuguese) asks for something sensitive: deletes, money, mail or admin, or none.
Reason classify_request_words(std::string_view text);

}  // namespace qv::agents
