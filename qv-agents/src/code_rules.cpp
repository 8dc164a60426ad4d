// Code handed to an interpreter, read for what it does: the inline code its options give
// it, read as that interpreter reads them ("node -p CODE", "perl -ne CODE", "python3 -Bc
// CODE"); the command lines the code hands a shell ("os.system('git push -f')",
// "subprocess.run(['rm', '-rf', x])", "execSync(`...`)", Ruby's backticks), which are
// judged as command lines; a database's destructive statement, in code or in a client's
// query; and the files that say how approval is asked for, named anywhere in a line.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"
#include "verb_tables.h"

#include <algorithm>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

bool is_identifier_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The interpreter's entry of a table of "<interpreter> <letters>": the letters, or none.
std::optional<std::string_view> letters_of(std::span<const std::string_view> table, std::string_view name) {
    for (std::string_view entry : table) {
        const std::size_t space = entry.find(' ');
        if (entry.substr(0, space) == name) return entry.substr(space + 1);
    }
    return std::nullopt;
}

// The string literal that starts at `at` (a quote mark), with its escapes read; `end` is
// set past its closing quote (or at the text's end).
std::string literal_at(std::string_view code, std::size_t at, std::size_t& end) {
    const char quote = code[at];
    std::string text;
    std::size_t i = at + 1;
    for (; i < code.size() && code[i] != quote; ++i) {
        if (code[i] == '\\' && i + 1 < code.size()) {
            ++i;
            if (code[i] == 'n') {
                text += '\n';
                continue;
            }
        }
        text += code[i];
    }
    end = std::min(i + 1, code.size());
    return text;
}

// The string literals between the parenthesis at `open` and the one that closes it, in
// order, joined with spaces: the command line of "os.system('rm -rf ' + d)" or of
// "run(['git', 'push'])".
std::string call_literals(std::string_view code, std::size_t open) {
    std::string line;
    int depth = 0;
    const std::size_t end_of_reading = std::min(code.size(), open + t::call_reading_limit);
    for (std::size_t i = open; i < end_of_reading;) {
        const char c = code[i];
        if (c == '"' || c == '\'' || c == '`') {
            std::size_t end = i;
            std::string literal = literal_at(code, i, end);
            if (!literal.empty()) {
                if (!line.empty()) line += ' ';
                line += literal;
            }
            i = end;
            continue;
        }
        if (c == '(') ++depth;
        if (c == ')' && --depth == 0) break;
        ++i;
    }
    return line;
}

// The statement's words start at `at` of the lowered text, as a word of their own.
bool word_at(std::string_view lower, std::size_t at, std::string_view word) {
    if (!lower.substr(at).starts_with(word)) return false;
    const std::size_t end = at + word.size();
    return end == lower.size() || !is_identifier_char(lower[end]);
}

// The next word of the lowered text after blanks, from `at` on.
std::string_view word_after(std::string_view lower, std::size_t at) {
    while (at < lower.size() && is_blank(lower[at]))
        ++at;
    std::size_t end = at;
    while (end < lower.size() && is_identifier_char(lower[end]))
        ++end;
    return lower.substr(at, end - at);
}

}  // namespace

std::vector<std::string_view> rules::inline_code_texts(std::string_view name, Words args) {
    std::vector<std::string_view> codes;
    // The option the interpreters share: the first "-c", "-e", "--eval" ... and the word
    // after it.
    for (std::size_t i = 0; i + 1 < args.size(); ++i) {
        if (!in(t::inline_code_options, args[i])) continue;
        codes.push_back(args[i + 1]);
        break;
    }
    // Each interpreter's own reading: its code letters alone or in a cluster, the code
    // attached or as the next word, its long options, passing over the options that take
    // a value, up to the script, which ends the interpreter's options.
    const std::string key = name.starts_with(t::versioned_python_prefix) ? std::string("python") : std::string(name);
    const std::optional<std::string_view> letters = letters_of(t::code_option_letters, key);
    if (!letters) return codes;
    const std::string_view value_letters = letters_of(t::value_option_letters, key).value_or("");
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--" || !a.starts_with('-') || a == "-") break;
        if (a.starts_with("--")) {
            const std::string_view option = a.substr(0, a.find('='));
            if (in(t::code_long_options, option)) {
                if (option.size() < a.size()) {
                    codes.push_back(a.substr(option.size() + 1));
                } else if (i + 1 < args.size()) {
                    codes.push_back(args[i + 1]);
                }
                break;
            }
            if (in(t::interpreter_value_options, option) && option.size() == a.size()) ++i;
            continue;
        }
        bool done = false;
        for (std::size_t k = 1; k < a.size() && !done; ++k) {
            const bool code = letters->contains(a[k]);
            if (!code && !value_letters.contains(a[k])) continue;
            // The rest of the cluster is the value, else the next word; Node's letters take
            // no value in the cluster ("-pe CODE" is -p with -e).
            if (k + 1 < a.size() && !(code && in(t::detached_code_interpreters, key))) {
                if (code) codes.push_back(a.substr(k + 1));
            } else if (i + 1 < args.size()) {
                if (code) codes.push_back(args[i + 1]);
                ++i;
            }
            done = true;
            if (code) return codes;
        }
    }
    return codes;
}

std::vector<std::string> rules::code_command_lines(std::string_view code) {
    std::vector<std::string> lines;
    const std::string lower = ascii_lowered(code);
    for (std::string_view call : t::shell_calls) {
        for (std::size_t at = lower.find(call); at != std::string::npos; at = lower.find(call, at + 1)) {
            if (at > 0 && is_identifier_char(lower[at - 1])) continue;  // "filesystem(" is no "system("
            std::string line = call_literals(code, at + call.size() - 1);
            if (!line.empty()) lines.push_back(std::move(line));
        }
    }
    // Backticks, "%x(...)" and "qx(...)" run their text in Ruby, Perl and PHP.
    for (std::size_t at = code.find('`'); at != std::string_view::npos;) {
        std::size_t end = at;
        std::string line = literal_at(code, at, end);
        if (!line.empty()) lines.push_back(std::move(line));
        at = end < code.size() ? code.find('`', end) : std::string_view::npos;
    }
    for (std::string_view opener : t::quoted_command_openers) {
        for (std::size_t at = lower.find(opener); at != std::string::npos; at = lower.find(opener, at + 1)) {
            if (at > 0 && is_identifier_char(lower[at - 1])) continue;
            const char close = lower[at + opener.size() - 1] == '(' ? ')' : '}';
            const std::size_t from = at + opener.size();
            const std::size_t end =
                std::min({code.find(close, from), code.size(), from + t::call_reading_limit});
            lines.emplace_back(code.substr(from, end - from));
        }
    }
    return lines;
}

bool rules::holds_destructive_statement(std::string_view text) {
    // Each statement's first word is looked for only where a word starts, and only in a
    // text that holds one of them.
    if (!contains_any_in_any_case(text, t::statement_words)) return false;
    const std::string lower = ascii_lowered(text);
    for (std::size_t at = 0; at < lower.size(); ++at) {
        const char c = lower[at];
        if (c == '.' && starts_with_any(std::string_view(lower).substr(at), t::document_store_drops)) return true;
        if (at > 0 && is_identifier_char(lower[at - 1])) continue;
        if (c == 'd') {
            if (word_at(lower, at, "drop") && in(t::dropped_objects, word_after(lower, at + 4))) return true;
            if (word_at(lower, at, "delete") && word_after(lower, at + 6) == "from") return true;
            if (word_at(lower, at, "dropdatabase")) return true;
        } else if (c == 't') {
            if (!word_at(lower, at, "truncate")) continue;
            // "TRUNCATE TABLE x", "TRUNCATE x;" but not a call, "truncate(" or ".truncate()".
            const std::size_t after = at + 8;
            if (after < lower.size() && is_blank(lower[after]) && !word_after(lower, after).empty()) return true;
        } else if (c == 'f') {
            if (word_at(lower, at, "flushall") || word_at(lower, at, "flushdb")) return true;
        }
    }
    return false;
}

Reason rules::query_reason(std::span<const ShellCommand> commands) {
    // A statement in the words of a program that may run it: any that does not only read
    // text or names, or one such program's output piped into another ("echo 'DROP TABLE
    // x;' | psql").
    bool carried = false;
    for (const ShellCommand& command : commands) {
        const Words stripped = without_prefixes(command.words);
        if (stripped.empty()) continue;
        if (!command.piped) carried = false;
        const std::string name = program_name(stripped.front());
        const bool statement = std::any_of(stripped.begin() + 1, stripped.end(),
                                           [](const std::string& w) { return holds_destructive_statement(w); });
        const bool runs = !words_read_as_text(name);
        if ((statement || carried) && runs) return reasons::delete_data;
        carried = carried || statement;
    }
    return std::nullopt;
}

bool rules::names_approval_file(std::string_view text) {
    // The names in the text, cut at blanks, quotes, brackets and the operators around
    // them: "open('/home/u/.config/tolvane/settings.toml','a')" names the path.
    if (!contains_any_in_any_case(text, t::approval_file_marks)) return false;
    const std::string lower = ascii_lowered(text);
    constexpr std::string_view separators = " \t\r\n'\"`()[]{},;=+<>|&";
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        const std::string_view name = text.substr(start, end - start);
        if (!name.empty() && contains_any(std::string_view(lower).substr(start, end - start), t::approval_file_marks) &&
            is_approval_write_target(name))
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace qv::agents
