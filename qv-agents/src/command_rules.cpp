// A whole command line: secrets mentioned anywhere, then each command's program and the
// commands nested in it, then what the line as a whole does (download and run, write a
// dangerous file), and whether every command only reads.

#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// Nested commands ("sh -c", "eval", "xargs ..." chains) are followed this many levels
// deep; deeper text is treated like a substitution: no reason, and the lines that hold
// it are not read-only.
constexpr int max_nesting = 16;

struct Nesting {
    int depth = 0;
    bool too_deep = false;
};

CommandVerdict classify_line(std::string_view input, Nesting& nesting);
Reason nested_reason(Words stripped, Nesting& nesting);

// Runs one deeper analysis, or marks the nesting as too deep.
template <class F>
Reason deeper(Nesting& nesting, F&& analyse) {
    if (nesting.depth >= max_nesting) {
        nesting.too_deep = true;
        return std::nullopt;
    }
    ++nesting.depth;
    Reason reason = analyse();
    --nesting.depth;
    return reason;
}

// A word that fetches from the network, alone or inside a substitution.
bool is_download_word(std::string_view word) {
    std::string_view bare = word.substr(std::min(word.find_first_not_of("$(`"), word.size()));
    if (in(t::download_words, program_name(bare))) return true;
    // "$(curl ", "`curl ", "(curl ": the name right after an opening, then a space.
    for (std::size_t open = word.find_first_of("(`"); open != std::string_view::npos;
         open = word.find_first_of("(`", open + 1)) {
        std::string_view after = word.substr(open + 1);
        for (std::string_view name : t::download_words) {
            if (after.starts_with(name) && after.size() > name.size() && after[name.size()] == ' ')
                return true;
        }
    }
    return false;
}

Reason nested_reason(Words stripped, Nesting& nesting) {
    if (stripped.size() < 2) return std::nullopt;
    const std::string name = program_name(stripped.front());
    const Words args = stripped.subspan(1);
    if (in(t::nested_shells, name)) {
        // The text after an option with a "c" in it ("-c", "-lc", "-xc") is a command
        // line. Every such option is tried, not only the first: in "bash --norc -c TEXT"
        // the first is "--norc", and TEXT would go unjudged.
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (!args[i].starts_with('-') || !args[i].contains('c')) continue;
            if (Reason r = deeper(nesting, [&] { return classify_line(args[i + 1], nesting).reason; }))
                return r;
        }
        return std::nullopt;
    }
    if (name == "eval") {
        std::string joined;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (i > 0) joined += ' ';
            joined += args[i];
        }
        return deeper(nesting, [&] { return classify_line(joined, nesting).reason; });
    }
    if (in(t::nested_runners, name)) {
        std::size_t k = 0;
        while (k < args.size() && is_option(args[k]))
            ++k;
        const Words rest = args.subspan(k);
        if (rest.empty()) return std::nullopt;
        return deeper(nesting, [&]() -> Reason {
            std::vector<std::string> rest_stripped = strip_command_prefixes(rest);
            if (Reason r = classify_program(rest, rest_stripped)) return r;
            return nested_reason(rest, nesting);
        });
    }
    return std::nullopt;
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

CommandVerdict classify_line(std::string_view input, Nesting& nesting) {
    const std::string line = join_continued_lines(input);
    SplitLine split = split_command_line(line);

    // Only what this line holds decides whether it nests too deep.
    const bool outer_too_deep = nesting.too_deep;
    nesting.too_deep = false;

    Reason reason = line_mentions_secrets(line);
    bool download = false;
    bool runs_code = false;
    bool every_command_reads = true;
    for (const ShellCommand& command : split.commands) {
        const Words words = command.words;
        const std::vector<std::string> stripped = strip_command_prefixes(words);
        const std::string program = stripped.empty() ? std::string() : program_name(stripped.front());

        if (!download)
            download = std::any_of(words.begin(), words.end(),
                                   [](const std::string& w) { return is_download_word(w); });
        if (!stripped.empty() && (is_interpreter_key(program) || in(t::source_words, program)))
            runs_code = true;

        if (!reason) reason = classify_program(words, stripped);
        if (!reason) reason = nested_reason(stripped, nesting);
        if (!reason && command.piped && !stripped.empty() && is_interpreter_key(program) &&
            std::all_of(stripped.begin() + 1, stripped.end(),
                        [](const std::string& a) { return is_option(a); })) {
            reason = reasons::download_run;
        }

        if (every_command_reads) {
            // The read-only verdict looks at the words as written: a folded name never
            // makes a command read-only, an environment assignment (PAGER=...,
            // GIT_SSH_COMMAND=...) can name a program to run, and so can a prefix's option
            // (env -S LINE), or it writes a file (time -o FILE).
            const PrefixWalk walk = walk_command_prefixes(words, NameForm::exact);
            every_command_reads =
                !walk.assignment && !walk.acting_option && is_read_only_command(words.subspan(walk.program));
        }
    }

    if (nesting.too_deep) split.opaque = true;
    nesting.too_deep = outer_too_deep || nesting.too_deep;

    if (!reason) {
        if (download && runs_code && split.opaque) {
            reason = reasons::download_run;
        } else if (split.dangerous_redirect) {
            reason = reasons::delete_data;
        }
    }
    const bool reads = !split.opaque && !split.commands.empty() && every_command_reads;
    return {reason, !reason && reads};
}

}  // namespace

CommandVerdict classify_command(std::string_view line) {
    Nesting nesting;
    return classify_line(line, nesting);
}

Reason classify_nested_command(std::span<const std::string> stripped) {
    Nesting nesting;
    return nested_reason(stripped, nesting);
}

Reason classify_command_lines(std::string_view text) {
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && line.ends_with('\r')) line.remove_suffix(1);
        if (!base::trim_white_space(line).empty()) {
            if (Reason reason = classify_command(line).reason) return reason;
        }
        if (end == text.size()) break;
        start = end + 1;
    }
    return std::nullopt;
}

}  // namespace qv::agents
