#pragma once
// The machine fingerprint: a short text that changes when anything the saved device
// verdicts depend on changes (the Windows build, this helper's version, the display
// adapters and their drivers, the Vulkan loader, the GPU plug-ins, and the variables that
// steer the GPU back-ends).

#include "qv-stt/adapters.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// A variable's value as text; none when it is unset or not valid Unicode.
using EnvReader = std::function<std::optional<std::string>(std::string_view)>;

struct MachineFingerprint {
    std::string fingerprint;         // 16 lower-case hexadecimal digits
    std::vector<std::string> parts;  // sorted, without duplicates
    std::vector<DisplayAdapter> adapters;
};

// The GPU plug-ins whose files are parts of the fingerprint, in the "gpu" sub-folder.
std::vector<std::string_view> gpu_plugin_file_names();

// Reads the registry, the files and the environment afresh.
MachineFingerprint machine_fingerprint(const EnvReader& env, const std::filesystem::path& plugin_dir);

// The fingerprint of a set of parts: the first 8 bytes of the SHA-256 of the parts,
// sorted and each followed by a line feed. Sorts and deduplicates `parts` in place.
std::string fingerprint_of(std::vector<std::string>& parts);

// "{label}:{file name}:{size}:{seconds of the last write}", or "{label}:{file name}:missing".
std::string file_part(std::string_view label, const std::filesystem::path& path);

// What changed, in at most 4 lines: "now {part}" for each new part, then "gone {part}"
// for each vanished part whose item (its first two ':' fields) is not in the new parts.
std::vector<std::string> fingerprint_changes(const std::vector<std::string>& old_parts,
                                             const std::vector<std::string>& new_parts);

}  // namespace qv::stt
