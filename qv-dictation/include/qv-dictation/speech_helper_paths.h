#pragma once
// Where the speech client finds the files it hands the speech helper, and the helper
// sockets that ended program runs left in the run folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace qv::dictation {

// The size of the one voice-activity model file we ship and take.
inline constexpr std::uint64_t vad_model_bytes = 885'098;

// The first candidate that names a file (links followed) of exactly vad_model_bytes bytes;
// a missing or unreadable candidate, a folder or a file of any other size is passed over.
// Nothing is opened.
std::optional<std::filesystem::path> first_existing_path(std::vector<std::filesystem::path> candidates);

// Removes the helper sockets in the run folder that no helper will answer on again: the
// sockets (nothing else) named as helper sockets of another program run whose process
// runs no more, or that nobody listens on. A helper still listening, for another instance
// of the program, keeps its socket; so does every socket of this process. Gives what was
// removed. Nothing here fails: what cannot be read or removed stays.
std::vector<std::filesystem::path> remove_stale_helper_sockets(const std::filesystem::path& runtime_dir);

}  // namespace qv::dictation
