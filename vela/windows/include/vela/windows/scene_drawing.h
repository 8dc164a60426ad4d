#pragma once
// Draws one scene with the eight pipelines: the frame's constants, one upload per kind of
// primitive, then the batches in order. The Direct3D calls sit behind SceneBackend, so
// the order of work, the buffer growth and the error texts are the same everywhere.

#include "vela/error.h"
#include "vela/scene.h"
#include "vela/windows/directx_atlas.h"
#include "vela/windows/pipelines.h"
#include "vela/windows/shader_interface.h"
#include "vela/windows/text_rendering_params.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vela {

enum class Topology : std::uint8_t { triangle_strip, triangle_list };

class SceneBackend {
  public:
    virtual ~SceneBackend() = default;
    virtual bool has_devices() const = 0;
    virtual bool has_resources() const = 0;
    virtual bool has_batch_buffer() const = 0;
    virtual Result<void> write_global_params(const GlobalParams& params) = 0;
    // Clears the frame (opaque white for appearance 0, transparent black otherwise) and
    // binds it with the viewport and the constant buffers; "missing render target view"
    // without a frame.
    virtual Result<void> begin_frame(std::uint8_t appearance) = 0;
    // The pipeline's instance buffer, in records.
    virtual std::uint64_t buffer_size(PipelineKind kind) const = 0;
    // A new buffer of the capacity replaces the old one, which stays on failure.
    virtual Result<void> replace_buffer(PipelineKind kind, std::uint64_t capacity) = 0;
    virtual Result<void> write_records(PipelineKind kind, const void* records, std::size_t bytes) = 0;
    virtual Result<void> write_batch_params(const BatchParams& params) = 0;
    virtual void set_pipeline(PipelineKind kind, Topology topology) = 0;
    // Binds the sampler and an atlas texture as the sampled texture.
    virtual void bind_atlas_texture(const AtlasGpuTexture& texture) = 0;
    // Binds the sampler and the resolved path coverage as the sampled texture.
    virtual void bind_path_texture() = 0;
    virtual void draw(std::uint32_t vertices_per_instance, std::uint32_t instances) = 0;
    // Clears the multisampled path target and draws into it.
    virtual void begin_paths() = 0;
    // Resolves the path target and draws into the frame again.
    virtual void end_paths() = 0;
    virtual std::shared_ptr<AtlasGpuTexture> texture_view(AtlasTextureId id) = 0;
    // Debugger events, only while a tool listens.
    virtual bool annotations_active() = 0;
    virtual void begin_event(std::string_view name) = 0;
    virtual void end_event() = 0;
};

// The path's bounds clipped to its content mask; sizes never negative.
Bounds<float> clipped_bounds(const Bounds<float>& bounds, const Bounds<float>& mask);
// One record per vertex of each path of the range.
std::vector<PathVertexInstance> path_vertex_instances(const std::vector<Path>& paths, std::size_t start,
                                                      std::size_t end);
// One sprite per path when the range's first and last paths share a draw order, else one
// sprite over the union of them all.
std::vector<PathSpriteInstance> path_sprite_instances(const std::vector<Path>& paths, std::size_t start,
                                                      std::size_t end);

Result<void> draw_scene(SceneBackend& backend, const Scene& scene, const TextRenderingParams& text,
                        Size<float> viewport, std::uint8_t appearance);

}  // namespace vela
