// The renderer's pipelines and the growth of their instance buffers.

#include "vela/windows/pipelines.h"

#include <bit>
#include <string>

namespace vela {

Result<std::optional<std::uint64_t>> grown_capacity(PipelineKind kind, std::uint64_t capacity,
                                                    std::uint64_t count) {
    if (capacity >= count) return std::optional<std::uint64_t>();
    const auto& info = pipeline_info(kind);
    // Counts come from vectors of records, so the product cannot overflow 64 bits.
    std::uint64_t bytes = count * info.record_bytes;
    if (bytes > max_instance_buffer_bytes) {
        return fail(std::string(info.label) + " buffer needs " + std::to_string(bytes) +
                    " bytes, above the maximum of " + std::to_string(max_instance_buffer_bytes));
    }
    return std::optional<std::uint64_t>(std::min(std::bit_ceil(count), max_capacity(kind)));
}

}  // namespace vela
