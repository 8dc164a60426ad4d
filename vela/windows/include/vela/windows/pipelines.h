#pragma once
// The eight pipelines the renderer draws scenes with, and how their instance buffers grow.

#include "vela/error.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace vela {

// In the order they are created.
enum class PipelineKind : std::uint8_t {
    shadow,
    quad,
    path_rasterization,
    path_sprite,
    underline,
    monochrome_sprite,
    subpixel_sprite,
    polychrome_sprite,
};

enum class BlendKind : std::uint8_t { straight_alpha, premultiplied, path_sprite, dual_source };

struct PipelineInfo {
    PipelineKind kind;
    const char* label;
    // The shader name's index (shader_sources.h).
    std::uint32_t shader;
    std::uint32_t record_bytes;
    std::uint64_t initial_capacity;
    BlendKind blend;
};

inline constexpr std::array<PipelineInfo, 8> pipeline_table{{
    {PipelineKind::shadow, "shadow_pipeline", 1, 112, 4, BlendKind::straight_alpha},
    {PipelineKind::quad, "quad_pipeline", 0, 160, 64, BlendKind::straight_alpha},
    {PipelineKind::path_rasterization, "path_rasterization_pipeline", 3, 104, 32, BlendKind::premultiplied},
    {PipelineKind::path_sprite, "path_sprite_pipeline", 4, 16, 4, BlendKind::path_sprite},
    {PipelineKind::underline, "underline_pipeline", 2, 64, 4, BlendKind::straight_alpha},
    {PipelineKind::monochrome_sprite, "monochrome_sprite_pipeline", 5, 112, 512, BlendKind::straight_alpha},
    {PipelineKind::subpixel_sprite, "subpixel_sprite_pipeline", 6, 112, 512, BlendKind::dual_source},
    {PipelineKind::polychrome_sprite, "polychrome_sprite_pipeline", 7, 96, 16, BlendKind::straight_alpha},
}};

inline const PipelineInfo& pipeline_info(PipelineKind kind) {
    return pipeline_table[static_cast<std::size_t>(kind)];
}

// No instance buffer is larger than 256 MiB.
inline constexpr std::uint64_t max_instance_buffer_bytes = 268'435'456;

// The most records a pipeline's buffer holds.
inline std::uint64_t max_capacity(PipelineKind kind) {
    return max_instance_buffer_bytes / pipeline_info(kind).record_bytes;
}

// The capacity a buffer of `capacity` records must grow to for `count`: none when it
// holds them already, else the smallest power of two at least `count`, capped at the
// pipeline's maximum; "{label} buffer needs {n} bytes, above the maximum of 268435456"
// when the records need more than 256 MiB.
Result<std::optional<std::uint64_t>> grown_capacity(PipelineKind kind, std::uint64_t capacity,
                                                    std::uint64_t count);

}  // namespace vela
