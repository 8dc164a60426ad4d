// Whether one command only reads. Conservative: only programs in these tables, with
// arguments that match their row, are read-only; anything else is not.

#include "path_tables.h"
#include "qv-agents/sensitive.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

bool all_args(Words args, auto&& test) {
    return std::all_of(args.begin(), args.end(),
                       [&](const std::string& a) { return test(std::string_view(a)); });
}

bool any_arg(Words args, auto&& test) {
    return std::any_of(args.begin(), args.end(),
                       [&](const std::string& a) { return test(std::string_view(a)); });
}

// A single-dash argument (not "--") that holds the letter: a short option cluster that
// includes that option.
bool short_cluster_has(std::string_view a, char letter) {
    return a.starts_with('-') && !a.starts_with("--") && a.find(letter) != std::string_view::npos;
}

// The option, written alone or with its value after "=".
bool is_option_or_assigned(std::string_view a, std::span<const std::string_view> options) {
    return std::any_of(options.begin(), options.end(), [&](std::string_view o) {
        return a == o || (a.size() > o.size() && a.starts_with(o) && a[o.size()] == '=');
    });
}

bool nmcli_reads(Words args) {
    bool skip_value = false;
    bool any_word = false;
    for (const std::string& a : args) {
        if (skip_value) {
            skip_value = false;
            continue;
        }
        if (in(t::nmcli_value_options, a)) {
            skip_value = true;
            continue;
        }
        if (a.empty() || !is_option(a)) {
            if (!in(t::nmcli_reading_words, a)) return false;
            any_word = true;
        }
    }
    return any_word;
}

bool git_reads(Words git_args) {
    // Git's own options are passed over ("git -C DIR --no-pager log" is git log), but
    // those that name a program to run, or a setting that can (-c core.pager=...,
    // --config-env, --exec-path=DIR), make it more than reading.
    const GitCommand git = git_command(git_args);
    if (git.acting_option) return false;
    const Words args = git.args;
    if (args.empty() || is_option(args.front())) return false;
    const std::string_view sub = args.front();
    if (in(t::git_reading, sub)) {
        // These would write a file or start a program of the caller's choice.
        // "--output" is also taken cut short ("--out=FILE") where git accepts that.
        if (any_arg(args, [](std::string_view a) { return names_long_option(a, "--output"); })) {
            return false;
        }
        if (sub == "grep" && any_arg(args, [](std::string_view a) {
                return short_cluster_has(a, 'O') || a.starts_with("--op");
            })) {
            return false;
        }
        if (sub == "ls-remote" && any_arg(args, [](std::string_view a) {
                return short_cluster_has(a, 'u') || a.starts_with("--u");
            })) {
            return false;
        }
        return true;
    }
    if (sub == "tag") return args.size() == 1 || any_arg_in(args, t::git_tag_list_args);
    if (sub == "remote") return !any_arg_in(args, t::git_remote_acting_args);
    if (sub == "config") return any_arg_in(args, t::git_config_reading_args);
    if (sub == "reflog") return !any_arg_in(args, t::git_reflog_acting_args);
    if (sub == "branch") {
        if (any_arg_in(args, t::git_branch_acting_args)) return false;
        Words after = args.subspan(1);
        return all_args(after, [](std::string_view a) { return is_option(a); }) ||
               any_arg_in(args, t::git_branch_listing_args);
    }
    if (sub == "worktree") {
        // Only listing: "git worktree add list" adds a worktree named list.
        return subcommand(args.subspan(1)) == "list";
    }
    return false;
}

// Programs read-only for some subcommands; "" in a table stands for no subcommand.
bool reads_by_subcommand(std::string_view program, Words args) {
    const std::string_view sub = subcommand(args);
    if (in(t::system_package_managers, program)) {
        const auto& config = program.starts_with("apt")
                                 ? std::span<const std::string_view>(t::apt_config_prefixes)
                                 : std::span<const std::string_view>(t::dnf_config_prefixes);
        return in(t::system_package_reading, sub) && !any_arg_in(args, t::assume_yes_args) &&
               !any_arg_starts_with(args, config);
    }
    if (in(t::pip_programs, program)) {
        // "--log FILE" (also "--log-file", "--local-log", cut short or not) appends to FILE.
        return in(t::pip_reading, sub) && !any_arg(args, [](std::string_view a) {
                   return names_long_option(a, "--log-file") || a.starts_with("--local-");
               });
    }
    if (in(t::js_package_managers, program)) {
        return in(t::js_package_reading, sub) && !any_arg_in(args, t::js_package_acting_args);
    }
    if (program == "snap") return in(t::snap_reading, sub);
    if (program == "flatpak") return in(t::flatpak_reading, sub);
    if (in(t::toolbox_programs, program)) return in(t::toolbox_reading, sub);
    if (in(t::container_read_programs, program)) return in(t::container_reading, sub);
    if (program == "kelda") return in(t::kelda_reading, sub);
    if (program == "pactl") return in(t::pactl_reading, sub);
    if (program == "wpctl") return in(t::wpctl_reading, sub);
    if (program == "dconf") return in(t::dconf_reading, sub);
    if (program == "amixer") return in(t::amixer_reading, sub);
    if (program == "busctl") return in(t::busctl_reading, sub);
    if (program == "loginctl") return in(t::loginctl_reading, sub);
    if (program == "localectl") return in(t::localectl_reading, sub);
    if (program == "systemctl") return in(t::systemctl_reading, sub);
    if (program == "gsettings") return in(t::gsettings_reading, sub);
    if (program == "resolvectl") return in(t::resolvectl_reading, sub);
    if (program == "timedatectl") return in(t::timedatectl_reading, sub);
    if (program == "xdg-mime") return in(t::xdg_mime_reading, sub);
    if (program == "xdg-settings") return in(t::xdg_settings_reading, sub);
    if (program == "bluetoothctl") return in(t::bluetoothctl_reading, sub);
    if (program == "rpm-ostree") {
        if (!in(t::rpm_ostree_reading, sub) || any_arg(args, [](std::string_view a) {
                return is_option_or_assigned(a, t::rpm_ostree_acting_args);
            })) {
            return false;
        }
        return sub != "db" || any_arg_in(args, t::rpm_ostree_db_args);
    }
    if (program == "qv-desktop") return in(t::desktop_helper_reading, sub);
    return false;
}

// The options with which a program that otherwise only reads sets a variable of the
// shell ("printf -v PROMPT_COMMAND ..." runs at the next prompt), writes a file, or
// reads a configuration that can name the files it writes and the programs it runs.
bool sets_or_writes(std::string_view program, Words args) {
    if (program == "printf")
        return any_arg(args, [](std::string_view a) { return short_cluster_has(a, 'v'); });
    if (program == "file") {
        return any_arg(args, [](std::string_view a) {
            return short_cluster_has(a, 'C') || names_long_option(a, "--compile");
        });
    }
    if (program == "vulkaninfo") return any_arg_starts_with(args, t::vulkaninfo_writing_prefixes);
    if (program == "apt-cache") {
        return any_arg_starts_with(args, t::apt_config_prefixes) ||
               any_arg_starts_with(args, t::apt_cache_file_prefixes);
    }
    return false;
}

// A word of a Windows reading command as PowerShell reads its path: the value of a
// parameter written with ":" ("-Path:x"), else the word.
std::string_view windows_path_of(std::string_view word) {
    if (!word.starts_with('-')) return word;
    const auto colon = word.find(':');
    return colon == std::string_view::npos ? std::string_view() : word.substr(colon + 1);
}

}  // namespace

bool rules::leaves_the_file_system(std::string_view path) {
    if (path.starts_with("\\\\") || path.starts_with("//") || path.contains("::")) return true;
    const auto colon = path.find(':');
    if (colon == std::string_view::npos || colon < 2) return false;  // no drive, or a disk's letter
    const std::string drive = ascii_lowered(path.substr(0, colon));
    if (!std::all_of(drive.begin(), drive.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; }))
        return false;
    if (drive != "env") return true;
    std::string_view name = path.substr(colon + 1);
    while (name.starts_with('\\') || name.starts_with('/'))
        name.remove_prefix(1);
    return name.empty() || name.find_first_of(t::environment_patterns) != std::string_view::npos;
}

namespace {

// An argument that sets a variable of the shell or asks another machine.
bool windows_argument_acts(std::string_view word) {
    const std::string name = parameter_name(word);
    if (name.empty()) return false;
    if (in(t::variable_setting_aliases, name) || in(t::remote_machine_parameters, name)) return true;
    const auto cut_of = [&](std::string_view parameter) {
        return name.size() >= 2 && parameter.starts_with(name);
    };
    return std::any_of(std::begin(t::variable_setting_parameters), std::end(t::variable_setting_parameters),
                       cut_of) ||
           std::any_of(std::begin(t::remote_machine_parameters), std::end(t::remote_machine_parameters),
                       cut_of);
}

// Some argument of a PowerShell cmdlet sets a variable, asks another machine or, for a
// cmdlet that reads paths, leaves this machine's files.
bool cmdlet_arguments_act(Words args, bool reads_paths) {
    return any_arg(args, [&](std::string_view a) {
        return windows_argument_acts(a) || (reads_paths && leaves_the_file_system(windows_path_of(a)));
    });
}

// A Windows tool that reads with the subcommands of its row, and on this machine only (a
// word "\\server..." names another: "sc.exe \\srv query", "reg query \\srv\HKLM").
bool reads_by_windows_subcommand(std::span<const std::string_view> reading, Words args) {
    return in(reading, ascii_lowered(subcommand(args))) &&
           !any_arg(args, [](std::string_view a) { return a.starts_with("\\\\") || a.starts_with("//"); });
}

// The Windows shells' reading commands, named in any letter case after their folder.
bool windows_reads(std::string_view word, Words args) {
    const std::size_t separator = word.find_last_of("/\\");
    const std::string name =
        ascii_lowered(separator == std::string_view::npos ? word : word.substr(separator + 1));
    // The environment's key read whole lists every variable, as printenv alone does.
    if (const auto value = environment_value_read(name == "reg.exe" ? "reg" : name, args); value && value->empty())
        return false;
    if (in(t::windows_always_read_only, name)) return !cmdlet_arguments_act(args, true);
    if (in(t::windows_reading_commands, name)) return !cmdlet_arguments_act(args, false);
    const auto lowered_args = [&](auto&& test) {
        return std::all_of(args.begin(), args.end(),
                           [&](const std::string& a) { return test(ascii_lowered(a)); });
    };
    if (in(t::windows_system_readers, name))
        return lowered_args([](const std::string& a) { return !a.starts_with(t::remote_system_switch); });
    if (in(t::ipconfig_programs, name))
        return lowered_args([](const std::string& a) { return in(t::ipconfig_reading_args, a); });
    if (in(t::tzutil_programs, name))
        return lowered_args([](const std::string& a) { return in(t::tzutil_reading_args, a); });
    if (in(t::event_log_programs, name)) {
        return reads_by_windows_subcommand(t::event_log_reading, args) &&
               lowered_args(
                   [](const std::string& a) { return !starts_with_any(a, t::event_log_remote_prefixes); });
    }
    if (in(t::netsh_programs, name)) {
        return any_arg(args, [](std::string_view a) { return ascii_lowered(a) == "show"; }) &&
               lowered_args([](const std::string& a) { return !in(t::netsh_acting_args, a); });
    }
    if (in(t::registry_tools, name)) return reads_by_windows_subcommand(t::registry_reading, args);
    if (in(t::service_tools, name)) return reads_by_windows_subcommand(t::service_reading, args);
    if (in(t::task_tools, name)) {
        return !args.empty() && in(t::task_reading, ascii_lowered(args.front())) &&
               lowered_args([](const std::string& a) { return a != t::remote_system_switch; });
    }
    if (in(t::winget_programs, name)) return reads_by_windows_subcommand(t::winget_reading, args);
    if (in(t::choco_programs, name)) return reads_by_windows_subcommand(t::choco_reading, args);
    if (in(t::scoop_programs, name)) return reads_by_windows_subcommand(t::scoop_reading, args);
    if (in(t::certutil_programs, name))
        return !args.empty() && in(t::certutil_reading, ascii_lowered(args.front()));
    return false;
}

}  // namespace

bool rules::powershell_alias_acts(Words stripped) {
    if (stripped.empty()) return false;
    const std::string_view program = slash_base_name(stripped.front());
    const Words args = stripped.subspan(1);
    if (in(t::powershell_path_reading_aliases, program)) return cmdlet_arguments_act(args, true);
    if (in(t::powershell_other_reading_aliases, program)) return cmdlet_arguments_act(args, false);
    return false;
}

bool rules::lists_names_only(Words stripped, ShellSyntax syntax) {
    if (stripped.empty()) return false;
    const std::string name = program_name(stripped.front());
    if (!in(t::name_listers, name)) return false;
    const Words args = stripped.subspan(1);
    if (name == "find") {
        if (any_arg_in(args, t::find_acting_args)) return false;
        // The Windows shells run Windows' find, which reads the files after its text, unless
        // the line is written for the POSIX one, whose options Windows' find does not take.
        if (syntax != ShellSyntax::posix &&
            !any_arg(args, [](std::string_view a) { return a.size() > 1 && a[0] == '-' && a[1] >= 'a' && a[1] <= 'z'; }) &&
            std::count_if(args.begin(), args.end(), [](const std::string& a) { return !a.starts_with('/'); }) > 1)
            return false;
    }
    return !any_arg(args, [](std::string_view a) { return leaves_the_file_system(windows_path_of(a)); });
}

bool is_read_only_command(Words stripped) {
    if (stripped.empty()) return false;
    const std::string_view program = slash_base_name(stripped.front());
    const Words args = stripped.subspan(1);
    // A reader given a path the line does not spell may read any file.
    if (in(t::file_content_readers, ascii_lowered(program)) &&
        any_arg(args, [](std::string_view a) { return path_operand(a) != PathOperand::spelled; }))
        return false;

    if (in(t::always_read_only, program)) return !sets_or_writes(program, args);
    if (in(t::version_programs, program)) return args.size() == 1 && in(t::version_args, args.front());

    if (program == "rg") return !any_arg_starts_with(args, t::rg_acting_prefixes);
    if (program == "ip") {
        return !any_arg_in(args, t::ip_acting_args) && !any_arg(args, [](std::string_view a) {
            // "-b", "-batch" (also with two dashes) runs the ip commands of a file.
            const std::string_view single = a.starts_with("--") ? a.substr(1) : a;
            return a.starts_with(t::ip_namespace_prefix) ||
                   (single.size() >= 2 && t::ip_batch_option.starts_with(single));
        });
    }
    if (program == "find") return !any_arg_in(args, t::find_acting_args);
    if (program == "sort") {
        // sort takes "--out=FILE" for "--output=FILE", and "--co=PROG" runs PROG; the
        // Command Prompt's sort writes FILE with "/o FILE" ("/O", "/output").
        return !any_arg_starts_with(args, t::sort_acting_prefixes) && !any_arg(args, [](std::string_view a) {
            return names_long_option(a, t::sort_acting_prefixes) || short_cluster_has(a, 'o') ||
                   ascii_lowered(a).starts_with(t::sort_output_switch);
        });
    }
    if (program == "tree") {
        // "-R" runs tree again in every folder, writing "00Tree.html" there.
        return !any_arg_starts_with(args, t::tree_acting_prefixes) && !any_arg(args, [](std::string_view a) {
            return short_cluster_has(a, 'o') || short_cluster_has(a, 'R');
        });
    }
    if (program == "uniq") {
        auto named =
            std::count_if(args.begin(), args.end(), [](const std::string& a) { return !is_option(a); });
        return named < 2;
    }
    if (program == "date") {
        // The Command Prompt's "date /t" only shows it.
        return !any_arg_starts_with(args, t::date_setting_prefixes) &&
               !any_arg(args, [](std::string_view a) { return names_long_option(a, "--set"); }) &&
               all_args(args, [](std::string_view a) {
                   return a.starts_with('-') || a.starts_with('+') || ascii_lowered(a) == t::date_show_switch;
               });
    }
    if (program == "xprop") return !any_arg_in(args, t::xprop_acting_args);
    if (program == "hostname") {
        return all_args(args, [](std::string_view a) {
            return a.starts_with('-') && !a.starts_with("-F") && !names_long_option(a, "--file");
        });
    }
    if (program == "journalctl") {
        return !any_arg(args, [](std::string_view a) {
            return names_long_option(a, t::journalctl_acting_args) ||
                   starts_with_any(a, t::journalctl_writing_prefixes);
        });
    }
    if (program == "xrandr")
        return all_args(args, [](std::string_view a) { return in(t::xrandr_reading_args, a); });
    if (program == "printenv") return !args.empty();
    if (program == "brightnessctl") {
        return any_arg_in(args, t::brightnessctl_reading_args) && !any_arg(args, [](std::string_view a) {
                   return a.starts_with("set") || a.contains('%') || a == "s";
               });
    }
    if (program == "rpm") {
        // Macros can run shell commands ("%(...)"), and --pipe runs one on the output.
        return any_arg(args, [](std::string_view a) { return a.starts_with("-q") || a == "--query"; }) &&
               !any_arg_in(args, t::rpm_erase_args) && !any_arg_starts_with(args, t::rpm_acting_prefixes) &&
               !any_arg(args, [](std::string_view a) {
                   return short_cluster_has(a, 'E') || short_cluster_has(a, 'D');
               });
    }
    if (program == "dpkg") return any_arg_in(args, t::dpkg_reading_args);
    if (program == "tolvane") return any_arg_in(args, t::own_reading_args);
    if (program == "nmcli") return nmcli_reads(args);
    if (program == "git") return git_reads(args);

    return reads_by_subcommand(program, args) || windows_reads(stripped.front(), args);
}

}  // namespace qv::agents
