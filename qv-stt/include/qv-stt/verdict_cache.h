#pragma once
// gpu-probe.json in the speech helper's data folder: per machine, the timings and the
// device verdict for each model, the GPUs that failed, and a snapshot of the device list.
// A file made under another machine fingerprint is not used.

#include "qv-base/result.h"
#include "qv-proto/speech_probe.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

using proto::stt::BadDevice;
using proto::stt::Cache;
using proto::stt::Calibration;
using proto::stt::ModelVerdict;
using proto::stt::Verdict;

inline constexpr std::string_view probe_cache_file = "gpu-probe.json";

Cache new_probe_cache(std::string fingerprint, std::vector<std::string> parts);

// What reading the file gave: nothing usable, a file of another machine state (its
// parts), or the file itself.
struct CacheLoad {
    enum class Kind : std::uint8_t { missing, changed, loaded };
    Kind kind = Kind::missing;
    std::vector<std::string> parts;  // changed
    Cache cache;                     // loaded
};

// Never fails: a file that is missing, unreadable, not UTF-8, not a valid record or of
// another version is missing; one of another fingerprint is changed.
CacheLoad load_probe_cache(const std::filesystem::path& data_dir, std::string_view fingerprint);

// Creates the folder and its parents, writes ".gpu-probe.json.{pid}.tmp" beside the file
// and moves it over gpu-probe.json.
base::Status save_probe_cache(const std::filesystem::path& data_dir, const Cache& cache);

// Lists the device as bad (an existing entry keeps its first reason) and removes every
// verdict that chose it.
void add_bad_device(Cache& cache, std::string_view id, std::string_view name, std::string_view reason);
void remove_model_verdicts(Cache& cache, std::string_view model_id);
void remove_verdicts_for_device(Cache& cache, std::string_view device_id);
const ModelVerdict* saved_verdict(const Cache& cache, std::string_view model_id);

// The saved time of the device for the model: its first calibration entry without an
// error.
std::optional<std::uint64_t> calibrated_ms(const Cache& cache, std::string_view model_id,
                                           std::string_view device_id);

}  // namespace qv::stt
