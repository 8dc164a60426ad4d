#pragma once
// KELDA's terminal-profiles file: one JSON array of profile records.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::agents::detail {

struct KeldaProfile {
    std::string id;
    std::string label;                   // empty: the id
    std::optional<std::string> command;  // none: the default shell program
    std::vector<std::string> args;
    std::optional<std::string> cwd;
    std::optional<std::string> agent_kind;  // present: an agent
};

// The records, or none when the text is not exactly an array of such objects: a record
// without "id", a known key given twice, a value of the wrong type (null only where the
// field may be absent) or anything after the array rejects the whole file.
std::optional<std::vector<KeldaProfile>> read_kelda_profiles(std::string_view text);

}  // namespace qv::agents::detail
