#pragma once
// The local commands that reach the agent integration: `--kelda status|connect|
// connect-remote|forget` and `--skills status|link|unlink`. They run in the process that
// was started, never talk to the running app, and print whole lines.
//
// The agent integration comes through a table of operations, so the commands can be
// checked against a fake; the real table calls the agents module.

#include "cli/cli.h"
#include "qv-agents/kelda.h"
#include "qv-agents/skills.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-os/files.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

class AgentOps {
  public:
    virtual ~AgentOps() = default;

    // KELDA, with the API base (trailing "/" removed).
    virtual agents::KeldaHealthCheck check_kelda_health(std::string_view api_base) = 0;
    virtual std::optional<agents::StoredGrant> load_desk_grant(const config::Dirs& dirs,
                                                               std::string_view api_base) = 0;
    virtual std::optional<agents::StoredGrant> load_remote_grant(const config::Dirs& dirs,
                                                                 std::string_view api_base) = 0;
    virtual std::filesystem::path desk_grant_path(const config::Dirs& dirs) = 0;
    virtual std::filesystem::path remote_grant_path(const config::Dirs& dirs) = 0;
    virtual base::Result<agents::GrantReceipt> connect_desk_grant(
        const config::Dirs& dirs, const config::Settings& settings,
        const std::filesystem::path& kelda_config) = 0;
    virtual base::Result<agents::GrantReceipt> connect_remote_grant(
        const config::Dirs& dirs, const config::Settings& settings,
        const std::filesystem::path& kelda_config) = 0;
    virtual base::Result<agents::ForgetOutcome> forget_desk_grant(const config::Dirs& dirs) = 0;
    // The registration line of an agent kit made from the folders, the settings and the
    // desktop helper found for the program.
    virtual std::string check_kelda_mcp_registration(const config::Dirs& dirs,
                                                     const config::Settings& settings,
                                                     const std::optional<std::filesystem::path>& program) = 0;

    // Skills.
    virtual std::vector<std::string> read_skill_dirs(const std::filesystem::path& folder) = 0;
    virtual base::Result<agents::SkillLinkReport> link_skills(const std::filesystem::path& shipped,
                                                              const std::filesystem::path& target) = 0;
    virtual base::Result<std::vector<std::string>> unlink_skills(const std::filesystem::path& shipped,
                                                                 const std::filesystem::path& target) = 0;
};

// The agents module itself.
AgentOps& real_agent_ops();

// How `--skills status` looks at an entry of Claude Code's folder: without following a
// link.
struct EntryReader {
    std::function<base::Result<std::optional<os::EntryKind>>(const std::filesystem::path&)> kind =
        os::entry_kind;
    std::function<base::Result<std::filesystem::path>(const std::filesystem::path&)> link_target =
        os::read_link;
};

// What a local command printed and its exit code.
struct LocalOutput {
    std::string out;  // for the standard output
    std::string err;  // for the standard error
    int exit_code = 0;
};

// --kelda: the settings come from the settings file (the defaults, silently, when it
// cannot be loaded). program: the running executable, when the system told it.
LocalOutput run_kelda_command(KeldaStep step, const config::Dirs& dirs,
                              const std::optional<std::filesystem::path>& program, AgentOps& ops);

// --skills: the shipped skills found for the program (none: QV_SKILLS_DIR alone) and
// Claude Code's skills folder.
LocalOutput run_skills_command(SkillsStep step, const std::optional<std::filesystem::path>& program,
                               AgentOps& ops, const EntryReader& reader = {});

// Prints the output: its standard output first, then its error output.
int print_local_output(const LocalOutput& output);

}  // namespace qv::shell
