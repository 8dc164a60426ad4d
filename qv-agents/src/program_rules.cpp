// Which programs, with which arguments, give which reason; the tests on paths and on
// mentions of secret files.

#include "path_patterns.h"
#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"
#include "verb_tables.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

constexpr std::array<std::string_view, 9> reason_table = {
    reasons::admin,   reasons::delete_data, reasons::secrets,  reasons::mail,        reasons::off_machine,
    reasons::desktop, reasons::money,       reasons::approval, reasons::download_run};

char ascii_lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_versioned_python(std::string_view name) {
    return name.size() >= 8 && name.starts_with(t::versioned_python_prefix);
}

// Some argument that does not begin with "-" is a dangerous write target.
bool names_dangerous_target(Words args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return !is_option(a) && is_dangerous_write_target(a); });
}

// Some argument that does not begin with "-" is one of the files that say how approval is
// asked for.
bool names_approval_target(Words args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return !is_option(a) && is_approval_write_target(a); });
}

// What writing the files of some arguments does: changes how approval is asked for, or
// overwrites what a dangerous target holds.
Reason written_targets_reason(Words args) {
    if (names_approval_target(args)) return reasons::approval;
    return names_dangerous_target(args) ? Reason(reasons::delete_data) : std::nullopt;
}

Reason git_reason(Words git_args) {
    const Words args = git_command(git_args).args;
    std::string_view sub = subcommand(args);
    if (in(t::git_delete_subcommands, sub)) return reasons::delete_data;
    bool hit = false;
    if (sub == "gc") {
        hit = any_arg_in(args, t::git_gc_delete_args);
    } else if (sub == "reset") {
        hit = any_arg_is(args, "--hard");
    } else if (sub == "stash") {
        hit = any_arg_in(args, t::git_stash_delete_args);
    } else if (sub == "checkout") {
        hit = any_arg_in(args, t::git_checkout_delete_args);
    } else if (sub == "branch") {
        hit = any_arg_in(args, t::git_branch_delete_args);
    } else if (sub == "switch") {
        hit = any_arg_in(args, t::git_switch_delete_args);
    } else if (sub == "reflog") {
        hit = any_arg_in(args, t::git_reflog_delete_args);
    } else if (sub == "restore") {
        bool staged = any_arg_is(args, "--staged");
        hit = !staged || any_arg_is(args, "--worktree");
    } else if (sub == "push") {
        return reasons::off_machine;
    } else if (sub == t::git_mail_subcommand) {
        return reasons::mail;
    } else if (in(t::git_history_rewriters, sub)) {
        hit = true;
    } else if (sub == "worktree") {
        hit = any_arg_is(args, "remove") && any_arg_in(args, t::git_force_args);
    } else if (sub == "update-ref") {
        hit = any_arg_in(args, t::git_ref_delete_args);
    } else if (sub.starts_with(t::git_credential_subcommand) &&
               any_arg_in(args, t::git_credential_reading_args)) {
        // "git credential fill", "git credential-manager get": the stored password.
        return reasons::secrets;
    }
    return hit ? Reason(reasons::delete_data) : std::nullopt;
}

Reason container_reason(Words args) {
    std::string_view sub = subcommand(args);
    if (in(t::container_delete_subcommands, sub)) return reasons::delete_data;
    if (in(t::container_object_subcommands, sub) && any_arg_in(args, t::container_object_delete_args)) {
        return reasons::delete_data;
    }
    if (sub == "push") return reasons::off_machine;
    if (sub == "compose" && any_arg_is(args, "down") && any_arg_in(args, t::compose_volume_args))
        return reasons::delete_data;
    return std::nullopt;
}

// gh api and glab api: a method other than GET or HEAD sends data, and so do fields or a
// body without a method (they make the request a POST; with GET they are its query).
bool forge_api_sends(Words args) {
    if (subcommand(args) != "api") return false;
    bool body = false;
    std::optional<std::string> method;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        const std::string_view option = word.substr(0, word.find('='));
        if (in(t::forge_api_body_options, option)) body = true;
        if (in(t::forge_api_method_options, option)) {
            if (option.size() < word.size()) {
                method = ascii_lowered(word.substr(option.size() + 1));
            } else if (i + 1 < args.size()) {
                method = ascii_lowered(args[i + 1]);
            }
        } else if (word.starts_with("-X") && word.size() > 2) {
            method = ascii_lowered(word.substr(2));
        }
    }
    if (method) return *method != "get" && *method != "head";
    return body;
}

bool is_upload_option(std::string_view a) {
    if (a.size() >= 2 && in(t::upload_prefixes_2, a.substr(0, 2))) return true;
    if (a.size() >= 6 && in(t::upload_prefixes_6, a.substr(0, 6))) return true;
    return a.starts_with("--upload") || a == "--json" || a.starts_with("--json=");
}

bool is_reading_method(std::string_view method) {
    std::string lower;
    for (char c : method)
        lower += ascii_lower(c);
    return lower == "get" || lower == "head";
}

Reason transfer_reason(std::string_view name, Words words, Words args) {
    for (const std::string& w : words) {
        if (starts_with_any(w, t::mail_schemes)) return reasons::mail;
    }
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (is_upload_option(a)) return reasons::off_machine;
        std::optional<std::string_view> method;
        if (a == "-X" || a == "--request" || a == "--method") {
            if (i + 1 == args.size()) continue;  // no value: ignored
            method = std::string_view(args[++i]);
        } else if (a.starts_with("-X")) {
            method = a.substr(2);
        } else if (a.starts_with("--request=")) {
            method = a.substr(10);
        } else if (a.starts_with("--method=")) {
            method = a.substr(9);
        }
        if (method && !is_reading_method(*method)) return reasons::off_machine;
    }
    if (in(t::httpie_programs, name) && any_arg_in(args, t::httpie_send_methods)) return reasons::off_machine;
    return std::nullopt;
}

bool is_code_interpreter(std::string_view name) {
    return in(t::code_interpreters, name) || is_versioned_python(name);
}

Reason inline_code_reason(std::string_view name, Words args) {
    for (std::string_view code : inline_code_texts(name, args)) {
        if (Reason reason = script_content_reason(code)) return reason;
    }
    return std::nullopt;
}

// sed and perl edit in place; a dangerous target makes that a deletion, the approval's
// files an approval change.
Reason in_place_reason(Words args) {
    return written_targets_reason(args);
}

bool sed_in_place(Words args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return a.starts_with("-i") || a.starts_with("--in-place");
    });
}

// Perl edits in place with -i, alone or in a cluster ("-pi", "-pie"), up to the letter that
// takes the rest of the cluster as its value: the code of -e ("-e'unlink $f'"), a
// module's name of -M ("-MFile::Path"), a folder of -I.
bool perl_in_place(Words args) {
    return sed_in_place(args) || std::any_of(args.begin(), args.end(), [](const std::string& a) {
               if (!a.starts_with('-') || a.starts_with("--")) return false;
               const std::size_t end = a.find_first_of(t::perl_value_letters, 1);
               return end != std::string::npos && a[end] == 'i';
           });
}

}  // namespace

std::span<const std::string_view> all_reasons() {
    return reason_table;
}

std::string program_name(std::string_view word, NameForm form) {
    if (form == NameForm::exact) return std::string(slash_base_name(word));
    auto sep = word.find_last_of("/\\");
    std::string_view base = sep == std::string_view::npos ? word : word.substr(sep + 1);
    std::string name;
    name.reserve(base.size());
    for (char c : base)
        name += ascii_lower(c);
    for (std::string_view ext : t::program_extensions) {
        if (name.ends_with(ext)) {
            name.resize(name.size() - ext.size());
            break;
        }
    }
    // "%ComSpec% /c ...", "& $env:ComSpec /c ...": the Command Prompt.
    if (in(t::command_prompt_variables, name)) return "cmd";
    return name;
}

std::string rules::folded_path_text(std::string_view text) {
    std::string folded;
    folded.reserve(text.size());
    for (char c : text) {
        if (c == '\\') c = '/';
        if (c == '/' && !folded.empty() && folded.back() == '/') continue;
        folded += ascii_lower(c);
    }
    return folded;
}

namespace {

// A name of a file or folder goes on after these characters.
bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
}

// The folded text names one of these folders right under the roaming application data
// folder, in one of its spellings.
bool names_under_appdata(std::string_view folded, std::span<const std::string_view> names) {
    if (!folded.contains("appdata")) return false;
    for (std::string_view spelling : t::appdata_spellings) {
        for (std::size_t at = folded.find(spelling); at != std::string_view::npos;
             at = folded.find(spelling, at + 1)) {
            const std::string_view rest = folded.substr(at + spelling.size());
            for (std::string_view name : names) {
                if (rest.starts_with(name) &&
                    (rest.size() == name.size() || !is_name_char(rest[name.size()])))
                    return true;
            }
        }
    }
    return false;
}

// A variable that holds a token, in a Windows shell's spelling, in any letter case.
bool names_secret_variable(std::string_view folded) {
    if (!folded.contains("env:") && !folded.contains('%') && !folded.contains("getenvironmentvariable"))
        return false;
    for (std::string_view name : t::secret_variables) {
        const std::string lower = ascii_lowered(name);
        for (std::string_view before : {"env:", "env:/", "%"}) {
            const std::string spelled = std::string(before) + lower;
            for (std::size_t at = folded.find(spelled); at != std::string_view::npos;
                 at = folded.find(spelled, at + 1)) {
                const std::size_t end = at + spelled.size();
                if (before != "%" || (end < folded.size() && folded[end] == '%')) return true;
            }
        }
        if (folded.contains("getenvironmentvariable") && folded.contains(lower)) return true;
    }
    return false;
}

// A process's environment file in the folded text: a word with "/proc/" (or starting with
// "proc/") and, after it, "/environ" as the end of a name ("/proc/self/environ",
// "/proc/$pid/task/7/environ"), not "/etc/environment" or "hkcu/environment".
bool names_process_environment(std::string_view folded) {
    constexpr std::string_view separators = " \t\n\"'`;&|<>=(),";
    // Either start of such a word holds "proc/" and the end "/environ": most texts hold neither.
    if (!folded.contains(t::process_folder.substr(1)) || !folded.contains(t::process_environment))
        return false;
    while (!folded.empty()) {
        const std::size_t end = std::min(folded.find_first_of(separators), folded.size());
        const std::string_view word = folded.substr(0, end);
        folded.remove_prefix(std::min(end + 1, folded.size()));
        std::size_t from = word.find(t::process_folder);
        if (from == std::string_view::npos && !word.starts_with(t::process_folder.substr(1))) continue;
        for (std::size_t at = word.find(t::process_environment, from == std::string_view::npos ? 0 : from);
             at != std::string_view::npos; at = word.find(t::process_environment, at + 1)) {
            const std::size_t after = at + t::process_environment.size();
            if (after == word.size() || !is_name_char(word[after])) return true;
        }
    }
    return false;
}

// The texts of the approval files and of the secrets anywhere in a text.
Reason text_mentions_secrets(std::string_view text) {
    // File names are compared as Windows compares them: in any letter case, with "\" for "/".
    const std::string folded = folded_path_text(text);
    if (approval_text_set().found_in(folded)) return reasons::approval;
    if (secret_text_set().found_in(folded) || contains_any(text, t::secret_variables) ||
        names_process_environment(folded) || names_under_appdata(folded, t::appdata_secret_names) ||
        names_secret_variable(folded)) {
        return reasons::secrets;
    }
    return std::nullopt;
}

}  // namespace

Reason line_mentions_secrets(std::string_view text) {
    return text_mentions_secrets(text);
}

Reason script_content_reason(std::string_view code) {
    // Each reason's texts, then the Windows twins: the commands a script hands to a
    // Windows shell and the .NET calls it makes.
    std::string lower = base::to_lowercase(code);
    auto has = [&](std::span<const std::string_view> posix, std::span<const std::string_view> windows,
                   std::span<const std::string_view> dotnet) {
        return contains_any(lower, posix) || contains_any(lower, windows) || contains_any(lower, dotnet);
    };
    if (has(t::code_delete_texts, t::windows_code_delete_texts, t::dotnet_delete_texts) ||
        holds_destructive_statement(lower))
        return reasons::delete_data;
    if (has(t::code_admin_texts, t::windows_code_admin_texts, {})) return reasons::admin;
    if (has(t::code_mail_texts, t::windows_code_mail_texts, t::dotnet_mail_texts)) return reasons::mail;
    if (has(t::code_off_machine_texts, t::windows_code_off_machine_texts, t::dotnet_off_machine_texts))
        return reasons::off_machine;
    if (has(t::code_desktop_texts, t::windows_code_desktop_texts, t::dotnet_desktop_texts))
        return reasons::desktop;
    return std::nullopt;
}

bool is_interpreter(std::string_view name) {
    return is_interpreter_key(program_name(name));
}

bool rules::is_interpreter_key(std::string_view key) {
    return in(t::interpreters, key) || is_versioned_python(key);
}

namespace {

// The folded path without a leading drive: "c:/x" and the POSIX shells' "/c/x" as "/x".
std::string_view without_drive(std::string_view folded) {
    if (folded.size() >= 2 && folded[1] == ':' && folded[0] >= 'a' && folded[0] <= 'z')
        return folded.substr(2);
    if (folded.size() >= 3 && folded[0] == '/' && folded[2] == '/' && folded[1] >= 'a' && folded[1] <= 'z')
        return folded.substr(2);
    return folded;
}

bool is_windows_system_dir(std::string_view folded) {
    return starts_with_any(without_drive(folded), t::windows_system_dirs) ||
           starts_with_any(folded, t::windows_system_dir_variables);
}

// The path in Windows' sense, lower-cased with "/" for "\" but slashes not merged.
std::string windows_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path)
        out += c == '\\' ? '/' : ascii_lower(c);
    return out;
}

// Absolute, rooted or behind a variable in Windows' sense: "c:/x", "c:x", "/x" (from
// "\x"), "//server/share", "%userprofile%/x".
bool is_windows_absolute_text(std::string_view path) {
    if (path.size() >= 2 && path[1] == ':' && path[0] >= 'a' && path[0] <= 'z') return true;
    return path.starts_with('/') || path.starts_with('%');
}

}  // namespace

namespace {

// The protected paths' tests on a folded path text, but for the secrets'.
bool protected_text(std::string_view folded) {
    const std::string_view base = slash_base_name(folded);
    if (folded.contains("/.claude/") || folded.starts_with(".claude/") || folded.contains("/.claude.json") ||
        base == ".claude.json") {
        return true;
    }
    if (in(t::protected_names, base) || in(t::windows_protected_names, base)) return true;
    if (base.size() >= 8 && base.ends_with(".desktop")) return true;
    if (std::any_of(std::begin(t::windows_protected_endings), std::end(t::windows_protected_endings),
                    [&](std::string_view ending) { return base.ends_with(ending); })) {
        return true;
    }
    if (contains_any(folded, t::protected_path_parts) ||
        contains_any(folded, t::windows_protected_path_parts))
        return true;
    if (starts_with_any(folded, t::system_dirs) || is_windows_system_dir(folded)) return true;
    return names_under_appdata(folded, t::appdata_protected_names);
}

// The path as written, and spelled out.
bool protected_as_written(std::string_view path) {
    return protected_text(folded_path_text(path)) || text_mentions_secrets(path) == reasons::secrets ||
           spelled_path_is_protected(path, protected_text);
}

// The path as a POSIX shell reads a redirection's target: a backslash escapes the character
// after it (".bas\hrc" is .bashrc).
std::string without_escapes(std::string_view path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (path[i] == '\\' && i + 1 < path.size()) ++i;
        out += path[i];
    }
    return out;
}

}  // namespace

bool is_protected_path(std::string_view path) {
    // Compared as Windows compares file names: "C:\Users\X\.Claude\Settings.json" is
    // protected like ~/.claude/settings.json; as the path is spelled out, so that
    // "/tmp/../etc/x", "~/x/../.bashrc" and ".bash*" are what they can name; and with its
    // backslashes read as a POSIX shell's escapes too, since the line's shell is not known.
    return protected_as_written(path) || (path.contains('\\') && protected_as_written(without_escapes(path)));
}

bool is_dangerous_write_target(std::string_view path) {
    if (path.empty()) return false;
    if (is_protected_path(path)) return true;
    if (path.size() >= 5 && path.starts_with("/dev/")) {
        if (path.size() < 7) return false;
        return starts_with_any(path, t::block_device_prefixes);
    }
    if (spelled_path_is_scratch(path)) return false;
    char first = path.front();
    if (first == '$' || first == '/' || first == '~') return true;

    // The Windows twins: a disk or volume's device, a profile's temporary folder, and a
    // path that is absolute or starts at a variable (%TEMP% too, as $TMPDIR is).
    const std::string windows = windows_path(path);
    for (std::string_view device : t::windows_device_prefixes) {
        if (!windows.starts_with(device)) continue;
        const std::string_view name = std::string_view(windows).substr(device.size());
        if (device == "//?/" || starts_with_any(name, t::windows_block_devices)) return true;
        return name.size() == 2 && name[1] == ':';  // "\\.\C:", the volume itself
    }
    return is_windows_absolute_text(windows);
}

bool rules::is_listed_command(std::span<const std::string_view> commands, std::string_view name, Words args) {
    for (std::string_view command : commands) {
        const std::size_t space = command.find(' ');
        if (command.substr(0, space) != name) continue;
        bool all = true;
        for (std::string_view rest = command.substr(space + 1); all && !rest.empty();) {
            const std::size_t end = std::min(rest.find(' '), rest.size());
            all = any_arg_is(args, rest.substr(0, end));
            rest.remove_prefix(std::min(end + 1, rest.size()));
        }
        if (all) return true;
    }
    return false;
}

namespace {

// One of the program's own letter options that remove packages stands among its arguments,
// alone or in a cluster of letters.
bool has_removal_option(std::string_view name, Words args) {
    for (std::string_view entry : t::removal_options) {
        const std::size_t space = entry.find(' ');
        if (entry.substr(0, space) != name) continue;
        const char letter = entry.back();
        const auto removes = [&](std::string_view a) {
            return a.size() >= 2 && a[0] == '-' && a[1] != '-' && a.find(letter) != std::string_view::npos &&
                   std::all_of(a.begin() + 1, a.end(), [](char c) { return std::isalpha(static_cast<unsigned char>(c)); });
        };
        if (std::any_of(args.begin(), args.end(), removes)) return true;
    }
    return false;
}

// A tool's setting printed whose name, in upper case, holds a secret's part.
bool prints_secret_setting(std::string_view name, Words args) {
    if (!is_listed_command(t::setting_printing_commands, name, args)) return false;
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return !a.starts_with('-') && contains_any(base::to_uppercase(a), t::secret_name_parts);
    });
}

// A variable named in a word ("$NAME", "${NAME}", "$env:NAME", "${env:NAME}", "%NAME%")
// whose name, in upper case, holds a secret's part, as printenv's row reads a name.
bool names_secret_variable_in(std::string_view word) {
    const WordVariables variables = variables_in(word);
    return std::any_of(variables.names.begin(), variables.names.end(), [](const WordVariable& v) {
        return contains_any(base::to_uppercase(v.name), t::secret_name_parts);
    });
}

// A variable that holds a secret, printed or run as a command.
bool prints_secret_variable(std::string_view name, Words stripped) {
    if (names_secret_variable_in(stripped.front())) return true;
    return in(t::printing_programs, name) &&
           std::any_of(stripped.begin() + 1, stripped.end(),
                       [](const std::string& a) { return names_secret_variable_in(a); });
}

// A word names this program: "tolvane" as a whole name among its letters, digits, "_"
// and "-" ("tolvane.exe", "name='tolvane.exe'", "tolvane)" of "$(pgrep tolvane)"), in any
// letter case, but not its other files ("tolvane-estop" is one name).
bool names_this_program(std::string_view word) {
    const std::string lower = ascii_lowered(word);
    for (std::size_t at = lower.find(t::this_program_name); at != std::string::npos;
         at = lower.find(t::this_program_name, at + 1)) {
        const auto name_char = [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        };
        const std::size_t end = at + t::this_program_name.size();
        if ((at == 0 || !name_char(lower[at - 1])) && (end == lower.size() || !name_char(lower[end])))
            return true;
    }
    return false;
}

// The command ends this program's process, or stops its service.
bool stops_this_program(std::string_view name, Words args) {
    const bool stopper = in(t::process_stoppers, name) ||
                         (name == "systemctl" && any_lowered_arg_in(args, t::unit_stopping_verbs));
    return stopper && std::any_of(args.begin(), args.end(), [](const std::string& a) { return names_this_program(a); });
}

// The command ends the processes it is handed on its input: a process stopper ("kill",
// "Stop-Process"), one that xargs or parallel runs, or a process object's Kill method
// ("ForEach-Object { $_.Kill() }").
// A word calls a process object's Kill method: ".Kill()", "$_.Kill", "(...).Kill".
bool calls_kill(std::string_view word) {
    if (!contains_in_any_case(word, t::kill_method)) return false;
    const std::string lower = ascii_lowered(word);
    for (std::size_t at = lower.find(t::kill_method); at != std::string::npos; at = lower.find(t::kill_method, at + 1)) {
        const std::size_t end = at + t::kill_method.size();
        if (end == lower.size() || lower[end] == '(' || lower[end] == ')') return true;
    }
    return false;
}

bool ends_processes(Words stripped) {
    const std::string name = program_name(stripped.front());
    if (in(t::process_stoppers, name)) return true;
    if (std::any_of(stripped.begin(), stripped.end(), [](const std::string& w) { return calls_kill(w); }))
        return true;
    // "ForEach-Object Kill", "% Kill": the method called on each process handed on.
    if (in(t::member_callers, name) && any_lowered_arg_in(stripped.subspan(1), t::kill_member)) return true;
    // "ForEach-Object { Stop-Process $_ }": a block that begins with a stopper.
    if (in(t::member_callers, name)) {
        for (std::size_t k = 1; k + 1 < stripped.size(); ++k) {
            if (stripped[k] == "{" && in(t::process_stoppers, program_name(stripped[k + 1]))) return true;
        }
    }
    if (!in(t::nested_runners, name)) return false;
    const Words args = stripped.subspan(1);
    std::size_t k = 0;
    while (k < args.size() && is_option(args[k]))
        k += in(t::runner_value_options, name + ' ' + args[k]) ? 2 : 1;
    return k < args.size() && in(t::process_stoppers, program_name(args[k]));
}

// The POSIX programs' rows.
Reason posix_program_reason(const std::string& name, Words words, Words args) {
    if (in(t::admin_programs, name)) return reasons::admin;
    if (in(t::delete_programs, name) || (name.size() >= 4 && name.starts_with(t::filesystem_maker_prefix))) {
        return reasons::delete_data;
    }
    if (in(t::off_machine_programs, name)) return reasons::off_machine;
    if (in(t::mail_programs, name)) return reasons::mail;
    if (in(t::money_programs, name)) return reasons::money;
    if (in(t::desktop_programs, name)) return reasons::desktop;
    if (in(t::secrets_programs, name)) return reasons::secrets;

    auto when = [](bool hit, std::string_view reason) { return hit ? Reason(reason) : std::nullopt; };

    if (name == "dd") {
        return when(
            std::any_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with("of="); }),
            reasons::delete_data);
    }
    if (name == "find") return when(any_arg_in(args, t::find_delete_args), reasons::delete_data);
    if (name == "systemctl") return when(any_arg_in(args, t::systemctl_power_args), reasons::delete_data);
    if (name == "crontab") return when(any_arg_is(args, "-r"), reasons::delete_data);
    if (in(t::copy_programs, name)) {
        if (args.empty() || is_option(args.back())) return std::nullopt;
        return written_targets_reason(args.last(1));
    }
    if (name == "tee") {
        // Appending changes settings as writing them does; it overwrites nothing.
        if (names_approval_target(args)) return reasons::approval;
        return when(!any_arg_is(args, "-a") && !any_arg_is(args, "--append") && names_dangerous_target(args),
                    reasons::delete_data);
    }
    if (name == "sed") return sed_in_place(args) ? in_place_reason(args) : std::nullopt;
    if (name == "perl" && perl_in_place(args)) return in_place_reason(args);
    if (name == "git") return git_reason(args);
    if (in(t::container_programs, name)) return container_reason(args);
    if (name == "flatpak")
        return when(in(t::flatpak_remove_subcommands, subcommand(args)), reasons::delete_data);
    if (name == "snap") return when(subcommand(args) == "remove", reasons::delete_data);
    if (in(t::package_managers, name) && (any_arg_in(args, t::removal_words) || has_removal_option(name, args)))
        return reasons::delete_data;
    if (prints_secret_setting(name, args)) return reasons::secrets;
    if (in(t::js_package_managers, name) || name == "cargo") {
        return when(subcommand(args) == "publish", reasons::off_machine);
    }
    if (in(t::transfer_programs, name)) return transfer_reason(name, words, args);
    if (in(t::forge_programs, name)) {
        if (any_arg_in(args, t::forge_verbs) || forge_api_sends(args)) return reasons::off_machine;
        return when(any_arg_is(args, "auth") && any_arg_in(args, t::forge_token_args), reasons::secrets);
    }
    // "aws ec2 run-instances", "az vm create", "gcloud compute instances create": a machine
    // that is paid for while it runs.
    if (is_listed_command(t::paid_machine_commands, name, args)) return reasons::money;
    if (is_listed_command(t::publishing_commands, name, args)) return reasons::off_machine;
    if (is_listed_command(t::secret_printing_commands, name, args)) return reasons::secrets;
    if (in(t::tunnel_programs, name) || is_listed_command(t::tunnel_commands, name, args))
        return reasons::off_machine;
    if (name == t::vercel_program && subcommand(args).empty() && !any_arg_in(args, t::vercel_printing_args))
        return reasons::off_machine;
    if (in(t::cloud_programs, name)) {
        if (any_arg_in(args, t::publishing_verbs)) return reasons::off_machine;
        return when(any_arg_in(args, t::cloud_token_args), reasons::secrets);
    }
    if (name == "gdbus") return when(!in(t::gdbus_quiet_subcommands, subcommand(args)), reasons::desktop);
    if (name == "xinput") return when(!in(t::xinput_quiet_subcommands, subcommand(args)), reasons::desktop);
    if (name == "busctl") return when(any_arg_in(args, t::busctl_acting_args), reasons::desktop);
    if (name == "qv-desktop") {
        return when(any_arg_is(args, "a11y") && any_arg_in(args, t::accessibility_switch_args),
                    reasons::desktop);
    }
    if (name == "tolvane") {
        return when(any_arg_is(args, "--agent") && any_arg_in(args, t::approval_verbs), reasons::approval);
    }
    if (name == "printenv") {
        return when(std::any_of(args.begin(), args.end(),
                                [](const std::string& a) {
                                    return contains_any(base::to_uppercase(a), t::secret_name_parts);
                                }),
                    reasons::secrets);
    }
    if (in(t::gpg_programs, name)) {
        return when(std::any_of(args.begin(), args.end(),
                                [](const std::string& a) {
                                    return a.starts_with("--export-secret") || in(t::gpg_decrypt_args, a);
                                }),
                    reasons::secrets);
    }
    if (is_code_interpreter(name)) return inline_code_reason(name, args);
    return std::nullopt;
}

}  // namespace

Reason rules::pipeline_stop_reason(std::span<const ShellCommand> commands) {
    // Whether a command of the pipeline so far names this program ("pgrep -x tolvane",
    // "Get-Process tolvane"), and whether a loop that reads the pipeline is still open
    // ("| while read p; do kill $p; done").
    bool named = false;
    bool named_before = false;  // by the command just before
    bool loop = false;
    for (const ShellCommand& command : commands) {
        Words stripped = without_prefixes(command.words);
        // A loop's body begins after its keyword: "do kill $p".
        while (!stripped.empty() && in(t::body_keywords, stripped.front()))
            stripped = without_prefixes(stripped.subspan(1));
        if (stripped.empty()) continue;
        const std::string name = program_name(stripped.front());
        if (!command.piped && !loop) named = false;
        if (command.piped && in(t::pipeline_loops, name)) loop = true;
        if (name == t::loop_end) loop = false;
        const bool names_self = std::any_of(stripped.begin(), stripped.end(), [](const std::string& w) {
            return contains_in_any_case(w, t::this_program_name) && names_this_program(w);
        });
        const bool handed = named && (command.piped || loop);
        // "(Get-Process tolvane).Kill()" ends it with no pipeline: in one word, or as the
        // call after the group that names it.
        const bool direct = (names_self || named_before) &&
                            std::any_of(stripped.begin(), stripped.end(), [](const std::string& w) { return calls_kill(w); });
        if ((handed && ends_processes(stripped)) || direct) return reasons::approval;
        named_before = names_self;
        named = named || names_self;
    }
    return std::nullopt;
}

Reason classify_program(Words words, Words stripped) {
    if (stripped.empty()) return std::nullopt;
    const std::string name = program_name(stripped.front());
    const Words args = stripped.subspan(1);
    if (stops_this_program(name, args)) return reasons::approval;
    if (Reason reason = posix_program_reason(name, words, args)) return reason;
    if (Reason reason = windows_program_reason(name, words, args)) return reason;
    if (prints_secret_variable(name, stripped)) return reasons::secrets;
    if (Reason reason = family_reason(name, args)) return reason;
    return verb_reason(name, args);
}

}  // namespace qv::agents
