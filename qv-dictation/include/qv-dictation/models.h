#pragma once
// The speech model catalogue and the model files on disk: where a model's file belongs,
// whether a plausible one is present, what the settings view shows for it, the other
// model files found, and the voice-activity model file. Nothing is cached: every answer
// is what is on disk at the moment of the call.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dictation {

struct CatalogModel {
    std::string_view id;
    std::string_view family;
    std::string_view quant;
    std::string_view file_name;
    std::string_view repo;
    std::string_view revision;
    std::string_view repo_file;
    std::string_view sha256;
    std::string_view label;
    std::string_view strengths;
    std::string_view weaknesses;
    std::string_view best_for;
    std::string_view card_url;
    std::uint64_t size_bytes;
    std::uint32_t memory_mb;
    // 0 "Instant", 1 "Fast", 2 "Balanced", 3 "Quality", 4 "Maximum".
    std::uint8_t tier;
    bool multilingual;
};

// Every row, in the order the settings view lists them.
std::span<const CatalogModel> model_catalog();
// The row whose id equals `id` byte for byte, or null.
const CatalogModel* find_catalog_model(std::string_view id);

inline constexpr std::string_view vad_model_file_name = "ggml-silero-v6.2.0.bin";

struct ModelLocations {
    // Downloads go here and only here.
    std::filesystem::path models_dir;
    // The settings' models.extra_dirs, each exactly as written.
    std::vector<std::filesystem::path> extra_dirs;
};

ModelLocations new_model_locations(std::filesystem::path models_dir,
                                   const std::vector<std::string>& extra_dirs);

// The path where the model's file belongs: always in the models folder.
std::filesystem::path model_file_name(const ModelLocations& locations, std::string_view id);
// The partial download beside it: the ".bin" replaced by ".part".
std::filesystem::path partial_file_path(const ModelLocations& locations, std::string_view id);

// Whether `folder` holds a file that can be the model: a catalogue model's exact size,
// another model's GGML magic in a file of more than 1,000,000 bytes.
bool is_plausible_model_file(const std::filesystem::path& folder, std::string_view id);

// The models folder first, then each extra folder; none when no folder has a plausible file.
std::optional<std::filesystem::path> find_model_file(const ModelLocations& locations, std::string_view id);
bool is_model_installed(const ModelLocations& locations, std::string_view id);

struct ModelState {
    std::string state;  // "ready", "downloading" or "absent"
    bool has_part = false;
    std::uint64_t part_bytes = 0;

    friend bool operator==(const ModelState&, const ModelState&) = default;
};

ModelState model_state(const ModelLocations& locations, std::string_view id, bool downloading);

// The ids of the "ggml-{id}.bin" entries of the folders that are not catalogue models,
// sorted, each once.
std::vector<std::string> list_installed_models(const ModelLocations& locations);

// What the voice-activity model's search starts from besides the model folders: the file
// QV_VAD_MODEL names, and the running program's path.
struct VadSearchStart {
    std::optional<std::filesystem::path> named;
    std::optional<std::filesystem::path> program;
};

// The places the voice-activity model is looked for, in order, by this system's rules.
std::vector<std::filesystem::path> vad_model_candidates(const ModelLocations& locations);
#ifndef _WIN32
// By Linux's: the named file, share/tolvane beside the program's folder, /usr/share/tolvane,
// the model folders, then the build's own assets folder when it has one.
std::vector<std::filesystem::path> posix_vad_model_candidates(
    const ModelLocations& locations, const VadSearchStart& start,
    const std::optional<std::filesystem::path>& source_assets);
#endif
// By Windows': the named file, the program's own folder, then the model folders. Only the
// user's places and the program's own: a folder that any user may create (a Linux folder's
// name on the current drive, the parent of the program's folder) must not hand this user's
// speech helper a model file.
std::vector<std::filesystem::path> windows_vad_model_candidates(const ModelLocations& locations,
                                                                const VadSearchStart& start);
// The first candidate of exactly the model's size.
std::optional<std::filesystem::path> find_vad_model(const ModelLocations& locations);

}  // namespace qv::dictation
