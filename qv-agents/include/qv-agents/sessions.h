#pragma once
// What every new pane of the overlay starts with: its program and arguments, its
// environment (its ids, then KELDA's variables as the settings allow), and for the
// Tolvane profile a session folder with Claude Code's hook and MCP files. Also the
// terminal profiles with the current settings, and the one-line screen context that goes
// in front of a spoken request to an agent.

#include "qv-agents/kit.h"
#include "qv-agents/mcpcfg.h"
#include "qv-agents/profiles.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents {

struct AgentSession {
    std::vector<std::string> argv;
    EnvPairs env;  // added to the inherited environment, in order
    std::string session_id;
    std::optional<std::filesystem::path> cwd;
    std::optional<std::filesystem::path> session_folder;  // only when session files were written
    std::optional<config::InitialInput> initial_input;
};

// The catalogue of a settings snapshot, built with no lock held.
ProfileCatalog list_terminal_profiles(const AgentKit& kit);

// Prepares pane `pane` of tab `tab` started from entry. Only an entry with desktop_tools
// writes anything: its session folder under <run-time>/tolvane-sessions. Nothing here
// checks that the program exists.
base::Result<AgentSession> build_agent_session(const AgentKit& kit, const ProfileEntry& entry,
                                               std::uint64_t tab, std::uint64_t pane,
                                               const UnixClock& now = unix_now);

// What the context program captured when the user spoke.
struct ScreenContext {
    std::optional<std::string> title;
    std::optional<std::string> app;
    std::optional<std::filesystem::path> screenshot;
};

// "[screen · window: "…" (app) · screenshot: …]", or none for an empty context.
std::optional<std::string> format_context_line(const ScreenContext& context);

// One line: control characters as blanks, double quotes as apostrophes, runs of white
// space as one blank, none at the ends; longer than max characters: the first max - 1
// and "…".
std::string clean_context_text(std::string_view text, std::size_t max);

}  // namespace qv::agents
