// Whether a path, however it is spelled, can name a file that holds secrets, a control file
// of this program or a protected file. A path is first spelled out as every shell would
// read it (see the spellings in the tables), then tested twice: as text, with the texts of
// the secrets' tables anywhere in it, and as a pattern, against the real files' patterns.
// A wildcard counts as naming every file it can stand for.

#include "path_patterns.h"
#include "path_tables.h"
#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

bool is_letter(char c) {
    return c >= 'a' && c <= 'z';
}

// The text starts with the spelling, and the spelling ends there: at a "/" or at the end.
bool starts_spelled(std::string_view text, std::string_view spelling) {
    return text.starts_with(spelling) && (text.size() == spelling.size() || text[spelling.size()] == '/');
}

// What follows a spelling, without its "/".
std::string_view after(std::string_view text, std::size_t length) {
    text.remove_prefix(std::min(length, text.size()));
    if (text.starts_with('/')) text.remove_prefix(1);
    return text;
}

std::string joined(std::string_view start, std::string_view rest) {
    std::string out(start);
    if (!rest.empty()) {
        out += '/';
        out += rest;
    }
    return out;
}

// A variable's or a call's spelling of a folder at the start of a folded path: the folder
// it names and its length.
struct KnownStart {
    std::string_view folder;
    std::size_t length = 0;
};

// With `loose`, a spelling may go on into a name: a POSIX shell has taken the backslash
// after it for an escape ("$env:APPDATA\x" as "$env:APPDATAx").
std::optional<KnownStart> known_start(std::string_view f, bool loose = false) {
    for (std::string_view call : t::temp_path_calls) {
        if (f.starts_with(call)) return KnownStart{"~/appdata/local/temp", call.size()};
    }
    struct Spelled {
        std::span<const std::string_view> spellings;
        std::string_view folder;
    };
    const Spelled spelled[] = {
        {t::temp_spellings, "~/appdata/local/temp"}, {t::roaming_spellings, "~/appdata/roaming"},
        {t::local_spellings, "~/appdata/local"},     {t::config_home_spellings, "~/.config"},
        {t::data_home_spellings, "~/.local/share"},  {t::home_spellings, "~"}};
    for (const Spelled& s : spelled) {
        for (std::string_view spelling : s.spellings) {
            if (loose ? f.starts_with(spelling) : starts_spelled(f, spelling)) return KnownStart{s.folder, spelling.size()};
        }
    }
    return std::nullopt;
}

// The path with the home folder, the profile's folders and a drive spelled out; empty when
// it starts with none of them.
std::string with_start_spelled(std::string_view f) {
    // Every spelling begins so; a drive has its ":" second.
    if (f.empty() || (std::string_view("$%[~/").find(f[0]) == std::string_view::npos && (f.size() < 2 || f[1] != ':')))
        return {};
    for (std::string_view prefix : t::drive_path_prefixes) {
        if (f.starts_with(prefix) && f.size() >= prefix.size() + 2 && is_letter(f[prefix.size()]) &&
            f[prefix.size() + 1] == ':') {
            f.remove_prefix(prefix.size());
            break;
        }
    }
    if (const std::optional<KnownStart> start = known_start(f)) return joined(start->folder, after(f, start->length));
    // "~" and "~user": a home folder.
    if (f.starts_with('~')) return joined("~", after(f, std::min(f.find('/'), f.size())));

    // A drive as Git Bash, WSL and Cygwin write it: "/c/x", "/mnt/c/x", "/cygdrive/c/x".
    std::string drive;
    std::string_view rest = f;
    for (std::string_view mount : t::drive_mounts) {
        if (rest.starts_with(mount)) {
            rest.remove_prefix(mount.size() - 1);
            break;
        }
    }
    if (rest.size() >= 2 && rest[0] == '/' && is_letter(rest[1]) && (rest.size() == 2 || rest[2] == '/')) {
        drive = std::string{rest[1], ':'};
        rest.remove_prefix(2);
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        drive = std::string(rest.substr(0, 2));
        rest.remove_prefix(2);
    } else {
        rest = f;
    }
    for (std::string_view parent : t::home_parents) {
        if (!rest.starts_with(parent)) continue;
        const std::string_view user = rest.substr(parent.size());
        const std::size_t end = std::min(user.find('/'), user.size());
        if (end == 0) break;
        return joined("~", after(user, end));
    }
    return drive.empty() && rest.size() == f.size() ? std::string() : drive + std::string(rest);
}

struct Spelled {
    std::string text;       // spelled out; relative paths have no "/" in front
    bool relative = false;  // from the current folder
};

// The spelled-out path: folded, its start spelled out, "." and doubled "/" gone, ".."
// taking back the folder before it (never the home, a drive or the root).
Spelled spelled_out(std::string_view word) {
    std::string folded;
    folded.reserve(word.size());
    for (char c : word)
        folded += c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const std::string start = with_start_spelled(folded);
    std::string_view rest = start.empty() ? std::string_view(folded) : std::string_view(start);

    // The anchor: the root, a share's "//", the home, a drive; none for a relative path.
    Spelled out;
    out.text.reserve(rest.size());
    if (rest.starts_with("//") && !rest.starts_with("///")) {
        out.text = "//";
        rest.remove_prefix(2);
    } else if (rest.starts_with('/')) {
        out.text = "/";
    } else if (rest.starts_with('~')) {
        out.text = "~";
        rest.remove_prefix(1);
    } else if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') {
        out.text = rest.substr(0, 2);
        rest.remove_prefix(2);
    }
    out.relative = out.text.empty();
    // The names after the anchor, each after a "/" unless the anchor ends in one.
    const std::size_t anchor = out.text.size();
    std::size_t names = 0;
    const auto last_name = [&] {
        const std::size_t slash = out.text.rfind('/');
        return slash == std::string::npos ? std::size_t{0} : slash + 1;
    };
    while (!rest.empty()) {
        const std::size_t slash = std::min(rest.find('/'), rest.size());
        const std::string_view name = rest.substr(0, slash);
        rest.remove_prefix(std::min(slash + 1, rest.size()));
        if (name.empty() || name == ".") continue;
        if (name == ".." && names > 0 && std::string_view(out.text).substr(last_name()) != "..") {
            out.text.resize(std::max(last_name(), anchor));
            if (out.text.size() > anchor && out.text.back() == '/') out.text.pop_back();
            --names;
            continue;
        }
        if (!out.text.empty() && out.text.back() != '/') out.text += '/';
        out.text += name;
        ++names;
    }
    return out;
}

// A tool's stored login: one of its names in a tool's folder, at any depth, of a settings
// root, or of a folder of the home that a dot begins.
bool names_stored_login(const Spelled& path) {
    const std::string_view text = path.text;
    const std::size_t last = text.rfind('/');
    if (last == std::string_view::npos || !in(t::stored_login_files, text.substr(last + 1))) return false;
    const std::string_view folders = text.substr(0, last);
    if (folders.starts_with("~/.") && folders.size() > 3) return true;
    for (std::string_view root : t::settings_roots) {
        // The root whole, at the start or after a "/", with the tool's folder after it.
        for (std::size_t at = folders.find(root); at != std::string_view::npos; at = folders.find(root, at + 1)) {
            const std::size_t end = at + root.size();
            if ((at == 0 || root.starts_with('~') || folders[at - 1] == '/') && end + 1 < folders.size() &&
                folders[end] == '/' && (!root.starts_with('~') || at == 0))
                return true;
        }
    }
    return false;
}

}  // namespace

std::string rules::spelled_path_text(std::string_view word) {
    return spelled_out(word).text;
}

namespace {

// A path with wildcards that starts from the home, a profile's folder, the root, a share or
// a drive, not from the current folder.
bool anchored_wildcards(const Spelled& path) {
    return !path.relative && has_wildcard(path.text);
}

// Each text, after `before`.
void add_all(std::vector<std::string>& texts, std::span<const std::string_view> list,
             std::string_view before = {}) {
    for (std::string_view text : list)
        texts.push_back(std::string(before) + std::string(text));
}

// The spelled-out path as names for the patterns: a relative path starts in the current
// folder, or in any folder when `anywhere`; with `deep`, its last name may lie at any
// depth below the folders before it.
PathNames pattern_names(const Spelled& path, bool anywhere, bool deep) {
    std::vector<std::string_view> names;
    names.reserve(8);
    if (path.relative) names.push_back(anywhere ? any_folders : current_folder);
    add_path_names(path.text, names);
    if (deep && names.size() >= 2 && has_wildcard(names.back())) names.insert(names.end() - 1, any_folders);
    return PathNames(std::move(names));
}

// The spelled-out path as a text for the secrets' texts: a relative name that begins with a
// dot is a file of the current folder ("/.env" is in the table for ".env" in any folder).
// `dotted` holds the text when it is not the path's own.
std::string_view text_for_texts(const Spelled& path, std::string& dotted) {
    if (!path.relative || !path.text.starts_with('.') || path.text.starts_with("..")) return path.text;
    dotted = "/" + path.text;
    return dotted;
}

// A wildcard from the current folder whose only written part is a project's ending
// ("*.json", "config/*.yml"): it stands for the project's files of that kind. Its folders,
// if it names any, are plain names, none hidden, none going up, and none of them a folder
// that holds a file of secrets ("gcloud/*.json" is no project's).
bool project_wildcard(const Spelled& path, bool anywhere) {
    if (!path.relative) return false;
    const std::string_view text = path.text;
    const std::size_t slash = text.rfind('/');
    const std::string_view last = slash == std::string_view::npos ? text : text.substr(slash + 1);
    if (!last.starts_with("*.") || !in(t::project_extensions, last.substr(2))) return false;
    if (slash == std::string_view::npos) return true;
    const std::string_view folders = text.substr(0, slash);
    if (has_wildcard(folders) || folders.starts_with('.') || folders.contains("/.")) return false;
    return !secret_path_patterns().met_by_folder(pattern_names(Spelled{std::string(folders), true}, anywhere, false));
}

}  // namespace

const PathPatterns& rules::secret_path_patterns() {
    static const PathPatterns patterns = [] {
        std::vector<std::string> texts;
        add_all(texts, t::secret_file_patterns);
        for (std::string_view root : t::browser_profile_roots)
            add_all(texts, t::browser_profile_files, "**/" + std::string(root) + "/**/");
        return PathPatterns(std::move(texts));
    }();
    return patterns;
}

const PathPatterns& rules::approval_path_patterns() {
    static const PathPatterns patterns = [] {
        std::vector<std::string> texts;
        add_all(texts, t::approval_file_patterns);
        return PathPatterns(std::move(texts));
    }();
    return patterns;
}

const PathPatterns& rules::approval_write_path_patterns() {
    static const PathPatterns patterns = [] {
        std::vector<std::string> texts;
        add_all(texts, t::approval_write_patterns);
        return PathPatterns(std::move(texts));
    }();
    return patterns;
}

const PathPatterns& rules::protected_path_patterns() {
    static const PathPatterns patterns = [] {
        std::vector<std::string> texts;
        add_all(texts, t::protected_names, "**/");
        add_all(texts, t::windows_protected_names, "**/");
        add_all(texts, t::protected_file_patterns);
        return PathPatterns(std::move(texts));
    }();
    return patterns;
}

const TextSet& rules::approval_text_set() {
    static const TextSet texts({std::begin(t::approval_texts), std::end(t::approval_texts)});
    return texts;
}

const TextSet& rules::secret_text_set() {
    static const TextSet texts = [] {
        std::vector<std::string_view> all(std::begin(t::secret_texts), std::end(t::secret_texts));
        all.insert(all.end(), std::begin(t::windows_secret_texts), std::end(t::windows_secret_texts));
        return TextSet(std::move(all));
    }();
    return texts;
}

rules::WordVariables rules::variables_in(std::string_view word) {
    WordVariables found;
    const auto name_at = [&](std::size_t at) {
        std::size_t end = at;
        while (end < word.size() && (std::isalnum(static_cast<unsigned char>(word[end])) || word[end] == '_'))
            ++end;
        return word.substr(at, end - at);
    };
    // A Command Prompt's "%NAME%" is looked for in no option ("--format=%h%n", "+%H%M").
    const bool percent = !word.starts_with('-') && !word.starts_with('+');
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (word[i] == '`') {
            found.substitution = true;
        } else if (word[i] == '$' && i + 1 < word.size()) {
            std::size_t at = i + 1;
            const char next = word[at];
            if (next == '(' || next == '\\' || std::string_view("@*#?$!-").find(next) != std::string_view::npos) {
                found.substitution = true;  // a substitution, an escaped text, a shell's own value
                continue;
            }
            if (next == '{') ++at;
            if (ascii_lowered(word.substr(at, 4)) == "env:") at += 4;
            const std::string_view name = name_at(at);
            if (!name.empty()) {
                found.names.push_back({name, i});
            } else if (next == '{') {
                found.substitution = true;  // "${#a}", "${!p}"
            }
        } else if (word[i] == '%' && percent) {
            const std::string_view name = name_at(i + 1);
            const std::size_t end = i + 1 + name.size();
            if (end < word.size() && word[end] == '%' && !name.empty()) {
                found.names.push_back({name, i});
                i = end;
            }
        }
    }
    return found;
}

namespace {

// A variable that names a file or a folder of credentials.
bool names_credential_file(std::string_view name) {
    const std::string upper = base::to_uppercase(name);
    if (in(t::credential_file_variables, upper) || upper.contains(t::credential_name_part)) return true;
    return contains_any(upper, t::secret_name_parts) &&
           std::any_of(std::begin(t::path_name_endings), std::end(t::path_name_endings),
                       [&](std::string_view ending) { return upper.ends_with(ending); });
}

}  // namespace

rules::PathOperand rules::path_operand(std::string_view word) {
    const WordVariables variables = variables_in(word);
    if (std::any_of(variables.names.begin(), variables.names.end(),
                    [](const WordVariable& v) { return names_credential_file(v.name); }))
        return PathOperand::credentials;
    if (variables.substitution) return PathOperand::unknown;
    // A folder the rules spell out ("$HOME", "%APPDATA%", "$env:USERPROFILE") is known; in a
    // word without separators, also as a POSIX shell reads a Windows path.
    std::string folded(word);
    for (char& c : folded)
        c = c == '\\' ? '/' : (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    const bool loose = folded.find('/') == std::string::npos;
    return std::all_of(variables.names.begin(), variables.names.end(),
                       [&](const WordVariable& v) {
                           return known_start(std::string_view(folded).substr(v.at), loose).has_value();
                       })
               ? PathOperand::spelled
               : PathOperand::unknown;
}

Reason rules::path_mention(std::string_view word, bool anywhere, bool deep, bool folders, bool* doubt) {
    // A word of letters and digits only ("eval", "x", "README") names none of these files in
    // the current folder: each of their names and texts holds another character.
    if (!anywhere && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        })) {
        return std::nullopt;
    }
    const Spelled path = spelled_out(word);
    std::string dotted;
    const std::string_view text = text_for_texts(path, dotted);
    if (approval_text_set().found_in(text)) return reasons::approval;
    const PathNames names = pattern_names(path, anywhere, deep);
    if (approval_path_patterns().met_by(names)) return reasons::approval;
    if (project_wildcard(path, anywhere)) return std::nullopt;
    // A command that reads the folders it names whole reads the secrets they hold.
    if (secret_text_set().found_in(text) || secret_path_patterns().met_by(names) || names_stored_login(path) ||
        (folders && secret_path_patterns().met_by_folder(names))) {
        return reasons::secrets;
    }
    if (!anchored_wildcards(path)) return std::nullopt;
    // A path with wildcards from the home, a profile's folder, the root or a drive names
    // what its names spell all together; any file it can stand for keeps its line from
    // reading only.
    using Reach = PathPatterns::Reach;
    const Reach secret = secret_path_patterns().reach(names, folders);
    if (secret == Reach::plain) return reasons::secrets;
    if (doubt && (secret != Reach::none || approval_path_patterns().reach(names, false, Reach::possible) != Reach::none ||
                  protected_path_patterns().reach(names, false, Reach::possible) != Reach::none))
        *doubt = true;
    return std::nullopt;
}

bool rules::spelled_path_is_protected(std::string_view path, bool (*protected_text)(std::string_view)) {
    const Spelled spelled = spelled_out(path);
    std::string dotted;
    const std::string_view text = text_for_texts(spelled, dotted);
    if (protected_text(text)) return true;
    const PathNames names = pattern_names(spelled, false, false);
    return protected_path_patterns().met_by(names) ||
           (anchored_wildcards(spelled) && protected_path_patterns().reach(names) == PathPatterns::Reach::plain) ||
           path_mention(path, false, false, false) == reasons::secrets;
}

bool rules::is_approval_write_target(std::string_view path) {
    if (path.empty()) return false;
    return approval_write_path_patterns().met_by(pattern_names(spelled_out(path), false, false));
}

bool rules::spelled_path_is_scratch(std::string_view path) {
    const Spelled spelled = spelled_out(path);
    if (starts_with_any(spelled.text, t::scratch_prefixes)) return true;
    if (spelled.text.starts_with("~/") &&
        std::string_view(spelled.text).substr(2).starts_with(t::windows_profile_scratch))
        return true;
    // A Windows path to the temporary folder whose backslashes a POSIX shell took for
    // escapes: the reading of that shell is no reason to ask where the Windows shells' is
    // none. Only a word without any separator left is such a path; "$env:TEMP" followed
    // by a name is one only when the name holds a character that no variable's name holds
    // ("$env:TEMPx.txt", "$env:TEMPsrc-backup", not "$env:TEMPLATES", which the Windows
    // shells read as another variable).
    if (path.find_first_of("/\\") != std::string_view::npos) return false;
    const std::string lower = ascii_lowered(path);
    for (std::string_view spelling : t::temp_spellings) {
        if (!lower.starts_with(spelling) || lower.size() == spelling.size()) continue;
        if (spelling.starts_with('%') ||
            lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_", spelling.size()) != std::string::npos)
            return true;
    }
    return lower.size() > 3 && is_letter(lower[0]) && lower.substr(1).starts_with(":users") &&
           lower.contains("appdatalocaltemp");
}

namespace {

// An option whose value is a name searched for at any depth: the index of its value in the
// word ("--glob=x", "-Filter:x"), npos when the value is the next word, or none.
std::optional<std::size_t> name_pattern_value(std::string_view word) {
    if (!word.starts_with('-') && !word.starts_with('/')) return std::nullopt;
    const std::size_t eq = word.find('=');
    const std::string_view option = word.substr(0, eq);
    if (in(t::name_pattern_options, option))
        return eq == std::string_view::npos ? std::string_view::npos : eq + 1;
    const std::string name = parameter_name(word);
    if (name.size() >= 3 &&
        std::any_of(std::begin(t::name_pattern_parameters), std::end(t::name_pattern_parameters),
                    [&](std::string_view p) { return p.starts_with(name); })) {
        const std::size_t colon = word.find(':');
        return colon == std::string_view::npos ? std::string_view::npos : colon + 1;
    }
    return std::nullopt;
}

bool is_recursion_switch(std::string_view word) {
    if (!word.starts_with('-') && !word.starts_with('/')) return false;
    if (in(t::recursion_switches, ascii_lowered(word))) return true;
    if (word.starts_with('-') && !word.starts_with("--") &&
        word.find_first_of("rR") != std::string_view::npos &&
        word.find_first_of(":=") == std::string_view::npos) {
        return true;  // "-r", "-Rn", "-lR"; PowerShell's -Recurse cut short too
    }
    return names_parameter(word, t::recursion_parameter, 3);
}

// The paths a word of a command may spell: the word, a value after "=" (also an option's),
// what follows a ":", each without a leading "@" (curl's file) or "<".
template <class F>
bool for_each_spelling(std::string_view word, F&& test) {
    const auto bare = [](std::string_view s) {
        while (s.starts_with('@') || s.starts_with('<'))
            s.remove_prefix(1);
        return s;
    };
    if (test(bare(word))) return true;
    if (const std::size_t eq = word.find('=');
        eq != std::string_view::npos && test(bare(word.substr(eq + 1))))
        return true;
    // A parameter's value ("-Path:x"), a revision's file ("HEAD:.env"), a host's ("h:.ssh/x").
    if (const std::size_t colon = word.find(':'); colon != std::string_view::npos)
        return test(bare(word.substr(colon + 1)));
    return false;
}

}  // namespace

Reason rules::command_mentions(Words words, bool* doubt, bool folders_opened) {
    const std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    const std::string name = program < words.size() ? program_name(words[program]) : std::string();
    const bool deep =
        std::any_of(words.begin(), words.end(), [](const std::string& w) { return is_recursion_switch(w); });
    // The folders it names are read whole by a program that does so by itself, or with a
    // switch that is no PowerShell parameter of another name; a deleter reads nothing of
    // what it removes ("rm -rf ~/.aws" deletes data).
    const bool reads_folders =
        (folders_opened || in(t::folder_readers, name) || std::any_of(words.begin(), words.end(), [](const std::string& w) {
             return is_recursion_switch(w) && !in(t::parameters_with_r, parameter_name(w));
         })) &&
        !in(t::delete_programs, name) && !in(t::windows_delete_programs, name);
    Reason found;
    // A variable that names a file of credentials, given to a command other than a printer,
    // which would print the path: as the path it names would be.
    if (!in(t::printing_programs, name) &&
        std::any_of(words.begin() + static_cast<std::ptrdiff_t>(std::min(program + 1, words.size())), words.end(),
                    [](const std::string& word) {
                        return for_each_spelling(word, [](std::string_view spelling) {
                            return (spelling.starts_with('$') || spelling.starts_with('%')) &&
                                   path_operand(spelling) == PathOperand::credentials;
                        });
                    }))
        found = reasons::secrets;
    bool pattern_next = false;
    for (const std::string& word : words) {
        const bool anywhere = pattern_next;
        pattern_next = false;
        if (!anywhere) {
            if (const auto value = name_pattern_value(word)) {
                if (*value == std::string_view::npos) {
                    pattern_next = true;
                } else if (Reason r = path_mention(std::string_view(word).substr(*value), true, deep, false, doubt)) {
                    if (r == reasons::approval) return r;
                    found = r;
                }
                continue;
            }
        }
        for_each_spelling(word, [&](std::string_view spelling) {
            Reason r = path_mention(spelling, anywhere, deep, reads_folders && !anywhere, doubt);
            if (r) found = found == reasons::approval ? found : r;
            return r == reasons::approval;
        });
        if (found == reasons::approval) return found;
    }
    return found;
}

namespace {

// The program of a command's words, after its prefixes, folded.
std::string program_of(Words words) {
    const std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    return program < words.size() ? program_name(words[program]) : std::string();
}

// The command lists the whole environment: a POSIX lister without an operand, or one of
// PowerShell's item cmdlets given the Env: drive.
bool lists_environment(Words words) {
    // env alone is a prefix program with nothing to run: the walk passes over it.
    std::size_t program = walk_command_prefixes(words, NameForm::folded).program;
    if (program >= words.size()) {
        program = 0;
        while (program < words.size() && is_assignment(words[program]))
            ++program;
    }
    if (program >= words.size()) return false;
    const std::string name = program_name(words[program]);
    const Words args = words.subspan(program + 1);
    if (in(t::whole_environment_listers, name))
        return std::all_of(args.begin(), args.end(), [](const std::string& a) { return a.starts_with('-'); });
    if (!in(t::environment_drive_readers, name)) return false;
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        return ascii_lowered(a).starts_with(tables::environment_drive);
    });
}

// A filter whose words name a secret's part ("grep -i token", "sls API_KEY").
bool filters_for_secret(Words words) {
    if (!in(t::line_filters, program_of(words))) return false;
    return std::any_of(words.begin() + 1, words.end(), [](const std::string& a) {
        return contains_any(base::to_uppercase(a), tables::secret_name_parts);
    });
}

}  // namespace

namespace {

// What each command of a split line does with the names of files it lists.
enum class Listing : char {
    none,    // no listing: its words are read as any command's
    names,   // lists names only, and no later command of its pipeline takes them for files
    opened,  // lists names that a later command of its pipeline opens: whole folders are read
};

std::vector<Listing> name_listings(const SplitLine& split, ShellSyntax syntax) {
    std::vector<Listing> listing(split.commands.size(), Listing::none);
    for (std::size_t i = 0; i < split.commands.size(); ++i) {
        if (!lists_names_only(without_prefixes(split.commands[i].words), syntax)) continue;
        bool filtered = true;
        for (std::size_t next = i + 1; filtered && next < split.commands.size() && split.commands[next].piped; ++next)
            filtered = in(t::listing_filters, program_of(split.commands[next].words));
        listing[i] = filtered ? Listing::names : Listing::opened;
    }
    return listing;
}

}  // namespace

Reason rules::split_mentions_secrets(const SplitLine& split, Reason in_text, ShellSyntax syntax, bool* doubt) {
    if (in_text == reasons::approval) return in_text;
    const std::vector<Listing> listing = name_listings(split, syntax);
    // A secret that the text names only in a listing's words is not read: every word of the
    // line stands in its commands unless something in it is opaque.
    if (in_text == reasons::secrets && !split.opaque &&
        std::find(listing.begin(), listing.end(), Listing::names) != listing.end()) {
        in_text.reset();
        for (std::size_t i = 0; i < split.commands.size() && !in_text; ++i) {
            if (listing[i] != Listing::names) in_text = line_mentions_secrets(words_joined(split.commands[i].words));
        }
    }
    Reason found = in_text;
    for (std::size_t i = 1; i < split.commands.size() && !found; ++i) {
        if (split.commands[i].piped && filters_for_secret(split.commands[i].words) &&
            lists_environment(split.commands[i - 1].words))
            found = reasons::secrets;
    }
    for (std::size_t i = 0; i < split.commands.size(); ++i) {
        const bool names = listing[i] == Listing::names;
        const Reason reason =
            command_mentions(split.commands[i].words, names ? nullptr : doubt, listing[i] == Listing::opened);
        if (reason == reasons::approval) return reason;
        if (reason && !names) found = reason;
    }
    return found;
}

}  // namespace qv::agents
