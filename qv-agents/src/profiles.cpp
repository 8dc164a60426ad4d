// The profile catalogue: "shell", each installed shell, Git Bash's absence on Windows, the
// claude entries (the "tolvane" one always says why it cannot start), KELDA's profiles that
// add new ids, then the settings' own. Also the program search by Windows or Linux rules and
// the test of whether a profile runs a plain shell.

#include "qv-agents/profiles.h"

#include "kelda_profiles.h"
#include "qv-agents/kelda_tools.h"
#include "qv-agents/winshell.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "windows_paths.h"

#include <algorithm>
#include <array>

namespace qv::agents {

using config::PathStyle;

const std::string_view git_for_windows_address = "git-scm.com/download/win";

namespace {

constexpr std::string_view computer_use_missing =
    "the computer-use tools are not on Windows yet; use the claude profile";

// The shells a new tab may run, in menu order; never empty.
std::vector<WindowsShell> installed_shells(const SystemOps& system, PathStyle style) {
    if (style == PathStyle::windows) return windows_shells(system);
    // This system: the user's login shell alone.
    return {WindowsShell{system.var("SHELL").value_or("/bin/sh"), {}, {}, "sh", "Shell"}};
}

// The program of profiles that name none.
std::string default_shell_program(const config::Settings& settings, const SystemOps& system,
                                  PathStyle style) {
    if (!settings.terminal.shell.empty()) return settings.terminal.shell;
    // Needs at least one shell in the list, which installed_shells promises. Only the program's
    // path is taken: the shell's own arguments and environment do not come along, unlike in the
    // "shell" entry of build_profile_catalog.
    return installed_shells(system, style).front().program;
}

// The entry is made whether or not the program is found: a missing one stays in the catalogue with
// the reason in unavailable and its bare name in argv. When found, argv's first item becomes the
// full path from find_executable. argv must hold at least one item, since front() is read without
// a test.
ProfileEntry program_profile(std::string id, std::string label, std::vector<std::string> argv, bool agent,
                             const SystemOps& system, PathStyle style) {
    ProfileEntry entry;
    entry.id = std::move(id);
    entry.label = std::move(label);
    entry.agent = agent;
    if (auto found = find_executable(system, argv.front(), style)) {
        argv.front() = std::move(*found);
    } else {
        // Reads argv, so it has to come before argv is moved into the entry below.
        entry.unavailable = base::format("{} is not installed (or not on PATH)", argv.front());
    }
    entry.argv = std::move(argv);
    return entry;
}

// Windows asks the system: a file at \etc\hostname on the current drive is anybody's to write.
std::string machine_name(const SystemOps& system, PathStyle style) {
    if (style == PathStyle::windows) {
        // A name that is empty or only white space counts as none, and the variables below are
        // tried.
        if (auto name = system.computer_name(); name && !base::trim_white_space(*name).empty()) return *name;
    } else if (auto text = system.read_file("/etc/hostname")) {
        // The file's text usually ends in a newline, which must not get into the name. The view
        // points into text, so the return below makes a copy.
        std::string_view name = base::trim_white_space(*text);
        if (!name.empty()) return std::string(name);
    }
    if (auto name = system.var("HOSTNAME")) return *name;
    if (auto name = system.var("COMPUTERNAME")) return *name;
    return "this-machine";
}

// The first variable that is set decides, even when no file lies there: KELDA_TERMINAL_PROFILES is
// the file's whole path, the other two name a folder above it. With only HOME=/home/u the result
// is /home/u/.config/kelda-platform/terminal-profiles.json.
std::optional<std::string> kelda_profiles_path(const SystemOps& system, PathStyle style) {
    const std::string_view file = "kelda-platform/terminal-profiles.json";
    if (auto path = system.var("KELDA_TERMINAL_PROFILES")) return *path;
    if (auto xdg = system.var("XDG_CONFIG_HOME")) return config::join_path_text(style, *xdg, file);
    if (auto home = system.var("HOME")) {
        return config::join_path_text(style, config::join_path_text(style, *home, ".config"), file);
    }
    return std::nullopt;
}

bool has_id(const ProfileCatalog& catalog, std::string_view id) {
    return find_profile(catalog, id) != nullptr;
}

// No path, no file, a file that cannot be read or a text that cannot be parsed each leave the
// catalogue as it was, with no message: these profiles are optional.
void add_kelda_profiles(ProfileCatalog& catalog, const config::Settings& settings, const SystemOps& system,
                        PathStyle style) {
    auto path_text = kelda_profiles_path(system, style);
    if (!path_text) return;
    const std::filesystem::path path = base::path_from_utf8(*path_text);
    if (!system.is_file(path)) return;
    auto text = system.read_file(path);
    if (!text) return;
    auto records = detail::read_kelda_profiles(*text);
    if (!records) return;
    for (detail::KeldaProfile& record : *records) {
        // The catalogue grows inside this loop, so the test covers the built-in entries and also
        // earlier records of the same file: of two records with one id, the first stays.
        if (base::trim_white_space(record.id).empty() || has_id(catalog, record.id)) continue;
        std::vector<std::string> argv;
        if (record.command) {
            argv.push_back(std::move(*record.command));
            // Arguments are taken only together with a command; the default shell below starts
            // without them.
            argv.insert(argv.end(), record.args.begin(), record.args.end());
        } else {
            argv.push_back(default_shell_program(settings, system, style));
        }
        // The label may be a copy of the id, so it must be made before the id is moved away in the
        // next statement.
        std::string label = record.label.empty() ? record.id : record.label;
        ProfileEntry entry = program_profile(std::move(record.id), std::move(label), std::move(argv),
                                             record.agent_kind.has_value(), system, style);
        if (record.cwd) entry.cwd = base::path_from_utf8(*record.cwd);
        catalog.push_back(std::move(entry));
    }
}

// A named profile here wins over what the catalogue already holds, the reverse of
// add_kelda_profiles. Profiles without a name are skipped, as the name becomes the id.
void add_settings_profiles(ProfileCatalog& catalog, const config::Settings& settings, const SystemOps& system,
                           PathStyle style) {
    for (const config::Profile& profile : settings.profiles) {
        if (profile.name.empty()) continue;
        std::vector<std::string> argv = profile.argv;
        if (argv.empty()) argv.push_back(default_shell_program(settings, system, style));
        ProfileEntry entry =
            program_profile(profile.name, profile.title.empty() ? profile.name : profile.title,
                            std::move(argv), profile.agent, system, style);
        if (profile.cwd) entry.cwd = base::path_from_utf8(*profile.cwd);
        entry.env.assign(profile.env.begin(), profile.env.end());
        if (profile.initial_input && !profile.initial_input->text.empty())
            entry.initial_input = profile.initial_input;
        // An entry with the same id is replaced whole and keeps its place in the menu: a settings
        // profile "claude" stands where the built-in one stood, with nothing of the old entry
        // left. Of two settings profiles with one name, the later stays.
        auto same = std::find_if(catalog.begin(), catalog.end(),
                                 [&](const ProfileEntry& e) { return e.id == entry.id; });
        if (same != catalog.end()) {
            *same = std::move(entry);
        } else {
            catalog.push_back(std::move(entry));
        }
    }
}

// Gives the endings to try after a name, in order. With the default list, "claude" gives .com,
// .exe, .bat, .cmd and then nothing, so claude.cmd is taken before a bare file claude beside it;
// "bash.exe" already has an ending, so it is tried as it stands first and then with each ending
// added.
std::vector<std::string> suffixes_for(const SystemOps& system, std::string_view name) {
    std::vector<std::string> extensions;
    std::string pathext = system.var("PATHEXT").value_or(".COM;.EXE;.BAT;.CMD");
    std::string_view rest = pathext;
    while (true) {
        std::size_t end = rest.find(';');
        std::string_view piece = rest.substr(0, end);
        // Empty pieces, as from ";;" or a ";" at the end, must be dropped: every name ends with
        // the empty text, so one of them would make has_one true for all names.
        if (!piece.empty()) extensions.push_back(detail::ascii_lower(piece));
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    const std::string lower = detail::ascii_lower(name);
    bool has_one = std::any_of(extensions.begin(), extensions.end(),
                               [&](const std::string& e) { return lower.ends_with(e); });
    std::vector<std::string> suffixes;
    if (has_one) suffixes.emplace_back();
    suffixes.insert(suffixes.end(), extensions.begin(), extensions.end());
    if (!has_one) suffixes.emplace_back();
    return suffixes;
}

// Folders are searched in PATH's order, then the two under the user's profile and application
// data. All endings are tried in one folder before the next, so an earlier folder's .cmd wins over
// a later folder's .exe.
std::optional<std::string> find_windows_executable(const SystemOps& system, std::string_view name) {
    const std::vector<std::string> suffixes = suffixes_for(system, name);
    auto first_file = [&](std::string_view base) -> std::optional<std::string> {
        for (const std::string& suffix : suffixes) {
            std::string candidate = std::string(base) + suffix;
            if (system.is_file(base::path_from_utf8(candidate))) return candidate;
        }
        return std::nullopt;
    };
    // A name with a separator or a drive's colon is a path already: it gets the endings but is not
    // looked for in the folders.
    if (name.find_first_of("/\\:") != std::string_view::npos) return first_file(name);
    std::vector<std::string> folders;
    if (auto path = system.var("PATH")) folders = detail::windows_path_folders(*path);
    if (auto profile = system.var("USERPROFILE")) folders.push_back(*profile + "\\.local\\bin");
    if (auto appdata = system.var("APPDATA")) folders.push_back(*appdata + "\\npm");
    for (const std::string& folder : folders) {
        // A relative folder would make the program found depend on the current folder.
        if (!config::is_windows_absolute(folder)) continue;
        if (auto found = first_file(detail::join_windows(folder, name))) return found;
    }
    return std::nullopt;
}

// A name with a "/" is tested as it stands and never looked for on PATH. Otherwise the first
// folder of PATH with an executable file of that name wins.
std::optional<std::string> find_posix_executable(const SystemOps& system, std::string_view name) {
    if (name.find('/') != std::string_view::npos) {
        if (system.is_executable(base::path_from_utf8(name))) return std::string(name);
        return std::nullopt;
    }
    // Joined to a folder, an empty name would stand for the folder itself.
    if (name.empty()) return std::nullopt;
    auto path = system.var("PATH");
    if (!path) return std::nullopt;
    std::string_view rest = *path;
    while (true) {
        std::size_t end = rest.find(':');
        std::string_view folder = rest.substr(0, end);
        // Relative and empty pieces are passed over: in "/usr/bin::/bin" only the first and the
        // last are searched, though a POSIX shell reads the empty one as the current folder.
        if (config::is_absolute_path_text(PathStyle::posix, folder)) {
            std::string candidate = config::join_path_text(PathStyle::posix, folder, name);
            if (system.is_executable(base::path_from_utf8(candidate))) return candidate;
        }
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return std::nullopt;
}

}  // namespace

// The order of the steps sets both the menu and who wins: built-in entries first, then KELDA's,
// which may not take an id in use, then the settings', which may replace any entry.
ProfileCatalog build_profile_catalog(const config::Settings& settings, const SystemOps& system,
                                     PathStyle style) {
    ProfileCatalog catalog;
    const std::vector<WindowsShell> shells = installed_shells(system, style);

    ProfileEntry shell_entry;
    shell_entry.id = "shell";
    shell_entry.label = "shell";
    if (!settings.terminal.shell.empty()) {
        // The configured shell runs alone, without the detected shell's arguments or environment.
        // It is not looked up here either, so a wrong path does not set unavailable.
        shell_entry.argv = {settings.terminal.shell};
    } else {
        // Copied, not moved: the loop below lists the same shell again under its own id.
        shell_entry.argv = {shells.front().program};
        shell_entry.argv.insert(shell_entry.argv.end(), shells.front().args.begin(),
                                shells.front().args.end());
        shell_entry.env = shells.front().env;
    }
    catalog.push_back(std::move(shell_entry));

    for (const WindowsShell& shell : shells) {
        ProfileEntry entry;
        entry.id = shell.id;
        entry.label = shell.title;
        entry.argv = {shell.program};
        entry.argv.insert(entry.argv.end(), shell.args.begin(), shell.args.end());
        entry.env = shell.env;
        catalog.push_back(std::move(entry));
    }

    // Keeps Git Bash in the menu with the reason it cannot start. The id is then in use, so a
    // KELDA record "git-bash" is skipped, while a settings profile of that name replaces this
    // entry.
    if (style == PathStyle::windows && !find_git_bash(system)) {
        ProfileEntry entry;
        entry.id = "git-bash";
        entry.label = "Git Bash";
        entry.argv = {"bash.exe"};
        entry.unavailable = base::format("Git for Windows is not installed ({})", git_for_windows_address);
        catalog.push_back(std::move(entry));
    }

    catalog.push_back(program_profile("claude", "claude", {"claude"}, true, system, style));

    ProfileEntry tolvane = program_profile("tolvane", "Tolvane", {"claude"}, true, system, style);
    tolvane.desktop_tools = true;
    // A missing claude is the more basic reason, so the one program_profile gave is kept.
    if (!tolvane.unavailable) tolvane.unavailable = std::string(computer_use_missing);
    catalog.push_back(std::move(tolvane));

    ProfileEntry remote =
        program_profile("claude-remote", "claude (remote control)",
                        {"claude", "--name", "qv:" + machine_name(system, style)}, true, system, style);
    // Only stored in the entry here; building the catalogue types nothing.
    config::InitialInput first;
    first.text = "/remote-control";
    first.enter = true;
    first.when_screen_shows = {"? for shortcuts", "shift+tab to cycle"};
    first.quiet_ms = 700;
    first.timeout_secs = 180;
    remote.initial_input = std::move(first);
    catalog.push_back(std::move(remote));

    // Without the tools' folder or its plugin folder this entry is left out altogether, not shown
    // as unavailable.
    if (auto tools = kelda_tools_dir(system, style)) {
        std::string plugins = config::join_path_text(style, *tools, "claude-mods/kelda-interactive");
        if (system.is_dir(base::path_from_utf8(plugins))) {
            catalog.push_back(
                program_profile("claude-interactive", "claude (interactive)",
                                {"claude", "--plugin-dir", plugins, "--settings", R"({"tui":"fullscreen"})"},
                                true, system, style));
        }
    }

    add_kelda_profiles(catalog, settings, system, style);
    add_settings_profiles(catalog, settings, system, style);
    return catalog;
}

// The pointer leads into the catalogue, so adding or removing entries, or the catalogue's end, can
// make it dangle. Null means no entry has the id.
const ProfileEntry* find_profile(const ProfileCatalog& catalog, std::string_view id) {
    for (const ProfileEntry& entry : catalog) {
        if (entry.id == id) return &entry;
    }
    return nullptr;
}

// The id "shell" counts whatever it runs. For other entries only the program's name is compared:
// "C:\Tools\PWSH.EXE" is cut to "PWSH.EXE", lowered to "pwsh.exe" and shortened to "pwsh", which
// is in the list.
bool profile_is_shell(const ProfileEntry& entry) {
    if (entry.id == "shell") return true;
    if (entry.argv.empty()) return false;
    std::string_view program = entry.argv.front();
    if (std::size_t cut = program.find_last_of("/\\"); cut != std::string_view::npos)
        program.remove_prefix(cut + 1);
    // A login shell is by custom started under a name with a dash before it, as "-bash".
    while (!program.empty() && program.front() == '-')
        program.remove_prefix(1);
    if (program.empty()) return false;
    std::string name = detail::ascii_lower(program);
    if (name.size() >= 4 && name.ends_with(".exe")) name.resize(name.size() - 4);
    // The size must be kept equal to the number of names: a larger one would add empty items, and
    // a program called just ".exe", empty by now, would match them.
    static constexpr std::array<std::string_view, 14> shell_names{
        "sh",   "nu",   "zsh",  "ksh",  "csh",   "cmd",    "bash",
        "fish", "dash", "tcsh", "pwsh", "xonsh", "elvish", "powershell"};
    return std::find(shell_names.begin(), shell_names.end(), name) != shell_names.end();
}

std::optional<std::string> find_executable(const SystemOps& system, std::string_view name, PathStyle style) {
    if (style == PathStyle::windows) return find_windows_executable(system, name);
    return find_posix_executable(system, name);
}

}  // namespace qv::agents
