// tolvane --skills status|link|unlink

#include "cli/agent_commands.h"
#include "qv-agents/tool_dirs.h"
#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-os/console.h"

#include <string_view>

namespace qv::shell {

namespace fs = std::filesystem;

namespace {

using base::format;

// Where the shipped skills are looked for besides QV_SKILLS_DIR: Linux's package folder; on
// Windows only the folder beside the program.
#ifdef _WIN32
constexpr std::string_view no_shipped_skills_line =
    "tolvane: no shipped skills found here (set QV_SKILLS_DIR, or put the skills folder beside tolvane.exe)\n";
#else
constexpr std::string_view no_shipped_skills_line =
    "tolvane: no shipped skills found here (set QV_SKILLS_DIR, or install the package that has "
    "/usr/share/tolvane/skills)\n";
#endif

// The state of one skill in Claude Code's folder, its entry seen without following a link.
std::string skill_state(const fs::path& shipped_entry, const fs::path& entry, const EntryReader& reader) {
    // The result has two layers, and an empty one at either level reads as "not linked". Both must
    // be tested before **kind is used below.
    auto kind = reader.kind(entry);
    if (!kind || !*kind) return "not linked";
    if (**kind != os::EntryKind::link) {
        // The program's own copies carry the marker.
        std::error_code ec;
        // The form with an error code returns false where the other would throw, so an entry that
        // cannot be looked into, or a plain file in the folder's place, counts as the user's own.
        if (fs::is_regular_file(entry / fs::path(std::string(agents::skill_marker_name)), ec))
            return "linked";
        return "a skill of your own with this name";
    }
    auto target = reader.link_target(entry);
    if (!target) return target.error().message;
    // The target is compared as it is written, not by what it resolves to: a link that reaches the
    // same folder by another path is shown as "a link to ...".
    if (*target == shipped_entry) return "linked";
    return format("a link to {}", *target);
}

}  // namespace

// Finds both folders before looking at the step, so each step, unlink included, needs the shipped
// skills to be there and ends with the same message when either folder is unknown.
LocalOutput run_skills_command(SkillsStep step, const std::optional<fs::path>& program, AgentOps& ops,
                               const EntryReader& reader) {
    auto shipped = agents::find_shipped_skills(program);
    auto target = agents::claude_skills_dir();
    if (!shipped || !target) {
        return {{}, std::string(no_shipped_skills_line), 1};
    }
    LocalOutput output;
    switch (step) {
        case SkillsStep::status: {
            output.out = format("skills in {} -> {}\n", *shipped, *target);
            // The names come from the shipped folder, so a skill that is only in the user's folder
            // is not listed.
            for (const std::string& name : ops.read_skill_dirs(*shipped)) {
                // The name is UTF-8 and is converted once, then joined to both folders so that the
                // two entries compared have the same name.
                const fs::path leaf = base::path_from_utf8(name);
                output.out +=
                    format("  {:<18} {}\n", name, skill_state(*shipped / leaf, *target / leaf, reader));
            }
            break;
        }
        case SkillsStep::link: {
            auto report = ops.link_skills(*shipped, *target);
            if (!report) return {{}, format("tolvane: {}\n", report.error().message), 1};
            output.out = format("{} linked, {} updated, {} already linked\n", report->linked.size(),
                                report->updated.size(), report->already_there.size());
            // Skills left alone are listed with the reason, but the step still counts as done.
            for (const auto& [name, why] : report->left_alone)
                output.out += format("  left alone: {}: {}\n", name, why);
            break;
        }
        case SkillsStep::unlink: {
            auto removed = ops.unlink_skills(*shipped, *target);
            if (!removed) return {{}, format("tolvane: {}\n", removed.error().message), 1};
            output.out = format("{} link(s) removed from {}\n", removed->size(), *target);
            break;
        }
    }
    return output;
}

// Prints what a command returned. Either text may be empty and is then not written; the exit code
// is passed on unchanged.
int print_local_output(const LocalOutput& output) {
    if (!output.out.empty()) os::write_stdout(output.out);
    if (!output.err.empty()) os::write_stderr(output.err);
    return output.exit_code;
}

}  // namespace qv::shell
