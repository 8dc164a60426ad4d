// KELDA's tools folder from its variable or under HOME, and Claude Code's registration of
// KELDA's MCP server: the file's verdict for each shape, its faults, and the advice line for
// every outcome.

#include "qv-agents/kelda_tools.h"
#include "qv-agents/kit_fakes.h"
#include "qv-os/error.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qv::agents;
using qv::testing::TempDir;
using qv::testing::write_file;

// Runs the folder lookup and the registration check on fake variables, files and folders, with
// only .claude.json on the real disk in a temporary folder. The check takes HOME from the
// EnvLookup fake but the tools folder from the SystemOps fake, so the two are filled separately.
// The registration test depends on its order: HOME, the config file and the tools folder are added
// step by step, and each expected line belongs to the state reached so far.
TEST(KeldaToolsDir, VariableThenHome) {
    FakeSystemOps system;
    EXPECT_EQ(kelda_tools_dir(system, qv::config::PathStyle::posix), std::nullopt);
    system.vars = {{"KELDA_TOOLS_DIR", "/k/tools"}, {"HOME", "/home/u"}};
    system.add_file("/k/tools");  // a file, not a folder: skipped
    system.dirs.insert("/home/u/.local/share/kelda-platform/tools");
    EXPECT_EQ(kelda_tools_dir(system, qv::config::PathStyle::posix),
              "/home/u/.local/share/kelda-platform/tools");
    system.dirs.insert("/k/tools");
    EXPECT_EQ(kelda_tools_dir(system, qv::config::PathStyle::posix), "/k/tools");
    system.vars["KELDA_TOOLS_DIR"] = "";  // empty counts as unset
    EXPECT_EQ(kelda_tools_dir(system, qv::config::PathStyle::posix),
              "/home/u/.local/share/kelda-platform/tools");

    FakeSystemOps windows;
    windows.vars["HOME"] = "C:\\Users\\u";
    // HOME is joined with the style's own separator while the rest keeps its forward slashes, so
    // the fake folder has to be spelled with the same mix.
    windows.dirs.insert("C:\\Users\\u\\.local/share/kelda-platform/tools");
    EXPECT_EQ(kelda_tools_dir(windows, qv::config::PathStyle::windows),
              "C:\\Users\\u\\.local/share/kelda-platform/tools");
}

TEST(ClaudeRegistration, LinesForEveryOutcome) {
    TempDir dir;
    const fs::path home = dir / "home";
    fs::create_directories(home);
    auto system = std::make_shared<FakeSystemOps>();
    auto env = std::make_shared<FakeEnvLookup>();
    qv::config::Settings settings;
    settings.agents.kelda.api = "http://127.0.0.1:7421/api/";
    // Each call builds a fresh kit from the current settings, but the fakes are shared by pointer,
    // so a variable set between calls is seen. The failed helper shows that the check does not
    // need one.
    auto kit = [&] {
        return std::make_unique<AgentKit>(
            qv::config::Dirs{dir / "c", dir / "d", dir / "s", dir / "r", qv::config::PathStyle::posix},
            settings, qv::base::fail("no helper"), system, env);
    };
    // On Windows HOME is usually not set at all.
    EXPECT_EQ(check_kelda_mcp_registration(*kit()), "no HOME");

    env->vars["HOME"] = qv::base::path_text(home);
    const std::string config = qv::base::path_text(home / ".claude.json");
    // A file that is not there gives "cannot tell", not "not registered". The reason comes from
    // os_error, so the expected text follows the platform.
    EXPECT_EQ(check_kelda_mcp_registration(*kit()),
              "cannot tell whether kelda-platform is registered (" + config + ": " +
                  qv::os::os_error(qv::os::not_found_code()).message + ")");

    // Only the key's presence in a top-level mcpServers object counts, so a null value is
    // registered. An array at either level is a plain false, not an error, even with the name
    // inside it.
    struct Case {
        const char* file;
        bool registered;
    } cases[] = {
        {R"({"mcpServers":{"kelda-platform":null}})", true},
        {R"({"mcpServers":{"other":{},"kelda-platform":{"command":"node"}}})", true},
        {R"({"mcpServers":[{"kelda-platform":1}]})", false},
        {R"([{"mcpServers":{"kelda-platform":1}}])", false},
        {R"({"projects":{}})", false},
    };
    for (const auto& c : cases) {
        write_file(home / ".claude.json", c.file);
        EXPECT_EQ(read_claude_registration(home).value(), c.registered) << c.file;
    }

    // The text stops where a value must follow. Only the start of the parser's message is
    // compared.
    write_file(home / ".claude.json", "{\"mcpServers\": ");
    auto bad = read_claude_registration(home);
    ASSERT_FALSE(bad);
    EXPECT_TRUE(bad.error().message.starts_with(config + ": EOF while parsing")) << bad.error().message;
    write_file(home / ".claude.json", "{\"x\":\"\xff\"}");
    EXPECT_EQ(read_claude_registration(home).error().message, config + ": the file is not valid UTF-8 text");

    write_file(home / ".claude.json", R"({"mcpServers":{"kelda-platform":null}})");
    EXPECT_EQ(check_kelda_mcp_registration(*kit()),
              "kelda-platform is registered for Claude Code (user scope)");

    // The file now parses without the key, so the check goes on to the tools folder, which the
    // SystemOps fake does not have yet.
    write_file(home / ".claude.json", R"({"mcpServers":{}})");
    EXPECT_EQ(check_kelda_mcp_registration(*kit()), "KELDA's tools are not installed here");

    system->vars["KELDA_TOOLS_DIR"] = "/opt/kelda/tools";
    system->dirs.insert("/opt/kelda/tools");
    // The settings' address is expected as it stands, with its closing slash.
    EXPECT_EQ(
        check_kelda_mcp_registration(*kit()),
        "kelda-platform is not registered for Claude Code; the Tolvane profile adds it for its own sessions. "
        "To register it for all of them: claude mcp add kelda-platform -s user "
        "-e KELDA_API=http://127.0.0.1:7421/api/ -- node /opt/kelda/tools/mcp/server.mjs");
}
