#include "qv-dictation/speech_helper_paths.h"

#include <system_error>

namespace fs = std::filesystem;

namespace qv::dictation {

std::optional<fs::path> first_existing_path(std::vector<fs::path> candidates) {
    for (fs::path& candidate : candidates) {
        std::error_code ec;
        fs::file_status status = fs::status(candidate, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        std::uintmax_t size = fs::file_size(candidate, ec);
        if (!ec && size == kVadModelBytes) return std::move(candidate);
    }
    return std::nullopt;
}

}  // namespace qv::dictation
