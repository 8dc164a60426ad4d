// The voice-activity model's first candidate of the exact size, and the sweep of the run
// folder: another run's helper socket goes when its process is gone or, while that runs,
// when nobody listens on it.

#include "qv-dictation/speech_helper_paths.h"

#include "qv-base/path_text.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/process_watch.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_socket.h"

#include <system_error>

namespace fs = std::filesystem;

namespace qv::dictation {

std::optional<fs::path> first_existing_path(std::vector<fs::path> candidates) {
    for (fs::path& candidate : candidates) {
        std::error_code ec;
        fs::file_status status = fs::status(candidate, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        std::uintmax_t size = fs::file_size(candidate, ec);
        if (!ec && size == vad_model_bytes) return std::move(candidate);
    }
    return std::nullopt;
}

std::vector<fs::path> remove_stale_helper_sockets(const fs::path& runtime_dir) {
    std::vector<fs::path> removed;
    const std::uint32_t self = os::current_process_id();
    std::error_code ec;
    fs::directory_iterator it(runtime_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        auto owner = proto::stt::helper_socket_owner(base::path_text(path.filename()));
        if (!owner || *owner == self || !os::is_socket_file(path)) continue;
        // A running program's helper that still listens is left alone; connecting to it
        // costs it only a refused connection.
        if (os::process_running(*owner)) {
            auto connected = os::LocalStream::connect(path);
            if (connected || !connected.error().nobody_listens) continue;
        }
        std::error_code gone;
        if (fs::remove(path, gone)) removed.push_back(path);
    }
    return removed;
}

}  // namespace qv::dictation
