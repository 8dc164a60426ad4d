// What Windows lets only an elevated shell do, judged by the arguments: the twins of a
// POSIX program run with sudo. Services changed with sc.exe or net, users and groups with
// net, the firewall and the network with netsh, the remote management with winrm, tasks
// that run as the system, the machine's environment and execution policy, the machine's
// part of the registry, and WMI's methods that change a service. The programs that need
// an elevated shell whatever their arguments are rows of the program table.

#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// The words that are no switch, lower-cased, in order.
std::vector<std::string> lowered_operands(Words args) {
    std::vector<std::string> operands;
    for (const std::string& a : args) {
        if (!is_switch(a)) operands.push_back(ascii_lowered(a));
    }
    return operands;
}

// sc.exe with a verb that changes a service. PowerShell's older alias sc (Set-Content)
// would write a file named after the verb instead: the elevated reading is the one kept.
bool changes_service(Words args) {
    const std::vector<std::string> operands = lowered_operands(args);
    // "sc \\server stop x" names the machine first (a POSIX shell leaves one backslash).
    const std::size_t verb = !operands.empty() && operands.front().starts_with('\\') ? 1 : 0;
    return verb < operands.size() && in(t::service_control_verbs, operands[verb]);
}

// net: a service started or stopped by name; a user, group or the accounts' policy
// changed; a folder shared or its share removed.
bool net_acts(Words args) {
    const std::vector<std::string> operands = lowered_operands(args);
    if (operands.empty()) return false;
    const std::string& sub = operands.front();
    if (in(t::net_service_subcommands, sub)) return operands.size() >= 2;
    const auto changing_switch = [&] {
        return std::any_of(args.begin(), args.end(), [](const std::string& a) {
            const std::string lower = ascii_lowered(a);
            return lower.starts_with('/') && is_switch(lower) && !in(t::net_reading_switches, lower);
        });
    };
    if (in(t::net_account_subcommands, sub)) {
        // "net user NAME PASSWORD" (or "*", which asks for it) sets the password.
        return changing_switch() || (sub.starts_with("user") && operands.size() >= 3);
    }
    if (sub == t::net_share_subcommand) {
        return changing_switch() || std::any_of(operands.begin() + 1, operands.end(),
                                                [](const std::string& o) { return o.contains('='); });
    }
    return false;
}

// netsh with a verb that changes its context, or with a script of its commands.
bool netsh_acts(Words args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        const std::string lower = ascii_lowered(a);
        return in(t::netsh_acting_words, lower) || lower == t::netsh_script_option;
    });
}

// A task that runs as the system or with the highest rights: "/ru SYSTEM", "/rl HIGHEST",
// "-User 'NT AUTHORITY\SYSTEM'", "-RunLevel Highest".
bool runs_as_system(Words args) {
    return std::any_of(args.begin(), args.end(), [](const std::string& a) {
        std::string_view value = a;
        if (a.starts_with('-')) {
            const std::size_t colon = a.find(':');
            if (colon == std::string::npos) return false;
            value = value.substr(colon + 1);
        }
        return in(t::elevated_accounts, folded_path_text(value));
    });
}

// Set-ExecutionPolicy for the machine: without a -Scope of the current user or process.
bool sets_machine_policy(Words args) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!names_parameter(args[i], "scope", 2)) continue;
        const auto scope = parameter_value(args, i);
        return !scope || !in(t::execution_policy_own_scopes, ascii_lowered(*scope));
    }
    return true;
}

// Invoke-CimMethod and Invoke-WmiMethod: the method and the class among the arguments,
// written alone or as a parameter's value ("-MethodName:StopService").
Reason cim_method_reason(Words args) {
    bool service_class = false;
    bool service_change = false;
    for (const std::string& a : args) {
        std::string lower = ascii_lowered(a);
        if (lower.starts_with('-')) lower.erase(0, std::min(lower.find(':'), lower.size() - 1) + 1);
        if (in(t::cim_delete_methods, lower)) return reasons::delete_data;
        if (in(t::cim_service_methods, lower) || lower.contains(t::cim_antivirus_class))
            return reasons::admin;
        service_class = service_class || lower.contains(t::cim_service_class);
        service_change = service_change || in(t::cim_service_changes, lower);
    }
    return service_class && service_change ? Reason(reasons::admin) : std::nullopt;
}

// The path without a registry provider's prefix: "Registry::", also after
// "Microsoft.PowerShell.Core\".
std::string_view without_registry_provider(std::string_view folded) {
    for (std::string_view prefix : t::registry_provider_prefixes) {
        if (folded.starts_with(prefix)) folded.remove_prefix(prefix.size());
    }
    return folded;
}

}  // namespace

bool rules::names_machine_key(std::string_view path) {
    const std::string folded = folded_path_text(path);
    const std::string_view key = without_registry_provider(folded);
    return std::any_of(std::begin(t::machine_hives), std::end(t::machine_hives), [&](std::string_view hive) {
        if (!key.starts_with(hive)) return false;
        return key.size() == hive.size() || key[hive.size()] == ':' || key[hive.size()] == '/';
    });
}

Reason rules::registry_write_reason(std::string_view key) {
    if (Reason mentioned = line_mentions_secrets(key)) return mentioned;
    if (is_protected_path(key)) return reasons::delete_data;
    if (names_machine_key(key)) return reasons::admin;
    return std::nullopt;
}

Reason rules::windows_admin_reason(std::string_view name, Words args) {
    auto when = [](bool hit) { return hit ? Reason(reasons::admin) : std::nullopt; };
    if (name == "sc") return when(changes_service(args));
    if (in(t::net_programs, name)) return when(net_acts(args));
    if (name == "netsh") return when(netsh_acts(args));
    if (name == "winrm") return when(any_lowered_arg_in(args, t::winrm_acting_words));
    if (in(t::task_programs, name)) return when(runs_as_system(args));
    if (name == "setx") {
        if (any_lowered_arg_in(args, t::setx_machine_options)) return reasons::admin;
        // "setx NAME VALUE" writes the user's environment in the registry, as reg add does.
        return lowered_operands(args).empty() ? std::nullopt : registry_write_reason(t::user_environment_key);
    }
    if (name == t::execution_policy_setter) return when(sets_machine_policy(args));
    if (in(t::module_installers, name)) {
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (!names_parameter(args[i], "scope", 2)) continue;
            const auto value = parameter_value(args, i);
            if (value && ascii_lowered(*value) == t::all_users_scope) return reasons::admin;
        }
        return std::nullopt;
    }
    if (name == t::antivirus_program) {
        return when(std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return starts_with_any(ascii_lowered(a), t::antivirus_acting_options);
        }));
    }
    if (in(t::cim_method_callers, name)) return cim_method_reason(args);
    return std::nullopt;
}

}  // namespace qv::agents
