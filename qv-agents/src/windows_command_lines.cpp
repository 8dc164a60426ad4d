// The command lines that the Windows shells' programs run: PowerShell's command, the
// Command Prompt's "/c", the program Start-Process starts, the command of the Command
// Prompt's "if" and "for".

#include "qv-agents/sensitive.h"
#include "qv-base/base64.h"
#include "qv-base/utf.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// The words joined at the end of `line`, a space between two where the words joined so far
// hold something.
template <class Word>
void append_words(std::string& line, std::span<const Word> words) {
    const std::size_t from = line.size();
    std::size_t size = from;
    for (const Word& word : words)
        size += word.size() + 1;
    line.reserve(size);
    for (std::string_view word : words) {
        if (line.size() > from) line += ' ';
        line += word;
    }
}

std::string joined_words(Words words) {
    std::string line;
    append_words(line, words);
    return line;
}

// An option of PowerShell's command line ("-Command", "--command", "/c"): its name,
// lower-cased, without ":value"; none for a word that is no option.
std::optional<std::string> powershell_option(std::string_view word) {
    if (word.starts_with("--")) {
        word.remove_prefix(2);
    } else if (word.starts_with('-') || word.starts_with('/')) {
        word.remove_prefix(1);
    } else {
        return std::nullopt;
    }
    return ascii_lowered(word.substr(0, word.find(':')));
}

// The option, whole, as one of its short names, or cut short to two letters at least.
bool is_powershell_option(std::string_view option, std::span<const std::string_view> names) {
    return std::any_of(names.begin(), names.end(), [&](std::string_view name) {
        return option == name || (option.size() >= 2 && name.starts_with(option));
    });
}

// A value of Start-Process's list of arguments: "'-c', 'x'" is split as "-c," and "x".
std::string_view without_list_comma(std::string_view word) {
    while (word.ends_with(','))
        word.remove_suffix(1);
    return word;
}

// The command an encoded command stands for: Base64 of its UTF-16 (little-endian) text;
// none when the text is no such thing.
std::optional<std::string> decoded_command(std::string_view encoded) {
    const base::Result<std::string> bytes = base::base64_decode(encoded);
    if (!bytes || bytes->size() % 2 != 0) return std::nullopt;
    std::u16string units;
    units.reserve(bytes->size() / 2);
    for (std::size_t i = 0; i < bytes->size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>((*bytes)[i]) |
                                       static_cast<unsigned char>((*bytes)[i + 1]) << 8);
    }
    base::Result<std::string> text = base::utf16_to_utf8(units);
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace

PowershellRun rules::powershell_run(Words args, bool windows_powershell) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::optional<std::string> option = powershell_option(args[i]);
        if (!option) {
            // Windows PowerShell runs its words as a command; pwsh takes the first for a script.
            if (windows_powershell) return {false, joined_words(args.subspan(i))};
            return {};
        }
        if (*option == "e" || is_powershell_option(*option, t::powershell_encoded_options)) {
            // "-EncodedCommand TEXT", "-e:TEXT".
            const std::size_t colon = args[i].find(':');
            if (colon != std::string::npos) return {true, decoded_command(std::string_view(args[i]).substr(colon + 1))};
            return {true, i + 1 < args.size() ? decoded_command(args[i + 1]) : std::nullopt};
        }
        if (*option == "c" || is_powershell_option(*option, t::powershell_command_options)) {
            return {false, joined_words(args.subspan(i + 1))};
        }
        if (*option == "f" || (option->size() >= 2 && std::string_view("file").starts_with(*option)))
            return {};
        if (is_powershell_option(*option, t::powershell_value_options) && !args[i].contains(':')) ++i;
    }
    return {};
}

std::optional<std::string> rules::command_prompt_run(Words args, bool quoted) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string lower = ascii_lowered(args[i]);
        if (!starts_with_any(lower, t::command_prompt_run_options)) continue;
        // "/cdir x" runs "dir x" too.
        std::string line = args[i].substr(2);
        std::string rest;
        if (quoted) {
            for (const std::string& word : args.subspan(i + 1)) {
                if (!rest.empty()) rest += ' ';
                const bool blank = word.empty() || word.find_first_of(" \t") != std::string::npos;
                rest += blank ? "\"" + word + "\"" : word;
            }
        } else {
            rest = joined_words(args.subspan(i + 1));
        }
        if (!line.empty() && !rest.empty()) line += ' ';
        return line + rest;
    }
    return std::nullopt;
}

namespace {

// The program's path may hold spaces; the arguments go as Windows joins them.
std::string started_line(std::string_view program, std::span<const std::string_view> arguments) {
    std::string line = program.contains(' ') ? "\"" + std::string(program) + "\"" : std::string(program);
    if (!arguments.empty()) {
        line += ' ';
        append_words(line, arguments);
    }
    return line;
}

// Start-Process: its program (-FilePath or the first word that is no parameter) and its
// arguments (-ArgumentList's list, or the words that are no parameters).
std::optional<std::string> process_start_line(Words args) {
    std::string program;
    std::vector<std::string_view> rest;
    rest.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        const bool last = i + 1 == args.size();
        if (word.starts_with('-') && word.size() > 1) {
            const bool inline_value = word.contains(':');
            if (names_parameter(word, "filepath")) {
                if (inline_value) {
                    program = word.substr(word.find(':') + 1);
                } else if (!last) {
                    program = args[++i];
                }
            } else if (names_parameter(word, "argumentlist") || parameter_name(word) == "args") {
                // The list: words while they end with its comma; a word holds several of
                // its items when they were written without spaces ("'-c','del x'").
                while (i + 1 < args.size()) {
                    const std::string_view value = args[++i];
                    for (std::size_t from = 0; from < value.size();) {
                        const std::size_t comma = std::min(value.find(',', from), value.size());
                        if (comma > from) rest.push_back(value.substr(from, comma - from));
                        from = comma + 1;
                    }
                    if (!value.ends_with(',')) break;
                }
            } else if (!inline_value && !last &&
                       std::any_of(std::begin(t::process_starter_value_options),
                                   std::end(t::process_starter_value_options),
                                   [&](std::string_view option) { return names_parameter(word, option); })) {
                ++i;
            }
            continue;
        }
        if (program.empty()) {
            program = without_list_comma(word);
        } else {
            rest.push_back(without_list_comma(word));
        }
    }
    if (program.empty()) return std::nullopt;
    return started_line(program, rest);
}

// The first word at or after i that is none of the Command Prompt's start options ("/b",
// "/min", "/d FOLDER" ...).
std::size_t after_start_options(Words args, std::size_t i) {
    while (i < args.size() && args[i].starts_with('/')) {
        i += ascii_lowered(args[i]) == "/d" ? 2 : 1;  // "/d" takes the folder
    }
    return std::min(i, args.size());
}

}  // namespace

std::vector<std::string> rules::started_command_lines(std::string_view name, Words args) {
    std::vector<std::string> lines;
    if (std::optional<std::string> line = process_start_line(args)) lines.push_back(std::move(*line));
    if (name != "start") return lines;
    // The Command Prompt's start: its options, a window's title when the first word is
    // quoted (which the words no longer tell), more options, then the program, which
    // takes every word after it.
    const std::size_t program = after_start_options(args, 0);
    if (program == args.size()) return lines;
    for (const std::size_t at : {program, after_start_options(args, program + 1)}) {
        if (at == args.size()) continue;
        const std::vector<std::string_view> tail(args.begin() + static_cast<std::ptrdiff_t>(at + 1), args.end());
        lines.push_back(started_line(args[at], tail));
    }
    // The shortest first: a reading that passes over a title holds less of the line than
    // the others, which hold it again one command further in ("start start x" reads "x"
    // and "start x"). Read first, each text is met first where the fewest commands stand
    // above it, and is not read again where more do.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    return lines;
}

LinuxRun rules::linux_run(Words args) {
    LinuxRun run;
    std::size_t i = 0;
    // Options, "--" among them, until the command.
    for (; i < args.size() && args[i].starts_with('-'); ++i) {
        const std::string option = ascii_lowered(args[i]);
        if (in(t::wsl_exec_options, option)) {
            run.exec = true;
            ++i;
            break;
        }
        if (option == t::wsl_delete_option) run.unregister = true;
        if (in(t::wsl_value_options, option) && i + 1 < args.size()) {
            if (in(t::wsl_user_options, option) && ascii_lowered(args[i + 1]) == t::linux_superuser)
                run.superuser = true;
            ++i;
        }
    }
    run.command = std::min(i, args.size());
    return run;
}

std::optional<std::string> rules::command_prompt_body(std::string_view name, Words args) {
    std::size_t i = 0;
    if (name == "for") {
        while (i < args.size() && ascii_lowered(args[i]) != "do")
            ++i;
        ++i;
    } else if (name == "if") {
        if (i < args.size() && ascii_lowered(args[i]) == "/i") ++i;
        if (i < args.size() && ascii_lowered(args[i]) == "not") ++i;
        if (i >= args.size()) return std::nullopt;
        const std::string_view first = args[i];
        const std::string_view second =
            i + 1 < args.size() ? std::string_view(args[i + 1]) : std::string_view();
        if (in(t::command_prompt_if_conditions, ascii_lowered(first))) {
            i += 2;  // "exist FILE", "errorlevel N", "defined NAME"
        } else if (in(t::command_prompt_comparisons, ascii_lowered(second))) {
            i += 3;  // "A equ B"
        } else if (first.contains("==")) {
            i += first.ends_with("==") ? 2 : 1;  // "A==B", "A== B"
        } else if (second.starts_with("==")) {
            i += second == "==" ? 3 : 2;  // "A == B", "A ==B"
        } else {
            return std::nullopt;  // no condition the Command Prompt knows
        }
    } else {
        return std::nullopt;
    }
    if (i >= args.size()) return std::nullopt;
    return joined_words(args.subspan(i));
}

}  // namespace qv::agents
