#pragma once
// KELDA's installation as agent code reads it: its tools folder, and whether Claude Code
// has KELDA's MCP server "kelda-platform" registered for every session. Read only: the
// registration command is only shown, never run.

#include "qv-agents/kit.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"

#include <filesystem>
#include <optional>
#include <string>

namespace qv::agents {

// KELDA_TOOLS_DIR when it names a folder, else HOME joined with
// ".local/share/kelda-platform/tools" when that is a folder; none otherwise.
std::optional<std::string> kelda_tools_dir(const SystemOps& system,
                                           config::PathStyle style = config::native_path_style);

// Whether <home>/.claude.json has a member "kelda-platform" (any value) in an object
// "mcpServers". An unreadable file or text that is not JSON is an error, "{path}: {why}".
base::Result<bool> read_claude_registration(const std::filesystem::path& home);

// The one line that says whether kelda-platform is registered for Claude Code, and when
// it is not, the command that would register it. Never fails.
std::string check_kelda_mcp_registration(const AgentKit& kit);

}  // namespace qv::agents
