#pragma once
// The files of one agent session of Claude Code: mcp.json registers the desktop helper
// (and, when given, KELDA's MCP server) as the session's MCP servers; settings.json makes
// the helper Claude Code's hook before the risky tools, on notifications and at the stop.
// Six arguments point Claude Code at both and append the agent system prompt.
//
// Both files are created new and owner-only in the session's folder (mcp.json may carry
// a KELDA token), each written whole as pretty JSON without a final line feed.

#include "qv-agents/kit.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::agents {

using EnvPairs = std::vector<std::pair<std::string, std::string>>;

struct KeldaServerSpec {
    std::filesystem::path command;  // the program that runs the server ("node")
    std::filesystem::path script;   // its only argument
    EnvPairs env;
};

struct SessionSpec {
    EnvPairs desktop_env;  // the helper's MCP server environment, in order
    std::optional<KeldaServerSpec> kelda_server;
    std::string session_id;
    std::filesystem::path folder;
    std::filesystem::path desktop_helper;
};

struct SessionFiles {
    std::filesystem::path folder;
    std::filesystem::path mcp_config;
    std::filesystem::path settings;

    friend bool operator==(const SessionFiles&, const SessionFiles&) = default;
};

// The variables the desktop helper's server gets from this process, in this order.
extern const std::array<std::string_view, 13> pass_through_names;

// Four lines, joined by line feeds, with no line feed after the last.
extern const std::string_view agent_system_prompt;

// The pre-tool-use hook's time-out in seconds. Claude Code runs the tool when a hook
// times out, and the gate may wait for a person up to 900 s, so the hook waits as long
// as the command line's own send does.
inline constexpr unsigned pre_tool_use_timeout_secs = 930;
inline constexpr unsigned other_hook_timeout_secs = 5;

// Creates the folder (and its parents), then writes mcp.json and settings.json. The
// first failure is returned; a file written before it stays.
base::Result<SessionFiles> write_session_files(const SessionSpec& spec);

base::json::Value write_mcp_config(const SessionSpec& spec);
base::json::Value write_hook_settings(const std::filesystem::path& desktop_helper);
// The "Notification" or "Stop" group for the shell-ready helper text.
base::json::Value hook_entry(std::string_view helper, std::string_view event);

// Deletes what lies at folder/name (a folder of that name stays, and then makes the
// creation fail), creates the file new and owner-only, and writes the value.
base::Result<std::filesystem::path> write_json_file(const std::filesystem::path& folder,
                                                    std::string_view name, const base::json::Value& value);

// The text unchanged when it is empty or made only of ASCII letters, digits and
// "/._-+@:"; otherwise in single quotes, each single quote inside written '\''.
std::string quote_for_shell(std::string_view text);

std::vector<std::string> agent_session_args(const SessionFiles& files);

// (name, value) when the lookup has a value for the name.
std::optional<std::pair<std::string, std::string>> pass_through_pair(const EnvLookup& lookup,
                                                                     std::string_view name);

// Removes the folder with everything in it, never following a link; failures are
// ignored.
void remove_session_files(const std::filesystem::path& folder);

}  // namespace qv::agents
