// The programs that run another command and are neither a shell nor one of the runners
// that the command rules follow by name: what each runs, found in its words. POSIX tools
// that run the words after their options (busybox, flock, strace, systemd-run, toolbox
// run ...), the Windows programs that take a command line as an option's value or an
// operand (forfiles /c, schtasks /tr, at, wt, conhost, a WSL distribution's own launcher,
// a scheduled task's action, WMI's process creation, rundll32's ShellExec_RunDLL), and
// env's split string.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// A program that runs the words after its own options and operands as a command.
struct WordRunner {
    std::string_view name;
    std::span<const std::string_view> value_options;  // take the next word, unless "=value"
    std::size_t operands = 0;                          // skipped after the options
    std::span<const std::string_view> line_options = {};  // take a command line for sh -c
    std::span<const std::string_view> subcommands = {};   // passed over where they stand
    // A Windows program: its options in any letter case, its command a Command Prompt's.
    bool windows = false;
};

const WordRunner word_runners[] = {
    {"busybox", {}},
    {"flock", t::flock_value_options, 1, t::flock_line_options},
    {"chrt", t::chrt_value_options, 1},
    {"taskset", {}, 1},
    {"numactl", t::numactl_value_options},
    {"systemd-run", t::systemd_run_value_options},
    {"strace", t::strace_value_options},
    {"ltrace", t::strace_value_options},
    {"valgrind", {}},
    {"firejail", {}},
    {"unshare", t::unshare_value_options},
    {"xvfb-run", t::xvfb_run_value_options},
    {"dbus-launch", {}},
    {"dbus-run-session", {}},
    {"toolbox", t::toolbox_value_options, 0, {}, t::toolbox_subcommands},
    {"flatpak-spawn", {}},
    {"chronic", {}},
    {"unbuffer", {}},
    {"rlwrap", {}},
    {"torsocks", {}},
    {"proxychains", t::proxychains_value_options},
    {"proxychains4", t::proxychains_value_options},
    {"catchsegv", {}},
    {"script", t::script_value_options, 0, t::script_line_options},
    {"sg", {}, 1, t::sg_line_options},
    {"wt", t::terminal_value_options, 0, {}, t::terminal_subcommands, true},
    {"conhost", t::conhost_value_options, 0, {}, {}, true},
};

// A project tool's command that runs another: the program, the subcommand that does so
// (empty: the program itself runs it), its options that take a value, and those that take
// a command line.
struct ProjectRunner {
    std::string_view name;
    std::string_view subcommand;
    std::span<const std::string_view> value_options;
    std::span<const std::string_view> line_options = {};
};

const ProjectRunner project_runners[] = {
    {"uv", "run", t::uv_run_value_options},
    {"poetry", "run", t::env_run_value_options},
    {"pipenv", "run", t::env_run_value_options},
    {"pdm", "run", t::env_run_value_options},
    {"hatch", "run", t::env_run_value_options},
    {"rye", "run", t::env_run_value_options},
    {"pixi", "run", t::env_run_value_options},
    {"conda", "run", t::env_run_value_options},
    {"mamba", "run", t::env_run_value_options},
    {"micromamba", "run", t::env_run_value_options},
    {"npx", "", t::package_run_value_options, t::package_run_line_options},
    {"pnpx", "", t::package_run_value_options, t::package_run_line_options},
    {"bunx", "", t::package_run_value_options, t::package_run_line_options},
    {"npm", "exec", t::package_run_value_options, t::package_run_line_options},
    {"pnpm", "exec", t::package_run_value_options, t::package_run_line_options},
    {"pnpm", "dlx", t::package_run_value_options, t::package_run_line_options},
    {"yarn", "exec", t::package_run_value_options, t::package_run_line_options},
    {"yarn", "dlx", t::package_run_value_options, t::package_run_line_options},
    {"bun", "x", t::package_run_value_options, t::package_run_line_options},
};

// What a project tool runs: after its subcommand (the first word that is no option) and
// the options around it, the rest of the words; or the command line an option gives.
void project_runner_runs(std::string_view name, Words args, std::vector<Run>& runs) {
    for (const ProjectRunner& runner : project_runners) {
        if (runner.name != name) continue;
        std::size_t i = 0;
        bool past_subcommand = runner.subcommand.empty();
        while (i < args.size()) {
            const std::string_view word = args[i];
            if (word == "--") {
                ++i;
                if (!past_subcommand) break;
                if (i < args.size()) runs.push_back({std::nullopt, ShellSyntax::posix, i});
                return;
            }
            if (!word.starts_with('-') || word.size() < 2) {
                if (past_subcommand) {
                    runs.push_back({std::nullopt, ShellSyntax::posix, i});
                    return;
                }
                if (word != runner.subcommand) break;  // another subcommand: this runner is not the one
                past_subcommand = true;
                ++i;
                continue;
            }
            const std::string_view option = word.substr(0, word.find('='));
            if (past_subcommand && in(runner.line_options, option)) {
                if (option.size() < word.size()) {
                    runs.push_back({std::string(word.substr(option.size() + 1)), ShellSyntax::posix});
                } else if (i + 1 < args.size()) {
                    runs.push_back({args[i + 1], ShellSyntax::posix});
                }
                return;
            }
            i += in(runner.value_options, option) && option.size() == word.size() ? 2 : 1;
        }
    }
}

// Python's "-m MODULE ARGS": the module runs as the program of its name ("python -m pip
// uninstall x" is pip's), after the interpreter's own options.
void python_module_runs(Words args, std::vector<Run>& runs) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with('-')) return;  // a script: what follows is its arguments
        if (word == t::python_module_option) {
            if (i + 1 < args.size()) runs.push_back({std::nullopt, ShellSyntax::posix, i + 1});
            return;
        }
        if (word.starts_with(t::python_module_option) && word.size() > 2) {
            // "-mpip": the module written on.
            std::string line(word.substr(2));
            for (const std::string& rest : args.subspan(i + 1))
                line += ' ' + rest;
            runs.push_back({std::move(line), ShellSyntax::posix});
            return;
        }
        if (word == "-c") return;  // inline code: judged as code
    }
}

const WordRunner* find_word_runner(std::string_view name) {
    for (const WordRunner& runner : word_runners) {
        if (runner.name == name) return &runner;
    }
    return nullptr;
}

// The option (without "=value") is one of the list: for a Windows program in any letter
// case.
bool is_runner_option(const WordRunner& runner, std::string_view word, std::span<const std::string_view> options) {
    const std::string_view name = word.substr(0, word.find('='));
    if (!runner.windows) return in(options, name);
    return in(options, ascii_lowered(name));
}

// Where a short option cluster ("-qc") holds a letter that takes a command line: the
// letter's offset, or npos.
std::size_t line_letter(const WordRunner& runner, std::string_view word) {
    if (runner.windows || word.size() < 3 || word[0] != '-' || word[1] == '-') return std::string_view::npos;
    for (std::string_view option : runner.line_options) {
        if (option.size() != 2 || option[0] != '-') continue;
        if (const std::size_t at = word.find(option[1], 1); at != std::string_view::npos) return at;
    }
    return std::string_view::npos;
}

// The words of a word runner: each command line that an option gives, then the command of
// the words after its options and operands. After "--" the command starts (distrobox
// enter -- CMD).
void word_runner_runs(const WordRunner& runner, Words args, std::vector<Run>& runs) {
    std::size_t i = 0;
    std::size_t operands = runner.operands;
    while (i < args.size()) {
        const std::string_view word = args[i];
        if (word == "--") {
            ++i;
            break;
        }
        if (in(runner.subcommands, runner.windows ? ascii_lowered(word) : std::string(word))) {
            ++i;
            continue;
        }
        if (!word.starts_with('-') || word.size() < 2) {
            if (operands == 0) break;
            --operands;
            ++i;
            continue;
        }
        if (is_runner_option(runner, word, runner.line_options)) {
            const auto eq = word.find('=');
            if (eq != std::string_view::npos) {
                runs.push_back({std::string(word.substr(eq + 1)), ShellSyntax::posix});
            } else if (i + 1 < args.size()) {
                runs.push_back({args[i + 1], ShellSyntax::posix});
            }
            return;
        }
        if (const std::size_t at = line_letter(runner, word); at != std::string_view::npos) {
            // A cluster: "-qc LINE", "-qcLINE".
            if (at + 1 < word.size()) {
                runs.push_back({std::string(word.substr(at + 1)), ShellSyntax::posix});
            } else if (i + 1 < args.size()) {
                runs.push_back({args[i + 1], ShellSyntax::posix});
            }
            return;
        }
        i += is_runner_option(runner, word, runner.value_options) && !word.contains('=') ? 2 : 1;
    }
    const ShellSyntax syntax = runner.windows ? ShellSyntax::command_prompt : ShellSyntax::posix;
    if (i < args.size()) runs.push_back({std::nullopt, syntax, i});
}

// The value of an option of a Windows program ("/tr TEXT", "/c TEXT", "-c TEXT"): the
// next word, or what follows ":" or "=".
std::optional<std::string> windows_option_value(Words args, std::span<const std::string_view> options) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string lower = ascii_lowered(args[i]);
        for (std::string_view option : options) {
            if (lower == option) {
                if (i + 1 < args.size()) return args[i + 1];
                return std::nullopt;
            }
            if (lower.size() > option.size() && lower.starts_with(option) &&
                (lower[option.size()] == ':' || lower[option.size()] == '='))
                return args[i].substr(option.size() + 1);
        }
    }
    return std::nullopt;
}

// The value of a PowerShell parameter, its name whole or cut short: after ":", else the
// next word.
std::optional<std::string> parameter_value_of(Words args, std::string_view parameter) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!names_parameter(args[i], parameter)) continue;
        if (const auto colon = args[i].find(':'); colon != std::string::npos) return args[i].substr(colon + 1);
        if (i + 1 < args.size()) return args[i + 1];
    }
    return std::nullopt;
}

// forfiles writes characters as 0xHH in its command ("0x22" for a double quote).
std::string with_hex_characters(std::string_view text) {
    const auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '0' && i + 3 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X') &&
            hex(text[i + 2]) >= 0 && hex(text[i + 3]) >= 0) {
            out += static_cast<char>(hex(text[i + 2]) * 16 + hex(text[i + 3]));
            i += 3;
            continue;
        }
        out += text[i];
    }
    return out;
}

// A WSL distribution's own launcher ("ubuntu2204.exe", "debian.exe").
bool is_linux_launcher(std::string_view name) {
    return in(t::linux_launchers, name) || starts_with_any(name, t::linux_launcher_prefixes);
}

// A Windows program that runs a command line it is given.
void windows_runs(std::string_view name, Words args, std::vector<Run>& runs) {
    const auto line = [&](std::optional<std::string> text) {
        if (text) runs.push_back({std::move(*text), ShellSyntax::command_prompt});
    };
    if (name == "forfiles") {
        if (auto command = windows_option_value(args, t::forfiles_command_options))
            line(with_hex_characters(*command));
    } else if (name == "schtasks") {
        line(windows_option_value(args, t::scheduled_task_command_options));
    } else if (name == "at") {
        // "at [\\computer] TIME [/every:..] COMMAND": the last word, when a time comes first.
        if (args.size() >= 2 && !args.back().starts_with('/')) line(args.back());
    } else if (in(t::task_action_makers, name)) {
        std::string command;
        if (auto program = parameter_value_of(args, t::task_action_program_parameter)) command = *program;
        if (auto arguments = parameter_value_of(args, t::task_action_argument_parameter)) command += ' ' + *arguments;
        if (!command.empty()) line(command);
    } else if (in(t::wmi_method_callers, name)) {
        // Win32_Process's Create method runs its argument as a command line.
        const bool creates = std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return ascii_lowered(a).contains(t::wmi_process_class);
        });
        if (creates) line(parameter_value_of(args, t::wmi_argument_parameter));
    } else if (name == "rundll32") {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (contains_any(ascii_lowered(args[i]), t::rundll32_run_entries) && i + 1 < args.size()) {
                runs.push_back({std::nullopt, ShellSyntax::command_prompt, i + 1});
                break;
            }
        }
    } else if (is_linux_launcher(name) && !args.empty()) {
        // "NAME run WORDS" and "NAME -c LINE", as the distribution's shell reads them.
        const std::string first = ascii_lowered(args[0]);
        if (first == "run") runs.push_back({words_joined(args.subspan(1)), ShellSyntax::posix});
        if (first == "-c" && args.size() > 1) runs.push_back({args[1], ShellSyntax::posix});
    }
}

}  // namespace

// "docker run [OPTIONS] IMAGE COMMAND...", "docker exec [OPTIONS] CONTAINER COMMAND...",
// also under "container" and "compose" (a service in place of the image): the command's
// words. An option not known to take no value takes the next word.
void container_runs(Words args, std::vector<Run>& runs) {
    const auto past_options = [&](std::size_t i) {
        while (i < args.size() && args[i].starts_with('-') && args[i].size() > 1) {
            if (args[i] == "--") return i + 1;
            const bool flag = in(t::container_flag_options, args[i]) || args[i].contains('=');
            i += flag ? 1 : 2;
        }
        return i;
    };
    std::size_t i = 0;
    while (i < args.size() && args[i].starts_with('-'))
        i += !args[i].starts_with("--") || args[i].contains('=') ? 1 : 2;  // "-D", "--context x"
    if (i < args.size() && in(t::container_group_subcommands, args[i])) {
        ++i;
        while (i < args.size() && args[i].starts_with('-'))
            i += args[i].contains('=') ? 1 : 2;  // "compose -f x.yml -p name exec ..."
    }
    if (i >= args.size() || !in(t::container_run_subcommands, args[i])) return;
    i = past_options(i + 1) + 1;  // and the image, container or service
    if (i < args.size()) runs.push_back({std::nullopt, ShellSyntax::posix, i});
}

// "kubectl exec POD -- COMMAND...", and run and debug: the words after "--".
void pod_runs(Words args, std::vector<Run>& runs) {
    if (!in(t::pod_run_subcommands, subcommand(args))) return;
    const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
    if (dashes != args.end() && dashes + 1 != args.end())
        runs.push_back({std::nullopt, ShellSyntax::posix, static_cast<std::size_t>(dashes - args.begin()) + 1});
}

// "tmux [-c LINE] new-session [OPTIONS] [LINE...]" and the other commands that start
// one: the words after the options, as one line; "screen [OPTIONS] COMMAND...": the words.
void multiplexer_runs(std::string_view name, Words args, std::vector<Run>& runs) {
    if (name == "screen") {
        std::size_t i = 0;
        while (i < args.size() && args[i].starts_with('-')) {
            if (args[i] == "-X") return;  // a command of screen's own
            const std::string_view last = std::string_view(args[i]).substr(args[i].size() - 1);
            i += args[i].size() >= 2 && std::string_view("SceEhpTtsl").contains(last) && !args[i].starts_with("--") ? 2 : 1;
        }
        if (i < args.size()) runs.push_back({std::nullopt, ShellSyntax::posix, i});
        return;
    }
    std::size_t i = 0;
    while (i < args.size() && args[i].starts_with('-')) {
        if (args[i] == "-c" && i + 1 < args.size()) runs.push_back({args[i + 1], ShellSyntax::posix});
        i += args[i] == "-c" || args[i] == "-L" || args[i] == "-S" || args[i] == "-f" ? 2 : 1;
    }
    if (i >= args.size() || !in(t::tmux_run_subcommands, args[i])) return;
    ++i;
    while (i < args.size() && args[i].starts_with('-') && args[i].size() > 1) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        i += in(t::tmux_value_options, args[i]) ? 2 : 1;
    }
    if (i < args.size()) runs.push_back({words_joined(args.subspan(i)), ShellSyntax::posix});
}

std::vector<Run> rules::commands_run_by(std::string_view name, Words args) {
    std::vector<Run> runs;
    if (in(t::container_programs, name)) {
        container_runs(args, runs);
        return runs;
    }
    if (name == "kubectl" || name == "oc") {
        pod_runs(args, runs);
        return runs;
    }
    if (in(t::multiplexer_programs, name)) {
        multiplexer_runs(name, args, runs);
        return runs;
    }
    project_runner_runs(name, args, runs);
    if (!runs.empty()) return runs;
    if (is_interpreter_key(name) && name.starts_with("py")) {
        python_module_runs(args, runs);
        return runs;
    }
    if (const WordRunner* runner = find_word_runner(name)) {
        word_runner_runs(*runner, args, runs);
    } else if (name == "distrobox" || name == "distrobox-enter") {
        // "distrobox enter [NAME] -- COMMAND".
        const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
        if (dashes != args.end() && dashes + 1 != args.end())
            runs.push_back({std::nullopt, ShellSyntax::posix, static_cast<std::size_t>(dashes - args.begin()) + 1});
    } else {
        windows_runs(name, args, runs);
    }
    return runs;
}

std::optional<std::string> rules::remote_command_line(Words args) {
    std::size_t i = 0;
    while (i < args.size() && args[i].starts_with('-') && args[i].size() > 1) {
        if (args[i] == "--") {
            ++i;
            break;
        }
        // A cluster takes a value when its last letter does ("-p 22", "-vp 22"; "-p22").
        const std::string_view word = args[i];
        const bool takes = !word.starts_with("--") && in(t::ssh_value_options, std::string("-") + word.back());
        i += takes ? 2 : 1;
    }
    if (i + 1 >= args.size()) return std::nullopt;
    return words_joined(args.subspan(i + 1));
}

bool rules::types_into_terminal(std::string_view name, Words args) {
    if (name == "screen") {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (args[i] == "-X" && in(t::screen_typing_commands, args[i + 1])) return true;
        }
        return false;
    }
    return in(t::multiplexer_programs, name) &&
           std::any_of(args.begin(), args.end(), [](const std::string& a) { return in(t::tmux_typing_subcommands, a); });
}

namespace {

// The texts of awk's string literals in a piece of its program, joined; `unknown` when
// the piece holds anything else but blanks (a field, a variable, a call).
std::string awk_literals(std::string_view piece, bool& unknown) {
    std::string out;
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '"') {
            for (++i; i < piece.size() && piece[i] != '"'; ++i) {
                if (piece[i] == '\\' && i + 1 < piece.size()) ++i;
                out += piece[i];
            }
        } else if (c != ' ' && c != '\t') {
            unknown = true;
        }
    }
    return out;
}

// The shells a print can pipe into.
bool is_awk_shell(std::string_view literal) {
    return in(t::nested_shells, slash_base_name(literal));
}

}  // namespace

AwkRuns rules::awk_runs(Words args) {
    AwkRuns runs;
    std::string program;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--") {
            if (i + 1 < args.size()) program = args[i + 1];
            break;
        }
        if (a.starts_with("--source=")) {
            program = a.substr(9);
            break;
        }
        if ((a == "-e" || a == "--source") && i + 1 < args.size()) {
            program = args[i + 1];
            break;
        }
        if (a == "-f" || a == "--file" || a.starts_with("--file=")) return runs;
        if (a.starts_with('-') && a.size() > 1) {
            if (in(t::awk_value_options, a)) ++i;
            continue;
        }
        program = a;
        break;
    }
    // system(...), up to its closing parenthesis.
    for (std::size_t at = program.find("system("); at != std::string::npos; at = program.find("system(", at + 1)) {
        std::size_t end = at + 7;
        for (int depth = 1; end < program.size(); ++end) {
            depth += program[end] == '(' ? 1 : program[end] == ')' ? -1 : 0;
            if (depth == 0) break;
        }
        bool unknown = false;
        runs.lines.push_back(awk_literals(std::string_view(program).substr(at + 7, end - at - 7), unknown));
        runs.unknown = runs.unknown || unknown;
    }
    // print ... | "sh", and "cmd" | getline: the statement around the pipe.
    for (std::size_t bar = program.find('|'); bar != std::string::npos; bar = program.find('|', bar + 1)) {
        const std::size_t from = program.find_last_of(";{}\n", bar);
        const std::size_t start = from == std::string::npos ? 0 : from + 1;
        const std::size_t stop = std::min(program.find_first_of(";{}\n", bar), program.size());
        const std::string_view before = std::string_view(program).substr(start, bar - start);
        const std::string_view after = std::string_view(program).substr(bar + 1, stop - bar - 1);
        bool ignored = false;
        const std::string target = awk_literals(after, ignored);
        if (!ignored && is_awk_shell(target)) {
            // What is printed: after "print" or "printf".
            std::string_view printed = before;
            printed.remove_prefix(std::min(printed.find_first_not_of(" \t"), printed.size()));
            for (std::string_view word : {std::string_view("printf"), std::string_view("print")}) {
                if (printed.starts_with(word)) {
                    printed.remove_prefix(word.size());
                    break;
                }
            }
            bool unknown = false;
            runs.lines.push_back(awk_literals(printed, unknown));
            runs.unknown = runs.unknown || unknown;
        } else if (after.find("getline") != std::string_view::npos) {
            bool unknown = false;
            runs.lines.push_back(awk_literals(before, unknown));
            runs.unknown = runs.unknown || unknown;
        }
    }
    return runs;
}

std::optional<std::string> rules::env_split_string(Words words) {
    std::size_t k = 0;
    while (k < words.size() && is_assignment(words[k]))
        ++k;
    if (k == words.size() || program_name(words[k]) != "env") return std::nullopt;
    for (std::size_t i = k + 1; i < words.size() && words[i].starts_with('-'); ++i) {
        const std::string_view word = words[i];
        std::optional<std::string> text;
        std::size_t after = i + 1;  // the first word after the split string
        if (names_long_option(word, "--split-string")) {
            if (const auto eq = word.find('='); eq != std::string_view::npos) {
                text = std::string(word.substr(eq + 1));
            } else if (i + 1 < words.size()) {
                text = words[i + 1];
                after = i + 2;
            }
        } else if (!word.starts_with("--")) {
            // A cluster whose value-taking letter is S: "-S TEXT", "-iS TEXT", "-STEXT".
            const std::size_t s = word.find('S');
            if (s != std::string_view::npos && word.find_first_of("uC", 1) > s) {
                if (s + 1 < word.size()) {
                    text = std::string(word.substr(s + 1));
                } else if (i + 1 < words.size()) {
                    text = words[i + 1];
                    after = i + 2;
                }
            }
        }
        if (text) {
            for (const std::string& rest : words.subspan(std::min(after, words.size()))) {
                *text += ' ';
                *text += rest;
            }
            return text;
        }
    }
    return std::nullopt;
}

}  // namespace qv::agents
