// Agent sessions on a made-up machine: the fake tables, real session folders.

#include "qv-agents/kelda.h"
#include "qv-agents/kit_fakes.h"
#include "qv-agents/sessions.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace fs = std::filesystem;
using namespace qv::agents;
using qv::testing::read_file;
using qv::testing::TempDir;

namespace {

// Session ids end in these seconds, so a fixed clock lets the tests name the session folder
// beforehand.
constexpr std::int64_t now_secs = 1700000000;
const UnixClock fixed_clock = [] { return now_secs; };

// Expected text from the test data, with the runtime folder of this run put in place of each {run}
// mark. The search starts from the beginning after every replacement, so the runtime path must not
// hold the mark itself.
std::string golden(std::string_view name, const fs::path& runtime) {
    std::string text =
        read_file(qv::testing::source_dir() / "qv-agents" / "tests" / "data" / "session" / name);
    std::string run = runtime.string();
    for (std::size_t at = text.find("{run}"); at != std::string::npos; at = text.find("{run}")) {
        text.replace(at, 5, run);
    }
    return text;
}

mode_t mode_of(const fs::path& path) {
    struct stat st;
    EXPECT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission bits, so the result compares directly
    // with 0600.
    return st.st_mode & 07777;
}

// The parts an AgentKit is built from. kit() makes a new one from the fields as they stand at that
// moment, so a test that changes settings or helper calls kit() again to have the change seen.
struct Machine {
    TempDir tmp;
    std::shared_ptr<FakeSystemOps> system = std::make_shared<FakeSystemOps>();
    std::shared_ptr<FakeEnvLookup> env = std::make_shared<FakeEnvLookup>();
    qv::config::Settings settings;
    // A Result rather than a plain path, so that a test can put a failure here and see it come
    // back from build_agent_session.
    qv::base::Result<fs::path> helper = fs::path("C:\\Tools\\qv-desktop.exe");

    qv::config::Dirs dirs() const {
        return qv::config::Dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run",
                                qv::config::PathStyle::posix};
    }
    std::unique_ptr<AgentKit> kit() const {
        return std::make_unique<AgentKit>(dirs(), settings, helper, system, env);
    }
    fs::path sessions() const { return tmp / "run" / "tolvane-sessions"; }
};

// The argv holds the program alone, so whatever follows it in a session's argv was added by
// build_agent_session.
ProfileEntry tolvane_entry() {
    ProfileEntry entry;
    entry.id = "tolvane";
    entry.label = "Tolvane";
    entry.argv = {"/usr/bin/claude"};
    entry.agent = true;
    entry.desktop_tools = true;
    return entry;
}

// KELDA's tools installed, node on PATH, no Claude Code configuration.
void install_kelda(Machine& m) {
    // Two separate sets of variables: env is what the AgentKit gets as its environment lookup,
    // system is what the fake machine answers. HOME names a folder that does not exist, so no
    // Claude Code configuration is found there.
    m.env->vars = {
        {"HOME", "/nonexistent/home"}, {"PATH", "/usr/bin:/bin"}, {"QV_RUNTIME_DIR", "/elsewhere"}};
    m.system->vars = {{"KELDA_TOOLS_DIR", "/opt/kelda/tools"}, {"PATH", "/usr/bin"}};
    // The folder, the script and node are separate entries, which lets a test take one away and
    // leave the others.
    m.system->dirs.insert("/opt/kelda/tools");
    m.system->add_file("/opt/kelda/tools/mcp/server.mjs");
    m.system->add_file("/usr/bin/node");
}

}  // namespace

// Ids are built as s, tab, pane and seconds: tab 2 and pane 3 at the fixed clock give
// s2-3-1700000000.
TEST(AgentSession, AShellPaneGetsItsIdsAndKeldasVariables) {
    Machine m;
    ProfileEntry shell;
    shell.id = "shell";
    shell.argv = {"/bin/bash", "-l"};
    shell.env = {{"A", "1"}};
    shell.cwd = fs::path("/work");
    auto session = build_agent_session(*m.kit(), shell, 2, 3, fixed_clock);
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->session_id, "s2-3-1700000000");
    // The order counts in this comparison: the profile's own variables first, then the QV ones,
    // then KELDA's.
    EXPECT_EQ(session->env, (EnvPairs{{"A", "1"},
                                      {"QV_TAB_ID", "2"},
                                      {"QV_PANE_ID", "3"},
                                      {"QV_PROFILE", "shell"},
                                      {"QV_SESSION_ID", "s2-3-1700000000"},
                                      {"QV_RUNTIME_DIR", (m.tmp / "run").string()},
                                      {"KELDA_API", "http://127.0.0.1:7421/api"},
                                      {"KELDA_PROJECT_ID", "__global__"},
                                      {"KELDA_TAB_ID", "qv-2"}}));
    EXPECT_EQ(session->argv, shell.argv);
    EXPECT_EQ(session->cwd, fs::path("/work"));
    EXPECT_EQ(session->session_folder, std::nullopt);
    // A plain shell needs no files, so not even the parent folder of the sessions may appear.
    EXPECT_FALSE(fs::exists(m.sessions()));

    m.settings.agents.kelda.inject = qv::config::KeldaInject::agents;
    session = build_agent_session(*m.kit(), shell, 2, 3, fixed_clock);
    ASSERT_TRUE(session);
    // Nine variables less KELDA's three leave the profile's A and the five QV ones.
    EXPECT_EQ(session->env.size(), 6u) << "no KELDA variable for a plain shell";

    // A clock before 1970 counts as 0.
    session = build_agent_session(*m.kit(), shell, 7, 0, [] { return std::int64_t{-5}; });
    ASSERT_TRUE(session);
    EXPECT_EQ(session->session_id, "s7-0-0");
}

TEST(AgentSession, TolvaneFilesWithKeldasServer) {
    Machine m;
    install_kelda(m);
    // Turning injection off concerns the pane's variables; the session's mcp.json is still
    // compared with the KELDA golden file below.
    m.settings.agents.kelda.inject = qv::config::KeldaInject::none;
    m.settings.agents.kelda.api = "http://127.0.0.1:7421/api///";
    ProfileEntry entry = tolvane_entry();
    qv::config::InitialInput first;
    first.text = "hi";
    entry.initial_input = first;
    auto session = build_agent_session(*m.kit(), entry, 2, 3, fixed_clock);
    ASSERT_TRUE(session) << session.error().message;

    const fs::path folder = m.sessions() / "s2-3-1700000000";
    EXPECT_EQ(session->session_folder, folder);
    EXPECT_EQ(session->initial_input, first);
    EXPECT_EQ(read_file(folder / "mcp.json"), golden("mcp-kelda.json", m.tmp / "run"));
    EXPECT_EQ(read_file(folder / "settings.json"), golden("settings.json", m.tmp / "run"));
    // Readable by the owner alone, which matters because mcp.json can carry KELDA's token, as the
    // test of the kept grant shows.
    EXPECT_EQ(mode_of(folder / "mcp.json"), 0600u);
    EXPECT_EQ(mode_of(folder / "settings.json"), 0600u);
    // The program and three options with one value each: 1 + 3 * 2 = 7.
    ASSERT_EQ(session->argv.size(), 7u);
    EXPECT_EQ(session->argv[0], "/usr/bin/claude");
    EXPECT_EQ(std::vector<std::string>(session->argv.begin() + 1, session->argv.end()),
              (std::vector<std::string>{"--mcp-config", (folder / "mcp.json").string(), "--settings",
                                        (folder / "settings.json").string(), "--append-system-prompt",
                                        std::string(agent_system_prompt)}));

    // Preparing the same session again writes both files anew.
    qv::testing::write_file(folder / "mcp.json", "stale");
    // The same ids and the same clock lead to the same folder, so this call meets the files of the
    // first one.
    ASSERT_TRUE(build_agent_session(*m.kit(), entry, 2, 3, fixed_clock));
    EXPECT_EQ(read_file(folder / "mcp.json"), golden("mcp-kelda.json", m.tmp / "run"));
}

// Each case spoils one condition for KELDA's server. The session must still be built, with an
// mcp.json that does not mention the server, so a missing tool never keeps the pane from opening.
TEST(AgentSession, WhenKeldasServerIsLeftOut) {
    struct Case {
        const char* name;
        void (*change)(Machine&);
    } cases[] = {
        {"no HOME", [](Machine& m) { m.env->vars.erase("HOME"); }},
        {"a relative tools folder",
         [](Machine& m) {
             // The folder and the script exist under the relative path too, so what leaves the
             // server out is that the path is relative and not that something is missing.
             m.system->vars["KELDA_TOOLS_DIR"] = "kelda/tools";
             m.system->dirs.insert("kelda/tools");
             m.system->add_file("kelda/tools/mcp/server.mjs");
         }},
        {"a relative HOME's tools folder",
         [](Machine& m) {
             // Without KELDA_TOOLS_DIR the tools are looked for under the system's HOME, which is
             // relative here. Folder and script are present again, so the relative path alone
             // decides.
             m.system->vars.erase("KELDA_TOOLS_DIR");
             m.system->vars["HOME"] = "home";
             m.system->dirs.insert("home/.local/share/kelda-platform/tools");
             m.system->add_file("home/.local/share/kelda-platform/tools/mcp/server.mjs");
         }},
        {"no script", [](Machine& m) { m.system->files.erase("/opt/kelda/tools/mcp/server.mjs"); }},
        {"no node", [](Machine& m) { m.system->files.erase("/usr/bin/node"); }},
        {"registered already",
         [](Machine& m) {
             // This configuration is a real file on disk, unlike the fake tables. The server's
             // value is null, so the presence of its name is enough to count as registered.
             fs::create_directories(m.tmp / "home");
             qv::testing::write_file(m.tmp / "home" / ".claude.json",
                                     R"({"mcpServers":{"kelda-platform":null}})");
             m.env->vars["HOME"] = (m.tmp / "home").string();
         }},
    };
    for (const auto& c : cases) {
        // A new machine for each case: all of them use the same session id, and a shared folder
        // would let one case read the file of another.
        Machine m;
        install_kelda(m);
        // install_kelda sets this variable to /elsewhere. It is taken out so that the golden file
        // shows where the variable lands when the environment has none.
        m.env->vars.erase("QV_RUNTIME_DIR");
        c.change(m);
        auto session = build_agent_session(*m.kit(), tolvane_entry(), 2, 3, fixed_clock);
        ASSERT_TRUE(session) << c.name << ": " << session.error().message;
        std::string mcp = read_file(m.sessions() / "s2-3-1700000000" / "mcp.json");
        EXPECT_EQ(mcp.find("kelda-platform"), std::string::npos) << c.name;
        if (std::string_view(c.name) == "no script") {
            EXPECT_EQ(mcp, golden("mcp-plain.json", m.tmp / "run")) << "QV_RUNTIME_DIR after PATH when unset";
        }
    }
}

TEST(AgentSession, AKeptGrantGoesToThePaneAndToKeldasServer) {
    Machine m;
    install_kelda(m);
    // The grant expires at 1800000000, later than the fixed 1700000000, and its api is the address
    // the pane gets by default, so it is valid for this session.
    const std::string grant = R"({"token":"kgr1_secret","id":"g1","api":"http://127.0.0.1:7421/api",)"
                              R"("toolsets":["core"],"expires_at":1800000000,"created_at":1})";
    ASSERT_TRUE(write_private_file(desk_grant_path(m.dirs()), grant));
    auto session = build_agent_session(*m.kit(), tolvane_entry(), 2, 3, fixed_clock);
    ASSERT_TRUE(session) << session.error().message;
    // KELDA's variables come last: the three a pane gets without a grant, then the token and the
    // actor.
    EnvPairs kelda(session->env.end() - 5, session->env.end());
    EXPECT_EQ(kelda, (EnvPairs{{"KELDA_API", "http://127.0.0.1:7421/api"},
                               {"KELDA_PROJECT_ID", "__global__"},
                               {"KELDA_TAB_ID", "qv-2"},
                               {"KELDA_API_TOKEN", "kgr1_secret"},
                               {"KELDA_ACTOR", "agent:tolvane"}}));
    std::string mcp = read_file(m.sessions() / "s2-3-1700000000" / "mcp.json");
    // The text is searched as written, so the space after the colon is part of what is expected.
    EXPECT_NE(mcp.find(R"("KELDA_API_TOKEN": "kgr1_secret")"), std::string::npos) << mcp;
}

// The failures go from early to late: an unavailable profile, a missing helper, then a file that
// cannot be written. The first two stop before anything is on disk, the last one after the first
// file.
TEST(AgentSession, FailuresWriteNothingOrStopAtTheFailingFile) {
    Machine m;
    install_kelda(m);

    ProfileEntry unavailable = tolvane_entry();
    unavailable.unavailable = "claude is not installed (or not on PATH)";
    // The helper is still a good path here, so the refusal comes from the profile alone.
    auto refused = build_agent_session(*m.kit(), unavailable, 1, 1, fixed_clock);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "the Tolvane profile needs Claude Code: claude is not installed (or not on PATH)");

    m.helper =
        qv::base::fail("cannot find the desktop helper qv-desktop: set QV_DESKTOP_BIN to its full path");
    refused = build_agent_session(*m.kit(), tolvane_entry(), 1, 1, fixed_clock);
    ASSERT_FALSE(refused);
    // The helper's own message is passed on unchanged, with no prefix.
    EXPECT_EQ(refused.error().message, m.helper.error().message);
    // Checked after both refusals, so it covers the two of them.
    EXPECT_FALSE(fs::exists(m.sessions()));

    m.helper = fs::path("/opt/qv/qv-desktop");
    const fs::path folder = m.sessions() / "s1-1-1700000000";
    // A folder in the place of settings.json makes the write fail even for root, whom permission
    // bits would not stop.
    fs::create_directories(folder / "settings.json");
    refused = build_agent_session(*m.kit(), tolvane_entry(), 1, 1, fixed_clock);
    ASSERT_FALSE(refused);
    // The start alone is compared, because the cause that follows depends on the system.
    EXPECT_TRUE(
        refused.error().message.starts_with("cannot write the session files in " + folder.string() + ": "))
        << refused.error().message;
    // mcp.json is written before settings.json and is not taken back when the second file fails;
    // removing the folder is a separate step.
    EXPECT_TRUE(fs::is_regular_file(folder / "mcp.json"));

    // The folder still holds mcp.json and a subfolder, so the removal has to go all the way down.
    remove_session_files(folder);
    EXPECT_FALSE(fs::exists(folder));
    remove_session_files(folder);  // nothing there: nothing to say
}

TEST(AgentSession, ProfilesComeFromTheCurrentSettings) {
    Machine m;
    m.system->vars["SHELL"] = "/bin/zsh";
    // One kit is kept for the whole test, so the new profile can reach it through
    // update_agent_settings alone.
    auto kit = m.kit();
    EXPECT_EQ(find_profile(list_terminal_profiles(*kit), "mine"), nullptr);
    // A copy: m.settings stays as it was, and finding "mine" later proves that the updated
    // settings are the ones read.
    qv::config::Settings changed = m.settings;
    qv::config::Profile mine;
    mine.name = "mine";
    mine.argv = {"/bin/true"};
    changed.profiles.push_back(mine);
    update_agent_settings(*kit, changed);
    EXPECT_NE(find_profile(list_terminal_profiles(*kit), "mine"), nullptr);
    EXPECT_EQ(agent_settings_snapshot(*kit), changed);
    // The first profile is the shell, taken from the system's SHELL, and the update leaves it in
    // its place.
    EXPECT_EQ(list_terminal_profiles(*kit).front().argv, (std::vector<std::string>{"/bin/zsh"}));
}
