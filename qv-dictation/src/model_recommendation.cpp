// The machine's facts, the graphics device with the most free memory in the helper's
// gpu-probe.json (read loosely; one the helper marked bad is not usable), and the choice:
// Turbo on a usable one with 2048 MB free, else Base (quantised without AVX2, plain under 8
// cores or 7000 MB), else Small q5; all but Turbo English-only unless multilingual is wanted.

#include "qv-dictation/model_recommendation.h"

#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"

#include <algorithm>
#include <set>

namespace fs = std::filesystem;
namespace json = qv::base::json;

namespace qv::dictation {

namespace {

// The comparison includes the bound, so exactly 2048 MB free is enough.
constexpr std::uint64_t gpu_minimum_free_mb = 2048;
constexpr std::uint64_t normal_minimum_cores = 8;
constexpr std::uint64_t normal_minimum_ram_mb = 7000;

}  // namespace

MachineFacts read_machine_facts() {
    MachineFacts facts;
    // At least one core is reported even if the count comes back as 0. Unknown memory becomes 0 MB
    // on the next line, which recommend_model treats as little memory and answers with Base.
    facts.cores = std::max<std::uint64_t>(1, os::physical_core_count());
    facts.ram_mb = os::total_memory_bytes().value_or(0) / (1024 * 1024);
    facts.avx2 = os::has_avx2();
    return facts;
}

// Gives nullopt when the file cannot be read or parsed, when either list is not an array, or when
// no entry has the kind "gpu". recommend_model then decides from the processor and memory alone.
std::optional<GpuFact> read_gpu_probe_file(const fs::path& folder) {
    auto text = os::read_file(folder / "gpu-probe.json");
    if (!text) return std::nullopt;
    auto root = json::parse(*text);
    if (!root) return std::nullopt;

    // The "bad" list must be present even if it is empty; without it the whole probe is dismissed
    // and no device counts as usable.
    const json::Array* bad = (*root)["bad"].as_array();
    if (!bad) return std::nullopt;
    std::set<std::string, std::less<>> bad_ids;
    for (const json::Value& entry : *bad) {
        if (const std::string* device = entry["device"].as_string()) bad_ids.insert(*device);
    }
    const json::Array* devices = (*root)["devices"].as_array();
    if (!devices || devices->empty()) return std::nullopt;

    std::optional<GpuFact> best;
    for (const json::Value& device : *devices) {
        const std::string* kind = device["kind"].as_string();
        if (!kind || *kind != "gpu") continue;
        GpuFact fact;
        const std::string* name = device["name"].as_string();
        fact.name = name ? *name : "GPU";
        // A missing or unreadable figure counts as 0 MB, which keeps the device below the Turbo
        // minimum.
        fact.memory_free_mb = device["memory_free_mb"].as_u64().value_or(0);
        const std::string* id = device["id"].as_string();
        fact.usable = !bad_ids.contains(id ? std::string_view(*id) : std::string_view());
        // An equal figure replaces the earlier one, so of two devices with 4096 MB free the later
        // in the list is kept.
        if (!best || fact.memory_free_mb >= best->memory_free_mb) best = std::move(fact);
    }
    return best;
}

// The tests run from the strongest case down and the first match decides. The multilingual wish
// does not alter the Turbo choice. With AVX2, 4 cores and 16000 MB and no usable graphics device,
// the answer is "base" or "base.en".
ModelRecommendation recommend_model(const MachineFacts& facts, const std::optional<GpuFact>& gpu,
                                    bool multilingual) {
    if (gpu && gpu->usable && gpu->memory_free_mb >= gpu_minimum_free_mb) {
        return {"large-v3-turbo-q5_0", RecommendationKind::gpu,
                base::format("{} runs Turbo — the most accurate Whisper, at about a second", gpu->name)};
    }
    // Must stay ahead of the core and memory test: a machine that lacks AVX2 and is also small
    // needs the quantised Base, not the plain one.
    if (!facts.avx2) {
        return {multilingual ? "base-q8_0" : "base.en-q8_0", RecommendationKind::constrained,
                "no AVX2 on this CPU: Base q8 is the quant that stays fast without it"};
    }
    if (facts.cores < normal_minimum_cores || facts.ram_mb < normal_minimum_ram_mb) {
        return {multilingual ? "base" : "base.en", RecommendationKind::constrained,
                "few cores or little memory: Base keeps dictation feeling instant"};
    }
    // The message divides by 1000, not 1024, so 16000 MB reads as 16 GB where 1024 would give 15.
    return {multilingual ? "small-q5_1" : "small.en-q5_1", RecommendationKind::normal,
            base::format(
                "{} cores and {} GB of RAM: Small q5 takes 2 seconds for 10 seconds of speech (Turbo would "
                "take 9)",
                facts.cores, facts.ram_mb / 1000)};
}

}  // namespace qv::dictation
