// The session files: the helper quoted for the shell, the hooks and MCP servers as JSON, the
// files written whole, replaced and removed, a folder in a file's way, the system prompt's
// four lines, and the variables passed through.

#include "qv-agents/mcpcfg.h"
#include "qv-agents/kit_fakes.h"
#include "qv-base/json.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
namespace json = qv::base::json;
using namespace qv::agents;
using qv::testing::read_file;
using qv::testing::TempDir;

namespace {

// Compares what an agent session is started with, mostly as exact JSON text, so the order of
// members counts as well as their values. A SessionSpec becomes the MCP configuration and its
// helper path the hook settings; write_session_files puts both in the session's folder, and
// agent_session_args turns the returned paths into command-line arguments. The failure cases rely
// on mcp.json being written before settings.json.
std::string compact(const json::Value& value) {
    return json::write(value).value();
}

}  // namespace

TEST(QuoteForShell, PlainTextStaysAndTheRestIsQuoted) {
    // Text made only of letters, digits and a few marks stays bare; a backslash, a blank or a byte
    // outside ASCII brings single quotes. A single quote cannot stand inside such quotes, so they
    // are closed, an escaped quote is added and they are opened again: /it's/here becomes
    // '/it'\''s/here'. Empty text stays empty rather than becoming a pair of quotes.
    struct Case {
        const char* text;
        const char* quoted;
    } cases[] = {
        {"", ""},
        {"/usr/local/bin/qv-desktop", "/usr/local/bin/qv-desktop"},
        {"a.b_c-d+e@f:g/H9", "a.b_c-d+e@f:g/H9"},
        {"C:\\Tools\\qv-desktop.exe", "'C:\\Tools\\qv-desktop.exe'"},
        {"/opt/my tools/qv", "'/opt/my tools/qv'"},
        {"/opt/caf\xC3\xA9/qv", "'/opt/caf\xC3\xA9/qv'"},
        {"/it's/here", "'/it'\\''s/here'"},
        {"$HOME;rm", "'$HOME;rm'"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(quote_for_shell(c.text), c.quoted) << c.text;
}

TEST(HookSettings, CommandsAndTimeOuts) {
    json::Value settings = write_hook_settings("/opt/qv/qv-desktop");
    // Only PreToolUse has a matcher and the long limit of 930; the other two events stop at 5.
    EXPECT_EQ(
        compact(settings),
        R"({"hooks":{"PreToolUse":[{"matcher":"Bash|Write|Edit|MultiEdit|NotebookEdit|mcp__kelda-platform__.*",)"
        R"("hooks":[{"type":"command","command":"/opt/qv/qv-desktop hook pre-tool-use","timeout":930}]}],)"
        R"("Notification":[{"hooks":[{"type":"command","command":"/opt/qv/qv-desktop hook notification",)"
        R"("timeout":5}]}],"Stop":[{"hooks":[{"type":"command","command":"/opt/qv/qv-desktop hook stop",)"
        R"("timeout":5}]}]}})");
    // An empty helper path leaves the blank before "hook".
    EXPECT_EQ(compact(hook_entry(quote_for_shell(""), "stop")),
              R"([{"hooks":[{"type":"command","command":" hook stop","timeout":5}]}])");
}

TEST(McpConfig, EnvironmentOrderAndTheKeldaServer) {
    SessionSpec spec;
    // A repeated name keeps its first place but takes its last value: HOME stays in front with
    // /h2. The session's own id replaces the inherited "early" where that stood.
    spec.desktop_env = {{"HOME", "/h"}, {"QV_SESSION_ID", "early"}, {"PATH", "/bin"}, {"HOME", "/h2"}};
    spec.session_id = "s1-2-3";
    spec.desktop_helper = "/opt/it's here/qv-desktop";
    // The helper's path is not quoted for a shell here, unlike in the hooks, because the command
    // and its arguments are separate JSON values.
    EXPECT_EQ(
        compact(write_mcp_config(spec)),
        R"({"mcpServers":{"qv-desktop":{"command":"/opt/it's here/qv-desktop","args":["serve","--session",)"
        R"("s1-2-3"],"env":{"HOME":"/h2","QV_SESSION_ID":"s1-2-3","PATH":"/bin"}}}})");

    // The session id is written even with nothing inherited, and KELDA's server gets only the
    // variables of its own spec.
    spec.desktop_env.clear();
    spec.kelda_server = KeldaServerSpec{"/usr/bin/node", "/k/mcp/server.mjs", {{"KELDA_API", "x"}}};
    EXPECT_EQ(
        compact(write_mcp_config(spec)),
        R"({"mcpServers":{"qv-desktop":{"command":"/opt/it's here/qv-desktop","args":["serve","--session",)"
        R"("s1-2-3"],"env":{"QV_SESSION_ID":"s1-2-3"}},"kelda-platform":{"command":"/usr/bin/node",)"
        R"("args":["/k/mcp/server.mjs"],"env":{"KELDA_API":"x"}}}})");
}

TEST(SessionFiles, WrittenWholeReplacedAndRemoved) {
    TempDir dir;
    SessionSpec spec;
    spec.session_id = "s1-1-1";
    // Neither this folder nor its parent exists yet, so writing the files has to create both.
    spec.folder = dir / "sessions" / "s1-1-1";
    spec.desktop_helper = "/opt/qv-desktop";
    auto files = write_session_files(spec);
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(*files, (SessionFiles{spec.folder, spec.folder / "mcp.json", spec.folder / "settings.json"}));
    std::string mcp = read_file(files->mcp_config);
    EXPECT_EQ(mcp.back(), '}') << "no line feed after the closing brace";
    // Parsing first leaves the layout of mcp.json open, while the settings below are compared as
    // exact indented text.
    EXPECT_EQ(json::parse(mcp).value(), write_mcp_config(spec));
    EXPECT_EQ(read_file(files->settings),
              json::write(write_hook_settings(spec.desktop_helper), {.pretty = true}).value());

    // A stale file is replaced.
    qv::testing::write_file(files->settings, "stale");
    ASSERT_TRUE(write_session_files(spec));
    EXPECT_EQ(json::parse(read_file(files->settings)).value(), write_hook_settings(spec.desktop_helper));

    // The two files are passed by path, but the system prompt goes in as the text itself.
    EXPECT_EQ(agent_session_args(*files),
              (std::vector<std::string>{"--mcp-config", qv::base::path_text(files->mcp_config), "--settings",
                                        qv::base::path_text(files->settings), "--append-system-prompt",
                                        std::string(agent_system_prompt)}));

    // Removal takes the session's folder with its files and leaves the parent, where other
    // sessions may have theirs.
    remove_session_files(spec.folder);
    EXPECT_FALSE(fs::exists(spec.folder));
    EXPECT_TRUE(fs::exists(dir / "sessions"));
}

TEST(SessionFiles, AFolderInTheWayOfAFileFailsAfterTheFirst) {
    TempDir dir;
    SessionSpec spec;
    spec.session_id = "s1-1-1";
    spec.folder = dir / "s";
    spec.desktop_helper = "/opt/qv-desktop";
    // A folder with the file's name cannot be replaced by a file. By then mcp.json is already
    // written and is not taken back, so a failed call can leave part of a session behind.
    fs::create_directories(spec.folder / "settings.json");
    auto files = write_session_files(spec);
    ASSERT_FALSE(files);
    EXPECT_TRUE(fs::is_regular_file(spec.folder / "mcp.json"));
    EXPECT_TRUE(fs::is_directory(spec.folder / "settings.json"));

    // With the first file blocked, the call ends before settings.json is begun.
    fs::create_directories(dir / "m" / "mcp.json");
    spec.folder = dir / "m";
    ASSERT_FALSE(write_session_files(spec));
    EXPECT_FALSE(fs::exists(dir / "m" / "settings.json"));
}

TEST(SystemPrompt, FourLinesWithOneMiddleDot) {
    std::vector<std::string> lines = qv::testing::split_lines(agent_system_prompt);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_FALSE(agent_system_prompt.ends_with('\n'));
    EXPECT_TRUE(lines[0].starts_with("You are driving this computer for the user, from Tolvane."));
    EXPECT_TRUE(lines[2].starts_with("A line that starts with [screen \xC2\xB7 ...]"));
    EXPECT_TRUE(lines[3].ends_with("Ask before anything you cannot undo."));
    // In UTF-8 each byte of a character outside ASCII is 0x80 or more, so the middle dot, C2 B7,
    // counts as two. The cast matters where char is signed: 0xC2 would be -62 and never be
    // counted.
    std::size_t outside_ascii = 0;
    for (char c : agent_system_prompt)
        outside_ascii += static_cast<unsigned char>(c) >= 0x80;
    EXPECT_EQ(outside_ascii, 2u) << "the middle dot's two bytes alone";
}

TEST(PassThrough, NamesWithAValueOnly) {
    FakeEnvLookup lookup;
    // DISPLAY is set but empty and PATH is missing; both give no pair, so a session is not handed
    // an empty variable.
    lookup.vars = {{"HOME", "/h"}, {"DISPLAY", ""}};
    EXPECT_EQ(pass_through_pair(lookup, "HOME"), (std::pair<std::string, std::string>{"HOME", "/h"}));
    EXPECT_EQ(pass_through_pair(lookup, "DISPLAY"), std::nullopt);
    EXPECT_EQ(pass_through_pair(lookup, "PATH"), std::nullopt);
    EXPECT_EQ(pass_through_names.front(), "HOME");
    // The position is fixed too: a name put in anywhere before this one moves it from index 11 and
    // fails here.
    EXPECT_EQ(pass_through_names[11], "QV_RUNTIME_DIR");
    EXPECT_EQ(pass_through_names.back(), "PATH");
}
