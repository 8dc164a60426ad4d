// The profile catalogue on made-up Windows and Linux machines: the built-ins and their order,
// the machine name, Git Bash and the shell setting, KELDA's profiles file (refused whole when
// malformed), the settings' profiles, the program search by each system's rules, and which
// programs count as shells.

#include "qv-agents/profiles.h"
#include "qv-agents/kit_fakes.h"

#include <gtest/gtest.h>

using namespace qv::agents;
using qv::config::PathStyle;
using qv::config::Settings;

namespace {

// The style is handed to the code under test instead of being read from the host, so both systems'
// rules are tested on either one.
constexpr auto win_style = PathStyle::windows;
constexpr auto posix_style = PathStyle::posix;
using EnvPairs = std::vector<std::pair<std::string, std::string>>;

std::vector<std::string> ids(const ProfileCatalog& catalog) {
    std::vector<std::string> out;
    for (const auto& e : catalog)
        out.push_back(e.id);
    return out;
}

// A missing id throws, which fails the test with the id named instead of following a null pointer.
// The reference belongs to the caller's catalogue, so a temporary catalogue serves for the same
// expression at most.
const ProfileEntry& entry(const ProfileCatalog& catalog, std::string_view id) {
    const ProfileEntry* found = find_profile(catalog, id);
    if (found == nullptr) throw std::runtime_error("no entry " + std::string(id));
    return *found;
}

// A Windows machine with only ComSpec set and no file at all.
FakeSystemOps bare_windows() {
    FakeSystemOps system;
    system.vars["ComSpec"] = "C:\\Windows\\system32\\cmd.exe";
    return system;
}

}  // namespace

TEST(ProfileCatalog, OnlyComSpecOnWindows) {
    FakeSystemOps system = bare_windows();
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);
    // Without Git Bash on the machine, cmd stands before git-bash. Programs that are not installed
    // stay in the list and carry a reason.
    EXPECT_EQ(ids(catalog),
              (std::vector<std::string>{"shell", "cmd", "git-bash", "claude", "tolvane", "claude-remote"}));

    EXPECT_EQ(entry(catalog, "shell").argv, (std::vector<std::string>{"C:\\Windows\\system32\\cmd.exe"}));
    EXPECT_EQ(entry(catalog, "cmd").label, "Command Prompt");
    const ProfileEntry& git = entry(catalog, "git-bash");
    EXPECT_EQ(git.label, "Git Bash");
    // Nothing was found, so the bare program name stands where a full path would be.
    EXPECT_EQ(git.argv, (std::vector<std::string>{"bash.exe"}));
    EXPECT_EQ(git.unavailable, "Git for Windows is not installed (git-scm.com/download/win)");
    // The three profiles share one program search, so they fail with the same reason. The desktop
    // tools belong to tolvane alone.
    for (const char* id : {"claude", "tolvane", "claude-remote"}) {
        const ProfileEntry& e = entry(catalog, id);
        EXPECT_EQ(e.unavailable, "claude is not installed (or not on PATH)") << id;
        EXPECT_EQ(e.argv.front(), "claude") << id;
        EXPECT_TRUE(e.agent) << id;
        EXPECT_EQ(e.desktop_tools, std::string(id) == "tolvane") << id;
    }
    // No hostname file, HOSTNAME nor COMPUTERNAME.
    EXPECT_EQ(entry(catalog, "claude-remote").argv,
              (std::vector<std::string>{"claude", "--name", "qv:this-machine"}));
    const auto& first = entry(catalog, "claude-remote").initial_input;
    // Stops the test before an empty optional would be read.
    ASSERT_TRUE(first);
    EXPECT_EQ(first->text, "/remote-control");
    EXPECT_TRUE(first->enter);
    EXPECT_EQ(first->when_screen_shows, (std::vector<std::string>{"? for shortcuts", "shift+tab to cycle"}));
    EXPECT_EQ(first->quiet_ms, 700u);
    EXPECT_EQ(first->timeout_secs, 180u);
}

TEST(ProfileCatalog, ClaudeFoundBecomesTheProgramAndTolvaneStillWaits) {
    FakeSystemOps system = bare_windows();
    // PATH is not set on this machine, so the program can be found through the npm folder under
    // APPDATA and no other way.
    system.vars["APPDATA"] = "C:\\U\\AppData\\Roaming";
    system.add_file("C:\\U\\AppData\\Roaming\\npm\\claude.cmd");  // npm's shim
    system.machine = "desk-7";
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);
    for (const char* id : {"claude", "tolvane", "claude-remote"}) {
        EXPECT_EQ(entry(catalog, id).argv.front(), "C:\\U\\AppData\\Roaming\\npm\\claude.cmd") << id;
    }
    // No value means the profile can be started.
    EXPECT_EQ(entry(catalog, "claude").unavailable, std::nullopt);
    EXPECT_EQ(entry(catalog, "claude-remote").unavailable, std::nullopt);
    EXPECT_EQ(entry(catalog, "claude-remote").argv.back(), "qv:desk-7");
    // The program is found now, so the reason about claude gives way to the next one that applies
    // to this profile.
    EXPECT_EQ(entry(catalog, "tolvane").unavailable,
              "the computer-use tools are not on Windows yet; use the claude profile");
}

// Linux reads /etc/hostname first; Windows asks the system instead, as a file at
// \etc\hostname there is anybody's to write. Then both take HOSTNAME, then COMPUTERNAME.
TEST(ProfileCatalog, MachineNameSources) {
    // The name column is both the expected argument and the label of the case. Values are trimmed,
    // as "box\n" gives box, and one that is blank or empty counts as missing: " \n" in the file
    // falls through to HOSTNAME. In the Windows rows a planted file must never show up in the
    // result.
    struct Case {
        PathStyle style;
        std::optional<std::string> hostname_file;
        std::optional<std::string> system_name;
        std::map<std::string, std::string, std::less<>> vars;
        const char* name;
    } cases[] = {
        {posix_style, "box\n", "sys", {{"HOSTNAME", "h"}, {"COMPUTERNAME", "DESK"}}, "qv:box"},
        {posix_style, " \n", "sys", {{"HOSTNAME", "h"}, {"COMPUTERNAME", "DESK"}}, "qv:h"},
        {posix_style, std::nullopt, "sys", {{"COMPUTERNAME", "DESK"}}, "qv:DESK"},
        {posix_style, std::nullopt, std::nullopt, {{"HOSTNAME", ""}}, "qv:this-machine"},
        {win_style, "planted\n", "Desk-7", {{"HOSTNAME", "h"}, {"COMPUTERNAME", "DESK-7"}}, "qv:Desk-7"},
        {win_style, "planted\n", std::nullopt, {{"HOSTNAME", "h"}, {"COMPUTERNAME", "DESK"}}, "qv:h"},
        {win_style, "planted\n", " ", {{"COMPUTERNAME", "DESK"}}, "qv:DESK"},
        {win_style, "planted\n", std::nullopt, {}, "qv:this-machine"},
    };
    for (const auto& c : cases) {
        FakeSystemOps system = bare_windows();
        for (const auto& [k, v] : c.vars)
            system.vars[k] = v;
        // A missing file and a blank one are different inputs, so the file is added when the case
        // has a value, even a blank one.
        if (c.hostname_file) system.add_file("/etc/hostname", *c.hostname_file);
        system.machine = c.system_name;
        EXPECT_EQ(entry(build_profile_catalog(Settings{}, system, c.style), "claude-remote").argv.back(),
                  c.name)
            << c.name;
    }
}

TEST(ProfileCatalog, ShellSettingAndGitBash) {
    FakeSystemOps system = bare_windows();
    // Git is looked for below ProgramFiles, so the folder and the file added next have to agree.
    system.vars["ProgramFiles"] = "C:\\PF";
    system.add_file("C:\\PF\\Git\\bin\\bash.exe");
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);
    // Once Git Bash is found it moves ahead of cmd and also becomes the program of the shell
    // profile.
    EXPECT_EQ(ids(catalog),
              (std::vector<std::string>{"shell", "git-bash", "cmd", "claude", "tolvane", "claude-remote"}));
    EXPECT_EQ(entry(catalog, "shell").argv,
              (std::vector<std::string>{"C:\\PF\\Git\\bin\\bash.exe", "--login", "-i"}));
    // Git's login shell would otherwise change to the home folder; this variable makes it stay in
    // the folder it was started in.
    EXPECT_EQ(entry(catalog, "shell").env, (EnvPairs{{"CHERE_INVOKING", "1"}}));
    EXPECT_EQ(entry(catalog, "git-bash").unavailable, std::nullopt);

    // terminal.shell runs as it is, alone, and for every profile without a program.
    Settings settings;
    settings.terminal.shell = "D:\\bin\\nu.exe";
    qv::config::Profile bare;
    // No argv, so the profile takes the configured shell.
    bare.name = "plain";
    settings.profiles.push_back(bare);
    system.add_file("D:\\bin\\nu.exe");
    catalog = build_profile_catalog(settings, system, win_style);
    EXPECT_EQ(entry(catalog, "shell").argv, (std::vector<std::string>{"D:\\bin\\nu.exe"}));
    // The variable belongs to Git Bash and goes away together with it.
    EXPECT_TRUE(entry(catalog, "shell").env.empty());
    EXPECT_EQ(entry(catalog, "plain").argv, (std::vector<std::string>{"D:\\bin\\nu.exe"}));
}

TEST(ProfileCatalog, InteractiveClaudeNeedsKeldasPluginFolder) {
    FakeSystemOps system = bare_windows();
    system.vars["KELDA_TOOLS_DIR"] = "C:\\kelda\\tools";
    system.dirs.insert("C:\\kelda\\tools");
    // The tools folder alone is not enough; the plugin folder inside it has to exist as well.
    EXPECT_EQ(find_profile(build_profile_catalog(Settings{}, system, win_style), "claude-interactive"),
              nullptr);

    // The fake compares paths as plain text, so the mix of backslashes and a slash must be exactly
    // what the code puts together. The same text is expected after --plugin-dir.
    system.dirs.insert("C:\\kelda\\tools\\claude-mods/kelda-interactive");
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);
    EXPECT_EQ(ids(catalog).back(), "claude-interactive");
    const ProfileEntry& e = entry(catalog, "claude-interactive");
    EXPECT_EQ(e.label, "claude (interactive)");
    EXPECT_EQ(e.argv, (std::vector<std::string>{"claude", "--plugin-dir",
                                                "C:\\kelda\\tools\\claude-mods/kelda-interactive",
                                                "--settings", R"({"tui":"fullscreen"})"}));
    // The JSON is one argument of 20 characters without any space.
    EXPECT_EQ(e.argv.back().size(), 20u);
    EXPECT_EQ(e.unavailable, "claude is not installed (or not on PATH)");
}

TEST(ProfileCatalog, KeldaProfiles) {
    // The backslash joins the folder and the rest is added with its own slash, so the fake needs
    // this exact spelling.
    const std::string path = "C:\\cfg\\kelda-platform/terminal-profiles.json";
    // An empty list means that the whole file is refused: in "a record without id" the good record
    // a is lost too. A repeated label is an error, but a repeated unknown key is not. In the last
    // case blank ids are skipped without harm to the others, claude yields to the built-in and the
    // second tools is dropped, which leaves tools and more.
    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> added;  // ids after the built-ins
    } cases[] = {
        {"object instead of array", R"({"id":"x"})", {}},
        {"a record without id", R"([{"id":"a"},{"label":"b"}])", {}},
        {"label twice", R"([{"id":"a","label":"x","label":"y"}])", {}},
        {"label null", R"([{"id":"a","label":null}])", {}},
        {"number id", R"([{"id":5}])", {}},
        {"args element not text", R"([{"id":"a","args":[1]}])", {}},
        {"trailing text", R"([{"id":"a"}] x)", {}},
        {"not UTF-8", "[{\"id\":\"\xff\"}]", {}},
        {"ids merged",
         R"([{"id":"claude"},{"id":"  "},{"id":""},{"id":"tools","label":"T1"},{"id":"tools"},
                           {"id":"more","unknown":{"x":[1,2]},"unknown":3}])",
         {"tools", "more"}},
    };
    for (const auto& c : cases) {
        FakeSystemOps system = bare_windows();
        system.vars["XDG_CONFIG_HOME"] = "C:\\cfg";
        system.add_file(path, c.file);
        ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);
        // The built-ins stay complete and in order whatever the file holds.
        std::vector<std::string> expected = {"shell",  "cmd",     "git-bash",
                                             "claude", "tolvane", "claude-remote"};
        expected.insert(expected.end(), c.added.begin(), c.added.end());
        EXPECT_EQ(ids(catalog), expected) << c.name;
        // The last case is the one that adds two ids; in the others entry() would throw for tools.
        if (c.added.size() == 2) {
            EXPECT_EQ(entry(catalog, "tools").label, "T1") << "the first record of an id wins";
            EXPECT_EQ(entry(catalog, "claude").label, "claude") << "the built-in wins";
        }
    }
}

TEST(ProfileCatalog, KeldaRecordFields) {
    FakeSystemOps system = bare_windows();
    // With neither KELDA_TERMINAL_PROFILES nor XDG_CONFIG_HOME set, the file is looked for in
    // .config below HOME.
    system.vars["HOME"] = "C:\\h";
    system.add_file("C:\\h\\.config\\kelda-platform/terminal-profiles.json", R"([
        {"id":"sh-here","args":["-x"],"cwd":"C:\\work"},
        {"id":"bot","label":"","command":"C:\\bots\\bot.exe","args":["--fast"],"agentKind":"coder"},
        {"id":"plain","command":null,"cwd":null,"agentKind":null}
    ])");
    // Both programs have to exist on the fake machine, or their profiles would be marked as not
    // installed.
    system.add_file("C:\\bots\\bot.exe");
    system.add_file("C:\\Windows\\system32\\cmd.exe");
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, win_style);

    // The record has args but no command, so "-x" is dropped: arguments meant for some program are
    // not given to the shell. The missing label is replaced by the id.
    const ProfileEntry& here = entry(catalog, "sh-here");
    EXPECT_EQ(here.argv, (std::vector<std::string>{"C:\\Windows\\system32\\cmd.exe"}))
        << "no command: the shell alone";
    EXPECT_EQ(here.cwd, qv::base::path_from_utf8("C:\\work"));
    EXPECT_EQ(here.label, "sh-here");
    EXPECT_FALSE(here.agent);
    EXPECT_EQ(here.unavailable, std::nullopt) << "the shell is tested as a path";

    const ProfileEntry& bot = entry(catalog, "bot");
    EXPECT_EQ(bot.argv, (std::vector<std::string>{"C:\\bots\\bot.exe", "--fast"}));
    // An empty label counts as none, so the id is shown.
    EXPECT_EQ(bot.label, "bot");
    // A text in agentKind makes the profile an agent; the null in the record "plain" does not.
    EXPECT_TRUE(bot.agent);

    // null is accepted for command, cwd and agentKind and means the same as leaving them out,
    // whereas a null label refuses the file.
    const ProfileEntry& plain = entry(catalog, "plain");
    EXPECT_FALSE(plain.agent);
    EXPECT_EQ(plain.cwd, std::nullopt);
}

TEST(ProfileCatalog, KeldaFileLocation) {
    struct Case {
        std::map<std::string, std::string, std::less<>> vars;
        const char* path;
    } cases[] = {
        {{{"KELDA_TERMINAL_PROFILES", "D:\\k.json"}, {"XDG_CONFIG_HOME", "C:\\x"}}, "D:\\k.json"},
        {{{"XDG_CONFIG_HOME", "C:\\x\\"}, {"HOME", "C:\\h"}}, "C:\\x\\kelda-platform/terminal-profiles.json"},
        {{{"HOME", "C:\\h/"}}, "C:\\h/.config\\kelda-platform/terminal-profiles.json"},
    };
    for (const auto& c : cases) {
        FakeSystemOps system = bare_windows();
        for (const auto& [k, v] : c.vars)
            system.vars[k] = v;
        // The file exists at the expected place and nowhere else, so finding the profile proves
        // which path was read.
        system.add_file(c.path, R"([{"id":"found"}])");
        EXPECT_NE(find_profile(build_profile_catalog(Settings{}, system, win_style), "found"), nullptr)
            << c.path;
    }
}

// Settings profiles are laid over the built-ins and KELDA's. A known name replaces the entry in
// its place, a new one goes to the end, and one without a name is left out.
TEST(ProfileCatalog, SettingsProfiles) {
    FakeSystemOps system = bare_windows();
    system.vars["PATH"] = "C:\\bin";
    system.add_file("C:\\bin\\pwsh.exe");
    system.vars["KELDA_TERMINAL_PROFILES"] = "C:\\k.json";
    system.add_file("C:\\k.json", R"([{"id":"kp","label":"from KELDA"}])");

    Settings settings;
    auto profile = [](std::string name, std::string title, std::vector<std::string> argv) {
        qv::config::Profile p;
        p.name = std::move(name);
        p.title = std::move(title);
        p.argv = std::move(argv);
        return p;
    };
    // Named like a built-in, so it replaces the shell and keeps the first place.
    settings.profiles.push_back(profile("shell", "", {"pwsh"}));
    settings.profiles.push_back(profile("", "nameless", {"x"}));
    // The first of two profiles with one name: it fixes the position, the later one supplies the
    // content.
    auto twice_first = profile("dup", "first", {"a"});
    settings.profiles.push_back(twice_first);
    auto mine = profile("mine", "Mine", {"C:\\bin\\pwsh.exe", "-c", "1"});
    // Given with Z first and expected back in the order of the names.
    mine.env = {{"Z", "26"}, {"A", "1"}};
    mine.cwd = "C:\\work";
    mine.agent = true;
    mine.initial_input = qv::config::InitialInput{};  // empty text: dropped
    settings.profiles.push_back(mine);
    settings.profiles.push_back(profile("dup", "second", {"b"}));
    auto typed = profile("typed", "", {"cmd"});
    typed.initial_input = qv::config::InitialInput{};
    typed.initial_input->text = "dir";
    settings.profiles.push_back(typed);
    // Same id as the record in KELDA's file, so it takes over that record's place before dup.
    settings.profiles.push_back(profile("kp", "", {"cmd"}));

    ProfileCatalog catalog = build_profile_catalog(settings, system, win_style);
    // pwsh.exe on PATH is PowerShell 7 as well.
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"shell", "pwsh", "cmd", "git-bash", "claude", "tolvane",
                                                      "claude-remote", "kp", "dup", "mine", "typed"}));
    const ProfileEntry& shell = entry(catalog, "shell");
    // The settings say pwsh; the search through PATH and the suffixes turns it into a full path.
    EXPECT_EQ(shell.argv, (std::vector<std::string>{"C:\\bin\\pwsh.exe"}));
    EXPECT_EQ(shell.label, "shell");
    EXPECT_TRUE(profile_is_shell(shell));
    EXPECT_EQ(entry(catalog, "dup").label, "second") << "the later profile, in the earlier one's place";
    // The reason names b, the program of the later profile, so nothing of the first one is left.
    EXPECT_EQ(entry(catalog, "dup").unavailable, "b is not installed (or not on PATH)");
    EXPECT_EQ(entry(catalog, "kp").label, "kp") << "the settings profile replaces KELDA's";
    const ProfileEntry& m = entry(catalog, "mine");
    EXPECT_EQ(m.env, (EnvPairs{{"A", "1"}, {"Z", "26"}}));
    EXPECT_EQ(m.cwd, qv::base::path_from_utf8("C:\\work"));
    EXPECT_TRUE(m.agent);
    EXPECT_EQ(m.initial_input, std::nullopt);
    EXPECT_EQ(m.argv, (std::vector<std::string>{"C:\\bin\\pwsh.exe", "-c", "1"}));
    // Stops before the value is read; an initial input with text is kept, unlike the empty one of
    // "mine".
    ASSERT_TRUE(entry(catalog, "typed").initial_input);
    EXPECT_EQ(entry(catalog, "typed").initial_input->text, "dir");
}

TEST(FindExecutable, WindowsSearch) {
    FakeSystemOps system;
    // One entry for each rule: a backslash at the end is not doubled, blanks and quotes around a
    // folder are removed, an empty entry is skipped, and the last three are not absolute. That
    // leaves C:\a and C:\b.
    system.vars = {{"PATH", "C:\\a\\; \"C:\\b\" ;;relative\\bin;\\rooted;D:drive"},
                   {"USERPROFILE", "C:\\U"},
                   {"APPDATA", "C:\\U\\AppData\\Roaming"}};
    EXPECT_EQ(find_executable(system, "claude", win_style), std::nullopt);
    std::vector<std::string> expected;
    // The two PATH folders come before the two profile folders. Each gets the four default
    // suffixes and then the bare name, which makes 4 * 5 = 20 probes.
    for (const char* folder : {"C:\\a", "C:\\b", "C:\\U\\.local\\bin", "C:\\U\\AppData\\Roaming\\npm"}) {
        for (const char* suffix : {".com", ".exe", ".bat", ".cmd", ""}) {
            expected.push_back(std::string(folder) + "\\claude" + suffix);
        }
    }
    EXPECT_EQ(system.probes, expected) << "relative, rooted and drive-relative folders are not searched";

    system.probes.clear();
    // A name that already ends in a known suffix is tried as it is first and with the suffixes
    // added after that.
    find_executable(system, "node.exe", win_style);
    EXPECT_EQ(std::vector<std::string>(system.probes.begin(), system.probes.begin() + 2),
              (std::vector<std::string>{"C:\\a\\node.exe", "C:\\a\\node.exe.com"}));

    system.probes.clear();
    // A name with a separator is a path, so no folder is searched and just its five spellings are
    // probed.
    EXPECT_EQ(find_executable(system, ".\\tools\\x", win_style), std::nullopt);
    EXPECT_EQ(system.probes, (std::vector<std::string>{".\\tools\\x.com", ".\\tools\\x.exe",
                                                       ".\\tools\\x.bat", ".\\tools\\x.cmd", ".\\tools\\x"}));

    // Empty items are skipped and the suffixes are lowered to .ps1 and .exe, in the order given.
    // The name keeps its own case: tool.EXE counts as having a suffix and is tried bare first.
    system.vars["PATHEXT"] = ";.PS1;;.Exe";
    system.probes.clear();
    system.add_file("C:\\b\\tool.EXE.ps1");
    EXPECT_EQ(find_executable(system, "tool.EXE", win_style), "C:\\b\\tool.EXE.ps1");
    // Three probes in C:\a, then two in C:\b, where the second one hits and ends the search.
    EXPECT_EQ(system.probes,
              (std::vector<std::string>{"C:\\a\\tool.EXE", "C:\\a\\tool.EXE.ps1", "C:\\a\\tool.EXE.exe",
                                        "C:\\b\\tool.EXE", "C:\\b\\tool.EXE.ps1"}));

    // Only an absolute profile folder is searched.
    FakeSystemOps relative;
    // USERPROFILE is relative, so the program below it is passed over although it exists. A
    // network share counts as absolute.
    relative.vars = {{"USERPROFILE", "U"}, {"APPDATA", "\\\\server\\share\\roaming"}};
    relative.add_file("U\\.local\\bin\\claude.exe");
    relative.add_file("\\\\server\\share\\roaming\\npm\\claude.cmd");
    EXPECT_EQ(find_executable(relative, "claude", win_style), "\\\\server\\share\\roaming\\npm\\claude.cmd");
}

TEST(FindExecutable, PosixSearch) {
    FakeSystemOps system;
    // The relative bin and the empty entry, which a shell would read as the current folder, are
    // both skipped, and the slash at the end is not doubled.
    system.vars["PATH"] = "bin::/usr/local/bin/:/usr/bin";
    system.add_file("bin/claude");
    system.add_file("/usr/local/bin/claude");
    // The file is there but may not be run, so the search goes on to /usr/bin.
    system.not_executable.insert("/usr/local/bin/claude");
    system.add_file("/usr/bin/claude");
    EXPECT_EQ(find_executable(system, "claude", posix_style), "/usr/bin/claude");
    EXPECT_EQ(system.probes, (std::vector<std::string>{"/usr/local/bin/claude", "/usr/bin/claude"}));
    // A name with a slash is tested as given. To the fake, ./bin/claude is another text than
    // bin/claude, so it is not found until it is added in this spelling.
    EXPECT_EQ(find_executable(system, "./bin/claude", posix_style), std::nullopt);
    system.add_file("./bin/claude");
    EXPECT_EQ(find_executable(system, "./bin/claude", posix_style), "./bin/claude");
    EXPECT_EQ(find_executable(system, "claude.exe", posix_style), std::nullopt) << "no suffixes here";
}

TEST(ProfileCatalog, LinuxLayer) {
    FakeSystemOps system;
    system.vars = {{"PATH", "/usr/bin"}, {"SHELL", "/bin/zsh"}};
    system.add_file("/usr/bin/claude");
    ProfileCatalog catalog = build_profile_catalog(Settings{}, system, posix_style);
    // On this side sh stands in for the Windows shells, so neither cmd nor git-bash is listed.
    EXPECT_EQ(ids(catalog), (std::vector<std::string>{"shell", "sh", "claude", "tolvane", "claude-remote"}));
    EXPECT_EQ(entry(catalog, "shell").argv, (std::vector<std::string>{"/bin/zsh"}));
    EXPECT_EQ(entry(catalog, "sh").label, "Shell");
    EXPECT_EQ(entry(catalog, "claude").argv, (std::vector<std::string>{"/usr/bin/claude"}));
    EXPECT_EQ(entry(catalog, "tolvane").unavailable,
              "the computer-use tools are not on Windows yet; use the claude profile");

    // Without SHELL the sh profile runs /bin/sh.
    system.vars.erase("SHELL");
    system.vars["HOME"] = "/home/u";
    // KELDA_TOOLS_DIR is not set, so the tools folder is taken from its default place below HOME.
    system.dirs.insert("/home/u/.local/share/kelda-platform/tools");
    system.dirs.insert("/home/u/.local/share/kelda-platform/tools/claude-mods/kelda-interactive");
    catalog = build_profile_catalog(Settings{}, system, posix_style);
    EXPECT_EQ(entry(catalog, "sh").argv, (std::vector<std::string>{"/bin/sh"}));
    // argv[2] is the value that follows --plugin-dir.
    EXPECT_EQ(entry(catalog, "claude-interactive").argv[2],
              "/home/u/.local/share/kelda-platform/tools/claude-mods/kelda-interactive");
}

TEST(ProfileIsShell, ByIdOrProgramName) {
    // The id shell is enough with any program. Otherwise the last part of the program's path
    // decides, without regard to case, after one leading dash and one .exe are taken off: -bash
    // gives bash and BASH.EXE does too. cmd.exe.bak does not end in .exe and matches nothing,
    // while "-", "/usr/bin/" and ".exe" leave no name at all.
    struct Case {
        std::string id;
        std::vector<std::string> argv;
        bool shell;
    } cases[] = {
        {"shell", {"anything"}, true},
        {"x", {"C:\\Program Files\\PowerShell\\7\\pwsh.exe"}, true},
        {"x", {"-bash"}, true},
        {"x", {"BASH.EXE"}, true},
        {"x", {"/usr/bin/fish"}, true},
        {"x", {"C:/tools/Elvish.exe", "-norc"}, true},
        {"x", {"claude"}, false},
        {"x", {"cmd.exe.bak"}, false},
        {"x", {"-"}, false},
        {"x", {"/usr/bin/"}, false},
        {"x", {".exe"}, false},
        {"x", {}, false},
    };
    for (const auto& c : cases) {
        ProfileEntry e;
        e.id = c.id;
        e.argv = c.argv;
        // The label tests for an empty argv first, because front() on an empty vector is
        // undefined.
        EXPECT_EQ(profile_is_shell(e), c.shell) << (c.argv.empty() ? "(none)" : c.argv.front());
    }
}
