// What a command does, read from its verbs when no row of the program tables says it: a
// tool nobody listed that is told to delete, destroy, drop, prune or uninstall something
// deletes it ("zorbctl delete cluster prod", "aws dynamodb delete-table", "rails db:drop",
// Remove-AzResourceGroup); one told to publish, push, upload, deploy or release sends it
// off this machine ("brontide publish ./dist", Publish-Module); one told to buy spends
// money. Its everyday verbs (build, test, lint, serve ...) and a dry run carry none.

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

// A word that can be a subcommand: lower-case letters, digits, "-", "_" and ":", from a
// letter on. Paths, files, addresses, values and text are not.
bool is_command_word(std::string_view word) {
    if (word.empty() || word.size() > 64 || word[0] < 'a' || word[0] > 'z') return false;
    return std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
    });
}

// Windows programs and many others take their subcommands in any case: a word in capitals
// or with only its first letter a capital is read in lower case ("zorbctl DELETE cluster",
// "Zorbctl Delete Cluster"). A name like "Remove-Item" is a name, not a subcommand.
std::string subcommand_spelling(std::string_view word) {
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const bool capitals = std::none_of(word.begin(), word.end(), lower);
    const bool first_only = !word.empty() && std::none_of(word.begin() + 1, word.end(), upper);
    return capitals || first_only ? ascii_lowered(word) : std::string(word);
}

// The verbs a subcommand word holds: the word itself, and in a compound the first part of
// each piece between ":" ("delete-table", "terminate-instances", "db:drop" as "db" and
// "drop").
void for_each_verb(std::string_view word, auto&& visit) {
    for (std::size_t start = 0; start <= word.size();) {
        const std::size_t colon = std::min(word.find(':', start), word.size());
        const std::string_view piece = word.substr(start, colon - start);
        visit(piece.substr(0, piece.find('-')));
        start = colon + 1;
    }
}

// The reason a subcommand word gives; `domain` says whether the command names a domain.
Reason verb_word_reason(std::string_view word, bool domain) {
    Reason found;
    for_each_verb(word, [&](std::string_view verb) {
        if (found) return;
        if (in(t::deleting_verbs, verb)) {
            found = reasons::delete_data;
        } else if (in(t::sending_verbs, verb)) {
            found = reasons::off_machine;
        } else if (in(t::buying_verbs, verb) || (domain && in(t::registering_verbs, verb))) {
            found = reasons::money;
        }
    });
    return found;
}

bool words_name_domain(Words args) {
    return std::any_of(args.begin(), args.end(),
                       [](const std::string& a) { return is_command_word(a) && a.contains(t::registered_thing); });
}

}  // namespace

bool rules::words_read_as_text(std::string_view name) {
    // Every command of every reading asks: the lists' names are put in one set once.
    static const std::unordered_set<std::string_view> names = [] {
        std::unordered_set<std::string_view> all;
        const std::span<const std::string_view> lists[] = {
            t::operand_programs,      t::always_read_only, t::windows_always_read_only, t::windows_reading_commands,
            t::windows_system_readers, t::interpreters,    t::code_interpreters,        t::nested_shells,
            t::nested_runners,        t::prefix_programs,  t::source_words,             t::copy_programs,
            t::windows_copy_programs, t::process_stoppers, t::transfer_programs,        t::delete_programs};
        for (std::span<const std::string_view> list : lists)
            all.insert(list.begin(), list.end());
        return all;
    }();
    return names.contains(name);
}

namespace {

bool is_dry_run(Words args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        // "--dry-run=false" and "-WhatIf:$false" ask for the real run.
        const std::size_t value = a.find_first_of("=:");
        if (value != std::string::npos && in(t::real_run_values, ascii_lowered(std::string_view(a).substr(value + 1))))
            return false;
        const std::string option = ascii_lowered(std::string_view(a).substr(0, a.find('=')));
        return in(t::dry_run_options, option) || parameter_name(a) == "whatif";
    });
}

// A cmdlet's verb: the part of its name before the "-" ("remove" of "remove-azvm").
Reason cmdlet_verb_reason(std::string_view name) {
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos || dash == 0 || dash + 1 == name.size()) return std::nullopt;
    const bool plain = std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
    });
    if (!plain) return std::nullopt;
    if (in(t::session_cmdlets, name)) return std::nullopt;
    const std::string_view verb = name.substr(0, dash);
    if (in(t::deleting_cmdlet_verbs, verb)) return reasons::delete_data;
    if (in(t::sending_cmdlet_verbs, verb)) return reasons::off_machine;
    return std::nullopt;
}

}  // namespace

Reason rules::verb_reason(std::string_view program, Words program_args) {
    // A script is told its verbs as a program is ("php artisan db:wipe").
    const auto [name, args] = script_command(program, program_args);
    if (words_read_as_text(name) || is_dry_run(args)) return std::nullopt;
    if (Reason reason = cmdlet_verb_reason(name)) return reason;
    const bool domain = words_name_domain(args);
    // The subcommand words: from the first argument that is no option, while they are
    // words that can name a subcommand with no option between them. Options in front of
    // them are passed over with the value each may take: a word right after such an option
    // that no operand follows, or that cannot be a subcommand, is taken for its value
    // ("-c ship.toml", "-n prod --force", "cmake --preset release", "-m pytest -k delete").
    // Whether the option takes a value is unknown, so a word right after it or after its
    // value counts as a verb only when an operand follows it ("-v delete cluster",
    // "-n prod --force delete ns a").
    std::size_t read = 0;
    bool after_option = false;
    bool value_open = false;
    for (std::size_t i = 0; i < args.size() && read < t::subcommand_words_read; ++i) {
        const std::string spelled = subcommand_spelling(args[i]);
        const std::string_view word = spelled;
        if (is_option(word)) {
            if (read > 0) break;
            after_option = !word.contains('=');
            value_open = after_option;
            continue;
        }
        const bool operand_follows = i + 1 < args.size() && !is_option(args[i + 1]);
        if (value_open && (!is_command_word(word) || !operand_follows)) {
            value_open = false;
            continue;
        }
        if (!is_command_word(word)) break;
        if (read == 0 && in(t::quiet_subcommands, std::string(name) + ' ' + std::string(word))) break;
        const bool counts = !after_option || operand_follows;
        after_option = false;
        value_open = false;
        if (counts) {
            if (Reason reason = verb_word_reason(word, domain)) return reason;
        }
        if (in(t::operand_verbs, word)) break;
        ++read;
    }
    return std::nullopt;
}

}  // namespace qv::agents
