// Model files on disk: a catalogue model counts only at its exact size, any other
// "ggml-<id>.bin" when it is larger than 1,000,000 bytes and starts with the GGML magic. Also
// the other models found in the folders, and the voice-activity model's candidates in order.

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-dictation/models.h"
#include "qv-dictation/speech_helper_paths.h"
#include "qv-os/env.h"
#include "qv-os/file.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace fs = std::filesystem;

namespace qv::dictation {

namespace {

constexpr std::uint64_t minimum_other_model_bytes = 1'000'000;
// 0x67676D6C little-endian: "lmgg".
constexpr std::array<char, 4> ggml_magic = {'l', 'm', 'g', 'g'};

// A catalogue row's own file name wins; an id without a row gets a built one, so "foo" becomes
// "ggml-foo.bin". The path builders and the checks below share this function, so a change of
// naming reaches them together.
std::string file_name_of(std::string_view id) {
    if (const CatalogModel* row = find_catalog_model(id)) return std::string(row->file_name);
    return base::format("ggml-{}.bin", id);
}

// Uses the error-code form of file_size, so a missing or unreadable file gives nullopt instead of
// an exception.
std::optional<std::uint64_t> size_of(const fs::path& path) {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return std::nullopt;
    return size;
}

bool starts_with_magic(const fs::path& path) {
    auto file = os::File::open_read(path);
    if (!file) return false;
    std::array<char, 4> head{};
    std::size_t got = 0;
    // A read may hand back fewer bytes than asked, so "got" carries the position on: 3 bytes and
    // then 1 still fill the header. A read of 0 has to end the loop, or a file shorter than four
    // bytes would keep it turning for good.
    while (got < head.size()) {
        auto n = file->read(head.data() + got, head.size() - got);
        if (!n || *n == 0) return false;
        got += *n;
    }
    return head == ggml_magic;
}

}  // namespace

// The order of extra_dirs is kept because find_model_file tries the folders in that order.
ModelLocations new_model_locations(fs::path models_dir, const std::vector<std::string>& extra_dirs) {
    ModelLocations locations{std::move(models_dir), {}};
    for (const std::string& dir : extra_dirs)
        locations.extra_dirs.push_back(base::path_from_utf8(dir));
    return locations;
}

// Builds the path only and does not look at the disk. It names a place in models_dir even when the
// model was found in an extra folder, so use find_model_file to learn where a model really is.
fs::path model_file_name(const ModelLocations& locations, std::string_view id) {
    return locations.models_dir / base::path_from_utf8(file_name_of(id));
}

// Only what follows the last dot is swapped, so an id with a dot of its own keeps it:
// "ggml-my.en.bin" becomes "ggml-my.en.part".
fs::path partial_file_path(const ModelLocations& locations, std::string_view id) {
    return model_file_name(locations, id).replace_extension("part");
}

bool is_plausible_model_file(const fs::path& folder, std::string_view id) {
    const fs::path path = folder / base::path_from_utf8(file_name_of(id));
    std::optional<std::uint64_t> size = size_of(path);
    if (!size) return false;
    // The exact size is the whole test for a catalogue model; its header is not read. A copy cut
    // short is refused however large it is.
    if (const CatalogModel* row = find_catalog_model(id)) return *size == row->size_bytes;
    // The size is compared first, so a file of 1,000,000 bytes or fewer is refused without being
    // opened.
    return *size > minimum_other_model_bytes && starts_with_magic(path);
}

// models_dir comes before the extra folders, so its copy wins when several folders hold the same
// model. A file that fails the plausibility check does not end the search; the next folder is
// still tried.
std::optional<fs::path> find_model_file(const ModelLocations& locations, std::string_view id) {
    if (is_plausible_model_file(locations.models_dir, id)) return model_file_name(locations, id);
    for (const fs::path& dir : locations.extra_dirs) {
        if (is_plausible_model_file(dir, id)) return dir / base::path_from_utf8(file_name_of(id));
    }
    return std::nullopt;
}

bool is_model_installed(const ModelLocations& locations, std::string_view id) {
    return find_model_file(locations, id).has_value();
}

// The partial file is reported apart from the state: a model can be "ready" and still have
// has_part set. An installed file also outranks the downloading flag, which only decides between
// the other two states.
ModelState model_state(const ModelLocations& locations, std::string_view id, bool downloading) {
    ModelState state;
    if (std::optional<std::uint64_t> part = size_of(partial_file_path(locations, id))) {
        state.has_part = true;
        state.part_bytes = *part;
    }
    if (is_model_installed(locations, id)) {
        state.state = "ready";
    } else {
        state.state = downloading ? "downloading" : "absent";
    }
    return state;
}

std::vector<std::string> list_installed_models(const ModelLocations& locations) {
    std::vector<std::string> ids;
    std::vector<fs::path> folders{locations.models_dir};
    folders.insert(folders.end(), locations.extra_dirs.begin(), locations.extra_dirs.end());
    for (const fs::path& folder : folders) {
        // Listed through the system's own folder reading, which takes a folder past 260
        // characters on Windows; a folder that cannot be read adds nothing.
        auto entries = os::folder_entry_names(folder);
        // The first test is for a failed listing, the second for a listing that holds no value;
        // both must pass before the double dereference.
        if (!entries || !*entries) continue;
        for (const fs::path& entry : **entries) {
            std::string name = base::path_text(entry);
            if (base::first_invalid_utf8(name) != name.size())
                name = base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(name));
            // The prefix has 5 characters and the suffix 4, so at least 9 are needed for the two
            // not to overlap and for the subtraction below not to wrap under zero.
            if (name == vad_model_file_name || name.size() < 9) continue;
            if (!name.starts_with("ggml-") || !name.ends_with(".bin")) continue;
            // "ggml-tiny.bin" has 13 characters, so 4 are taken from position 5, which gives
            // "tiny".
            std::string id = name.substr(5, name.size() - 9);
            if (find_catalog_model(id)) continue;
            ids.push_back(std::move(id));
        }
    }
    // unique drops only equal neighbours, so the sort must come first. Together they list a model
    // once when several folders hold it.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
}

namespace {

void add_model_folders(std::vector<fs::path>& candidates, const ModelLocations& locations, const fs::path& name) {
    candidates.push_back(locations.models_dir / name);
    for (const fs::path& dir : locations.extra_dirs)
        candidates.push_back(dir / name);
}

}  // namespace

#ifndef _WIN32
// A Windows program carries no Linux folder's name.
std::vector<fs::path> posix_vad_model_candidates(const ModelLocations& locations, const VadSearchStart& start,
                                                 const std::optional<fs::path>& source_assets) {
    const fs::path name = base::path_from_utf8(vad_model_file_name);
    std::vector<fs::path> candidates;
    if (start.named) candidates.push_back(*start.named);
    // A program path without a folder part gives no candidate. For "/opt/x/bin/app" the folder
    // tried lies under "/opt/x/bin/../share".
    if (start.program && start.program->has_parent_path())
        candidates.push_back(start.program->parent_path() / ".." / "share" / "tolvane" / name);
    candidates.push_back(fs::path("/usr/share/tolvane") / name);
    add_model_folders(candidates, locations, name);
    if (source_assets) candidates.push_back(*source_assets / name);
    return candidates;
}
#endif

// Stands outside the platform conditions, so it is compiled on every system. It looks right beside
// the program, where the other list goes through a share folder.
std::vector<fs::path> windows_vad_model_candidates(const ModelLocations& locations, const VadSearchStart& start) {
    const fs::path name = base::path_from_utf8(vad_model_file_name);
    std::vector<fs::path> candidates;
    if (start.named) candidates.push_back(*start.named);
    if (start.program && start.program->has_parent_path())
        candidates.push_back(start.program->parent_path() / name);
    add_model_folders(candidates, locations, name);
    return candidates;
}

std::vector<fs::path> vad_model_candidates(const ModelLocations& locations) {
    VadSearchStart start;
    start.named = os::env_path("QV_VAD_MODEL");
    // When the program's path cannot be learned, start.program stays empty and the lists simply
    // leave that candidate out.
    if (auto program = os::program_path()) start.program = *program;
#ifdef _WIN32
    return windows_vad_model_candidates(locations, start);
#else
    // The build's own assets folder, which only a build for this system names.
    std::optional<fs::path> source_assets;
#ifdef QV_SOURCE_ASSETS_DIR
    source_assets = fs::path(QV_SOURCE_ASSETS_DIR);
#endif
    return posix_vad_model_candidates(locations, start, source_assets);
#endif
}

std::optional<fs::path> find_vad_model(const ModelLocations& locations) {
    return first_existing_path(vad_model_candidates(locations));
}

}  // namespace qv::dictation
