#pragma once
// Model downloads: the system's curl fetches a catalogue model into a partial file in the
// models folder, resuming an earlier attempt; the file is checked by size and SHA-256 and
// only then gets the model's name. A process-wide registry tells which models are being
// fetched and why the last attempt of each failed.

#include "qv-base/poison_mutex.h"
#include "qv-base/result.h"
#include "qv-dictation/models.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace qv::dictation {

class DownloadRegistry {
  public:
    // Marks the id in progress, replacing a failure, unless a download of it runs
    // already; checked and marked under one lock, so two starts never both go ahead.
    bool begin(std::string_view id);
    // Records the outcome: a failure stays until the next attempt, a success leaves nothing.
    void finish(std::string_view id, const qv::base::Result<std::string>& outcome);
    bool is_downloading(std::string_view id);
    std::optional<std::string> last_error(std::string_view id);

  private:
    struct State {
        bool in_progress = false;
        std::string error;
    };
    qv::base::PoisonMutex<std::map<std::string, State, std::less<>>> states_;
};

// The process's registry, made empty on first use.
DownloadRegistry& download_registry();
bool is_downloading(std::string_view id);
std::optional<std::string> last_download_error(std::string_view id);

inline constexpr std::string_view model_host = "huggingface.co";

// "https://{host}/{repo}/resolve/{revision}/{repo_file}".
std::string download_address(const CatalogModel& model);
// The larger of 1200 s and one second for every 50,000 bytes.
std::uint64_t curl_time_limit(std::uint64_t size_bytes);
std::vector<std::string> curl_arguments(std::uint64_t time_limit, const std::filesystem::path& partial,
                                        std::string_view address);

// Fetches a catalogue model into the models folder unless a plausible file is present.
qv::base::Result<std::string> download_model(const ModelLocations& locations, std::string_view id);

// Runs curl into the destination's partial file and installs it when it checks out.
qv::base::Status run_curl_download(std::string_view address, const std::filesystem::path& destination,
                                   std::uint64_t size_bytes, std::string_view sha256);

// Checks the partial file's size and digest and moves it over the destination; a file
// that does not check out is deleted.
qv::base::Status verify_and_install(const std::filesystem::path& partial,
                                    const std::filesystem::path& destination, std::uint64_t size_bytes,
                                    std::string_view sha256);

// The file's SHA-256 as 64 lower-case hexadecimal digits, read 1 MiB at a time.
qv::base::Result<std::string> hash_file_sha256(const std::filesystem::path& path);

// Starts a named thread; tests replace it to refuse a thread by its name.
using ThreadSpawner =
    std::function<qv::base::Result<std::thread>(std::string name, std::function<void()> body)>;

// Starts the "model-download" thread for the id unless a download of it runs; the thread
// records its outcome in the registry and logs a failure. None when one runs already, or
// when no thread could be started, which is recorded as the failure "cannot start the
// download: {}". An empty spawner starts a thread of the system.
std::optional<std::thread> start_model_download(const ModelLocations& locations, std::string id,
                                                DownloadRegistry& registry = download_registry(),
                                                const ThreadSpawner& spawn = {});

}  // namespace qv::dictation
