// A whole command line: secrets mentioned anywhere, then each command's program and the
// commands nested in it, then what the line as a whole does (download and run, write a
// dangerous file), and whether every command only reads. The line is read as a POSIX
// shell, PowerShell and the Command Prompt read it; a nested text as the shell that runs
// it reads it.

#include "qv-agents/sensitive.h"
#include "qv-base/log.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <string>
#include <unordered_map>
#include <utility>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

constexpr std::string_view rules_log_target = "qv_agents::rules";

// Nested commands ("sh -c", "eval", "xargs ..." chains) are followed this many levels
// deep; deeper text is treated like a substitution: no reason, and the lines that hold
// it are not read-only.
constexpr int max_nesting = 16;

// What reading a nested text costs besides its bytes: a split, a few lists of words.
constexpr std::size_t reading_overhead = 64;

// What each command of a text weighs, besides its words, when the text's readings share
// their room among its commands: a short command can still run a few short texts.
constexpr std::size_t command_share_floor = 16;

// What a text gave when it was read: its reason, whether some of it went unread (too
// deep, or past the budget), and how many levels were still allowed below it then.
struct Remembered {
    Reason reason;
    bool unjudged = false;
    int levels_left = 0;
};

bool is_download_word(std::string_view word);

// One line's judgement. A command may run another in several ways at once (start's three
// readings of its words, a script block that xargs runs), so the texts that the line runs
// could be read again and again, more times with every word. Each text is read once in
// each shell's syntax and remembered; and the texts that the line's commands run, in all
// of its readings, may cost as much as reading the line again twice at every level of
// nesting. That budget bounds how deep the line is read, never how far along: each
// reading of a text shares what is left of it among the text's commands by their length,
// so a command that runs commands in commands spends its own share, and the commands
// after it are still read. What goes unread (too deep, or past a share) counts like a
// substitution, and when nothing else gives the line a reason, that does: the rules
// cannot show what it runs.
class Judgement {
  public:
    explicit Judgement(std::size_t line_size)
        : budget_(2 * static_cast<std::size_t>(max_nesting) * (line_size + reading_overhead)), cap_(budget_) {}

    int depth = 0;
    bool unjudged = false;  // some text of the current reading went unread
    CommandCost cost;

    // A reading of the whole line in one syntax.
    void read_line(std::size_t size) {
        ++cost.readings;
        cost.bytes += size;
    }

    // Runs one deeper analysis of a text of `size` bytes, or marks what goes unread.
    template <class F>
    Reason deeper(std::size_t size, F&& analyse) {
        if (depth >= max_nesting) {
            unjudged = true;
            left_unread = true;
            return std::nullopt;
        }
        if (spent_ + size + reading_overhead > cap_) {
            unjudged = true;
            left_unread = true;
            cost.over_budget = true;
            ++refusals_;
            return std::nullopt;
        }
        spent_ += size + reading_overhead;
        ++cost.readings;
        cost.bytes += size;
        ++depth;
        Reason reason = analyse();
        --depth;
        return reason;
    }

    // Some text of the line went unread.
    bool left_unread = false;

    // The most the reading being done may spend: `share` parts of `parts` of what was left
    // when it began at `start` with a cap of `outer`.
    struct Room {
        std::size_t start;
        std::size_t outer;
    };
    Room room() const { return {spent_, cap_}; }
    void share(const Room& room, std::size_t share, std::size_t parts) {
        const std::size_t left = room.outer > room.start ? room.outer - room.start : 0;
        cap_ = parts == 0 ? room.outer : room.start + left / parts * share + left % parts * share / parts;
    }
    void restore(const Room& room) { cap_ = room.outer; }
    void widen_by_quarter() { cap_ += budget_ / 4; }

    int levels_left() const { return max_nesting - depth; }
    std::size_t budget_refusals() const { return refusals_; }

    // What the text gave when read before, if that still holds here: always when all of
    // it was read, else when it was read with at least as many levels left below it.
    const Remembered* remembered(const std::string& key) const {
        const auto it = read_.find(key);
        if (it == read_.end()) return nullptr;
        const Remembered& r = it->second;
        return !r.unjudged || r.levels_left >= levels_left() ? &r : nullptr;
    }

    void remember(std::string key, Remembered r) { read_.insert_or_assign(std::move(key), r); }

    // Whether a word fetches from the network. The texts that a line runs hold its words
    // again at every level, so each short word is tested once in the line's judgement.
    bool download_word(const std::string& word) {
        if (word.size() > max_remembered_word) return is_download_word(word);
        const auto it = download_words_.find(word);
        if (it != download_words_.end()) return it->second;
        const bool found = is_download_word(word);
        download_words_.emplace(word, found);
        return found;
    }

  private:
    static constexpr std::size_t max_remembered_word = 64;

    std::size_t budget_;
    std::size_t cap_;  // what spent_ may reach in the reading being done
    std::size_t spent_ = 0;
    std::size_t refusals_ = 0;
    std::unordered_map<std::string, Remembered> read_;
    std::unordered_map<std::string, bool> download_words_;
};

CommandVerdict classify_line(std::string_view input, ShellSyntax syntax, Judgement& judgement);
Reason nested_reason(Words stripped, ShellSyntax syntax, Judgement& judgement);

// A name in the list follows an opening ("$(curl ", "`curl ", "(curl "), then a space.
bool opens_with_name(std::string_view word, std::span<const std::string_view> names) {
    for (std::size_t open = word.find_first_of("(`"); open != std::string_view::npos;
         open = word.find_first_of("(`", open + 1)) {
        std::string_view after = word.substr(open + 1);
        for (std::string_view name : names) {
            if (after.starts_with(name) && after.size() > name.size() && after[name.size()] == ' ')
                return true;
        }
    }
    return false;
}

// A word that fetches from the network, alone or inside a substitution; also the Windows
// shells' downloaders and .NET's ("(New-Object Net.WebClient).DownloadString(...)").
bool is_download_word(std::string_view word) {
    std::string_view bare = word.substr(std::min(word.find_first_not_of("$(`"), word.size()));
    const std::string name = program_name(bare);
    if (in(t::download_words, name) || in(t::windows_download_words, name)) return true;
    if (opens_with_name(word, t::download_words)) return true;
    // The Windows texts follow an opening or a dot ("(iwr ", "Net.WebClient").
    if (word.find_first_of(".(`") == std::string_view::npos) return false;
    const std::string lower = ascii_lowered(word);
    return opens_with_name(lower, t::windows_download_words) ||
           contains_any(lower, t::windows_download_texts);
}

// A program that runs code it is given: an interpreter, a word that reads a script into
// the shell, or one of the Windows shells' runners.
bool runs_code(std::string_view program, Words words) {
    if (is_interpreter_key(program) || in(t::source_words, program) || in(t::windows_code_runners, program))
        return true;
    return std::any_of(words.begin(), words.end(), [](const std::string& w) {
        return w.find_first_of(".]") != std::string::npos && contains_any_in_any_case(w, t::windows_code_runner_texts);
    });
}

// Only options follow the program: "| sh", "| bash -s", "| iex", "| powershell -", "| cmd /q".
bool only_options_follow(std::string_view program, Words stripped) {
    const bool windows = in(t::windows_code_runners, program);
    return std::all_of(stripped.begin() + 1, stripped.end(),
                       [&](const std::string& a) { return is_option(a) || (windows && a.starts_with('/')); });
}

// The reason of a text that a shell of the given syntax runs.
Reason nested_line_reason(std::string_view text, ShellSyntax syntax, Judgement& judgement) {
    std::string key(1, static_cast<char>('0' + static_cast<int>(syntax)));
    key += text;
    if (const Remembered* before = judgement.remembered(key)) {
        judgement.unjudged = judgement.unjudged || before->unjudged;
        return before->reason;
    }
    const bool outer_unjudged = std::exchange(judgement.unjudged, false);
    const int levels_left = judgement.levels_left();
    const Reason reason = judgement.deeper(text.size(), [&] {
        const std::size_t refusals = judgement.budget_refusals();
        const Reason found = classify_line(text, syntax, judgement).reason;
        // What the budget cut short is read again when a reading with budget left meets it.
        if (judgement.budget_refusals() == refusals)
            judgement.remember(std::move(key), {found, judgement.unjudged, levels_left});
        return found;
    });
    judgement.unjudged = outer_unjudged || judgement.unjudged;
    return reason;
}

// The reason of words that make a command of their own ("call del x", "xargs rm").
Reason command_words_reason(Words words, ShellSyntax syntax, Judgement& judgement) {
    std::size_t size = 0;
    for (const std::string& word : words)
        size += word.size() + 1;
    return judgement.deeper(size, [&]() -> Reason {
        const Words stripped = without_prefixes(words);
        if (Reason r = classify_program(words, stripped)) return r;
        // What runs after the prefixes ("timeout 5 sh -c ..."), and the words as written.
        if (stripped.size() != words.size()) {
            if (Reason r = nested_reason(stripped, syntax, judgement)) return r;
        }
        return nested_reason(words, syntax, judgement);
    });
}

// The text a script block is made from, read as PowerShell, as Invoke-Expression reads its
// text: in a word such as "[ScriptBlock]::Create(Remove-Item x).Invoke()" or
// "$ExecutionContext.InvokeCommand.InvokeScript(...)", as a POSIX shell leaves it, the
// text between the parentheses.
Reason script_block_reason(Words words, Judgement& judgement) {
    for (const std::string& word : words) {
        // A type's or an object's member.
        if (word.find_first_of(".]") == std::string::npos ||
            !contains_any_in_any_case(word, t::script_block_makers))
            continue;
        const std::string lower = ascii_lowered(word);
        std::size_t at = std::string::npos;
        std::size_t from = 0;
        for (std::string_view maker : t::script_block_makers) {
            if ((at = lower.find(maker)) == std::string::npos) continue;
            from = at + maker.size();
            break;
        }
        if (at == std::string::npos) continue;
        std::size_t end = from;
        for (int depth = 1; end < word.size(); ++end) {
            depth += word[end] == '(' ? 1 : word[end] == ')' ? -1 : 0;
            if (depth == 0) break;
        }
        if (Reason r = nested_line_reason(std::string_view(word).substr(from, end - from),
                                          ShellSyntax::powershell, judgement)) {
            return r;
        }
    }
    return std::nullopt;
}

// "wmic process call create LINE" runs the command line.
std::optional<std::string> created_process_line(Words args) {
    std::size_t matched = 0;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (ascii_lowered(args[i]) != t::process_creation_words[matched]) continue;
        if (++matched < std::size(t::process_creation_words)) continue;
        return words_joined(args.subspan(i + 1));
    }
    return std::nullopt;
}

// The Windows shells' programs that run a text or a command of their own.
Reason windows_nested_reason(std::string_view name, Words args, ShellSyntax syntax, Judgement& judgement) {
    if (in(t::powershell_programs, name)) {
        const PowershellRun run = powershell_run(args, name == "powershell");
        const Reason reason =
            run.command ? nested_line_reason(*run.command, ShellSyntax::powershell, judgement) : std::nullopt;
        // An encoded command is judged by what it holds, and hides code however plain.
        return !reason && run.encoded ? Reason(reasons::download_run) : reason;
    }
    if (name == "cmd") {
        const std::optional<std::string> line = command_prompt_run(args);
        if (!line) return std::nullopt;
        if (Reason r = nested_line_reason(*line, ShellSyntax::command_prompt, judgement)) return r;
        // A word that holds a blank reaches the Command Prompt in quotes, which keep it one
        // word for the program it runs ("cmd /c sh -c 'rm -rf x'" from a POSIX shell); a
        // line that quotes the whole command ("cmd /c \"del x & rd y\"") is the first one.
        const std::optional<std::string> quoted = command_prompt_run(args, true);
        return *quoted == *line ? std::nullopt : nested_line_reason(*quoted, ShellSyntax::command_prompt, judgement);
    }
    if (in(t::expression_runners, name)) {
        // Invoke-Expression TEXT, Invoke-Expression -Command TEXT.
        std::string text;
        for (const std::string& a : args) {
            if (names_parameter(a, "command")) continue;
            if (!text.empty()) text += ' ';
            text += a;
        }
        return nested_line_reason(text, ShellSyntax::powershell, judgement);
    }
    if (in(t::process_starters, name)) {
        for (const std::string& line : started_command_lines(name, args)) {
            if (Reason r = nested_line_reason(line, ShellSyntax::powershell, judgement)) return r;
        }
        return std::nullopt;
    }
    if (in(t::command_prompt_callers, name)) return command_words_reason(args, syntax, judgement);
    if (name == "wmic") {
        const std::optional<std::string> line = created_process_line(args);
        return line ? nested_line_reason(*line, ShellSyntax::command_prompt, judgement) : std::nullopt;
    }
    if (in(t::linux_runners, name)) {
        const LinuxRun run = linux_run(args);
        const Words command = args.subspan(run.command);
        if (command.empty()) return std::nullopt;
        if (run.exec) return command_words_reason(command, ShellSyntax::posix, judgement);
        return nested_line_reason(words_joined(command), ShellSyntax::posix, judgement);
    }
    if (syntax == ShellSyntax::command_prompt) {
        const std::optional<std::string> body = command_prompt_body(name, args);
        return body ? nested_line_reason(*body, ShellSyntax::command_prompt, judgement) : std::nullopt;
    }
    return std::nullopt;
}

Reason nested_reason(Words stripped, ShellSyntax syntax, Judgement& judgement) {
    if (Reason r = script_block_reason(stripped, judgement)) return r;
    if (stripped.size() < 2) return std::nullopt;
    const std::string name = program_name(stripped.front());
    const Words args = stripped.subspan(1);
    if (in(t::nested_shells, name)) {
        // The text after an option with a "c" in it ("-c", "-lc", "-xc") is a command
        // line. Every such option is tried, not only the first: in "bash --norc -c TEXT"
        // the first is "--norc", and TEXT would go unjudged.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (!args[i].starts_with('-') || !args[i].contains('c')) continue;
            if (Reason r = nested_line_reason(args[i + 1], ShellSyntax::posix, judgement)) return r;
        }
        return std::nullopt;
    }
    if (name == "eval") return nested_line_reason(words_joined(args), ShellSyntax::posix, judgement);
    if (in(t::nested_runners, name)) {
        std::size_t k = 0;
        while (k < args.size() && is_option(args[k]))
            k += in(t::runner_value_options, name + ' ' + args[k]) ? 2 : 1;
        const Words rest = args.subspan(std::min(k, args.size()));
        if (rest.empty()) return std::nullopt;
        return command_words_reason(rest, ShellSyntax::posix, judgement);
    }
    if (types_into_terminal(name, args)) return reasons::desktop;
    if (in(t::awk_programs, name)) {
        const AwkRuns runs = awk_runs(args);
        for (const std::string& line : runs.lines) {
            if (Reason r = nested_line_reason(line, ShellSyntax::posix, judgement)) return r;
        }
        // A command line built as the program runs comes from its input.
        if (runs.unknown) return reasons::download_run;
    }
    // The command lines that an interpreter's inline code runs.
    if (is_interpreter_key(name) && !in(t::nested_shells, name)) {
        for (std::string_view code : inline_code_texts(name, args)) {
            for (const std::string& line : code_command_lines(code)) {
                if (Reason r = nested_line_reason(line, ShellSyntax::posix, judgement)) return r;
            }
        }
    }
    for (const Run& run : commands_run_by(name, args)) {
        const Reason reason = run.line ? nested_line_reason(*run.line, run.syntax, judgement)
                                       : command_words_reason(args.subspan(run.from), run.syntax, judgement);
        if (reason) return reason;
    }
    return windows_nested_reason(name, args, syntax, judgement);
}

std::string join_continued_lines(std::string_view input) {
    std::string line;
    line.reserve(input.size());
    for (std::size_t i = 0; i < input.size(); ++i) {
        if (input[i] == '\\' && i + 1 < input.size() && input[i + 1] == '\n') {
            ++i;
            continue;
        }
        line += input[i];
    }
    return line;
}

// The aliases a line defines before it uses them: POSIX's "alias x='rm -rf'" and
// PowerShell's "Set-Alias x Remove-Item" (sal, New-Alias, nal), each name with the words
// it stands for. Names are matched in any letter case, as PowerShell matches them.
class LineAliases {
  public:
    // Records the aliases that a command (prefixes stripped) defines.
    void define(Words stripped) {
        if (stripped.empty()) return;
        const Words args = stripped.subspan(1);
        if (program_name(stripped.front(), NameForm::exact) == "alias") {
            for (const std::string& arg : args) {
                const std::size_t eq = arg.find('=');
                if (eq == std::string::npos || eq == 0) continue;
                const SplitLine value = split_command_line(std::string_view(arg).substr(eq + 1));
                if (!value.commands.empty()) add(arg.substr(0, eq), value.commands.front().words);
            }
        } else if (in(t::alias_definers, program_name(stripped.front()))) {
            std::vector<std::string> plain;
            std::string name;
            std::string value;
            for (std::size_t i = 0; i < args.size(); ++i) {
                const std::string_view arg = args[i];
                const bool attached = arg.contains(':');
                const auto take = [&](std::string& into) {
                    if (attached) {
                        into = arg.substr(arg.find(':') + 1);
                    } else if (i + 1 < args.size()) {
                        into = args[++i];
                    }
                };
                if (names_parameter(arg, "name")) {
                    take(name);
                } else if (names_parameter(arg, "value")) {
                    take(value);
                } else if (parameter_name(arg).empty()) {
                    plain.push_back(args[i]);
                } else if (std::any_of(std::begin(t::alias_value_parameters), std::end(t::alias_value_parameters),
                                       [&](std::string_view p) { return names_parameter(arg, p); })) {
                    std::string ignored;
                    take(ignored);
                }
            }
            std::size_t next = 0;
            if (name.empty() && next < plain.size()) name = plain[next++];
            if (value.empty() && next < plain.size()) value = plain[next++];
            if (!name.empty() && !value.empty()) add(name, {value});
        }
    }

    // The words with an alias at the program's place replaced by what it stands for;
    // empty when the program is no alias.
    std::vector<std::string> expanded(Words words) const {
        const std::size_t at = walk_command_prefixes(words, NameForm::folded).program;
        if (at == words.size() || names_.empty()) return {};
        const auto it = names_.find(ascii_lowered(words[at]));
        if (it == names_.end()) return {};
        std::vector<std::string> out(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(at));
        out.insert(out.end(), it->second.begin(), it->second.end());
        out.insert(out.end(), words.begin() + static_cast<std::ptrdiff_t>(at + 1), words.end());
        return out;
    }

  private:
    void add(std::string_view name, std::vector<std::string> words) {
        if (!words.empty()) names_.insert_or_assign(ascii_lowered(name), std::move(words));
    }

    std::unordered_map<std::string, std::vector<std::string>> names_;
};

// The text the line gives the command at `index` as its input: a here-string or a
// here-document; or, after a pipe, what the command before it prints, when that is echo or
// printf (each argument a line). `piped` says that the input comes from a command that is
// not one of those.
std::optional<std::string> input_text(const SplitLine& split, std::size_t index, bool& piped) {
    piped = false;
    for (const CommandText& input : split.inputs) {
        if (input.command == index) return input.text;
    }
    if (index == 0 || !split.commands[index].piped) return std::nullopt;
    const Words before = without_prefixes(split.commands[index - 1].words);
    if (before.empty() || !in(t::printing_programs, program_name(before.front()))) {
        piped = true;
        return std::nullopt;
    }
    std::string text;
    for (const std::string& word : before.subspan(1)) {
        if (!text.empty()) text += '\n';
        text += word;
    }
    return text;
}

// The reason of code that a program reads as its input, or from a file the line wrote: a
// shell's or at's command lines, PowerShell's, the Command Prompt's, an interpreter's code.
Reason code_reason(std::string_view program, std::string_view code, Judgement& judgement) {
    if (in(t::nested_shells, program) || in(t::input_job_runners, program) || in(t::source_words, program))
        return nested_line_reason(code, ShellSyntax::posix, judgement);
    if (in(t::powershell_programs, program)) return nested_line_reason(code, ShellSyntax::powershell, judgement);
    if (program == "cmd") return nested_line_reason(code, ShellSyntax::command_prompt, judgement);
    if (!is_interpreter_key(program)) return std::nullopt;
    if (Reason r = script_content_reason(code)) return r;
    // The command lines the code hands a shell.
    for (const std::string& line : code_command_lines(code)) {
        if (Reason r = nested_line_reason(line, ShellSyntax::posix, judgement)) return r;
    }
    return std::nullopt;
}

// A path as the line may write it again: without "./" in front.
std::string_view written_name(std::string_view path) {
    while (path.starts_with("./"))
        path.remove_prefix(2);
    return path;
}

// The scripts a line writes before it runs them: each file that a command's output is
// redirected into, with what the command writes there (echo's or printf's arguments, a
// line each; what cat or tee read from the line).
std::unordered_map<std::string, std::string> written_scripts(const SplitLine& split) {
    std::unordered_map<std::string, std::string> scripts;
    for (const CommandText& output : split.outputs) {
        if (output.command >= split.commands.size()) continue;
        const Words words = without_prefixes(split.commands[output.command].words);
        if (words.empty()) continue;
        const std::string program = program_name(words.front());
        std::string text;
        if (in(t::printing_programs, program)) {
            for (const std::string& word : words.subspan(1)) {
                if (word == output.text) continue;
                if (!text.empty()) text += '\n';
                text += word;
            }
        } else if (in(t::input_copiers, program)) {
            bool piped = false;
            if (std::optional<std::string> input = input_text(split, output.command, piped)) text = std::move(*input);
        }
        if (!text.empty()) scripts[std::string(written_name(output.text))] += text + '\n';
    }
    return scripts;
}

// The reason of a script the line wrote, run by the command: as its program ("./x.sh"), or
// as the first argument of a shell, an interpreter or "." ("bash x.sh", "python3 x.py").
Reason written_script_reason(const std::unordered_map<std::string, std::string>& scripts, Words stripped,
                             const std::string& program, Judgement& judgement) {
    if (scripts.empty() || stripped.empty()) return std::nullopt;
    if (const auto it = scripts.find(std::string(written_name(stripped.front()))); it != scripts.end())
        return nested_line_reason(it->second, ShellSyntax::posix, judgement);
    const std::string_view script = subcommand(stripped.subspan(1));
    if (script.empty()) return std::nullopt;
    if (const auto it = scripts.find(std::string(written_name(script))); it != scripts.end())
        return code_reason(program, it->second, judgement);
    return std::nullopt;
}

// The verdict of a split line; `reason` is what the line's text mentions. `doubt` is set
// when a path of its words may stand for a file of secrets, a control or a protected file.
CommandVerdict classify_split(Reason reason, SplitLine split, ShellSyntax syntax, Judgement& judgement,
                              bool* doubt = nullptr) {
    // The files the words name, spelled out as this shell reads them; a path that may
    // stand for such a file keeps the line from reading only.
    bool doubtful = false;
    reason = split_mentions_secrets(split, reason, syntax, &doubtful);
    if (doubt) *doubt = doubtful;
    // Only what this line holds decides whether some of it went unread.
    const bool outer_unjudged = std::exchange(judgement.unjudged, false);

    bool download = false;
    bool code_runs = false;
    bool every_command_reads = true;
    LineAliases aliases;
    // Each command may spend, on what it runs, its share of what this reading may.
    // A command weighs its words, the input the line gives it and a script of the line's
    // that it may run.
    const std::unordered_map<std::string, std::string> scripts =
        syntax == ShellSyntax::posix ? written_scripts(split) : std::unordered_map<std::string, std::string>();
    std::vector<std::size_t> weights(split.commands.size(), command_share_floor);
    std::size_t parts = 0;
    for (std::size_t index = 0; index < split.commands.size(); ++index) {
        for (const std::string& word : split.commands[index].words) {
            weights[index] += word.size() + 1;
            if (scripts.empty()) continue;
            if (const auto it = scripts.find(std::string(written_name(word))); it != scripts.end())
                weights[index] += it->second.size();
        }
        parts += weights[index];
    }
    for (const CommandText& input : split.inputs) {
        if (input.command >= weights.size()) continue;
        weights[input.command] += input.text.size();
        parts += input.text.size();
    }
    const Judgement::Room room = judgement.room();
    std::size_t shared = 0;
    for (std::size_t index = 0; index < split.commands.size(); ++index) {
        const ShellCommand& command = split.commands[index];
        shared += weights[index];
        judgement.share(room, shared, parts);
        // A name that an alias defined earlier on the line stands for runs what it names.
        const std::vector<std::string> aliased = aliases.expanded(command.words);
        const Words words = aliased.empty() ? Words(command.words) : Words(aliased);
        const Words stripped = without_prefixes(words);
        const std::string program = stripped.empty() ? std::string() : program_name(stripped.front());
        aliases.define(stripped);

        // The files its options and operands name for it to write are judged as a
        // redirection's target is.
        if (!stripped.empty()) {
            if (const Reason written = written_operands_reason(program, stripped.subspan(1), syntax))
                (written == reasons::approval ? split.approval_redirect : split.dangerous_redirect) = true;
        }

        if (!download)
            download = std::any_of(words.begin(), words.end(),
                                   [&](const std::string& w) { return judgement.download_word(w); });
        if (!stripped.empty() && runs_code(program, words)) code_runs = true;

        // What a host runs says more than that it runs on another machine.
        if (!reason && program == "ssh" && stripped.size() > 1) {
            if (const std::optional<std::string> remote = remote_command_line(stripped.subspan(1)))
                reason = nested_line_reason(*remote, ShellSyntax::posix, judgement);
        }
        if (!reason) reason = classify_program(words, stripped);
        if (!reason) reason = nested_reason(stripped, syntax, judgement);
        if (!reason) {
            if (const std::optional<std::string> text = env_split_string(words))
                reason = nested_line_reason(*text, ShellSyntax::posix, judgement);
        }
        if (!reason && command.piped && !stripped.empty() &&
            (is_interpreter_key(program) || in(t::windows_code_runners, program)) &&
            only_options_follow(program, stripped)) {
            reason = reasons::download_run;
        }
        if (!reason && !stripped.empty()) {
            // Code the line gives the program to read, and a script it wrote to run.
            bool piped = false;
            if (const std::optional<std::string> input = input_text(split, index, piped)) {
                reason = code_reason(program, *input, judgement);
            } else if (piped && in(t::input_job_runners, program)) {
                reason = reasons::download_run;
            }
            if (!reason) reason = written_script_reason(scripts, stripped, program, judgement);
        }
        // A POSIX shell's connection to another machine, opened as a file.
        if (!reason && syntax == ShellSyntax::posix &&
            std::any_of(words.begin(), words.end(),
                        [](const std::string& w) { return contains_any(w, t::network_devices); }))
            reason = reasons::off_machine;

        if (every_command_reads) {
            // The read-only verdict looks at the words as written: a folded name never
            // makes a command read-only, an environment assignment (PAGER=...,
            // GIT_SSH_COMMAND=...) can name a program to run, and so can a prefix's option
            // (env -S LINE), or it writes a file (time -o FILE).
            // In PowerShell, "ls -OutVariable x" and "cat Env:" are its cmdlets' and act.
            const Words written = command.words;
            const PrefixWalk walk = walk_command_prefixes(written, NameForm::exact);
            const Words program_words = written.subspan(walk.program);
            every_command_reads =
                !walk.assignment && !walk.acting_option && is_read_only_command(program_words) &&
                !(syntax == ShellSyntax::powershell && powershell_alias_acts(program_words));
        }
    }

    judgement.restore(room);
    if (judgement.unjudged) split.opaque = true;
    judgement.unjudged = outer_unjudged || judgement.unjudged;

    if (!reason) reason = pipeline_stop_reason(split.commands);
    if (!reason) reason = query_reason(split.commands);
    if (!reason) reason = share_write_reason(split);
    if (!reason) {
        if (split.approval_redirect) {
            reason = reasons::approval;
        } else if (download && code_runs && split.opaque) {
            reason = reasons::download_run;
        } else if (download && runs_downloaded_file(split.commands, syntax, is_download_word)) {
            reason = reasons::download_run;
        } else if (split.dangerous_redirect) {
            reason = reasons::delete_data;
        }
    }
    const bool reads = !split.opaque && !split.commands.empty() && every_command_reads && !doubtful;
    return {reason, !reason && reads};
}

// The line as the syntax reads it: a POSIX shell joins the lines that a backslash
// continues; the Windows shells continue a line with their own escapes.
std::string continued_line(std::string_view input, ShellSyntax syntax) {
    return syntax == ShellSyntax::posix ? join_continued_lines(input) : std::string(input);
}

// The .NET and COM calls of a text: their own reasons, then those of the command lines
// they start.
Reason calls_reason(std::string_view text, Judgement& judgement) {
    const WindowsCalls calls = windows_calls(text);
    if (calls.reason) return calls.reason;
    for (const StartedLine& started : calls.started_lines) {
        if (Reason r = nested_line_reason(started.text, started.syntax, judgement)) return r;
    }
    return std::nullopt;
}

CommandVerdict classify_line(std::string_view input, ShellSyntax syntax, Judgement& judgement) {
    // A Windows shell's line goes on at its own escapes, which its split reads: PowerShell's
    // is read as written, with its joined paths spelled out.
    const std::string line =
        syntax == ShellSyntax::powershell ? with_joined_paths(input) : continued_line(input, syntax);
    CommandVerdict verdict =
        classify_split(line_mentions_secrets(line), split_command_line(line, syntax), syntax, judgement);
    if (!verdict.reason && syntax == ShellSyntax::powershell) {
        if (Reason r = calls_reason(line, judgement)) verdict = {r, false};
    }
    return verdict;
}

// Whether a split line, judged by the POSIX reading, is judged otherwise in another syntax:
// the Command Prompt runs what its own commands ("if", "for") hold; a line that reads only
// may not in PowerShell, whose cmdlets bear the names ls, cat, echo ... and act with some
// of their arguments.
bool judged_otherwise(const SplitLine& split, ShellSyntax syntax, bool read_only) {
    return std::any_of(split.commands.begin(), split.commands.end(), [&](const ShellCommand& command) {
        if (syntax == ShellSyntax::powershell) {
            if (!read_only) return false;
            const Words words = command.words;
            return powershell_alias_acts(
                words.subspan(walk_command_prefixes(words, NameForm::exact).program));
        }
        const std::string name = program_name(command.words.front());
        return name == "if" || name == "for";
    });
}

// The line in the three syntaxes.
CommandVerdict classify_whole_line(std::string_view line, Judgement& judgement) {
    const std::string posix_line = continued_line(line, ShellSyntax::posix);
    const SplitLine posix_split = split_command_line(posix_line);
    judgement.read_line(posix_line.size());
    CommandVerdict verdict =
        classify_split(line_mentions_secrets(posix_line), posix_split, ShellSyntax::posix, judgement);
    if (verdict.reason && verdict.reason != reasons::delete_data) return verdict;

    // The same line in PowerShell and in the Command Prompt; its text mentions nothing, as
    // the POSIX reading found. A reading that splits the line as the POSIX one did judges
    // it the same, but for what judged_otherwise finds, and is skipped. A line that the POSIX
    // reading finds to overwrite data is read on: a path in it may be a Windows path whose
    // backslashes a POSIX shell takes for escapes, and what the Windows shells read there
    // comes first: an approval change or a file of secrets, as their texts come before every
    // other reason, and a share on another machine that the copy sends the data to.
    const auto first = [&](Reason windows_reason) -> std::optional<CommandVerdict> {
        if (!windows_reason) return std::nullopt;
        if (!verdict.reason || windows_reason == reasons::approval || windows_reason == reasons::secrets ||
            windows_reason == reasons::off_machine)
            return CommandVerdict{windows_reason, false};
        return std::nullopt;
    };
    // PowerShell's joined paths are read written out.
    const std::string joined_line = with_joined_paths(line);
    for (const ShellSyntax syntax : {ShellSyntax::powershell, ShellSyntax::command_prompt}) {
        const std::string windows_line =
            continued_line(syntax == ShellSyntax::powershell ? std::string_view(joined_line) : line, syntax);
        SplitLine split = split_command_line(windows_line, syntax);
        const bool same = split == posix_split && windows_line == posix_line &&
                          !judged_otherwise(split, syntax, verdict.read_only);
        if (same) continue;
        judgement.read_line(windows_line.size());
        // The texts that the readings before it ran are remembered, and what they left
        // it may spend; but a reading that splits the line otherwise may find commands
        // they did not, and a quarter of the budget is its own besides.
        judgement.widen_by_quarter();
        bool doubt = false;
        const CommandVerdict windows = classify_split(std::nullopt, std::move(split), syntax, judgement, &doubt);
        if (auto decided = first(windows.reason)) return *decided;
        // A path that may stand for a file of secrets in any shell's reading keeps the line
        // from reading only.
        if (syntax == ShellSyntax::powershell || doubt) verdict.read_only = verdict.read_only && windows.read_only && !doubt;
    }
    // Its .NET and COM calls, as PowerShell reads them.
    judgement.read_line(line.size());
    if (auto decided = first(calls_reason(joined_line, judgement))) return *decided;
    return verdict;
}

// A line some of whose text went unread is taken to run code the rules cannot show, as a
// download read past its own budget is, when nothing it was read to run gives a reason.
CommandVerdict with_unread_text(CommandVerdict verdict, const Judgement& judgement) {
    if (verdict.reason || !judgement.left_unread) return verdict;
    return {reasons::download_run, false};
}

}  // namespace

CommandVerdict classify_command(std::string_view line, CommandCost& cost) {
    Judgement judgement(line.size());
    CommandVerdict verdict = with_unread_text(classify_whole_line(line, judgement), judgement);
    // A line that does more than read and names a file that says how approval is asked
    // for, anywhere (in code, in a value), may write it.
    if (!verdict.reason && !verdict.read_only && names_approval_file(line)) verdict.reason = reasons::approval;
    cost = judgement.cost;
    if (cost.over_budget) {
        QV_LOG_WARN(rules_log_target,
                    "a command line of {} bytes runs more commands in commands than the gate reads; "
                    "it was judged on the {} texts read, and is not read-only",
                    line.size(), cost.readings);
    }
    return verdict;
}

CommandVerdict classify_command(std::string_view line) {
    CommandCost cost;
    return classify_command(line, cost);
}

Reason classify_nested_command(std::span<const std::string> stripped) {
    std::size_t size = 0;
    for (const std::string& word : stripped)
        size += word.size() + 1;
    Judgement judgement(size);
    judgement.read_line(size);
    return with_unread_text({nested_reason(stripped, ShellSyntax::posix, judgement), false}, judgement).reason;
}

Reason classify_command_lines(std::string_view text) {
    // One line has no other to go on into: it is judged whole, once.
    if (text.find('\n') == std::string_view::npos) {
        if (base::trim_white_space(text).empty()) return std::nullopt;
        return classify_command(text).reason;
    }
    // The lines, each ending at a line feed with the carriage return before it.
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lines += text[i];
    }
    // Where a line goes on into the next, in any of the shells that may read the text.
    std::vector<char> continued(lines.size(), 0);
    for (const ShellSyntax syntax : {ShellSyntax::posix, ShellSyntax::powershell, ShellSyntax::command_prompt}) {
        for (const std::size_t line_feed : continued_line_feeds(lines, syntax))
            continued[line_feed] = 1;
    }
    const auto line_reason = [](std::string_view line) -> Reason {
        if (base::trim_white_space(line).empty()) return std::nullopt;
        return classify_command(line).reason;
    };
    // Lines that go on into one another are judged whole, as the shell runs them, and then
    // each alone, as they read when the text goes to a program other than a shell.
    std::size_t start = 0;
    while (start <= lines.size()) {
        std::size_t end = start;
        bool joined = false;
        while ((end = std::min(lines.find('\n', end), lines.size())) < lines.size() && continued[end]) {
            ++end;
            joined = true;
        }
        const std::string_view whole = std::string_view(lines).substr(start, end - start);
        if (joined) {
            if (Reason reason = line_reason(whole)) return reason;
        }
        for (std::size_t from = 0; from <= whole.size();) {
            const std::size_t to = std::min(whole.find('\n', from), whole.size());
            if (Reason reason = line_reason(whole.substr(from, to - from))) return reason;
            from = to + 1;
        }
        if (end == lines.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace qv::agents
