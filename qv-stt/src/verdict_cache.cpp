// gpu-probe.json read and written: a file that is not UTF-8, does not parse or has another
// version counts as missing, one of another fingerprint gives back only its parts; a save
// replaces the file through a temporary named after the process. A device marked bad takes
// the verdicts that chose it along.

#include "qv-stt/verdict_cache.h"

#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-stt/version.h"

#include <algorithm>
#include <system_error>

namespace qv::stt {

namespace fs = std::filesystem;

// Builds, loads, edits and saves the record of bad devices and timed verdicts for one machine. The
// editing functions touch only the Cache passed in, so a change reaches the disk only with the
// next save. The version set here must equal the one the load accepts, or a saved file would never
// be read back.
Cache new_probe_cache(std::string fingerprint, std::vector<std::string> parts) {
    Cache cache;
    cache.version = 1;
    cache.fingerprint = std::move(fingerprint);
    cache.parts = std::move(parts);
    cache.app = std::string(helper_version);
    return cache;
}

CacheLoad load_probe_cache(const fs::path& data_dir, std::string_view fingerprint) {
    CacheLoad load;
    auto text = os::read_file(data_dir / probe_cache_file);
    // The UTF-8 check returns the text's size when it finds no invalid byte, so any smaller result
    // ends the load before parsing.
    if (!text || base::first_invalid_utf8(*text) != text->size()) return load;
    auto cache = proto::stt::read_cache(*text);
    if (!cache || cache->version != 1) return load;
    if (cache->fingerprint != fingerprint) {
        load.kind = CacheLoad::Kind::changed;
        load.parts = std::move(cache->parts);
        return load;
    }
    load.kind = CacheLoad::Kind::loaded;
    load.cache = std::move(*cache);
    return load;
}

base::Status save_probe_cache(const fs::path& data_dir, const Cache& cache) {
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    if (ec) return base::fail(os::os_error(ec));
    // Process 4321 writes .gpu-probe.json.4321.tmp, so two processes saving at once do not share a
    // temporary.
    const std::string temporary = base::format(".{}.{}.tmp", probe_cache_file, os::current_process_id());
    return os::replace_file(data_dir / probe_cache_file, proto::stt::write_cache(cache),
                            {.temporary_name = fs::path(temporary)});
}

void add_bad_device(Cache& cache, std::string_view id, std::string_view name, std::string_view reason) {
    bool listed =
        std::any_of(cache.bad.begin(), cache.bad.end(), [&](const BadDevice& b) { return b.device == id; });
    // A device already listed keeps its first name and reason; its verdicts are still removed
    // below.
    if (!listed) cache.bad.push_back({std::string(id), std::string(name), std::string(reason)});
    remove_verdicts_for_device(cache, id);
}

void remove_model_verdicts(Cache& cache, std::string_view model_id) {
    std::erase_if(cache.verdicts, [&](const ModelVerdict& v) { return v.model_id == model_id; });
}

void remove_verdicts_for_device(Cache& cache, std::string_view device_id) {
    // Erasing a verdict also drops its calibration for every device. The id must not view a string
    // inside cache.verdicts, because erasing moves the entries.
    std::erase_if(cache.verdicts, [&](const ModelVerdict& v) { return v.verdict.device == device_id; });
}

// The pointer leads into cache.verdicts and holds only until that vector changes or the cache
// ends.
const ModelVerdict* saved_verdict(const Cache& cache, std::string_view model_id) {
    for (const ModelVerdict& v : cache.verdicts) {
        if (v.model_id == model_id) return &v;
    }
    return nullptr;
}

std::optional<std::uint64_t> calibrated_ms(const Cache& cache, std::string_view model_id,
                                           std::string_view device_id) {
    const ModelVerdict* verdict = saved_verdict(cache, model_id);
    if (!verdict) return std::nullopt;
    for (const Calibration& c : verdict->calibration) {
        // A failed timing is passed over, so its ms is never taken for a real time.
        if (c.device == device_id && !c.error) return c.ms;
    }
    return std::nullopt;
}

}  // namespace qv::stt
