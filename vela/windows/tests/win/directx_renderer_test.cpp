// The renderer on Wine's llvmpipe device, with its real shaders (compiled by Microsoft's
// compiler, which the test command puts into the Wine prefix).

#include "win/directx_renderer.h"

#include "vela/log_capture.h"
#include "vela/windows/recovery_retry.h"
#include "vela/windows/scene_drawing.h"
#include "vela/windows/text_rendering_params.h"
#include "win/directx_atlas_d3d.h"
#include "win/shader_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

using namespace vela;

namespace {

// The devices are made on the first call and kept for the whole run, so the tests here share one
// device. Tests that need a different one, such as those for device loss, make it themselves.
const DirectXDevices& shared_devices() {
    static DirectXDevices devices = [] {
        auto made = create_directx_devices();
        if (!made) ADD_FAILURE() << made.error().to_string();
        // A failed creation is kept as well: later callers get the same empty value without a
        // second attempt, so each test must check `device` before using it.
        return made ? *made : DirectXDevices{};
    }();
    return devices;
}

// Owns a popup window for as long as the object lives. The constructor takes the size of the
// client area and leaves the window hidden; only a test that reads the screen needs `show`.
class TestWindow {
  public:
    TestWindow(int width, int height) {
        // A window class may be registered only once under its name, so the first window does it
        // and later ones reuse the atom, which CreateWindowExW accepts in place of the class name.
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VelaRendererTest";
            return RegisterClassExW(&wc);
        }();
        RECT rect{0, 0, width, height};
        // Turns the wanted client size into a window size. The adjusted rectangle may start at
        // negative coordinates, so the width and height are taken as differences of its edges.
        AdjustWindowRectEx(&rect, WS_POPUP, FALSE, WS_EX_TOPMOST);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)),
                                L"renderer test", WS_POPUP, 40, 40, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    void show() {
        ShowWindow(hwnd_, SW_SHOW);
        // Placed topmost so that other windows do not cover the pixels a test reads from the
        // screen.
        SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        pump();
    }
    // Handles what is queued for any window of the calling thread and returns once the queue is
    // empty, so it never blocks waiting for a message.
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

  private:
    HWND hwnd_ = nullptr;
};

// Turns DirectComposition off, so the outcome does not depend on whether the system can make
// composition swap chains. The fallback test near the end uses the default options instead.
RendererOptions renderer_test_options() {
    RendererOptions options;
    options.disable_direct_composition = true;
    return options;
}

// One draw the scene drawing asked of the renderer's backend.
struct RecordedDraw {
    std::string label;
    std::uint32_t vertices = 0;
    std::uint32_t instances = 0;
    // Index of the batch's first record in its pipeline's buffer: a batch covering quads 3 to 5 is
    // recorded with 3 here and 2 instances.
    std::uint32_t batch_start = 0;
    friend bool operator==(const RecordedDraw&, const RecordedDraw&) = default;
};

// Lets gtest print the draws in a readable form when two lists differ.
std::ostream& operator<<(std::ostream& out, const RecordedDraw& draw) {
    return out << "{" << draw.label << " " << draw.vertices << " " << draw.instances << " " << draw.batch_start
               << "}";
}

// The renderer's own backend, with every draw it is asked for written down on the way
// (the path passes, which fill their buffers per batch, start at 0).
class RecordingBackend final : public SceneBackend {
  public:
    explicit RecordingBackend(DirectXRenderer& renderer) : inner_(renderer.scene_backend()) {}
    std::vector<RecordedDraw> draws;

    bool has_devices() const override { return inner_->has_devices(); }
    bool has_resources() const override { return inner_->has_resources(); }
    bool has_batch_buffer() const override { return inner_->has_batch_buffer(); }
    Result<void> write_global_params(const GlobalParams& params) override {
        return inner_->write_global_params(params);
    }
    Result<void> begin_frame(std::uint8_t appearance) override { return inner_->begin_frame(appearance); }
    std::uint64_t buffer_size(PipelineKind kind) const override { return inner_->buffer_size(kind); }
    Result<void> replace_buffer(PipelineKind kind, std::uint64_t capacity) override {
        return inner_->replace_buffer(kind, capacity);
    }
    Result<void> write_records(PipelineKind kind, const void* records, std::size_t bytes) override {
        return inner_->write_records(kind, records, bytes);
    }
    Result<void> write_batch_params(const BatchParams& params) override {
        // `draw` is not told where its batch starts, so the value is kept from here. It is right
        // only because the batch parameters are written before the draw that uses them.
        batch_start_ = params.batch_start_index;
        return inner_->write_batch_params(params);
    }
    void set_pipeline(PipelineKind kind, Topology topology) override {
        // Kept for the same reason: `draw` needs the current pipeline to find the label and to
        // tell path passes from instanced ones.
        current_ = kind;
        inner_->set_pipeline(kind, topology);
    }
    void bind_atlas_texture(const AtlasGpuTexture& texture) override { inner_->bind_atlas_texture(texture); }
    void bind_path_texture() override { inner_->bind_path_texture(); }
    void draw(std::uint32_t vertices, std::uint32_t instances) override {
        bool instanced = current_ != PipelineKind::path_rasterization && current_ != PipelineKind::path_sprite;
        // A path pass is given 0 explicitly; otherwise it would show the start left over from
        // whichever batch last wrote its parameters. The draw is recorded before it is forwarded,
        // so the list follows the order of the requests.
        draws.push_back({std::string(pipeline_info(current_).label), vertices, instances,
                         instanced ? batch_start_ : 0});
        inner_->draw(vertices, instances);
    }
    void begin_paths() override { inner_->begin_paths(); }
    void end_paths() override { inner_->end_paths(); }
    std::shared_ptr<AtlasGpuTexture> texture_view(AtlasTextureId id) override { return inner_->texture_view(id); }
    bool annotations_active() override { return inner_->annotations_active(); }
    void begin_event(std::string_view name) override { inner_->begin_event(name); }
    void end_event() override { inner_->end_event(); }

  private:
    std::unique_ptr<SceneBackend> inner_;
    PipelineKind current_ = PipelineKind::quad;
    std::uint32_t batch_start_ = 0;
};

// Draws the scene through the renderer's backend as draw_scene does, and answers the
// draws it was asked for.
std::vector<RecordedDraw> recorded_draws(DirectXRenderer& renderer, const Scene& scene) {
    RecordingBackend backend(renderer);
    auto drawn = draw_scene(backend, scene, text_rendering_params(), renderer.frame_size(), 0);
    // A fatal assertion cannot be used in a function that returns a value, so a failed drawing is
    // reported here and the draws gathered up to that point are still returned.
    EXPECT_TRUE(drawn) << drawn.error().to_string();
    // The list is a member of a local object, which a plain return would copy; the move hands it
    // over before the backend is destroyed.
    return std::move(backend.draws);
}

// The texture's pixels, row by row, 4 bytes a pixel (or 1 for R8).
std::vector<std::uint8_t> read_back(const DirectXDevices& devices, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // The CPU cannot map the texture itself, so it is copied into a staging one. CopyResource
    // needs the same size and format, which the copied description keeps, while a staging texture
    // may have no bind flags and needs read access.
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_TRUE(SUCCEEDED(devices.device->CreateTexture2D(&desc, nullptr, &staging)));
    std::vector<std::uint8_t> out;
    // The failure has been reported above; the empty result then makes a caller's size check fail
    // instead of letting it index pixels that are not there.
    if (!staging) return out;
    // Held from the copy to the unmapping, since the device context is shared and must not be used
    // by two threads at once.
    std::lock_guard lock(*devices.context_mutex);
    devices.device_context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(devices.device_context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)));
    UINT bpp = desc.Format == DXGI_FORMAT_R8_UNORM ? 1 : 4;
    for (UINT y = 0; y < desc.Height; ++y) {
        // The driver may pad each row, so rows are found by RowPitch but only Width * bpp bytes of
        // each are kept. Callers can therefore index the result as tightly packed, with no padding
        // to account for.
        auto* row = static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch;
        out.insert(out.end(), row, row + desc.Width * bpp);
    }
    devices.device_context->Unmap(staging.Get(), 0);
    return out;
}

// Reads the swap chain's running count of presents. Tests compare two readings, because a single
// value also includes the frames drawn earlier.
UINT present_count(const DirectXRenderer& renderer) {
    UINT count = 0;
    renderer.resources()->swap_chain->GetLastPresentCount(&count);
    return count;
}

// Gives each test its own window and renderer on the shared devices. The window is declared first
// and so destroyed last, which keeps the handle valid while the renderer still presents to it.
struct RendererFixture : ::testing::Test {
    TestWindow window{200, 100};
    std::unique_ptr<DirectXRenderer> renderer;
    void SetUp() override {
        // A fatal failure in SetUp stops gtest from running the test body, so the tests may use
        // `renderer` without checking it.
        ASSERT_TRUE(shared_devices().device);
        auto made = new_directx_renderer(window.hwnd(), shared_devices(), renderer_test_options());
        ASSERT_TRUE(made) << made.error().to_string();
        renderer = std::move(*made);
    }
    const DirectXDevices& devices() { return shared_devices(); }
};

// Drops the counts, for tests that care only which pipelines ran and in what order.
std::vector<std::string> labels(const std::vector<RecordedDraw>& draws) {
    std::vector<std::string> out;
    for (const auto& d : draws)
        out.push_back(d.label);
    return out;
}

}  // namespace

TEST(DirectXRendererCreation, WithoutDirectCompositionItSaysSoAndStartsAtOneByOne) {
    ASSERT_TRUE(shared_devices().device);
    TestWindow window(200, 100);
    // Opened before the renderer is made, since the message is written during creation.
    ScopedLogCapture capture;
    auto renderer = new_directx_renderer(window.hwnd(), shared_devices(), renderer_test_options());
    ASSERT_TRUE(renderer) << renderer.error().to_string();
    auto messages = capture.take_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Direct Composition is disabled."), messages.end());
    EXPECT_FALSE((*renderer)->uses_direct_composition());
    // The window is 200 by 100, yet the renderer starts at 1: it takes no size from the window,
    // and a caller must resize it before drawing anything meaningful.
    EXPECT_EQ((*renderer)->width(), 1u);
    EXPECT_FALSE((*renderer)->skip_draws);
    ASSERT_EQ((*renderer)->pipelines().size(), 8u);
    // Buffer sizes count records, not bytes. Index 0 is the shadow pipeline, as the log text in
    // the buffer growth test shows.
    EXPECT_EQ((*renderer)->pipelines()[0].buffer_size, 4u);
    EXPECT_EQ((*renderer)->pipelines()[5].buffer_size, 512u);
    // Each pipeline asks for its own blend state; the runtime hands equal descriptions the
    // same object.
    for (const auto& pipeline : (*renderer)->pipelines())
        EXPECT_TRUE(pipeline.blend_state);
    // Since equal descriptions share one object, two different pointers prove that these two
    // pipelines blend differently.
    EXPECT_NE((*renderer)->pipelines()[5].blend_state.Get(), (*renderer)->pipelines()[6].blend_state.Get());
}

// Takes three steps in one test: a real change of size, the same size again, and zero. The swap
// chain, the path textures and the viewport must all follow the first step together, or path
// passes would draw at another size than the frame.
TEST_F(RendererFixture, ResizeMakesTheTargetsOfTheNewSize) {
    ASSERT_TRUE(renderer->resize_swap_chain(300, 200));
    DXGI_SWAP_CHAIN_DESC1 desc{};
    renderer->resources()->swap_chain->GetDesc1(&desc);
    EXPECT_EQ(desc.Width, 300u);
    EXPECT_EQ(desc.Height, 200u);
    EXPECT_EQ(desc.BufferCount, 3u);
    EXPECT_EQ(desc.SwapEffect, DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL);
    D3D11_TEXTURE2D_DESC msaa{};
    renderer->resources()->path_intermediate_msaa_texture->GetDesc(&msaa);
    EXPECT_EQ(msaa.Width, 300u);
    EXPECT_EQ(msaa.Height, 200u);
    // Paths are drawn into a texture with four samples a pixel, of the same size as the frame.
    EXPECT_EQ(msaa.SampleDesc.Count, 4u);
    D3D11_TEXTURE2D_DESC path{};
    renderer->resources()->path_intermediate_texture->GetDesc(&path);
    EXPECT_EQ(path.Width, 300u);
    EXPECT_EQ(renderer->resources()->viewport.Width, 300.0f);

    // The view's address is compared before and after, so a resize to the current size must leave
    // the targets alone and not rebuild them.
    auto* view = renderer->resources()->render_target_view.Get();
    ASSERT_TRUE(renderer->resize_swap_chain(300, 200));
    EXPECT_EQ(renderer->resources()->render_target_view.Get(), view) << "the same size keeps its view";

    // DXGI itself reads a zero size as the size of the window's client area, which would be 200 by
    // 100 here. Getting 1 by 1 shows that the renderer replaces the zero before it reaches the
    // swap chain.
    ASSERT_TRUE(renderer->resize_swap_chain(0, 0));
    renderer->resources()->swap_chain->GetDesc1(&desc);
    EXPECT_EQ(desc.Width, 1u);
    EXPECT_EQ(desc.Height, 1u);
    EXPECT_EQ(renderer->width(), 1u);
}

TEST_F(RendererFixture, AnEmptySceneIsClearedByAppearance) {
    ASSERT_TRUE(renderer->resize_swap_chain(8, 4));
    Scene scene;
    for (std::uint8_t appearance : {0, 1}) {
        ASSERT_TRUE(renderer->draw_scene(scene, appearance));
        auto pixels = read_back(devices(), renderer->resources()->render_target.Get());
        ASSERT_EQ(pixels.size(), 8u * 4u * 4u);
        // Every byte is compared, alpha included: appearance 0 clears to opaque white and
        // appearance 1 to black with zero alpha. The frame of 8 by 4 pixels gives 128 bytes.
        std::uint8_t expected = appearance == 0 ? 255 : 0;
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t b) { return b == expected; }))
            << int(appearance);
    }
}

TEST_F(RendererFixture, DrawFramePresentsOnce) {
    Scene scene;
    // One frame goes first, so the count is read from a swap chain that has already presented; the
    // test then looks only at the difference the second frame makes.
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    UINT before = present_count(*renderer);
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before + 1);
}

// A batch names its records as a start and an end, not a count. Quads 0 to 3 and 3 to 5 therefore
// become draws of 3 and of 5 - 3 = 2 instances, the second starting at 3, while both read from one
// quad buffer.
TEST_F(RendererFixture, BuffersGrowAndBatchesRecordTheirStarts) {
    Scene scene;
    scene.shadows.resize(5);
    scene.quads.resize(5);
    scene.batches = {{PrimitiveKind::shadows, 0, 5, {}},
                     {PrimitiveKind::quads, 0, 3, {}},
                     {PrimitiveKind::quads, 3, 5, {}}};
    ScopedLogCapture capture;
    auto draws = recorded_draws(*renderer, scene);
    auto messages = capture.take_messages();
    // Five shadows do not fit the first buffer of 4, and the new size is 8 rather than exactly 5.
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Updating shadow_pipeline buffer size from 4 to 8"),
              messages.end());
    EXPECT_EQ(renderer->pipelines()[0].buffer_size, 8u);
    D3D11_BUFFER_DESC desc{};
    renderer->pipelines()[0].buffer->GetDesc(&desc);
    // The capacity in bytes is 8 records of 112 bytes, 896 in all. The stride is the size of one
    // shadow record, so a change to that record's layout has to be matched here.
    EXPECT_EQ(desc.ByteWidth, 8u * 112u);
    EXPECT_EQ(desc.StructureByteStride, 112u);
    EXPECT_EQ(draws, (std::vector<RecordedDraw>{
                         {"shadow_pipeline", 4, 5, 0}, {"quad_pipeline", 4, 3, 0}, {"quad_pipeline", 4, 2, 3}}));
}

// The batch claims records 0 to 65 while the scene holds a single quad. The range is checked
// against the buffer, and the drawing must end in an error rather than let the shader read past
// the end.
TEST_F(RendererFixture, ABatchPastItsBufferFails) {
    Scene scene;
    scene.quads.resize(1);
    scene.batches = {{PrimitiveKind::quads, 0, 65, {}}};
    auto drawn = renderer->draw_frame(scene, 0);
    ASSERT_FALSE(drawn);
    // The error gives the scene's own counts, hence 1 quad and not the batch's 65, followed by the
    // cause.
    EXPECT_EQ(
        drawn.error().to_string(),
        "scene too large:0 paths, 0 shadows, 1 quads, 0 underlines, 0 mono, 0 subpixel, 0 poly, 0 surfaces: "
        "DirectX instance range exceeds the quad_pipeline buffer");
}

TEST_F(RendererFixture, SpritesOfAGoneTextureAreSkippedAndTheRestDrawn) {
    auto key = AtlasKey::for_svg(RenderSvgParams{"icon", {2, 2}});
    auto tile = renderer->atlas()->get_or_insert_tile(key, [] {
        return Result<std::optional<Bitmap>>(Bitmap{{2, 2}, {1, 2, 3, 4}});
    });
    // The two checks differ: the first is that the call did not fail, the second that it gave a
    // tile, since a builder may also answer with no bitmap.
    ASSERT_TRUE(tile && *tile);
    Scene scene;
    scene.monochrome_sprites.resize(3);
    // The first batch names a texture index the atlas has not made, so its one sprite is skipped
    // without failing the frame. The second draws sprites 1 to 3, which is 2 instances from start
    // 1, and the empty path batch asks for no draw.
    scene.batches = {{PrimitiveKind::monochrome_sprites, 0, 1, {5, AtlasTextureKind::monochrome}},
                     {PrimitiveKind::monochrome_sprites, 1, 3, (*tile)->texture_id},
                     {PrimitiveKind::paths, 0, 0, {}}};
    EXPECT_EQ(recorded_draws(*renderer, scene),
              (std::vector<RecordedDraw>{{"monochrome_sprite_pipeline", 4, 2, 1}}));
}

// Both paths are in one batch, so they share the passes: one rasterization draw and one sprite
// draw are expected, not a pair for each path.
TEST_F(RendererFixture, PathsDrawInTwoPasses) {
    // A new renderer is 1 by 1, so it is enlarged until the paths lie inside the frame.
    ASSERT_TRUE(renderer->resize_swap_chain(100, 100));
    Scene scene;
    Path path;
    path.bounds = {{10, 10}, {20, 20}};
    path.content_mask = {{0, 0}, {100, 100}};
    path.vertices.resize(6);
    scene.paths = {path, path};
    scene.batches = {{PrimitiveKind::paths, 0, 2, {}}};
    EXPECT_EQ(labels(recorded_draws(*renderer, scene)),
              (std::vector<std::string>{"path_rasterization_pipeline", "path_sprite_pipeline"}));
}

TEST_F(RendererFixture, AMonochromeTileReadsBackAtItsOrigin) {
    auto key = AtlasKey::for_svg(RenderSvgParams{"tile", {3, 2}});
    auto tile = renderer->atlas()->get_or_insert_tile(key, [] {
        return Result<std::optional<Bitmap>>(Bitmap{{3, 2}, {1, 2, 3, 4, 5, 6}});
    });
    ASSERT_TRUE(tile && *tile);
    auto texture = renderer->atlas()->texture_view((*tile)->texture_id);
    ASSERT_TRUE(texture);
    // The cast is unchecked and relies on this renderer's atlas handing out Direct3D textures.
    auto* d3d = static_cast<D3DAtlasTexture*>(texture.get());
    D3D11_TEXTURE2D_DESC desc{};
    d3d->texture()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(desc.Width, 1024u);
    auto pixels = read_back(devices(), d3d->texture());
    auto x = static_cast<std::size_t>((*tile)->bounds.origin.x);
    auto y = static_cast<std::size_t>((*tile)->bounds.origin.y);
    // The texture is 1024 texels wide with one byte each, so a tile at (4, 2), say, would begin at
    // 2 * 1024 + 4 = 2052. The origin is taken from the tile, so the test does not depend on where
    // the atlas places it.
    std::vector<std::uint8_t> row0(pixels.begin() + y * 1024 + x, pixels.begin() + y * 1024 + x + 3);
    std::vector<std::uint8_t> row1(pixels.begin() + (y + 1) * 1024 + x,
                                   pixels.begin() + (y + 1) * 1024 + x + 3);
    EXPECT_EQ(row0, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(row1, (std::vector<std::uint8_t>{4, 5, 6}));
}

// Follows a loss from start to end: the renderer moves to new devices, keeps its frame size,
// starts with empty caches and holds back its frames until `skip_draws` is cleared.
TEST_F(RendererFixture, AfterDeviceLossItIsRebuiltButDrawsNothingUntilAllowed) {
    ASSERT_TRUE(renderer->resize_swap_chain(120, 80));
    auto key = AtlasKey::for_svg(RenderSvgParams{"lost", {1, 1}});
    ASSERT_TRUE(renderer->atlas()->get_or_insert_tile(key, [] {
        return Result<std::optional<Bitmap>>(Bitmap{{1, 1}, {9}});
    }));
    // Devices of its own rather than the shared ones, or the pointer comparison below could not
    // tell whether the renderer had switched.
    auto fresh = create_directx_devices();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(renderer->handle_device_lost(*fresh)) << "rebuilt";
    EXPECT_TRUE(renderer->skip_draws);
    EXPECT_EQ(renderer->devices()->device.Get(), fresh->device.Get());
    DXGI_SWAP_CHAIN_DESC1 desc{};
    renderer->resources()->swap_chain->GetDesc1(&desc);
    EXPECT_EQ(desc.Width, 120u);
    EXPECT_EQ(desc.Height, 80u);
    EXPECT_EQ(renderer->pipelines()[0].buffer_size, 4u);
    Scene scene;
    // Read after the rebuild, because the new swap chain has a count of its own.
    UINT before = present_count(*renderer);
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before) << "nothing presented while draws are skipped";
    // The rebuild leaves the flag set and the frame just drawn did not clear it, so the owner of
    // the renderer has to. While it is set, `draw_frame` reports success without presenting.
    renderer->skip_draws = false;
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before + 1);
    int calls = 0;
    // The builder runs only when the key is missing. One call therefore shows that the tile stored
    // before the loss was dropped along with the old device's texture.
    ASSERT_TRUE(renderer->atlas()->get_or_insert_tile(key, [&] {
        ++calls;
        return Result<std::optional<Bitmap>>(Bitmap{{1, 1}, {9}});
    }));
    EXPECT_EQ(calls, 1) << "the key missed after the loss";
}

// Checks the whole way to the display by reading pixels from the screen, where the other pixel
// tests read the render target. That is why the window has to be visible and on top.
TEST(DirectXRendererPixels, TheClearedFrameIsOnTheScreen) {
    ASSERT_TRUE(shared_devices().device);
    TestWindow window(200, 100);
    window.show();
    auto made = new_directx_renderer(window.hwnd(), shared_devices(), renderer_test_options());
    ASSERT_TRUE(made) << made.error().to_string();
    auto& renderer = **made;
    RECT client{};
    GetClientRect(window.hwnd(), &client);
    ASSERT_TRUE(renderer.resize_swap_chain(client.right, client.bottom));
    POINT origin{0, 0};
    // GetPixel on the screen's device context takes screen coordinates, so the client area's
    // corner is converted once and added to each point.
    ClientToScreen(window.hwnd(), &origin);
    Scene scene;
    // White comes first and black second, so the second round passes only when a new frame has
    // really replaced the first one on the screen.
    for (std::uint8_t appearance : {0, 1}) {
        std::uint8_t expected = appearance == 0 ? 255 : 0;
        bool seen = false;
        COLORREF samples[3] = {};
        // Wine hands the frame to X on its own time: under load that can take seconds.
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // Each turn draws again, handles pending messages and waits 20 ms before sampling. The
        // loop ends as soon as all three points match, so the long limit costs time only when the
        // frame does not arrive.
        while (!seen && std::chrono::steady_clock::now() < give_up) {
            ASSERT_TRUE(renderer.draw_frame(scene, appearance));
            TestWindow::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            HDC screen = GetDC(nullptr);
            // Near two opposite corners and in the middle of the 200 by 100 client area, so a
            // frame that is only partly shown or wrongly sized is noticed.
            const POINT points[3] = {{2, 2}, {100, 50}, {197, 97}};
            for (int i = 0; i < 3; ++i)
                samples[i] = GetPixel(screen, origin.x + points[i].x, origin.y + points[i].y);
            ReleaseDC(nullptr, screen);
            seen = std::all_of(std::begin(samples), std::end(samples), [&](COLORREF c) {
                return GetRValue(c) == expected && GetGValue(c) == expected && GetBValue(c) == expected;
            });
        }
        EXPECT_TRUE(seen) << "appearance " << int(appearance) << ": " << std::hex << samples[0] << " "
                          << samples[1] << " " << samples[2];
    }
}

TEST(ShaderCompiler, ASyntaxErrorIsLoggedOnceAndAnsweredWithTheCompilersText) {
    ScopedLogCapture capture;
    // The missing semicolon after the return is the intended mistake.
    auto compiled = compile_shader_text("float4 broken_fragment() : SV_Target { return float4(0, 0, 0, 1) }",
                                        "shaders.hlsl", "broken_fragment", "ps_4_1");
    ASSERT_FALSE(compiled);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].target, "vela_windows::directx_renderer::shader_resources");
    // A reverse search limited to position 0 finds the prefix only at the very start of the
    // message.
    ASSERT_EQ(records[0].message.rfind("Shader compile error: ", 0), 0u) << records[0].message;
    auto text = records[0].message.substr(std::strlen("Shader compile error: "));
    EXPECT_FALSE(text.empty());
    // The caller's error and the log line must carry the same compiler text, differing only in
    // their prefix.
    EXPECT_EQ(compiled.error().to_string(), "Compile error: " + text);
    // The compiler's message buffer ends with a terminating NUL, which must not become part of the
    // string.
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

// The same kind of shader with its semicolon in place: it shows that the failure above comes from
// the syntax and not from a compiler that is missing or rejects the target.
TEST(ShaderCompiler, APlainShaderCompiles) {
    auto compiled = compile_shader_text("float4 plain_fragment() : SV_Target { return float4(0, 0, 0, 1); }",
                                        "shaders.hlsl", "plain_fragment", "ps_4_1");
    ASSERT_TRUE(compiled) << compiled.error().to_string();
    EXPECT_GT(compiled->size(), 0u);
}

TEST_F(RendererFixture, TheGpuOfWinesAdapter) {
    ScopedLogCapture capture;
    auto specs = renderer->query_gpu_specs();
    ASSERT_TRUE(specs) << specs.error().to_string();
    EXPECT_FALSE(specs->device_name.empty());
    DXGI_ADAPTER_DESC1 desc{};
    devices().adapter->GetDesc1(&desc);
    // The texts expected below belong to this vendor only, so with any other adapter the test ends
    // here, having checked just that a device name is given.
    if (desc.VendorId != 0x10DE) GTEST_SKIP() << "Wine reports vendor " << desc.VendorId;
    EXPECT_EQ(specs->driver_name, "NVIDIA Corporation");
    // The driver library cannot be loaded under Wine. The query still succeeds with this
    // placeholder, and the cause goes to the log as a single error.
    EXPECT_EQ(specs->driver_info, "Unknown Driver");
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_NE(records[0].message.find("Failed to get gpu driver info: Loading dll: nvapi64.dll: "),
              std::string::npos)
        << records[0].message;
}

TEST_F(RendererFixture, DeviceLossStepsRunThroughTheRetryLoop) {
    // The loop's pauses and failures are checked natively; here the real steps succeed
    // at the first attempt.
    std::vector<int> pauses;
    // Stands in for the real sleep: a pause is noted and not waited for, so an empty list at the
    // end proves that neither loop had to try again.
    RecoverySleep sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(int(pause.count())); };
    auto recreated = recreate_directx_devices(recovery_attempts, sleep);
    ASSERT_TRUE(recreated) << recreated.error().to_string();
    EXPECT_TRUE(recreated->device);
    auto handled = retry_handle_device_lost(*renderer, *recreated, recovery_attempts, sleep);
    EXPECT_TRUE(handled) << handled.error().to_string();
    EXPECT_TRUE(renderer->skip_draws);
    EXPECT_TRUE(pauses.empty());
}

// ---- What each pipeline draws -------------------------------------------------------
//
// Each case builds a scene at a scale factor (every length in logical pixels times the
// scale, as the framework lays out a window at that scale) and names a few points with
// the colour the shaders must give there. Points fully inside or outside a shape have
// exact colours; where a shape's own formula only approaches a colour (blur, dithered
// gradients) the point allows a small tolerance. Subpixel text's colour fringes are not
// checked: under Wine, DirectWrite rasterises glyphs with grey coverage, so only the
// sprite's use of given coverage is.

namespace {

// Channels from 0 to 255, held as int so that the difference of two can be negative.
struct Rgb {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

std::ostream& operator<<(std::ostream& out, const Rgb& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

constexpr Rgb white{255, 255, 255}, black{0, 0, 0}, red{255, 0, 0}, green{0, 255, 0}, blue{0, 0, 255};
// Hue, saturation, lightness and alpha each run from 0 to 1. Hue 1/3 is green and 2/3 is blue, and
// a lightness of 0.5 at full saturation gives the pure colour.
constexpr Hsla red_hsla{0, 1, 0.5f, 1}, green_hsla{1.0f / 3, 1, 0.5f, 1}, blue_hsla{2.0f / 3, 1, 0.5f, 1},
    black_hsla{0, 0, 0, 1};

struct Probe {
    Point<float> at;  // logical pixels; the pixel that holds at x scale is read
    Rgb expected;
    // Largest difference allowed in each channel; 0 asks for the exact colour.
    int tolerance = 0;
};

struct PipelineCase {
    const char* name;
    // Fills in the primitives for the given scale and puts any tiles into the atlas. It adds no
    // batches; `add_batches` does that afterwards from what the scene holds.
    std::function<void(Scene&, float, DirectXAtlas&)> build;
    std::vector<Probe> probes;
};

// Both sizes stay whole at the scales in use: at 1.5 the frame is 240 by 150 pixels.
constexpr float frame_width = 160, frame_height = 100;  // logical

Bounds<float> scaled(Bounds<float> b, float s) {
    return {{b.origin.x * s, b.origin.y * s}, {b.size.width * s, b.size.height * s}};
}

// Used as a content mask that clips nothing inside the frame.
Bounds<float> whole_frame(float s) {
    return {{0, 0}, {frame_width * s, frame_height * s}};
}

// A tile of `logical` x `logical` texels times the scale whose left half is covered.
AtlasTile half_covered_tile(DirectXAtlas& atlas, AtlasKey key, int logical, float s, std::array<std::uint8_t, 4> on) {
    // With 8 logical texels at 1.5 the tile is 12 wide: columns 0 to 5 get the given bytes and 6
    // to 11 get zeros. A monochrome tile has one byte a texel and reads only the first value of
    // `on`.
    int size = int(std::lround(logical * s));
    int bytes_per_pixel = key.texture_kind() == AtlasTextureKind::monochrome ? 1 : 4;
    std::vector<std::uint8_t> bytes;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int i = 0; i < bytes_per_pixel; ++i)
                bytes.push_back(x < size / 2 ? on[std::size_t(i)] : 0);
    // A key already in the atlas returns its stored tile and ignores these bytes, so tiles with
    // different contents need different keys.
    auto tile = atlas.get_or_insert_tile(
        key, [&] { return Result<std::optional<Bitmap>>(Bitmap{{size, size}, std::move(bytes)}); });
    EXPECT_TRUE(tile && *tile);
    // A missing tile has been reported above; an empty one lets the remaining cases go on.
    return tile && *tile ? **tile : AtlasTile{};
}

// No glyph is rasterised from these values. They only form an atlas key, and the tile's bytes come
// from `half_covered_tile`.
RenderGlyphParams subpixel_glyph(float s) {
    RenderGlyphParams params;
    params.glyph_id = 7;
    params.scale_factor = s;
    params.subpixel_rendering = true;
    return params;
}

// The order matters: the test of per-channel coverage picks the subpixel case by its index, 7, so
// a case put in before it means changing that index.
std::vector<PipelineCase> pipeline_cases() {
    std::vector<PipelineCase> cases;
    cases.push_back({"quad, filled and clipped",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Quad quad;
                         quad.bounds = scaled({{10, 10}, {60, 40}}, s);
                         // The quad reaches x = 70 but the mask ends at 50. The point (52, 25) is
                         // therefore inside the bounds and still white, while (48, 48) is just
                         // inside both.
                         quad.content_mask = scaled({{0, 0}, {50, 100}}, s);
                         quad.background.solid = red_hsla;
                         scene.quads.push_back(quad);
                     },
                     {{{11, 11}, red}, {{30, 25}, red}, {{48, 48}, red}, {{9, 25}, white}, {{52, 25}, white},
                      {{30, 52}, white}}});
    cases.push_back({"quad, rounded with a border",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Quad quad;
                         quad.bounds = scaled({{10, 10}, {60, 40}}, s);
                         quad.content_mask = whole_frame(s);
                         quad.background.solid = green_hsla;
                         quad.border_color = blue_hsla;
                         // With a radius of 10 the first corner's centre is (20, 20). The probe at
                         // (10.5, 10.5) is about 13.4 away from it, so it lies outside the curve
                         // and stays white, although it is inside the bounds.
                         quad.corner_radii = {10 * s, 10 * s, 10 * s, 10 * s};
                         quad.border_widths = {4 * s, 4 * s, 4 * s, 4 * s};
                         scene.quads.push_back(quad);
                     },
                     {{{40, 30}, green},
                      {{11.5f, 30}, blue},
                      {{40, 48.5f}, blue},
                      {{10.5f, 10.5f}, white},
                      {{69, 49}, white}}});
    cases.push_back({"quad, left-to-right gradient",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Quad quad;
                         quad.bounds = scaled({{10, 10}, {100, 20}}, s);
                         quad.content_mask = whole_frame(s);
                         quad.background.tag = BackgroundTag::linear_gradient;
                         // At 90 degrees the colour runs from x = 10 to 110, so x = 60 is the even
                         // mix of red and blue. The outer probes sit half a unit inside the ends,
                         // where the colour is already slightly mixed, hence the tolerance.
                         quad.background.gradient_angle_or_pattern_height = 90;
                         quad.background.colors[0] = {red_hsla, 0};
                         quad.background.colors[1] = {blue_hsla, 1};
                         scene.quads.push_back(quad);
                     },
                     {{{10.5f, 20}, red, 6}, {{60, 20}, {128, 0, 128}, 6}, {{109.5f, 20}, blue, 6}}});
    cases.push_back({"shadow, sharp and blurred",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Shadow sharp;
                         sharp.bounds = scaled({{10, 10}, {30, 30}}, s);
                         sharp.corner_radii = {6 * s, 6 * s, 6 * s, 6 * s};
                         sharp.content_mask = whole_frame(s);
                         sharp.color = black_hsla;
                         // The copy keeps the mask and colour; its bounds, corners and blur are
                         // then replaced.
                         Shadow blurred = sharp;
                         blurred.bounds = scaled({{70, 20}, {60, 60}}, s);
                         blurred.corner_radii = {};
                         // Both white probes near this shadow, (56, 50) and (100, 6), are 14 from
                         // its edge, 3.5 times the blur radius, and must have no trace of it left.
                         blurred.blur_radius = 4 * s;
                         scene.shadows = {sharp, blurred};
                     },
                     // The blurred shadow's edge pixel has its centre half a pixel inside:
                     // a little more than half the shadow (115 at 1, 119 at 1.5).
                     {{{25, 25}, black},
                      {{10.5f, 10.5f}, white},
                      {{100, 50}, black, 8},
                      {{70, 50}, {117, 117, 117}, 6},
                      {{56, 50}, white},
                      {{100, 6}, white}}});
    cases.push_back({"underline, straight and wavy",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Underline straight;
                         straight.bounds = scaled({{10, 10}, {80, 2}}, s);
                         straight.content_mask = whole_frame(s);
                         straight.color = black_hsla;
                         straight.thickness = 2 * s;
                         Underline wavy = straight;
                         wavy.bounds = scaled({{10, 60}, {80, 8}}, s);
                         // The wave starts at x = 10. A quarter of its 32 is x = 18, where it is
                         // at 65.6, and three quarters is x = 34, at 62.4. The line is 2 thick, so
                         // (18, 62) and (34, 66) are well clear of it.
                         wavy.wavy = 1;
                         scene.underlines = {straight, wavy};
                     },
                     // The wave is 32 wide (height squared over thickness) and rises
                     // 1.6 either side of the middle of its bounds, 64.
                     {{{50, 11}, black},
                      {{50, 13}, white},
                      {{10.5f, 64}, black},
                      {{18, 65.6f}, black},
                      {{18, 62}, white},
                      {{34, 62.4f}, black},
                      {{34, 66}, white}}});
    cases.push_back({"path, in two passes",
                     [](Scene& scene, float s, DirectXAtlas&) {
                         Path path;
                         path.bounds = scaled({{20, 20}, {40, 40}}, s);
                         path.content_mask = whole_frame(s);
                         path.fill.solid = green_hsla;
                         // The corners are (20, 20), (60, 20) and (20, 60), so the long side runs
                         // where x + y is 80. The probe (45, 30) adds up to 75 and is filled; (50,
                         // 50) adds up to 100 and stays white although it is within the bounds.
                         for (auto [x, y, st] : std::initializer_list<std::tuple<float, float, Point<float>>>{
                                  {20, 20, {0, 0}}, {60, 20, {1, 0}}, {20, 60, {0, 1}}})
                             path.vertices.push_back({{x * s, y * s}, st, path.content_mask});
                         scene.paths.push_back(path);
                     },
                     {{{25, 25}, green}, {{45, 30}, green}, {{50, 50}, white}, {{19, 25}, white}}});
    cases.push_back({"monochrome sprite",
                     [](Scene& scene, float s, DirectXAtlas& atlas) {
                         MonochromeSprite sprite;
                         // Coverage of 255 takes the sprite's colour in full and 0 leaves the
                         // background. The sprite spans 20 to 28, so x = 22 falls in the covered
                         // half and x = 26 in the empty one.
                         sprite.tile = half_covered_tile(
                             atlas, AtlasKey::for_svg({"mono", {int(8 * s), int(8 * s)}}), 8, s, {255});
                         sprite.bounds = scaled({{20, 20}, {8, 8}}, s);
                         sprite.content_mask = whole_frame(s);
                         sprite.color = red_hsla;
                         scene.monochrome_sprites.push_back(sprite);
                     },
                     {{{22, 22}, red}, {{26, 26}, white}}});
    cases.push_back({"subpixel sprite",
                     [](Scene& scene, float s, DirectXAtlas& atlas) {
                         // Coverage as red, green, blue, alpha bytes: full, then red alone.
                         auto glyph = subpixel_glyph(s);
                         SubpixelSprite full;
                         full.tile = half_covered_tile(atlas, AtlasKey::for_glyph(glyph), 8, s, {255, 255, 255, 255});
                         full.bounds = scaled({{20, 20}, {8, 8}}, s);
                         full.content_mask = whole_frame(s);
                         full.color = blue_hsla;
                         // A new id gives the second tile its own key; with the first one the
                         // atlas would return the fully covered tile again.
                         glyph.glyph_id = 8;
                         SubpixelSprite red_only = full;
                         red_only.tile = half_covered_tile(atlas, AtlasKey::for_glyph(glyph), 8, s, {255, 0, 0, 255});
                         red_only.bounds = scaled({{40, 20}, {8, 8}}, s);
                         red_only.color = black_hsla;
                         scene.subpixel_sprites = {full, red_only};
                     },
                     {{{22, 22}, blue}, {{26, 26}, white}, {{46, 26}, white}}});
    cases.push_back({"polychrome sprite",
                     [](Scene& scene, float s, DirectXAtlas& atlas) {
                         PolychromeSprite sprite;
                         // Polychrome texels are stored blue first, so a first byte of 255 must
                         // come out as blue. The second part of the key is 2 at scale 1 and 3 at
                         // 1.5, a whole number for each scale.
                         sprite.tile = half_covered_tile(atlas, AtlasKey::for_image({7, std::size_t(s * 2)}), 8, s,
                                                         {255, 0, 0, 255});
                         sprite.bounds = scaled({{20, 20}, {8, 8}}, s);
                         sprite.content_mask = whole_frame(s);
                         sprite.opacity = 1;
                         scene.polychrome_sprites.push_back(sprite);
                     },
                     {{{22, 22}, blue}, {{26, 26}, white}, {{22, 30}, white}}});
    return cases;
}

// One batch per kind in use, sprites of one texture each.
void add_batches(Scene& scene) {
    auto add = [&](PrimitiveKind kind, std::size_t count, AtlasTextureId texture = {}) {
        // An empty kind gets no batch. The range always runs from 0 to the count, so one batch
        // covers every primitive of its kind.
        if (count) scene.batches.push_back({kind, 0, std::uint32_t(count), texture});
    };
    add(PrimitiveKind::shadows, scene.shadows.size());
    add(PrimitiveKind::quads, scene.quads.size());
    add(PrimitiveKind::paths, scene.paths.size());
    add(PrimitiveKind::underlines, scene.underlines.size());
    // Emptiness is tested before the call, because its arguments already read the first sprite.
    // That sprite's texture serves the whole batch, so all tiles of one kind in a scene must lie
    // in the same texture.
    if (!scene.monochrome_sprites.empty())
        add(PrimitiveKind::monochrome_sprites, scene.monochrome_sprites.size(),
            scene.monochrome_sprites[0].tile.texture_id);
    if (!scene.subpixel_sprites.empty())
        add(PrimitiveKind::subpixel_sprites, scene.subpixel_sprites.size(), scene.subpixel_sprites[0].tile.texture_id);
    if (!scene.polychrome_sprites.empty())
        add(PrimitiveKind::polychrome_sprites, scene.polychrome_sprites.size(),
            scene.polychrome_sprites[0].tile.texture_id);
}

// Expects the packed rows that `read_back` gives, in blue, green, red, alpha order, and checks no
// range. In a frame 160 wide, pixel (42, 22) starts at byte (22 * 160 + 42) * 4 = 14248.
Rgb pixel_at(const std::vector<std::uint8_t>& bgra, int width, int x, int y) {
    const auto* p = &bgra[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
    return {p[2], p[1], p[0]};
}

bool within(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

}  // namespace

// Takes the scale as its parameter; each scale runs as a separate test with its own window,
// renderer and atlas.
class PipelinePixels : public RendererFixture, public ::testing::WithParamInterface<float> {};

TEST_P(PipelinePixels, EachPipelineDrawsItsColoursAtTheChosenPoints) {
    float s = GetParam();
    int width = int(frame_width * s), height = int(frame_height * s);
    ASSERT_TRUE(renderer->resize_swap_chain(width, height));
    // The cases share one renderer, so each drawing must clear what the last one left, and their
    // atlas keys must not clash. Appearance 0 gives the white background the probes expect.
    for (const auto& c : pipeline_cases()) {
        SCOPED_TRACE(c.name);
        Scene scene;
        c.build(scene, s, *renderer->atlas());
        add_batches(scene);
        ASSERT_TRUE(renderer->draw_scene(scene, 0));
        auto pixels = read_back(devices(), renderer->resources()->render_target.Get());
        // Fatal on purpose, since `pixel_at` would otherwise read beyond a buffer that came back
        // short.
        ASSERT_EQ(pixels.size(), std::size_t(width * height * 4));
        for (const auto& probe : c.probes) {
            // Rounds down to the pixel that contains the point: 11.5 at scale 1.5 is 17.25, so
            // pixel 17 is read.
            int x = int(std::floor(probe.at.x * s)), y = int(std::floor(probe.at.y * s));
            Rgb got = pixel_at(pixels, width, x, y);
            EXPECT_TRUE(within(got, probe.expected, probe.tolerance))
                << "at (" << probe.at.x << ", " << probe.at.y << ") x " << s << " = pixel (" << x << ", " << y
                << "): " << got << ", expected " << probe.expected << " within " << probe.tolerance;
        }
    }
}

// Subpixel coverage is applied per channel, in the order the system's pixel geometry
// gives: black text covering only the red subpixel leaves green and blue of the white
// behind it (red and green when the geometry is BGR).
TEST_F(RendererFixture, SubpixelCoverageIsAppliedPerChannel) {
    ASSERT_TRUE(renderer->resize_swap_chain(int(frame_width), int(frame_height)));
    Scene scene;
    pipeline_cases()[7].build(scene, 1, *renderer->atlas());
    add_batches(scene);
    ASSERT_TRUE(renderer->draw_scene(scene, 0));
    auto pixels = read_back(devices(), renderer->resources()->render_target.Get());
    Rgb expected = text_rendering_params().is_bgr ? Rgb{255, 255, 0} : Rgb{0, 255, 255};
    // The sprite starts at x = 40 and its left 4 columns are covered, so x = 42 has coverage in
    // one channel only. Black text takes that channel from 255 to 0 and leaves the other two
    // white.
    EXPECT_EQ(pixel_at(pixels, int(frame_width), 42, 22), expected);
}

// Names are given by hand because gtest does not allow a dot in a test name, as 1.5 would bring.
INSTANTIATE_TEST_SUITE_P(AtScales, PipelinePixels, ::testing::Values(1.0f, 1.5f),
                         [](const auto& info) { return info.param == 1.0f ? "One" : "OneAndAHalf"; });

// Where the system makes no composition swap chains (Wine, some remote and virtual
// displays) the renderer presents through the window's own swap chain, says so once and
// draws as without DirectComposition.
TEST(DirectXRendererCreation, WithoutCompositionSwapChainsItFallsBackToTheWindowsSwapChain) {
    ASSERT_TRUE(shared_devices().device);
    TestWindow window(200, 100);
    ScopedLogCapture capture;
    // The default options let the renderer try DirectComposition first, which the other tests turn
    // off.
    auto made = new_directx_renderer(window.hwnd(), shared_devices(), RendererOptions{});
    ASSERT_TRUE(made) << made.error().to_string();
    auto& renderer = **made;
    auto records = capture.take();
    auto warnings = std::count_if(records.begin(), records.end(), [](const auto& r) {
        return r.level == LogLevel::warn && r.target == "vela_windows::directx_renderer";
    });
    // Where composition works there is no fallback to look at, so the rest is skipped.
    if (renderer.uses_direct_composition()) GTEST_SKIP() << "this system makes composition swap chains";
    EXPECT_EQ(warnings, 1);
    DXGI_SWAP_CHAIN_DESC1 desc{};
    renderer.resources()->swap_chain->GetDesc1(&desc);
    // The window's own chain ignores alpha, so what is drawn is not blended with anything behind
    // the window.
    EXPECT_EQ(desc.AlphaMode, DXGI_ALPHA_MODE_IGNORE);
    ASSERT_TRUE(renderer.resize_swap_chain(8, 4));
    ASSERT_TRUE(renderer.draw_scene(Scene{}, 0));
    auto pixels = read_back(shared_devices(), renderer.resources()->render_target.Get());
    EXPECT_EQ(pixels, std::vector<std::uint8_t>(8 * 4 * 4, 255));
    // A rebuild after a device loss must remember the fallback. The earlier records were already
    // taken from the capture, so a warning found in `later` could only come from the steps after
    // that.
    auto fresh = create_directx_devices();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(renderer.handle_device_lost(*fresh));
    EXPECT_FALSE(renderer.uses_direct_composition());
    auto later = capture.take();
    EXPECT_EQ(std::count_if(later.begin(), later.end(), [](const auto& r) { return r.level == LogLevel::warn; }), 0)
        << "the rebuilt renderer stays on the window's swap chain without saying it again";
}
