// A new pane's start: its ids and KELDA's variables in the environment, and for a profile
// with the desktop tools a session folder with the hook and MCP files. KELDA's MCP server
// goes in only when Claude Code has not registered it and an absolute script and node exist.

#include "qv-agents/sessions.h"

#include "display_text.h"
#include "qv-agents/kelda.h"
#include "qv-agents/kelda_tools.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"

#include <algorithm>

namespace qv::agents {

namespace fs = std::filesystem;
using base::format;

namespace {

// KELDA's MCP server for a session of the Tolvane profile, unless Claude Code has it
// already or something it needs is missing. kelda_env: the pane's KELDA variables.
std::optional<KeldaServerSpec> kelda_server(const AgentKit& kit, const config::Settings& settings,
                                            const EnvPairs& kelda_env) {
    const config::PathStyle style = kit.dirs().style;
    auto home = kit.env().var("HOME");
    if (!home) return std::nullopt;
    if (auto registered = read_claude_registration(base::path_from_utf8(*home)); registered && *registered) {
        return std::nullopt;
    }
    auto tools = kelda_tools_dir(kit.system(), style);
    // Claude Code runs the script inside the project's folder, where a relative path
    // would name whatever the project put there.
    if (!tools || !config::is_absolute_path_text(style, *tools)) return std::nullopt;
    const std::string script = config::join_path_text(style, *tools, "mcp/server.mjs");
    if (!kit.system().is_file(base::path_from_utf8(script))) return std::nullopt;
    auto node = find_executable(kit.system(), "node", style);
    if (!node) return std::nullopt;

    KeldaServerSpec server{base::path_from_utf8(*node), base::path_from_utf8(script), {}};
    for (const auto& pair : kelda_env) {
        if (pair.first.starts_with("KELDA_")) server.env.push_back(pair);
    }
    bool has_api = std::any_of(server.env.begin(), server.env.end(),
                               [](const auto& pair) { return pair.first == "KELDA_API"; });
    if (!has_api) server.env.emplace_back("KELDA_API", settings.agents.kelda.api);
    return server;
}

}  // namespace

ProfileCatalog list_terminal_profiles(const AgentKit& kit) {
    const config::Settings settings = agent_settings_snapshot(kit);
    return build_profile_catalog(settings, kit.system(), kit.dirs().style);
}

base::Result<AgentSession> build_agent_session(const AgentKit& kit, const ProfileEntry& entry,
                                               std::uint64_t tab, std::uint64_t pane, const UnixClock& now) {
    const config::Settings settings = agent_settings_snapshot(kit);
    const std::string session_id = format("s{}-{}-{}", tab, pane, std::max<std::int64_t>(0, now()));
    const std::string runtime_text = detail::display_text(kit.dirs().runtime);

    AgentSession session;
    session.session_id = session_id;
    session.env = entry.env;
    session.env.emplace_back("QV_TAB_ID", format("{}", tab));
    session.env.emplace_back("QV_PANE_ID", format("{}", pane));
    session.env.emplace_back("QV_PROFILE", entry.id);
    session.env.emplace_back("QV_SESSION_ID", session_id);
    session.env.emplace_back("QV_RUNTIME_DIR", runtime_text);
    const EnvPairs kelda_env = kelda_pane_env(kit.dirs(), settings.agents.kelda, tab, entry.agent, now);
    session.env.insert(session.env.end(), kelda_env.begin(), kelda_env.end());
    session.argv = entry.argv;
    session.cwd = entry.cwd;
    session.initial_input = entry.initial_input;

    if (entry.desktop_tools) {
        if (entry.unavailable)
            return base::fail(format("the Tolvane profile needs Claude Code: {}", *entry.unavailable));
        // Without the helper's absolute path the hooks would run whatever a project
        // folder holds under its name: nothing is written.
        if (!kit.desktop_helper()) return base::fail(kit.desktop_helper().error());
        const fs::path folder = kit.dirs().runtime / "tolvane-sessions" / base::path_from_utf8(session_id);

        SessionSpec spec;
        for (std::string_view name : pass_through_names) {
            if (auto pair = pass_through_pair(kit.env(), name)) spec.desktop_env.push_back(std::move(*pair));
        }
        spec.desktop_env.emplace_back("QV_RUNTIME_DIR", runtime_text);
        spec.kelda_server = kelda_server(kit, settings, kelda_env);
        spec.session_id = session_id;
        spec.folder = folder;
        spec.desktop_helper = *kit.desktop_helper();

        base::Result<SessionFiles> files = write_session_files(spec);
        if (!files) {
            return base::fail(format("cannot write the session files in {}: {}", detail::display_text(folder),
                                     files.error().message));
        }
        std::vector<std::string> args = agent_session_args(*files);
        session.argv.insert(session.argv.end(), args.begin(), args.end());
        session.session_folder = folder;
    }
    return session;
}

}  // namespace qv::agents
