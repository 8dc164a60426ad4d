// Tests of drawing a scene over a recording backend: buffers, uploads and batches.

#include "vela/windows/scene_drawing.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

using namespace vela;

namespace {

// Has a view and ignores uploads, which is enough for a sprite batch to bind it.
struct ViewOnly : AtlasGpuTexture {
    void upload(Bounds<std::int32_t>, std::span<const std::uint8_t>, std::uint32_t) override {}
    bool has_view() const override { return true; }
};

// Records what the drawing asks of the device, in order.
struct FakeBackend : SceneBackend {
    // These switches start out healthy, so a test turns off just the piece it wants to be missing.
    bool devices = true;
    bool resources = true;
    bool batch_buffer = true;
    bool frame = true;
    bool annotations = false;
    // Capacities in records, not bytes, indexed by the pipeline kind's numeric value.
    std::array<std::uint64_t, 8> sizes{};
    std::vector<std::string> calls;
    std::vector<GlobalParams> globals;
    std::map<PipelineKind, std::vector<std::uint8_t>> records;
    std::map<std::uint32_t, std::shared_ptr<AtlasGpuTexture>> textures;  // by index
    std::uint32_t batch_start = 0;
    PipelineKind pipeline{};

    // Starts from the real table's capacities, so the tests see growth at the same counts as the
    // program.
    FakeBackend() {
        for (const auto& info : pipeline_table)
            sizes[static_cast<std::size_t>(info.kind)] = info.initial_capacity;
    }
    bool has_devices() const override { return devices; }
    bool has_resources() const override { return resources; }
    bool has_batch_buffer() const override { return batch_buffer; }
    Result<void> write_global_params(const GlobalParams& params) override {
        // Kept apart from `calls`, so tests of the call order do not have to list it.
        globals.push_back(params);
        return {};
    }
    Result<void> begin_frame(std::uint8_t appearance) override {
        // A failed frame leaves no "clear" line.
        if (!frame) return fail("missing render target view");
        calls.push_back("clear " + std::to_string(appearance));
        return {};
    }
    std::uint64_t buffer_size(PipelineKind kind) const override {
        return sizes[static_cast<std::size_t>(kind)];
    }
    Result<void> replace_buffer(PipelineKind kind, std::uint64_t capacity) override {
        // Replacing a buffer adds no call line; tests see it through the size or the log.
        sizes[static_cast<std::size_t>(kind)] = capacity;
        return {};
    }
    Result<void> write_records(PipelineKind kind, const void* data, std::size_t bytes) override {
        auto* p = static_cast<const std::uint8_t*>(data);
        // The bytes are copied, because the caller's data may be gone when the test looks. A later
        // upload to the same pipeline replaces the earlier one.
        records[kind].assign(p, p + bytes);
        calls.push_back(std::string("upload ") + pipeline_info(kind).label + " " + std::to_string(bytes));
        return {};
    }
    Result<void> write_batch_params(const BatchParams& params) override {
        // Remembered and printed by the next draw as "from N", which shows the start index that
        // was in force when drawing.
        batch_start = params.batch_start_index;
        return {};
    }
    void set_pipeline(PipelineKind kind, Topology topology) override {
        pipeline = kind;
        calls.push_back(std::string("set ") + pipeline_info(kind).label +
                        (topology == Topology::triangle_list ? " list" : " strip"));
    }
    void bind_atlas_texture(const AtlasGpuTexture&) override { calls.push_back("bind atlas"); }
    void bind_path_texture() override { calls.push_back("bind paths"); }
    void draw(std::uint32_t vertices, std::uint32_t instances) override {
        calls.push_back(std::string("draw ") + pipeline_info(pipeline).label + " " +
                        std::to_string(vertices) + " x " + std::to_string(instances) + " from " +
                        std::to_string(batch_start));
    }
    void begin_paths() override { calls.push_back("begin paths"); }
    void end_paths() override { calls.push_back("end paths"); }
    std::shared_ptr<AtlasGpuTexture> texture_view(AtlasTextureId id) override {
        // Looked up by index alone, whatever the texture kind. An index that is not in the map
        // plays a texture that is gone.
        auto it = textures.find(id.index);
        return it == textures.end() ? nullptr : it->second;
    }
    bool annotations_active() override { return annotations; }
    void begin_event(std::string_view name) override { calls.push_back("event " + std::string(name)); }
    void end_event() override { calls.push_back("end event"); }

    std::vector<std::string> draws() const {
        std::vector<std::string> out;
        for (const auto& c : calls) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            if (c.rfind("draw ", 0) == 0) out.push_back(c);
        }
        return out;
    }
};

// For tests that do not care about text settings or viewport size.
Result<void> draw(FakeBackend& backend, const Scene& scene, std::uint8_t appearance = 0) {
    return draw_scene(backend, scene, TextRenderingParams{}, {300, 200}, appearance);
}

// The vertices are filler: only their number matters, not whether they lie within the bounds.
Path path(std::uint32_t order, Bounds<float> bounds, Bounds<float> mask, int vertices = 3) {
    Path p;
    p.order = order;
    p.bounds = bounds;
    p.content_mask = mask;
    for (int i = 0; i < vertices; ++i)
        p.vertices.push_back({{float(i), 0}, {0, float(i)}, {}});
    return p;
}

// A mask larger than the other shapes here, so that it clips nothing.
const Bounds<float> everywhere{{0, 0}, {1000, 1000}};

}  // namespace

// The answer has three forms: a new capacity, an empty optional to keep the buffer, or an error
// when the records cannot fit under 256 MiB. Growth rounds up to a power of two, so 5 becomes 8.
TEST(PipelineBuffers, GrowToPowersOfTwoUnderTheCap) {
    EXPECT_EQ(grown_capacity(PipelineKind::shadow, 4, 5).value(), std::optional<std::uint64_t>(8));
    // A buffer larger than needed is kept; it is not shrunk.
    EXPECT_EQ(grown_capacity(PipelineKind::shadow, 8, 1).value(), std::nullopt);
    EXPECT_EQ(grown_capacity(PipelineKind::shadow, 0, 1).value(), std::optional<std::uint64_t>(1));
    // A buffer that holds exactly the count is kept.
    EXPECT_EQ(grown_capacity(PipelineKind::quad, 64, 64).value(), std::nullopt);
    // Exactly 256 MiB of 16-byte records fits.
    EXPECT_EQ(grown_capacity(PipelineKind::path_sprite, 4, 16'777'216).value(),
              std::optional<std::uint64_t>(16'777'216));
    // Just under 256 MiB of 112-byte records: the cap, not the next power of two.
    EXPECT_EQ(grown_capacity(PipelineKind::monochrome_sprite, 512, 2'396'745).value(),
              std::optional<std::uint64_t>(2'396'745));
    // The cap is 268,435,456 bytes divided by the record size, rounded down: 160-byte quads give
    // 1,677,721.6, so 1,677,721.
    EXPECT_EQ(max_capacity(PipelineKind::quad), 1'677'721u);
    EXPECT_EQ(max_capacity(PipelineKind::path_rasterization), 2'581'110u);
    EXPECT_EQ(max_capacity(PipelineKind::path_sprite), 16'777'216u);
    EXPECT_EQ(max_capacity(PipelineKind::underline), 4'194'304u);
    EXPECT_EQ(max_capacity(PipelineKind::polychrome_sprite), 2'796'202u);
    // 3,000,000 quads of 160 bytes make the 480,000,000 in the message.
    auto too_many = grown_capacity(PipelineKind::quad, 64, 3'000'000);
    ASSERT_FALSE(too_many);
    EXPECT_EQ(too_many.error().to_string(),
              "quad_pipeline buffer needs 480000000 bytes, above the maximum of 268435456");
    // One record more than the case that just fits: 2,396,746 * 112 = 268,435,552 bytes, 96 over
    // the limit.
    EXPECT_FALSE(grown_capacity(PipelineKind::monochrome_sprite, 512, 2'396'746));
}

TEST(SceneDrawing, FiveShadowsGrowTheBufferFromFourToEightAndOneKeepsIt) {
    FakeBackend backend;
    Scene scene;
    scene.shadows.resize(5);
    // A value other than zero in the last record, so that comparing the bytes would notice a short
    // or misplaced upload.
    scene.shadows[4].blur_radius = 7;
    scene.batches = {{PrimitiveKind::shadows, 0, 5, {}}};
    ScopedLogCapture capture;
    ASSERT_TRUE(draw(backend, scene));
    EXPECT_EQ(backend.buffer_size(PipelineKind::shadow), 8u);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::debug);
    EXPECT_EQ(records[0].target, "vela_windows::directx_renderer");
    EXPECT_EQ(records[0].message, "Updating shadow_pipeline buffer size from 4 to 8");
    // Uploaded byte for byte.
    ASSERT_EQ(backend.records[PipelineKind::shadow].size(), 5 * sizeof(Shadow));
    EXPECT_EQ(
        std::memcmp(backend.records[PipelineKind::shadow].data(), scene.shadows.data(), 5 * sizeof(Shadow)),
        0);
    // Fewer records than before: the buffer stays at 8 and, with nothing replaced, nothing is
    // logged.
    scene.shadows.resize(1);
    scene.batches = {{PrimitiveKind::shadows, 0, 1, {}}};
    ASSERT_TRUE(draw(backend, scene));
    EXPECT_EQ(backend.buffer_size(PipelineKind::shadow), 8u);
    EXPECT_TRUE(capture.take().empty());
}

TEST(SceneDrawing, TheFrameIsClearedAndEachListUploadedOnceBeforeTheBatches) {
    FakeBackend backend;
    Scene scene;
    scene.quads.resize(5);
    scene.underlines.resize(1);
    // Ranges run from a start to an excluded end, so 0-3 and 3-5 share the five quads between
    // them. The quads are split around the underline, which shows that batches are drawn in their
    // given order and not grouped by pipeline.
    scene.batches = {{PrimitiveKind::quads, 0, 3, {}},
                     {PrimitiveKind::underlines, 0, 1, {}},
                     {PrimitiveKind::quads, 3, 5, {}},
                     {PrimitiveKind::surfaces, 0, 2, {}}};
    TextRenderingParams text{{1, 2, 3, 4}, 0.5f, 0.25f, true};
    ASSERT_TRUE(draw_scene(backend, scene, text, {300, 200}, 1));
    // Five quads of 160 bytes are uploaded once as 800 bytes. The second quad batch then draws 5 -
    // 3 = 2 instances and picks its records by start index 3, without a new upload. The surfaces
    // batch leaves no trace.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{
                                 "clear 1",
                                 "upload quad_pipeline 800",
                                 "upload underline_pipeline 64",
                                 "set quad_pipeline strip",
                                 "draw quad_pipeline 4 x 3 from 0",
                                 "set underline_pipeline strip",
                                 "draw underline_pipeline 4 x 1 from 0",
                                 "set quad_pipeline strip",
                                 "draw quad_pipeline 4 x 2 from 3",
                             }));
    ASSERT_EQ(backend.globals.size(), 1u);
    const auto& g = backend.globals[0];
    EXPECT_EQ(g.gamma_ratios[3], 4);
    EXPECT_EQ(g.global_viewport_size[0], 300);
    EXPECT_EQ(g.global_viewport_size[1], 200);
    EXPECT_EQ(g.grayscale_enhanced_contrast, 0.5f);
    EXPECT_EQ(g.subpixel_enhanced_contrast, 0.25f);
    EXPECT_EQ(g.is_bgr, 1u);
}

TEST(SceneDrawing, ABatchPastItsBufferFailsWithTheSceneSizes) {
    FakeBackend backend;
    backend.annotations = true;
    Scene scene;
    scene.quads.resize(1);
    // The first batch asks for 65 quads although the scene holds one. The second is valid and
    // would be drawn if the failure did not end the loop.
    scene.batches = {{PrimitiveKind::quads, 0, 65, {}}, {PrimitiveKind::quads, 0, 1, {}}};
    auto drawn = draw(backend, scene);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(
        drawn.error().to_string(),
        "scene too large:0 paths, 0 shadows, 1 quads, 0 underlines, 0 mono, 0 subpixel, 0 poly, 0 surfaces: "
        "DirectX instance range exceeds the quad_pipeline buffer");
    EXPECT_TRUE(backend.draws().empty()) << "drawing stops at the failing batch";
    // Begin and end must stay paired on the error path too, or later events would nest under the
    // failed one.
    EXPECT_EQ(backend.calls.back(), "end event") << "the failing batch's event is ended";
}

TEST(SceneDrawing, MissingPiecesFailWithTheirTexts) {
    Scene scene;
    scene.quads.resize(1);
    scene.paths.push_back(path(1, everywhere, everywhere));
    struct Case {
        const char* what;
        void (*setup)(FakeBackend&);
        PrimitiveKind kind;
        const char* error;
    };
    // The sizes are added to errors from drawing a batch. A failure to begin the frame comes
    // earlier and keeps its plain text, as do failures while paths are being rasterised.
    const std::string context =
        "scene too large:1 paths, 0 shadows, 1 quads, 0 underlines, 0 mono, 0 subpixel, 0 poly, 0 surfaces: ";
    const Case cases[] = {
        {"no frame", [](FakeBackend& b) { b.frame = false; }, PrimitiveKind::quads,
         "missing render target view"},
        {"no devices", [](FakeBackend& b) { b.devices = false; }, PrimitiveKind::quads, "devices missing"},
        {"no batch buffer", [](FakeBackend& b) { b.batch_buffer = false; }, PrimitiveKind::quads,
         "batch params buffer missing"},
        // The first half of a path batch fails without the scene's sizes.
        {"paths without devices", [](FakeBackend& b) { b.devices = false; }, PrimitiveKind::paths,
         "devices missing"},
        {"paths without resources", [](FakeBackend& b) { b.resources = false; }, PrimitiveKind::paths,
         "resources missing"},
    };
    for (const auto& c : cases) {
        FakeBackend backend;
        c.setup(backend);
        // The kind decides which code meets the missing piece: the same absent devices fail with
        // the sizes for quads and without them for paths.
        scene.batches = {{c.kind, 0, 1, {}}};
        auto drawn = draw(backend, scene);
        ASSERT_FALSE(drawn) << c.what;
        // Wrapped in strings so that the texts are compared, not the pointers.
        bool contextual = std::string(c.what) == "no devices" || std::string(c.what) == "no batch buffer";
        EXPECT_EQ(drawn.error().to_string(), (contextual ? context : std::string()) + c.error) << c.what;
    }
}

TEST(SceneDrawing, ASpriteBatchWhoseTextureIsGoneIsSkipped) {
    FakeBackend backend;
    // Only index 1 has a texture, so the first batch, which uses index 0, has nothing to bind.
    backend.textures[1] = std::make_shared<ViewOnly>();
    Scene scene;
    scene.monochrome_sprites.resize(4);
    scene.batches = {{PrimitiveKind::monochrome_sprites, 0, 2, {0, AtlasTextureKind::monochrome}},
                     {PrimitiveKind::monochrome_sprites, 2, 4, {1, AtlasTextureKind::monochrome}}};
    ASSERT_TRUE(draw(backend, scene));
    // Skipping is not an error, and the remaining batch still starts at its own record 2.
    EXPECT_EQ(backend.draws(), (std::vector<std::string>{"draw monochrome_sprite_pipeline 4 x 2 from 2"}));
    EXPECT_EQ(backend.calls.at(backend.calls.size() - 2), "bind atlas");
}

TEST(SceneDrawing, ASurfacesBatchAndAnEmptyRangeNeitherDrawNorFail) {
    FakeBackend backend;
    backend.devices = false;  // nothing is even looked at
    Scene scene;
    scene.surfaces.resize(1);
    scene.quads.resize(1);
    // The path range 2-2 lies beyond the empty path list, so an empty range has to be recognised
    // before any bounds or device check.
    scene.batches = {{PrimitiveKind::surfaces, 0, 1, {}},
                     {PrimitiveKind::quads, 1, 1, {}},
                     {PrimitiveKind::paths, 2, 2, {}}};
    ASSERT_TRUE(draw(backend, scene));
    EXPECT_TRUE(backend.draws().empty());
}

// Paths are drawn in two passes: their triangles go into an intermediate texture, then sprites
// copy the covered area into the frame. Both lists are uploaded while the batch is drawn, unlike
// the quads' list, which goes up before the batches.
TEST(PathDrawing, PathsAreRasterisedThenCopiedBySprites) {
    FakeBackend backend;
    Scene scene;
    scene.paths = {path(1, {{10, 10}, {20, 20}}, {{15, 0}, {100, 100}}, 3),
                   path(2, {{40, 40}, {10, 10}}, everywhere, 6)};
    scene.paths[0].fill.solid = {0.5f, 1, 0.5f, 1};
    scene.batches = {{PrimitiveKind::paths, 0, 2, {}}};
    ASSERT_TRUE(draw(backend, scene));
    // The 3 + 6 vertices are joined into one list of 9 and drawn as a single instance; at 104
    // bytes each they make 936. The orders 1 and 2 differ, so one sprite of 16 bytes covers both
    // paths.
    EXPECT_EQ(backend.calls, (std::vector<std::string>{
                                 "clear 0",
                                 "begin paths",
                                 "upload path_rasterization_pipeline 936",
                                 "set path_rasterization_pipeline list",
                                 "draw path_rasterization_pipeline 9 x 1 from 0",
                                 "end paths",
                                 "upload path_sprite_pipeline 16",
                                 "set path_sprite_pipeline strip",
                                 "bind paths",
                                 "draw path_sprite_pipeline 4 x 1 from 0",
                             }));
    PathVertexInstance first;
    std::memcpy(&first, backend.records[PipelineKind::path_rasterization].data(), sizeof(first));
    // The path spans x 10 to 30 and the mask starts at 15, leaving x 15 to 30; y is not cut. Each
    // vertex record carries these clipped bounds and the path's colour.
    EXPECT_EQ(first.bounds, (Bounds<float>{{15, 10}, {15, 20}}));
    EXPECT_EQ(first.color.solid.h, 0.5f);
    PathSpriteInstance sprite;
    std::memcpy(&sprite, backend.records[PipelineKind::path_sprite].data(), sizeof(sprite));
    // The union of both clipped paths: from (15, 10) to (50, 50), which is 35 wide and 40 high.
    EXPECT_EQ(sprite.bounds, (Bounds<float>{{15, 10}, {35, 40}}));
}

// Only the first and last path of the range are compared. When their orders match, each path gets
// its own sprite; otherwise one sprite spans the union.
TEST(PathDrawing, SpritesPerPathOnlyWhenFirstAndLastShareAnOrder) {
    std::vector<Path> paths = {path(4, {{0, 0}, {10, 10}}, everywhere),
                               path(9, {{50, 0}, {10, 10}}, everywhere),
                               path(4, {{0, 50}, {10, 10}}, everywhere)};
    EXPECT_EQ(path_sprite_instances(paths, 0, 3).size(), 3u)
        << "a middle path of another order changes nothing";
    // Orders 4 and 9 differ, so x 0-10 and 50-60 merge into one sprite 60 wide, gap included.
    auto union_sprite = path_sprite_instances(paths, 0, 2);
    ASSERT_EQ(union_sprite.size(), 1u);
    EXPECT_EQ(union_sprite[0].bounds, (Bounds<float>{{0, 0}, {60, 10}}));
    // With a single path, first and last are the same one, so it gets its own sprite.
    EXPECT_EQ(path_sprite_instances(paths, 1, 2).size(), 1u);
}

TEST(PathDrawing, ClippedSizesAreNeverNegative) {
    // The origin is the larger of the two starts, and the size is held at zero: 10 - 20 would give
    // a width of -10.
    EXPECT_EQ(clipped_bounds({{0, 0}, {10, 10}}, {{20, 30}, {5, 5}}), (Bounds<float>{{20, 30}, {0, 0}}));
    // On y the shape spans 0 to 10 and the mask -5 to 5, which leaves 0 to 5.
    EXPECT_EQ(clipped_bounds({{0, 0}, {10, 10}}, {{5, -5}, {100, 10}}), (Bounds<float>{{5, 0}, {5, 5}}));
}

// The range is checked against the path list before the path pass starts, so a bad batch never
// leaves that pass open. The error has no scene sizes, as it belongs to the first half of the path
// batch.
TEST(PathDrawing, ARangePastThePathListFailsBeforeAnythingIsDrawn) {
    FakeBackend backend;
    Scene scene;
    scene.paths = {path(1, everywhere, everywhere), path(1, everywhere, everywhere)};
    scene.batches = {{PrimitiveKind::paths, 0, 3, {}}};
    auto drawn = draw(backend, scene);
    ASSERT_FALSE(drawn);
    EXPECT_EQ(drawn.error().to_string(),
              "DirectX instance range exceeds the path_rasterization_pipeline buffer");
    EXPECT_EQ(std::count(backend.calls.begin(), backend.calls.end(), "begin paths"), 0);
}
