// The voice-activity model's first candidate of the exact size, the owner's pid read from a
// helper socket's name, and the sweep of the run folder: another run's helper socket goes when
// its process is gone or, while that runs, when nobody listens on it.

#include "qv-dictation/speech_helper_paths.h"

#include "qv-base/path_text.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/process_watch.h"
#include "qv-os/socket.h"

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

std::optional<std::uint32_t> helper_socket_owner(std::string_view name) {
    constexpr std::string_view prefix = "qv-stt-", suffix = ".sock";
    if (!name.starts_with(prefix) || !name.ends_with(suffix)) return std::nullopt;
    name = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid = name.substr(0, dash), number = name.substr(dash + 1);
    // Decimal as the client writes it: no sign, no leading zero.
    auto digits = [](std::string_view text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos &&
               (text.size() == 1 || text.front() != '0');
    };
    if (!digits(pid) || !digits(number) || pid.size() > 10) return std::nullopt;
    const std::uint64_t value = std::stoull(std::string(pid));
    if (value > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::vector<fs::path> remove_stale_helper_sockets(const fs::path& runtime_dir) {
    std::vector<fs::path> removed;
    const std::uint32_t self = os::current_process_id();
    std::error_code ec;
    fs::directory_iterator it(runtime_dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path path = it->path();
        auto owner = helper_socket_owner(base::path_text(path.filename()));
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
