// The rows of tools by family that neither the program tables nor the verbs reach: a
// framework's database reset, a deployment, a secret printed, a disk written, a window of
// another program closed, a backup sent to a remote store, a mail sent; each reason as the
// program tables give it to their kin.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"
#include "verb_tables.h"

#include <algorithm>
#include <unordered_set>

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

bool only_listing(Words args, std::span<const std::string_view> listing) {
    return any_arg_in(args, listing);
}

// HTTPie and xh: a method in any letter case, or a request item that makes a body, after
// the address.
bool httpie_sends(Words args) {
    bool address = false;
    for (const std::string& a : args) {
        if (is_option(a)) continue;
        if (in(t::httpie_methods_lowered, ascii_lowered(a))) return true;
        if (!address) {
            address = true;  // the address, or a method before it
            continue;
        }
        const std::size_t sep = a.find_first_of("=:@");
        if (sep == std::string::npos || sep == 0) continue;
        const std::string_view rest = std::string_view(a).substr(sep);
        if (rest.starts_with("==")) continue;                      // a query's parameter
        if (rest.starts_with(":=") || rest[0] == '=' || rest[0] == '@') return true;  // a field, JSON, a file
    }
    return false;
}

// A cmdlet of a cloud module ("New-AzResourceGroup", "Write-S3Object"): what its verb does
// there, or the secret its noun names.
Reason cloud_cmdlet_reason(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view verb = name.substr(0, dash);
    const std::string_view noun = name.substr(dash + 1);
    const bool cloud = std::any_of(std::begin(t::cloud_nouns), std::end(t::cloud_nouns), [&](std::string_view n) {
        return noun.starts_with(n) && noun.size() > n.size();
    });
    if (!cloud) return std::nullopt;
    if (verb == "get" && contains_any(noun, t::cloud_secret_nouns)) return reasons::secrets;
    if (in(t::cloud_acting_verbs, verb)) return reasons::off_machine;
    return std::nullopt;
}

}  // namespace

std::pair<std::string, Words> rules::script_command(std::string_view name, Words args) {
    if (!is_interpreter_key(name) || args.empty() || is_option(args.front())) return {std::string(name), args};
    return {program_name(args.front()), args.subspan(1)};
}

namespace {

// Whether a row of the families names the program: every command of every reading asks,
// so the rows' programs are put in one set once.
bool has_family_row(std::string_view name) {
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> all = {"crontab"};
        const std::span<const std::string_view> programs[] = {
            t::admin_family_programs, t::secret_showing_programs, t::messaging_programs, t::deleting_family_programs,
            t::disk_programs,         t::paying_programs,         t::window_programs,    t::sending_programs,
            t::httpie_programs,       t::backup_programs_remote,  t::archivers};
        for (std::span<const std::string_view> list : programs)
            all.insert(list.begin(), list.end());
        const std::span<const std::string_view> commands[] = {
            t::deleting_commands, t::sending_commands,  t::secret_showing_commands,
            t::paying_commands,   t::desktop_commands,  t::messaging_commands};
        for (std::span<const std::string_view> list : commands) {
            for (std::string_view command : list)
                all.insert(command.substr(0, command.find(' ')));
        }
        return all;
    }();
    return names.contains(name);
}

}  // namespace

Reason rules::family_reason(std::string_view program, Words program_args) {
    const auto [name, args] = script_command(program, program_args);
    // A cmdlet of a cloud module is read by its name; any other program needs a row.
    if (!has_family_row(name)) return name.contains('-') ? cloud_cmdlet_reason(name) : std::nullopt;
    if (in(t::admin_family_programs, name)) return reasons::admin;
    if (is_listed_command(t::secret_showing_commands, name, args) || in(t::secret_showing_programs, name))
        return reasons::secrets;
    if (is_listed_command(t::messaging_commands, name, args) || in(t::messaging_programs, name))
        return reasons::mail;
    if (in(t::deleting_family_programs, name) || is_listed_command(t::deleting_commands, name, args))
        return reasons::delete_data;
    if (in(t::disk_programs, name) && !args.empty() && !only_listing(args, t::disk_listing_args))
        return reasons::delete_data;
    if (name == "crontab") {
        // A table read from a file or from the input replaces the user's whole crontab.
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (in(t::crontab_value_options, args[i])) {
                ++i;
            } else if (args[i] == "-" || !is_option(args[i])) {
                return reasons::delete_data;
            }
        }
    }
    if (is_listed_command(t::paying_commands, name, args) || in(t::paying_programs, name)) return reasons::money;
    if (in(t::window_programs, name) && !only_listing(args, t::window_listing_args)) return reasons::desktop;
    if (is_listed_command(t::desktop_commands, name, args)) return reasons::desktop;
    if (in(t::sending_programs, name)) {
        const bool checking = name.starts_with("ansible") && any_arg_in(args, t::playbook_checking_args);
        if (!checking) return reasons::off_machine;
    }
    if (is_listed_command(t::sending_commands, name, args)) return reasons::off_machine;
    if (in(t::httpie_programs, name) && httpie_sends(args)) return reasons::off_machine;
    if (in(t::backup_programs_remote, name) && std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return starts_with_any(ascii_lowered(a), t::remote_store_prefixes) ||
                   (a.contains('@') && a.contains(':') && !a.contains("://"));
        }))
        return reasons::off_machine;
    if (in(t::archivers, name) && std::any_of(args.begin(), args.end(), [](const std::string& a) {
            const std::size_t eq = a.find('=');
            return is_share_path(a) || (eq != std::string::npos && is_share_path(std::string_view(a).substr(eq + 1)));
        }))
        return reasons::off_machine;
    if (in(t::archivers, name)) {
        // Compress-Archive -DestinationPath:\\server\share\x.zip
        for (const std::string& a : args) {
            const std::size_t colon = a.find(':');
            if (a.starts_with('-') && colon != std::string::npos && is_share_path(std::string_view(a).substr(colon + 1)))
                return reasons::off_machine;
        }
    }
    return cloud_cmdlet_reason(name);
}

Reason rules::share_write_reason(const SplitLine& split) {
    bool on_share = false;
    for (const ShellCommand& command : split.commands) {
        const Words words = without_prefixes(command.words);
        if (words.empty()) continue;
        const std::string name = program_name(words.front());
        if (in(t::folder_enterers, name)) {
            const Words args = words.subspan(1);
            on_share = std::any_of(args.begin(), args.end(), [](const std::string& a) { return is_share_path(a); });
            continue;
        }
        // A command there that writes, or output redirected into a file there.
        if (on_share && (!is_read_only_command(words) || split.opaque)) return reasons::off_machine;
    }
    return std::nullopt;
}

}  // namespace qv::agents
