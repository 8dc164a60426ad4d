// The files a program writes that its words name, in one table: the options whose value it
// writes and the operands it writes (see output_operands in rule_tables.h). Each is judged
// as the target of a redirection is: the files that say how approval is asked for change
// it, a protected file, a dotfile of the home or a path outside the scratch folders is
// overwritten.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// Not an option: neither "-x" nor a Windows switch ("/transfer", a "/" and no other
// separator).
bool is_operand(std::string_view word) {
    return !word.empty() && !word.starts_with('-') &&
           !(word.starts_with('/') && word.find_first_of("/\\", 1) == std::string_view::npos);
}

// What a table entry's option names in args[i]: its value in that word, the next word's
// index when the value is the next word, or nothing when the word is another.
struct OptionValue {
    std::string_view text;
    std::size_t next = 0;  // index of the word that holds the value; 0 when `text` holds it
};

std::optional<OptionValue> option_value(std::string_view option, bool clusters, Words args, std::size_t i) {
    const std::string_view word = args[i];
    const auto next_word = [&]() -> std::optional<OptionValue> {
        if (i + 1 >= args.size()) return std::nullopt;
        return OptionValue{{}, i + 1};
    };
    if (option.starts_with("--")) {
        if (word == option) return next_word();
        if (word.size() > option.size() && word.starts_with(option) && word[option.size()] == '=')
            return OptionValue{word.substr(option.size() + 1)};
        return std::nullopt;
    }
    if (option.starts_with('/')) {  // a Windows switch, in any letter case: "/o f", "/o:f"
        const std::string lower = ascii_lowered(word);
        if (lower == option) return next_word();
        if (lower.starts_with(option) && lower.size() > option.size() && lower[option.size()] == ':')
            return OptionValue{word.substr(option.size() + 1)};
        return std::nullopt;
    }
    if (option.size() > 2) {  // a PowerShell parameter, cut short to four letters or more
        if (!names_parameter(word, option.substr(1), 4)) return std::nullopt;
        const std::size_t colon = word.find(':');
        if (colon != std::string_view::npos) return OptionValue{word.substr(colon + 1)};
        return next_word();
    }
    // A letter: "-o f", "-of", and in a cluster of letters "-sSLo f", "-sSLof".
    if (word == option) return next_word();
    if (word.starts_with(option)) return OptionValue{word.substr(option.size())};
    if (!clusters || !word.starts_with('-') || word.starts_with("--")) return std::nullopt;
    const std::size_t at = word.find(option[1], 1);
    if (at == std::string_view::npos ||
        !std::all_of(word.begin() + 1, word.begin() + static_cast<std::ptrdiff_t>(at),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }))
        return std::nullopt;
    if (at + 1 < word.size()) return OptionValue{word.substr(at + 1)};
    return next_word();
}

// The operands, without the options and the values of the options in `valued`.
std::vector<std::string_view> operands(Words args, std::span<const std::string_view> valued = {}) {
    std::vector<std::string_view> out;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (in(valued, args[i])) {
            ++i;
        } else if (is_operand(args[i])) {
            out.push_back(args[i]);
        }
    }
    return out;
}

// Whether the mode the table's condition names is on: tar extracting, an editor running
// commands of its own, yq editing in place, certutil and bitsadmin fetching or decoding.
bool mode_on(std::string_view name, std::string_view mode, Words args) {
    if (mode == "extracting") {
        // "--extract", or a cluster of letters with "x": "-xzf", or "xzf" as the first word.
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view a = args[i];
            if (a == "--extract" || a == "--get") return true;
            const bool dashed = a.starts_with('-') && !a.starts_with("--");
            if (!dashed && i != 0) continue;
            const std::string_view letters = a.substr(dashed ? 1 : 0);
            if (letters.contains('x') && std::all_of(letters.begin(), letters.end(), [](char c) {
                    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
                }))
                return true;
        }
        return false;
    }
    if (mode == "scripted") {
        return name == "ex" || std::any_of(args.begin(), args.end(), [](const std::string& a) {
                   return a.starts_with('+') || in(t::editor_script_options, a) ||
                          (a.starts_with('-') && !a.starts_with("--") && a.size() > 2 &&
                           a.find_first_not_of("esc", 1) == std::string::npos);
               });
    }
    if (mode == "in-place") {
        return std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return a == "-i" || a.starts_with("--inplace") || a.starts_with("-i=");
        });
    }
    return std::any_of(args.begin(), args.end(), [&](const std::string& a) { return ascii_lowered(a) == mode; });
}

// The words of a command that name files it writes.
std::vector<std::string_view> written_operands(std::string_view name, Words args) {
    std::vector<std::string_view> written;
    const bool clusters = in(t::clustering_programs, name);
    for (std::string_view entry : t::output_operands) {
        // "program what" or "program what if mode".
        const std::size_t space = entry.find(' ');
        if (entry.substr(0, space) != name) continue;
        std::string_view what = entry.substr(space + 1);
        const std::size_t condition = what.find(" if ");
        if (condition != std::string_view::npos) {
            if (!mode_on(name, what.substr(condition + 4), args)) continue;
            what = what.substr(0, condition);
        }
        if (what.starts_with('@')) {
            const std::vector<std::string_view> found =
                operands(args, name == "yq" ? std::span<const std::string_view>() : t::editor_value_options);
            if (found.empty()) continue;
            if (what == "@all") written.insert(written.end(), found.begin(), found.end());
            if (what == "@rest") written.insert(written.end(), found.begin() + 1, found.end());
            if (what == "@1") written.push_back(found.front());
            if (what == "@2" && found.size() >= 2) written.push_back(found[1]);
            if (what == "@last") written.push_back(found.back());
            continue;
        }
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (const std::optional<OptionValue> value = option_value(what, clusters, args, i))
                written.push_back(value->next ? std::string_view(args[value->next]) : value->text);
        }
    }
    return written;
}

}  // namespace

Reason rules::written_operands_reason(std::string_view name, Words args, ShellSyntax syntax) {
    std::vector<std::string_view> written = written_operands(name, args);
    // A POSIX shell reads "C:\\t\\x" as "C:tx", a file of the current folder: the Windows
    // shells' readings judge the Windows path.
    if (syntax == ShellSyntax::posix) {
        std::erase_if(written, [](std::string_view w) {
            return w.size() > 2 && w[1] == ':' && std::isalpha(static_cast<unsigned char>(w[0])) &&
                   w.find('/') == std::string_view::npos;
        });
    }
    if (std::any_of(written.begin(), written.end(), [](std::string_view w) { return is_approval_write_target(w); }))
        return reasons::approval;
    if (std::any_of(written.begin(), written.end(), [](std::string_view w) { return is_dangerous_write_target(w); }))
        return reasons::delete_data;
    // An import into the registry writes the keys its file names, which the line does not.
    if (in(t::registry_importers, name) && mode_on(name, "/s", args)) return reasons::delete_data;
    return std::nullopt;
}

}  // namespace qv::agents
