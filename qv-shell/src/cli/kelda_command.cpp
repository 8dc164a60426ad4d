// tolvane --kelda status|connect|connect-remote|forget

#include "cli/agent_commands.h"
#include "qv-agents/tool_dirs.h"
#include "qv-base/format.h"
#include "qv-config/settings_file.h"

namespace qv::shell {

namespace {

using base::format;

// Carries out one step of the --kelda command and returns what is to be printed, without printing
// it. run_kelda_command reads the user's settings, derives the API address from them and then
// either builds the status report or asks AgentOps to make or drop a grant. What touches KELDA or
// the stored grants goes through the AgentOps passed in. A connect or forget step that fails
// returns early with only an error text and exit code 1.
constexpr std::string_view inject_names[] = {"All", "Agents", "None"};

// Every part of the report gets its line whatever the others found: when KELDA does not answer,
// that is told with its detail, and the grants, the tab setting and the registration still follow.
std::string status_report(const config::Dirs& dirs, const config::Settings& settings, std::string_view base,
                          const std::optional<std::filesystem::path>& program, AgentOps& ops) {
    std::string out;
    agents::KeldaHealthCheck health = ops.check_kelda_health(base);
    out += format("KELDA at {}: {}{}\n", base, health.up ? "answering" : "not answering",
                  health.version ? format(" (version {})", *health.version) : std::string());
    if (!health.up) out += format("  {}\n", health.detail);

    // The lookup takes the same base address as the health check, so the grant lines and the first
    // line speak of one KELDA.
    if (auto remote = ops.load_remote_grant(dirs, base)) {
        out += format("remote grant: {} ({} tool sets, reads only)\n", remote->id, remote->toolsets.size());
    } else {
        out +=
            "remote grant: none (tolvane --kelda connect-remote; conversations from a chat run without "
            "KELDA's "
            "tools until then)\n";
    }
    if (auto desk = ops.load_desk_grant(dirs, base)) {
        // A grant without an expiry is worded too, so the brackets read "(3 tool sets, no end)"
        // and not an empty place after the comma.
        std::string end = desk->expires_at ? format("until {}", *desk->expires_at) : std::string("no end");
        out += format("grant: {} ({} tool sets, {})\n", desk->id, desk->toolsets.size(), end);
    } else {
        out += "grant: none (tolvane --kelda connect asks KELDA for one)\n";
    }
    // The enum's number is the index, so inject_names must keep the enum's order and have a name
    // for each of its values.
    out += format("inject into tabs: {}\n",
                  inject_names[static_cast<std::size_t>(settings.agents.kelda.inject)]);
    // The line end is added here; the check returns its text without one.
    out += ops.check_kelda_mcp_registration(dirs, settings, program) + "\n";
    return out;
}

}  // namespace

LocalOutput run_kelda_command(KeldaStep step, const config::Dirs& dirs,
                              const std::optional<std::filesystem::path>& program, AgentOps& ops) {
    auto loaded = config::load_user_settings(dirs);
    // Settings that cannot be loaded do not stop the command; it goes on with the defaults, the
    // default API address among them.
    const config::Settings settings = loaded ? loaded->settings : config::default_settings();
    const std::string base = agents::kelda_api_base(settings.agents.kelda.api);
    LocalOutput output;
    switch (step) {
        case KeldaStep::status:
            output.out = status_report(dirs, settings, base, program, ops);
            break;
        case KeldaStep::connect: {
            auto receipt = ops.connect_desk_grant(dirs, settings, agents::kelda_config_dir());
            // The braces fill the standard output, the standard error and the exit code, in that
            // order.
            if (!receipt) return {{}, format("tolvane: {}\n", receipt.error().message), 1};
            output.out = format("connected: grant {} for {} tool sets; kept (mode 0600) in {}\n",
                                receipt->grant.id, receipt->grant.toolsets.size(), ops.desk_grant_path(dirs));
            output.out += "KELDA's machine token was read once to ask for it and was not kept.\n";
            // Warnings come with a grant that was made, so they follow the success text and are
            // not treated as an error.
            for (const std::string& note : receipt->warnings)
                output.out += format("note from KELDA: {}\n", note);
            break;
        }
        case KeldaStep::connect_remote: {
            auto receipt = ops.connect_remote_grant(dirs, settings, agents::kelda_config_dir());
            if (!receipt) return {{}, format("tolvane: {}\n", receipt.error().message), 1};
            output.out = format(
                "connected: remote grant {} for {} tool sets, reads only (every change waits for a yes in "
                "KELDA); "
                "kept in {}\n",
                receipt->grant.id, receipt->grant.toolsets.size(), ops.remote_grant_path(dirs));
            output.out +=
                "Conversations from a phone or a chat use this grant; the desk's own grant is not touched. "
                "KELDA's "
                "machine token was read once and not kept.\n";
            break;
        }
        case KeldaStep::forget: {
            auto forgotten = ops.forget_desk_grant(dirs);
            if (!forgotten) return {{}, format("tolvane: {}\n", forgotten.error().message), 1};
            // Finding no grant is an answer, not a failure; only an error from the call above ends
            // with exit code 1.
            output.out = *forgotten == agents::ForgetOutcome::removed
                             ? "the grant is forgotten here; revoke it in KELDA (its Agents panel, or DELETE "
                               "/api/agent-grants/<id>) to end it there too\n"
                             : "there was no grant\n";
            break;
        }
    }
    return output;
}

}  // namespace qv::shell
