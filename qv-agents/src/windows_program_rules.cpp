// The Windows shells' programs that give a reason: PowerShell's cmdlets and their aliases,
// the Command Prompt's built-in commands and Windows' own programs, each the twin of a
// POSIX program of the rules. Windows reads names, options and paths in any letter case,
// so every argument here is compared lower-cased; options begin with "-" (PowerShell, which
// also takes a parameter's name cut short) or "/" (the Command Prompt's programs).

#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// Copy-Item, copy, xcopy, robocopy, Move-Item, move, Rename-Item, ren: the destination is
// the value of -Destination (or -NewName), else the last word that is not an option; for
// robocopy, whose files come after its two folders, the second such word.
Reason copy_reason(std::string_view name, Words args) {
    if (name == "robocopy" && any_lowered_arg_in(args, t::robocopy_delete_args)) return reasons::delete_data;
    std::vector<std::string_view> destinations;
    std::vector<std::string_view> plain;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (names_parameter(args[i], t::copy_session_option)) return reasons::off_machine;
        if (names_any_parameter(args[i], t::copy_destination_options, 3)) {
            if (auto value = parameter_value(args, i)) destinations.push_back(*value);
        }
        if (!is_switch(args[i])) plain.push_back(args[i]);
    }
    if (!plain.empty()) destinations.push_back(plain.back());
    if (name == "robocopy" && plain.size() >= 2) destinations.push_back(plain[1]);
    if (Reason reason = destinations_reason(destinations)) return reason;
    // A key copied or moved into the machine's part of the registry.
    return std::any_of(destinations.begin(), destinations.end(),
                       [](std::string_view d) { return names_machine_key(d); })
               ? Reason(reasons::admin)
               : std::nullopt;
}

// Invoke-WebRequest, Invoke-RestMethod and the aliases curl and wget: a body or a method
// other than GET or HEAD, as curl's own rows.
Reason web_request_reason(Words args, std::size_t shortest) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (names_any_parameter(args[i], t::web_request_body_options, shortest)) return reasons::off_machine;
        if (!names_any_parameter(args[i], t::web_request_method_options, shortest)) continue;
        const auto method = parameter_value(args, i);
        if (!method) continue;  // no value: ignored
        const std::string lower = ascii_lowered(*method);
        if (lower != "get" && lower != "head") return reasons::off_machine;
    }
    return std::nullopt;
}

// The registry tool by subcommand.
Reason reg_reason(Words args) {
    const std::string sub = ascii_lowered(subcommand(args));
    if (const auto value = environment_value_read("reg", args);
        value && contains_any(base::to_uppercase(*value), t::secret_name_parts)) {
        return reasons::secrets;
    }
    if (in(t::reg_delete_subcommands, sub)) return reasons::delete_data;
    if (in(t::reg_write_subcommands, sub) &&
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return is_protected_path(a); })) {
        return reasons::delete_data;
    }
    if (in(t::reg_save_subcommands, sub) && std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return starts_with_any(folded_path_text(a), t::registry_secret_hives);
        })) {
        return reasons::secrets;
    }
    if (in(t::reg_write_subcommands, sub) &&
        std::any_of(args.begin(), args.end(), [](const std::string& a) { return names_machine_key(a); })) {
        return reasons::admin;
    }
    return std::nullopt;
}

// The paths a cmdlet that writes a file writes: the values of its path parameters, each
// a list split at its commas, else its first operand (Set-Content's and Add-Content's
// second is the value, Out-File's the encoding). The values of its other parameters that
// take one are passed over.
std::vector<std::string_view> written_paths(Words args) {
    std::vector<std::string_view> named;
    std::optional<std::string_view> first_operand;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with('-')) {
            if (!first_operand) first_operand = word;
            continue;
        }
        const bool inline_value = word.contains(':');
        if (names_any_parameter(word, t::path_parameters) || parameter_name(word) == t::literal_path_alias) {
            if (auto value = parameter_value(args, i)) named.push_back(*value);
        } else if (!names_any_parameter(word, t::writer_value_parameters)) {
            continue;  // a switch
        }
        if (!inline_value) ++i;
    }
    if (named.empty() && first_operand) named.push_back(*first_operand);
    std::vector<std::string_view> paths;
    for (std::string_view list : named) {
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t comma = std::min(list.find(',', start), list.size());
            if (comma > start) paths.push_back(list.substr(start, comma - start));
            start = comma + 1;
        }
    }
    return paths;
}

// A path of the registry, in any hive, as reg or PowerShell's drives name it.
bool names_registry_key(std::string_view path) {
    const std::string folded = folded_path_text(path);
    std::string_view key = folded;
    for (std::string_view prefix : t::registry_provider_prefixes) {
        if (key.starts_with(prefix)) return true;
    }
    return std::any_of(
        std::begin(t::registry_hives), std::end(t::registry_hives), [&](std::string_view hive) {
            return key.starts_with(hive) &&
                   (key.size() == hive.size() || key[hive.size()] == ':' || key[hive.size()] == '/');
        });
}

// New-Item and the item and property cmdlets: a protected file or key is a deletion, the
// machine's part of the registry needs administrator rights. New-Item with -Force replaces
// what is there: a file or link is overwritten, like a write into it, and a registry key
// loses its values and subkeys; a folder that is there is only kept.
Reason item_writer_reason(std::string_view name, Words args) {
    std::vector<std::string_view> items;
    bool force = false;
    bool folder = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with('-')) {
            items.push_back(word);
            continue;
        }
        if (const std::size_t colon = word.find(':'); colon != std::string_view::npos) {
            items.push_back(word.substr(colon + 1));  // "-Path:HKLM:\x"
        }
        if (names_parameter(word, "force")) force = true;
        if (names_any_parameter(word, t::item_type_parameters)) {
            const auto type = parameter_value(args, i);
            folder = type && ascii_lowered(*type).starts_with(t::folder_item_type);
        }
    }
    if (std::any_of(items.begin(), items.end(), [](std::string_view a) { return is_approval_write_target(a); }))
        return reasons::approval;
    if (std::any_of(items.begin(), items.end(), [](std::string_view a) { return is_protected_path(a); }))
        return reasons::delete_data;
    if (std::any_of(items.begin(), items.end(), [](std::string_view a) { return names_machine_key(a); }))
        return reasons::admin;
    if (!force || folder || (name != "new-item" && name != "ni")) return std::nullopt;
    if (std::any_of(items.begin(), items.end(), [](std::string_view a) { return names_registry_key(a); }))
        return reasons::delete_data;
    // The item: -Path's and -Name's values and the operands, not the other parameters'.
    std::vector<std::string_view> targets;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with('-')) {
            targets.push_back(word);
            continue;
        }
        const bool target = names_any_parameter(word, t::item_target_parameters);
        if (target) {
            if (auto value = parameter_value(args, i)) targets.push_back(*value);
        }
        if ((target || names_any_parameter(word, t::item_value_parameters)) && !word.contains(':')) ++i;
    }
    return destinations_reason(targets);
}

// Expand-Archive writes the archive's files into -DestinationPath (its second operand):
// into a protected folder they change the set-up; with -Force they replace the files
// there, like a copy over them.
Reason archive_expansion_reason(Words args) {
    std::optional<std::string_view> destination;
    std::size_t operands = 0;
    bool force = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view word = args[i];
        if (!word.starts_with('-')) {
            if (++operands == 2 && !destination) destination = word;
            continue;
        }
        if (names_parameter(word, "force")) force = true;
        if (names_parameter(word, "destinationpath")) {
            destination = parameter_value(args, i);
        } else if (!names_any_parameter(word, t::path_parameters) &&
                   parameter_name(word) != t::literal_path_alias) {
            continue;  // a switch
        }
        if (!word.contains(':')) ++i;
    }
    if (!destination) return std::nullopt;
    if (is_protected_path(*destination)) return reasons::delete_data;
    return force ? destination_reason(*destination) : std::nullopt;
}

// A variable of PowerShell's Env: drive whose name, upper-cased, holds a secret's part:
// the twin of "printenv GITHUB_TOKEN".
bool reads_secret_variable(std::string_view word) {
    const std::string lower = ascii_lowered(word);
    if (!lower.starts_with(t::environment_drive)) return false;
    return contains_any(base::to_uppercase(word.substr(t::environment_drive.size())), t::secret_name_parts);
}

// The arguments decide.
Reason windows_argument_reason(std::string_view name, Words args) {
    auto when = [](bool hit, std::string_view reason) { return hit ? Reason(reason) : std::nullopt; };
    auto any_arg_that = [&](auto&& test) {
        return std::any_of(args.begin(), args.end(),
                           [&](const std::string& a) { return test(std::string_view(a)); });
    };

    if (Reason reason = windows_admin_reason(name, args)) return reason;
    if (in(t::process_starters, name)) {
        // "-Verb RunAs", "-Verb:RunAs", or another user's "-Credential".
        return when(any_arg_that([](std::string_view a) {
                        const std::string lower = ascii_lowered(a);
                        const auto colon = lower.rfind(':');
                        const std::string_view verb = colon == std::string::npos
                                                          ? std::string_view(lower)
                                                          : std::string_view(lower).substr(colon + 1);
                        return in(t::elevating_verbs, verb) || names_parameter(a, "credential", 2);
                    }),
                    reasons::admin);
    }
    if (name == "cipher") {
        return when(any_arg_that([](std::string_view a) {
                        return ascii_lowered(a).starts_with(t::cipher_wipe_prefix);
                    }),
                    reasons::delete_data);
    }
    if (name == "fsutil") return when(any_lowered_arg_in(args, t::fsutil_delete_args), reasons::delete_data);
    if (name == "reg") return reg_reason(args);
    if (name == "wmic" && any_arg_that([](std::string_view a) {
            return ascii_lowered(a).starts_with(t::remote_node_option);
        })) {
        return reasons::off_machine;
    }
    if (in(t::backup_programs, name)) {
        return when(any_arg_that([](std::string_view a) { return ascii_lowered(a) == "delete"; }),
                    reasons::delete_data);
    }
    if (in(t::event_log_programs, name))
        return when(any_lowered_arg_in(args, t::event_log_clear_args), reasons::delete_data);
    if (in(t::member_callers, name)) {
        return when(any_arg_that([](std::string_view a) { return ascii_lowered(a) == t::deleting_member; }),
                    reasons::delete_data);
    }
    if (name == "schtasks") {
        return when(
            any_arg_that([](std::string_view a) { return ascii_lowered(a) == t::scheduled_task_delete_arg; }),
            reasons::delete_data);
    }
    if (name == "msiexec" && any_arg_that([](std::string_view a) {
            return starts_with_any(ascii_lowered(a), t::msiexec_uninstall_args);
        })) {
        return reasons::delete_data;
    }
    if (name == "rundll32") {
        if (any_lowered_arg_contains(args, t::rundll32_delete_entries)) return reasons::delete_data;
        if (any_lowered_arg_contains(args, t::rundll32_secrets_entries)) return reasons::secrets;
        if (any_lowered_arg_contains(args, t::rundll32_desktop_entries)) return reasons::desktop;
    }
    if (name == "netsh") return when(any_lowered_arg_in(args, t::wifi_key_args), reasons::secrets);
    if (in(t::remote_code_programs, name))
        return when(any_lowered_arg_contains(args, t::web_schemes), reasons::download_run);
    if (in(t::windows_package_managers, name))
        return when(any_lowered_arg_in(args, t::windows_removal_words), reasons::delete_data);
    if (in(t::link_makers, name)) {
        std::vector<std::string_view> targets;
        for (const std::string& a : args) {
            if (!is_switch(a)) targets.push_back(a);
        }
        return destinations_reason(targets);
    }
    if (in(t::windows_writers, name)) return destinations_reason(written_paths(args));
    if (in(t::item_writers, name) || in(t::property_writers, name)) return item_writer_reason(name, args);
    if (in(t::archive_expanders, name)) return archive_expansion_reason(args);
    if (in(t::windows_copy_programs, name)) return copy_reason(name, args);
    if (in(t::cim_programs, name)) {
        return when(
            any_arg_that([](std::string_view a) { return names_any_parameter(a, t::cim_remote_options, 2); }),
            reasons::off_machine);
    }
    if (in(t::remote_command_programs, name)) {
        return when(any_arg_that([](std::string_view a) {
                        return names_any_parameter(a, t::remote_session_options, 2);
                    }),
                    reasons::off_machine);
    }
    if (in(t::share_mappers, name)) return when(any_arg_that(is_share_path), reasons::off_machine);
    if (in(t::net_programs, name)) {
        return when(ascii_lowered(subcommand(args)) == "use" && any_arg_that(is_share_path),
                    reasons::off_machine);
    }
    if (in(t::web_request_programs, name)) return web_request_reason(args, 1);
    if (in(t::web_request_aliases, name)) return web_request_reason(args, 3);
    if (in(t::bits_programs, name))
        return when(any_lowered_arg_in(args, t::bits_upload_args), reasons::off_machine);
    if (name == t::secure_string_reader) {
        return when(
            any_arg_that([](std::string_view a) { return names_parameter(a, t::plain_text_option, 2); }),
            reasons::secrets);
    }
    if (name == "certutil") return when(any_lowered_arg_in(args, t::certutil_export_args), reasons::secrets);
    if (in(t::property_readers, name)) {
        const auto value = environment_value_read(name, args);
        return when(value && contains_any(base::to_uppercase(*value), t::secret_name_parts), reasons::secrets);
    }
    if (in(t::environment_listers, name)) {
        return when(any_arg_that([](std::string_view a) {
                        return contains_any(base::to_uppercase(a), t::secret_name_parts);
                    }),
                    reasons::secrets);
    }
    if (in(t::powershell_programs, name)) {
        // An encoded command that cannot be read runs code nobody has seen.
        const PowershellRun run = powershell_run(args, name == "powershell");
        return when(run.encoded && !run.command, reasons::download_run);
    }
    if (in(t::linux_runners, name)) {
        const LinuxRun run = linux_run(args);
        if (run.unregister) return reasons::delete_data;
        return when(run.superuser, reasons::admin);
    }
    return std::nullopt;
}

// .NET and COM calls in any word, and the Env: drive's secret variables. Only a word with
// a member access, a type or a native function's name (".", "]", "_") or a drive (":")
// holds one. ShellExecute elevates with the verb RunAs in any word of the command;
// GetEnvironmentVariable reads a secret when its argument, in the same word or after it,
// names one as printenv's row reads a name.
Reason windows_word_reason(Words words) {
    const auto names_secret = [](std::string_view text) {
        return contains_any(base::to_uppercase(text), t::secret_name_parts);
    };
    // Each looked for once, when first needed, so that a command of many such words
    // costs no more than reading its words: whether some word names an elevating verb,
    // and the last word that names a secret.
    std::optional<bool> elevates;
    std::optional<std::size_t> secret_end;
    const auto a_secret_after = [&](std::size_t i) {
        if (!secret_end) {
            secret_end = 0;
            for (std::size_t k = words.size(); k > 0; --k) {
                if (names_secret(words[k - 1])) {
                    secret_end = k;
                    break;
                }
            }
        }
        return *secret_end > i + 1;
    };
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.find_first_of(".]_:") == std::string::npos) continue;
        const std::string lower = ascii_lowered(word);
        if (lower.contains(t::shell_execute_call)) {
            if (!elevates) elevates = any_lowered_arg_contains(words, t::elevating_verbs);
            if (*elevates) return reasons::admin;
        }
        if (const std::size_t at = lower.find(t::environment_variable_reader); at != std::string::npos) {
            if (names_secret(std::string_view(word).substr(at + t::environment_variable_reader.size())) ||
                a_secret_after(i)) {
                return reasons::secrets;
            }
        }
        if (contains_any(lower, t::dotnet_delete_texts) || contains_any(lower, t::item_delete_texts))
            return reasons::delete_data;
        if (contains_any(lower, t::dotnet_admin_texts)) return reasons::admin;
        if (contains_any(lower, t::dotnet_mail_texts)) return reasons::mail;
        if (contains_any(lower, t::dotnet_off_machine_texts)) return reasons::off_machine;
        if (contains_any(lower, t::dotnet_desktop_texts)) return reasons::desktop;
        if (contains_any(lower, t::dotnet_secrets_texts)) return reasons::secrets;
        if (reads_secret_variable(word)) return reasons::secrets;
    }
    return std::nullopt;
}

}  // namespace

bool rules::names_any_parameter(std::string_view word, std::span<const std::string_view> parameters,
                                std::size_t shortest) {
    return std::any_of(parameters.begin(), parameters.end(),
                       [&](std::string_view p) { return names_parameter(word, p, shortest); });
}

std::optional<std::string_view> rules::parameter_value(Words args, std::size_t i) {
    const std::string_view word = args[i];
    if (const auto colon = word.find(':'); colon != std::string_view::npos) return word.substr(colon + 1);
    if (i + 1 < args.size()) return std::string_view(args[i + 1]);
    return std::nullopt;
}

bool rules::is_switch(std::string_view word) {
    if (word.starts_with('-')) return true;
    return word.size() >= 2 && word.front() == '/' && word.find('/', 1) == std::string_view::npos;
}

bool rules::any_lowered_arg_in(Words args, std::span<const std::string_view> list) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return in(list, ascii_lowered(a)); });
}

bool rules::any_lowered_arg_contains(Words args, std::span<const std::string_view> parts) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return contains_any(ascii_lowered(a), parts); });
}

bool rules::names_environment_key(std::string_view path) {
    std::string folded = folded_path_text(path);
    while (folded.ends_with('/'))
        folded.pop_back();
    for (std::string_view prefix : t::registry_provider_prefixes) {
        if (folded.starts_with(prefix)) folded.erase(0, prefix.size());
    }
    return std::any_of(std::begin(t::environment_key_endings), std::end(t::environment_key_endings),
                       [&](std::string_view ending) {
                           return folded == ending || (ending.starts_with("control/") && folded.ends_with(ending));
                       });
}

std::optional<std::string> rules::environment_value_read(std::string_view name, Words args) {
    bool key = false;
    std::optional<std::string> value;
    if (name == "reg") {
        if (ascii_lowered(subcommand(args)) != "query") return std::nullopt;
        for (std::size_t i = 0; i < args.size(); ++i) {
            if (names_environment_key(args[i])) key = true;
            if (ascii_lowered(args[i]) == t::registry_value_option && i + 1 < args.size()) value = args[i + 1];
        }
    } else if (in(t::property_readers, name)) {
        std::size_t operands = 0;
        for (std::size_t i = 0; i < args.size(); ++i) {
            const std::string_view word = args[i];
            if (!word.starts_with('-')) {
                if (names_environment_key(word)) key = true;
                if (++operands == 2 && !value) value = std::string(word);
                continue;
            }
            const auto given = parameter_value(args, i);
            if (given && names_environment_key(*given)) key = true;
            if (names_parameter(word, t::property_name_parameter) && given) value = std::string(*given);
            if (given && !word.contains(':')) ++i;
        }
    } else {
        return std::nullopt;
    }
    if (!key) return std::nullopt;
    return value.value_or(std::string());
}

bool rules::is_share_path(std::string_view path) {
    std::string folded = ascii_lowered(path);
    std::replace(folded.begin(), folded.end(), '\\', '/');
    if (folded.starts_with("//?/unc/")) return true;
    return folded.size() > 2 && folded.starts_with("//") && folded[2] != '.' && folded[2] != '?' &&
           folded[2] != '/';
}

Reason rules::destination_reason(std::string_view path) {
    if (is_approval_write_target(path)) return reasons::approval;
    if (is_share_path(path)) return reasons::off_machine;
    if (is_dangerous_write_target(path)) return reasons::delete_data;
    return std::nullopt;
}

Reason rules::destinations_reason(std::span<const std::string_view> paths) {
    Reason found;
    for (std::string_view path : paths) {
        const Reason reason = destination_reason(path);
        if (reason == reasons::approval) return reason;
        if (!found) found = reason;
    }
    return found;
}

std::string rules::parameter_name(std::string_view word) {
    if (word.size() < 2 || word.front() != '-') return {};
    std::string_view name = word.substr(1);
    name = name.substr(0, name.find(':'));
    return ascii_lowered(name);
}

bool rules::names_parameter(std::string_view word, std::string_view parameter, std::size_t shortest) {
    const std::string name = parameter_name(word);
    return name.size() >= shortest && parameter.starts_with(name);
}

std::string rules::words_joined(Words words) {
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty()) line += ' ';
        line += word;
    }
    return line;
}

std::string rules::ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

Reason rules::windows_program_reason(std::string_view name, Words words, Words args) {
    if (in(t::windows_admin_programs, name)) return reasons::admin;
    if (in(t::windows_delete_programs, name)) return reasons::delete_data;
    if (in(t::windows_off_machine_programs, name)) return reasons::off_machine;
    if (in(t::windows_mail_programs, name)) return reasons::mail;
    if (in(t::windows_desktop_programs, name)) return reasons::desktop;
    if (in(t::windows_secrets_programs, name)) return reasons::secrets;
    if (in(t::windows_money_programs, name)) return reasons::money;
    if (in(t::windows_cloud_upload_programs, name)) return reasons::off_machine;
    // "Start-Process mailto:a@b", "start mailto:", "xdg-open mailto:": a new mail, as xdg-email.
    if (in(t::address_openers, name) && std::any_of(args.begin(), args.end(), [](const std::string& a) {
            return ascii_lowered(a).starts_with(t::mail_address_scheme);
        })) {
        return reasons::mail;
    }
    if (Reason reason = windows_argument_reason(name, args)) return reason;
    return windows_word_reason(words);
}

}  // namespace qv::agents
