// Drawing one scene: the frame's constants, one upload per kind of primitive, then the
// batches in order.

#include "vela/windows/scene_drawing.h"

#include "vela/log.h"

#include <algorithm>
#include <string>

namespace vela {

namespace {

// Draws a Scene through a SceneBackend. draw_scene writes the global constants, begins the frame,
// uploads the six instanced lists and then walks the batches in scene order. An instanced batch
// draws a range of a list uploaded beforehand, so the lists must be in place before that loop. A
// path batch instead builds and uploads its own vertices and sprites, first rasterising the paths
// and then drawing sprites from the path texture. Failures come back as values, and the first one
// ends the drawing.
constexpr const char* scene_drawing_log_target = "vela_windows::directx_renderer";

// grown_capacity has three outcomes: an error, which is passed on; no value, when the present
// buffer will do; or a new capacity, with which the buffer is replaced. Sizes here count records,
// not bytes.
Result<void> grow(SceneBackend& backend, PipelineKind kind, std::uint64_t count) {
    auto current = backend.buffer_size(kind);
    auto grown = grown_capacity(kind, current, count);
    if (!grown) return fail(std::move(grown.error()));
    if (!*grown) return {};
    VELA_LOG_DEBUG(scene_drawing_log_target, std::string("Updating ") + pipeline_info(kind).label +
                                                 " buffer size from " + std::to_string(current) + " to " +
                                                 std::to_string(**grown));
    return backend.replace_buffer(kind, **grown);
}

template <class T>
Result<void> upload(SceneBackend& backend, PipelineKind kind, const std::vector<T>& records) {
    // Growth comes first, because the write covers the whole list and has to fit the buffer.
    if (auto grown = grow(backend, kind, records.size()); !grown) return grown;
    return backend.write_records(kind, records.data(), records.size() * sizeof(T));
}

// Gives no pipeline for paths, which draw_scene sends to draw_paths, nor for surfaces, whose
// batches draw nothing here.
std::optional<PipelineKind> instanced_pipeline(PrimitiveKind kind) {
    switch (kind) {
        case PrimitiveKind::shadows:
            return PipelineKind::shadow;
        case PrimitiveKind::quads:
            return PipelineKind::quad;
        case PrimitiveKind::underlines:
            return PipelineKind::underline;
        case PrimitiveKind::monochrome_sprites:
            return PipelineKind::monochrome_sprite;
        case PrimitiveKind::subpixel_sprites:
            return PipelineKind::subpixel_sprite;
        case PrimitiveKind::polychrome_sprites:
            return PipelineKind::polychrome_sprite;
        case PrimitiveKind::paths:
        case PrimitiveKind::surfaces:
            break;
    }
    return std::nullopt;
}

Result<void> draw_instanced(SceneBackend& backend, const PrimitiveBatch& batch, PipelineKind kind) {
    // An empty range succeeds even without devices, and past this check the instance count below
    // is above zero.
    if (batch.end <= batch.start) return {};
    if (!backend.has_devices()) return fail("devices missing");
    std::shared_ptr<AtlasGpuTexture> texture;
    if (is_sprite_kind(batch.kind)) {
        // A sprite batch whose texture has no view is skipped as a success, so the rest of the
        // scene is still drawn.
        texture = backend.texture_view(batch.texture);
        if (!texture) return {};
    }
    if (!backend.has_batch_buffer()) return fail("batch params buffer missing");
    // The end is exclusive: with room for 512 records, a batch from 500 to 512 passes and one
    // ending at 513 fails.
    if (backend.buffer_size(kind) < batch.end) {
        return fail(std::string("DirectX instance range exceeds the ") + pipeline_info(kind).label +
                    " buffer");
    }
    // The draw call takes just an instance count, so the start of the range travels in these
    // constants. A batch from 10 to 14 writes 10 and draws 4 instances of 4 strip vertices.
    if (auto written = backend.write_batch_params(BatchParams{batch.start, {0, 0, 0}}); !written)
        return written;
    backend.set_pipeline(kind, Topology::triangle_strip);
    if (texture) backend.bind_atlas_texture(*texture);
    backend.draw(4, batch.end - batch.start);
    return {};
}

// A path batch's failure, and whether it happened after the paths were rasterised (then
// it is reported like any other batch's).
struct PathFailure {
    Error error;
    bool in_sprites;
};

// Vertices and sprites are built for this batch alone, so both buffers are filled from their
// beginning and no batch params are written. A value returned means failure, the reverse of
// testing a Result.
std::optional<PathFailure> draw_paths(SceneBackend& backend, const Scene& scene,
                                      const PrimitiveBatch& batch) {
    if (batch.end <= batch.start) return std::nullopt;
    if (!backend.has_devices()) return PathFailure{Error("devices missing"), false};
    if (!backend.has_resources()) return PathFailure{Error("resources missing"), false};
    // Checked against the scene's list and not a buffer, since the helpers below index scene.paths
    // directly.
    if (batch.end > scene.paths.size()) {
        return PathFailure{Error("DirectX instance range exceeds the path_rasterization_pipeline buffer"),
                           false};
    }
    backend.begin_paths();
    auto vertices = path_vertex_instances(scene.paths, batch.start, batch.end);
    if (auto up = upload(backend, PipelineKind::path_rasterization, vertices); !up) {
        return PathFailure{std::move(up.error()), false};
    }
    backend.set_pipeline(PipelineKind::path_rasterization, Topology::triangle_list);
    backend.draw(static_cast<std::uint32_t>(vertices.size()), 1);
    // Ends the rasterising pass before the sprites that use its texture are drawn.
    backend.end_paths();
    auto sprites = path_sprite_instances(scene.paths, batch.start, batch.end);
    if (auto up = upload(backend, PipelineKind::path_sprite, sprites); !up) {
        return PathFailure{std::move(up.error()), true};
    }
    backend.set_pipeline(PipelineKind::path_sprite, Topology::triangle_strip);
    backend.bind_path_texture();
    backend.draw(4, static_cast<std::uint32_t>(sprites.size()));
    return std::nullopt;
}

// draw_scene attaches these counts to a batch's failure, except when a path batch fails before its
// sprites.
std::string too_large(const Scene& scene) {
    return "scene too large:" + std::to_string(scene.paths.size()) + " paths, " +
           std::to_string(scene.shadows.size()) + " shadows, " + std::to_string(scene.quads.size()) +
           " quads, " + std::to_string(scene.underlines.size()) + " underlines, " +
           std::to_string(scene.monochrome_sprites.size()) + " mono, " +
           std::to_string(scene.subpixel_sprites.size()) + " subpixel, " +
           std::to_string(scene.polychrome_sprites.size()) + " poly, " +
           std::to_string(scene.surfaces.size()) + " surfaces";
}

}  // namespace

// Intersects the two rectangles by their corners. Bounds at (0, 0) sized 10 by 10 under a mask at
// (4, 6) sized 20 by 20 give (4, 6) sized 6 by 4. Without overlap the size is clamped to zero
// instead of going negative, while the origin stays at the larger coordinates.
Bounds<float> clipped_bounds(const Bounds<float>& bounds, const Bounds<float>& mask) {
    float x0 = std::max(bounds.origin.x, mask.origin.x);
    float y0 = std::max(bounds.origin.y, mask.origin.y);
    float x1 = std::min(bounds.origin.x + bounds.size.width, mask.origin.x + mask.size.width);
    float y1 = std::min(bounds.origin.y + bounds.size.height, mask.origin.y + mask.size.height);
    return {{x0, y0}, {std::max(x1 - x0, 0.0f), std::max(y1 - y0, 0.0f)}};
}

std::vector<PathVertexInstance> path_vertex_instances(const std::vector<Path>& paths, std::size_t start,
                                                      std::size_t end) {
    std::vector<PathVertexInstance> out;
    for (std::size_t i = start; i < end; ++i) {
        const Path& path = paths[i];
        // Computed once per path, then copied with the fill into the record of each of its
        // vertices.
        auto clipped = clipped_bounds(path.bounds, path.content_mask);
        for (const auto& v : path.vertices)
            out.push_back({v.xy_position, v.st_position, path.fill, clipped});
    }
    return out;
}

// Gives one sprite per path when the range shares one order, otherwise a single sprite around them
// all. The single rectangle covers a pixel once, where separate ones could overlap. An empty range
// must return before paths[end - 1] is read.
std::vector<PathSpriteInstance> path_sprite_instances(const std::vector<Path>& paths, std::size_t start,
                                                      std::size_t end) {
    std::vector<PathSpriteInstance> out;
    if (end <= start) return out;
    // Just the two ends are compared, which speaks for the whole range as long as the paths are
    // sorted by order.
    if (paths[start].order == paths[end - 1].order) {
        for (std::size_t i = start; i < end; ++i) {
            out.push_back({clipped_bounds(paths[i].bounds, paths[i].content_mask)});
        }
        return out;
    }
    auto first = clipped_bounds(paths[start].bounds, paths[start].content_mask);
    float x0 = first.origin.x, y0 = first.origin.y;
    float x1 = x0 + first.size.width, y1 = y0 + first.size.height;
    for (std::size_t i = start + 1; i < end; ++i) {
        auto b = clipped_bounds(paths[i].bounds, paths[i].content_mask);
        x0 = std::min(x0, b.origin.x);
        y0 = std::min(y0, b.origin.y);
        x1 = std::max(x1, b.origin.x + b.size.width);
        y1 = std::max(y1, b.origin.y + b.size.height);
    }
    // The union of the clipped bounds: (0, 0) sized 10 by 10 and (20, 5) sized 10 by 10 give (0,
    // 0) sized 30 by 15.
    out.push_back({{{x0, y0}, {x1 - x0, y1 - y0}}});
    return out;
}

Result<void> draw_scene(SceneBackend& backend, const Scene& scene, const TextRenderingParams& text,
                        Size<float> viewport, std::uint8_t appearance) {
    GlobalParams globals;
    std::copy(text.gamma_ratios.begin(), text.gamma_ratios.end(), globals.gamma_ratios);
    globals.global_viewport_size[0] = viewport.width;
    globals.global_viewport_size[1] = viewport.height;
    globals.grayscale_enhanced_contrast = text.grayscale_enhanced_contrast;
    globals.subpixel_enhanced_contrast = text.subpixel_enhanced_contrast;
    globals.is_bgr = text.is_bgr ? 1 : 0;
    if (auto written = backend.write_global_params(globals); !written) return written;
    if (auto begun = backend.begin_frame(appearance); !begun) return begun;

    Result<void> uploaded;
    auto upload_list = [&](PipelineKind kind, const auto& list) {
        // Once an upload has failed the later lists are passed over, so the first error is the one
        // returned. Empty lists leave their buffers untouched.
        if (uploaded && !list.empty()) uploaded = upload(backend, kind, list);
    };
    upload_list(PipelineKind::shadow, scene.shadows);
    upload_list(PipelineKind::quad, scene.quads);
    upload_list(PipelineKind::underline, scene.underlines);
    upload_list(PipelineKind::monochrome_sprite, scene.monochrome_sprites);
    upload_list(PipelineKind::subpixel_sprite, scene.subpixel_sprites);
    upload_list(PipelineKind::polychrome_sprite, scene.polychrome_sprites);
    if (!uploaded) return uploaded;

    // Read once, so that begin_event and end_event stay paired through the whole loop.
    bool annotate = backend.annotations_active();
    for (const auto& batch : scene.batches) {
        if (annotate) backend.begin_event(batch.display_text());
        std::optional<Error> failure;
        bool with_context = true;
        if (batch.kind == PrimitiveKind::paths) {
            if (auto failed = draw_paths(backend, scene, batch)) {
                failure = std::move(failed->error);
                with_context = failed->in_sprites;
            }
        } else if (auto kind = instanced_pipeline(batch.kind)) {
            if (auto drawn = draw_instanced(backend, batch, *kind); !drawn)
                failure = std::move(drawn.error());
        }
        // Closed before the failure is looked at, so a failing batch does not leave its event
        // open.
        if (annotate) backend.end_event();
        if (failure) {
            if (with_context) return fail(std::move(*failure).context(too_large(scene)));
            return fail(std::move(*failure));
        }
    }
    return {};
}

}  // namespace vela
