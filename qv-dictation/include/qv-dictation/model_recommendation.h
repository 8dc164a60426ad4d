#pragma once
// The default speech model when the user has chosen none: one of four catalogue models,
// picked from the best graphics processor the speech helper found and from the
// processor's AVX2 support, cores and memory.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::dictation {

struct MachineFacts {
    std::uint64_t cores = 1;   // physical cores, at least 1
    std::uint64_t ram_mb = 0;  // 0 when the system does not tell
    bool avx2 = false;

    friend bool operator==(const MachineFacts&, const MachineFacts&) = default;
};

struct GpuFact {
    std::string name;
    std::uint64_t memory_free_mb = 0;
    // False when the speech helper marked the device bad on this machine.
    bool usable = true;

    friend bool operator==(const GpuFact&, const GpuFact&) = default;
};

enum class RecommendationKind : std::uint8_t { gpu, normal, constrained };

struct ModelRecommendation {
    std::string model_id;
    RecommendationKind kind = RecommendationKind::normal;
    std::string reason;

    friend bool operator==(const ModelRecommendation&, const ModelRecommendation&) = default;
};

MachineFacts read_machine_facts();

// The "gpu" device with the most free memory in the folder's gpu-probe.json (the later
// one among equals), or none; read loosely, never failing.
std::optional<GpuFact> read_gpu_probe_file(const std::filesystem::path& folder);

ModelRecommendation recommend_model(const MachineFacts& facts, const std::optional<GpuFact>& gpu,
                                    bool multilingual);

}  // namespace qv::dictation
