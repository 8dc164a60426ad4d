// The real table of the agent operations that the local commands use.

#include "cli/agent_commands.h"
#include "qv-agents/kelda_tools.h"
#include "qv-agents/kit.h"
#include "qv-agents/tool_dirs.h"
#include "qv-proto/desktop_helper.h"

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

// Forwards each operation of the local commands to the agents module and hands its result or error
// back unchanged. The class holds no state, so whatever the commands need comes in with the call:
// folders, settings, paths. Two kinds of call do more than forward: connecting a grant narrows the
// settings to their KELDA part, and the registration check first builds an agent kit. One shared
// instance is handed out by real_agent_ops().
class RealAgentOps final : public AgentOps {
  public:
    agents::KeldaHealthCheck check_kelda_health(std::string_view api_base) override {
        return agents::check_kelda_health(api_base);
    }
    std::optional<agents::StoredGrant> load_desk_grant(const config::Dirs& dirs,
                                                       std::string_view api_base) override {
        return agents::load_desk_grant(dirs, api_base);
    }
    std::optional<agents::StoredGrant> load_remote_grant(const config::Dirs& dirs,
                                                         std::string_view api_base) override {
        return agents::load_remote_grant(dirs, api_base);
    }
    fs::path desk_grant_path(const config::Dirs& dirs) override { return agents::desk_grant_path(dirs); }
    fs::path remote_grant_path(const config::Dirs& dirs) override { return agents::remote_grant_path(dirs); }
    base::Result<agents::GrantReceipt> connect_desk_grant(const config::Dirs& dirs,
                                                          const config::Settings& settings,
                                                          const fs::path& kelda_config) override {
        // Only the KELDA section of the settings goes on, so a change elsewhere in the settings
        // can't affect a grant.
        return agents::connect_desk_grant(dirs, settings.agents.kelda, kelda_config);
    }
    base::Result<agents::GrantReceipt> connect_remote_grant(const config::Dirs& dirs,
                                                            const config::Settings& settings,
                                                            const fs::path& kelda_config) override {
        return agents::connect_remote_grant(dirs, settings.agents.kelda, kelda_config);
    }
    base::Result<agents::ForgetOutcome> forget_desk_grant(const config::Dirs& dirs) override {
        return agents::forget_desk_grant(dirs);
    }
    std::string check_kelda_mcp_registration(const config::Dirs& dirs, const config::Settings& settings,
                                             const std::optional<fs::path>& program) override {
        // A kit is made anew for each call, so the line answers for the folders and settings
        // passed in, not for those of an earlier call. An absent `program` is passed on as it is
        // to the helper search.
        auto kit = agents::new_agent_kit(dirs, settings, proto::find_desktop_helper(program));
        return agents::check_kelda_mcp_registration(*kit);
    }
    std::vector<std::string> read_skill_dirs(const fs::path& folder) override {
        return agents::read_skill_dirs(folder);
    }
    base::Result<agents::SkillLinkReport> link_skills(const fs::path& shipped,
                                                      const fs::path& target) override {
        return agents::link_skills(shipped, target);
    }
    base::Result<std::vector<std::string>> unlink_skills(const fs::path& shipped,
                                                         const fs::path& target) override {
        return agents::unlink_skills(shipped, target);
    }
};

}  // namespace

AgentOps& real_agent_ops() {
    // Built on the first call and kept until the program ends, so the reference stays valid for
    // callers, who don't own it.
    static RealAgentOps ops;
    return ops;
}

}  // namespace qv::shell
