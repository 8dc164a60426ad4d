#pragma once
// Where the speech client finds the files it hands the speech helper.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv::dictation {

// The size of the one voice-activity model file we ship and take.
inline constexpr std::uint64_t kVadModelBytes = 885'098;

// The first candidate that names a file (links followed) of exactly kVadModelBytes bytes;
// a missing or unreadable candidate, a folder or a file of any other size is passed over.
// Nothing is opened.
std::optional<std::filesystem::path> first_existing_path(std::vector<std::filesystem::path> candidates);

}  // namespace qv::dictation
