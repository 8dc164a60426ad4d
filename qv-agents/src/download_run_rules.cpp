// A file downloaded and then run on the same line runs code that came from a download, as
// a download piped into a shell does: "curl -o f URL && sh f", "wget URL; bash
// install.sh", "iwr URL -OutFile f.ps1; .\f.ps1", "certutil -urlcache -f URL f.exe &&
// f.exe". The files a download writes are its command's words (its output option's value,
// a redirection's target, which the words keep), the file named after the address for the
// tools that save under it, and the files later written from its output; a later command
// runs one as its program, as the script it gives an interpreter, as what it sources, or
// through a command it runs in turn. A path is the same file however it is spelt: ".\f",
// "./f", "f", in any letter case; a bare name is the file of that name in any folder.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <unordered_set>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// How many commands in commands are followed to find what a command runs.
constexpr int max_run_depth = 4;

// A word as a path to compare: without what a .NET call's argument leaves around it
// ("DownloadFile(URL," "f)"), spelled out as the secrets' tables spell paths, without the
// current folder's variables in front.
std::string comparable_path(std::string_view word) {
    if (const std::size_t open = word.rfind('('); open != std::string_view::npos)
        word.remove_prefix(open + 1);
    while (!word.empty() && std::string_view("'\",;)").contains(word.back()))
        word.remove_suffix(1);
    while (!word.empty() && std::string_view("'\"").contains(word.front()))
        word.remove_prefix(1);
    if (word.contains("://")) return ascii_lowered(word);
    std::string path = spelled_path_text(word);
    for (bool again = true; again;) {
        again = false;
        for (std::string_view here : t::current_folder_prefixes) {
            if (path.starts_with(here) && path.size() > here.size()) {
                path.erase(0, here.size());
                again = true;
            }
        }
    }
    return path;
}

std::string_view base_of(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file an address names, as a tool that saves under it names it: its last segment,
// without the query and the fragment.
std::string remote_name(std::string_view word) {
    const std::size_t scheme = word.find("://");
    if (scheme == std::string_view::npos) return {};
    std::string_view rest = word.substr(scheme + 3);
    rest = rest.substr(0, rest.find_first_of("?#"));
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return {};
    return comparable_path(base_of(rest.substr(slash)));
}

class DownloadedFiles {
  public:
    bool empty() const { return paths_.empty(); }

    void add(std::string_view word) {
        std::string path = comparable_path(word);
        if (!path.empty() && !path.contains("://")) insert(std::move(path));
    }

    void add_remote_name(std::string_view word) {
        if (std::string name = remote_name(word); !name.empty()) insert(std::move(name));
    }

    // Whether the word names one of the files: the same path, or a bare name that is the
    // other's file name.
    bool holds(std::string_view word) const {
        const std::string path = comparable_path(word);
        if (path.empty()) return false;
        if (paths_.contains(path)) return true;
        const std::string base(base_of(path));
        return base.size() == path.size() ? file_names_.contains(base) : bare_names_.contains(base);
    }

    // Each check of what a command runs may read a text of it again, in every command
    // that runs a command: together at most a few times the line's own words (and a
    // line whose commands run commands in commands past that is taken to run what it
    // downloaded).
    explicit DownloadedFiles(std::size_t line_bytes) : budget_(4 * line_bytes + 4096) {}
    bool spend_reading(std::size_t bytes) {
        spent_ += bytes;
        return spent_ <= budget_;
    }

  private:
    void insert(std::string path) {
        const std::string base(base_of(path));
        if (base.size() == path.size()) bare_names_.insert(base);
        file_names_.insert(base);
        paths_.insert(std::move(path));
    }

    std::unordered_set<std::string> paths_;
    std::unordered_set<std::string> file_names_;  // the last part of each path
    std::unordered_set<std::string> bare_names_;  // the paths without a folder
    std::size_t budget_;
    std::size_t spent_ = 0;
};

// The words of a command that may name a file it writes: every word but the program,
// an option's value after "=" or ":", and the value that an output option's letter ends a
// cluster with ("-sSLo f" leaves it for the next word, "-sSLof" keeps it).
void add_written_words(Words words, std::string_view name, DownloadedFiles& files) {
    // curl saves under the address's name with -O ("-fsSLO", "--remote-name").
    const bool saves_under_remote_name =
        in(t::remote_name_savers, name) ||
        (name == "curl" && std::any_of(words.begin() + 1, words.end(), [](const std::string& w) {
             return in(t::remote_name_options, w) ||
                    (w.starts_with('-') && !w.starts_with("--") && w.contains('O'));
         }));
    for (const std::string_view word : words.subspan(1)) {
        if (word.contains("://")) {
            if (saves_under_remote_name) files.add_remote_name(word);
            // "DownloadFile(URL, f)" as one word: what follows the address.
            if (const std::size_t comma = word.find(',', word.find("://")); comma != std::string_view::npos)
                files.add(word.substr(comma + 1));
            continue;
        }
        if (!word.starts_with('-') || word.size() < 2) {
            files.add(word);
        } else if (const std::size_t at = word.find_first_of("=:"); at != std::string_view::npos) {
            files.add(word.substr(at + 1));
        } else if (!word.starts_with("--")) {
            const std::size_t output = word.find_first_of(t::output_option_letters, 1);
            if (output != std::string_view::npos && output + 1 < word.size())
                files.add(word.substr(output + 1));
        }
    }
}

// The first argument that is no option: the script an interpreter is given. Its options
// that take a value ("-W x", "-X dev", "-r mod") are passed with it.
std::optional<std::string_view> script_argument(Words args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--")
            return i + 1 < args.size() ? std::optional<std::string_view>(args[i + 1]) : std::nullopt;
        if (!a.starts_with('-')) {
            // deno run f, bun run f.
            if (in(t::script_runner_subcommands, a) && i + 1 < args.size()) continue;
            return a;
        }
        if (in(t::interpreter_value_options, a)) ++i;
    }
    return std::nullopt;
}

bool runs_downloaded(Words stripped, DownloadedFiles& files, ShellSyntax syntax, int depth);

// Whether a text that a command runs, read in the given syntax, runs one of the files.
bool text_runs_downloaded(std::string_view text, DownloadedFiles& files, ShellSyntax syntax, int depth) {
    if (depth >= max_run_depth) return false;
    if (!files.spend_reading(text.size())) return true;
    const SplitLine split = split_command_line(text, syntax);
    return std::any_of(split.commands.begin(), split.commands.end(), [&](const ShellCommand& command) {
        return runs_downloaded(without_prefixes(command.words), files, syntax, depth + 1);
    });
}

// Whether a command (prefixes stripped) runs one of the files: as its program, as the
// script an interpreter or a shell is given, as what it sources, or through the command
// line it runs.
bool runs_downloaded(Words stripped, DownloadedFiles& files, ShellSyntax syntax, int depth) {
    if (stripped.empty()) return false;
    if (files.holds(stripped.front())) return true;
    const std::string name = program_name(stripped.front());
    const Words args = stripped.subspan(1);
    if (args.empty()) return false;
    if (in(t::source_words, name) && name != "eval") return files.holds(args.front());
    if (name == "eval") return text_runs_downloaded(words_joined(args), files, ShellSyntax::posix, depth);
    if (in(t::expression_runners, name))
        return text_runs_downloaded(words_joined(args), files, ShellSyntax::powershell, depth);
    if (in(t::powershell_programs, name)) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (names_parameter(args[i], "file", 1) || ascii_lowered(args[i]) == "-f")
                return files.holds(args[i + 1]);
        }
        const PowershellRun run = powershell_run(args, name == "powershell");
        if (run.command) return text_runs_downloaded(*run.command, files, ShellSyntax::powershell, depth);
        const std::optional<std::string_view> script = script_argument(args);
        return script && files.holds(*script);  // pwsh's first operand is a script
    }
    if (name == "cmd") {
        const std::optional<std::string> line = command_prompt_run(args);
        return line && text_runs_downloaded(*line, files, ShellSyntax::command_prompt, depth);
    }
    if (in(t::process_starters, name)) {
        const std::vector<std::string> lines = started_command_lines(name, args);
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
            return text_runs_downloaded(line, files, ShellSyntax::powershell, depth);
        });
    }
    if (in(t::command_prompt_callers, name))
        return depth < max_run_depth && runs_downloaded(args, files, syntax, depth + 1);
    if (in(t::file_runners, name)) {
        // Each operand: "msiexec /i f", "rundll32 f.dll,Entry", "java -jar f.jar".
        return std::any_of(args.begin(), args.end(), [&](const std::string& a) {
            if (is_switch(a) && !a.contains(':')) return false;
            std::string_view file = a;
            if (is_switch(a)) file = file.substr(file.find(':') + 1);
            return files.holds(file.substr(0, file.find(',')));
        });
    }
    if (in(t::nested_shells, name) || is_interpreter_key(name)) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i) {
            if (!args[i].starts_with('-')) break;
            // "sh -c TEXT": the text is a command line; another interpreter's code is code.
            if (in(t::inline_code_options, args[i]) ||
                (in(t::nested_shells, name) && args[i].contains('c'))) {
                return in(t::nested_shells, name) &&
                       text_runs_downloaded(args[i + 1], files, ShellSyntax::posix, depth);
            }
        }
        const std::optional<std::string_view> script = script_argument(args);
        return script && files.holds(*script);
    }
    return false;
}

// The .NET calls that download into a file: in PowerShell's reading of
// "(New-Object Net.WebClient).DownloadFile(URL, f)" the arguments are read as a command of
// their own, just before the call's.
bool calls_file_download(Words words) {
    return std::any_of(words.begin(), words.end(), [](const std::string& w) {
        const std::string lower = ascii_lowered(w);
        return std::any_of(std::begin(t::file_download_calls), std::end(t::file_download_calls),
                           [&](std::string_view call) { return lower.ends_with(call); });
    });
}

}  // namespace

bool rules::runs_downloaded_file(std::span<const ShellCommand> commands, ShellSyntax syntax,
                                 bool (*is_download_word)(std::string_view)) {
    std::size_t line_bytes = 0;
    for (const ShellCommand& command : commands) {
        for (const std::string& word : command.words)
            line_bytes += word.size() + 1;
    }
    DownloadedFiles files(line_bytes);
    bool any_download = false;
    bool pipeline_downloads = false;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const ShellCommand& command = commands[i];
        const Words words = command.words;
        const Words stripped = without_prefixes(words);
        if (!files.empty() && runs_downloaded(stripped, files, syntax, 0)) return true;
        if (stripped.empty()) continue;

        const std::string name = program_name(stripped.front());
        // certutil and bitsadmin download only when given an address ("certutil -hashfile
        // f" reads a file).
        const bool downloads =
            std::any_of(words.begin(), words.end(),
                        [&](const std::string& w) { return is_download_word(w); }) &&
            (!in(t::address_downloaders, name) ||
             std::any_of(words.begin(), words.end(), [](const std::string& w) { return w.contains("://"); }));
        if (!command.piped) pipeline_downloads = false;
        // What a download writes, or a command its output goes through; and what a
        // writer writes after a download on the line ("$s = irm URL; Set-Content f $s").
        if (downloads || pipeline_downloads || (any_download && in(t::downloaded_text_writers, name))) {
            add_written_words(stripped, name, files);
        }
        if (downloads && calls_file_download(words) && i > 0) {
            for (const std::string& word : commands[i - 1].words)
                files.add(word);
        }
        // A copy or a move of a downloaded file is downloaded too.
        if (in(t::copy_programs, name) || in(t::windows_copy_programs, name)) {
            const Words args = Words(stripped).subspan(1);
            if (std::any_of(args.begin(), args.end(), [&](const std::string& a) { return files.holds(a); })) {
                for (const std::string& a : args) {
                    if (!is_switch(a)) files.add(a);
                }
            }
        }
        pipeline_downloads = pipeline_downloads || downloads;
        any_download = any_download || downloads;
    }
    return false;
}

}  // namespace qv::agents
