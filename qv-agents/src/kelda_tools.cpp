// Finding KELDA's tools folder, reading Claude Code's registration of KELDA's MCP server from
// <home>/.claude.json, and the one line of advice built from the two.

#include "qv-agents/kelda_tools.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-os/files.h"

namespace qv::agents {

// Works out where KELDA's tools lie and whether Claude Code already has its MCP server, and turns
// both into one sentence. check_kelda_mcp_registration asks for the registration first and looks
// for the folder only when the server is missing, because the folder serves just the command it
// suggests. Nothing is registered here.
std::optional<std::string> kelda_tools_dir(const SystemOps& system, config::PathStyle style) {
    // An override that names no existing folder is passed over without an error, and the search
    // goes on under HOME.
    if (auto dir = system.var("KELDA_TOOLS_DIR"); dir && system.is_dir(base::path_from_utf8(*dir)))
        return dir;
    if (auto home = system.var("HOME")) {
        std::string dir = config::join_path_text(style, *home, ".local/share/kelda-platform/tools");
        if (system.is_dir(base::path_from_utf8(dir))) return dir;
    }
    return std::nullopt;
}

base::Result<bool> read_claude_registration(const std::filesystem::path& home) {
    const std::filesystem::path path = home / ".claude.json";
    base::Result<std::string> text = os::read_file(path);
    // A failed read is an error, not false, so the caller can say that it cannot tell.
    if (!text) return base::fail(base::format("{}: {}", path, text.error().message));
    if (base::first_invalid_utf8(*text) != text->size()) {
        return base::fail(base::format("{}: the file is not valid UTF-8 text", path));
    }
    auto value = base::json::parse(*text);
    if (!value) return base::fail(base::format("{}: {}", path, value.error().message));
    const base::json::Value* servers = value->find("mcpServers");
    // Only the key's presence counts, not what it holds. A missing or non-object "mcpServers"
    // means not registered.
    return servers != nullptr && servers->is_object() && servers->find("kelda-platform") != nullptr;
}

std::string check_kelda_mcp_registration(const AgentKit& kit) {
    // HOME comes from the kit's EnvLookup here but from its SystemOps in kelda_tools_dir, so a kit
    // with substitutes needs it in both.
    auto home = kit.env().var("HOME");
    if (!home) return "no HOME";
    base::Result<bool> registered = read_claude_registration(base::path_from_utf8(*home));
    if (!registered) {
        return base::format("cannot tell whether kelda-platform is registered ({})",
                            registered.error().message);
    }
    if (*registered) return "kelda-platform is registered for Claude Code (user scope)";
    auto tools = kelda_tools_dir(kit.system(), kit.dirs().style);
    if (!tools) return "KELDA's tools are not installed here";
    const config::Settings settings = kit.settings_snapshot();
    std::string script = config::join_path_text(kit.dirs().style, *tools, "mcp/server.mjs");
    return base::format(
        "kelda-platform is not registered for Claude Code; the Tolvane profile adds it for its own sessions. "
        "To register it for all of them: claude mcp add kelda-platform -s user -e KELDA_API={} -- node {}",
        settings.agents.kelda.api, script);
}

}  // namespace qv::agents
