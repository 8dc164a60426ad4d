// The renderer on Wine's llvmpipe device. Wine's HLSL compiler refuses the shaders, so the
// pipelines are built without them and record their draws; everything else is real.

#include "vela/windows/directx_renderer.h"

#include "vela/core/log_capture.h"
#include "vela/windows/directx_atlas_d3d.h"
#include "vela/windows/recovery_retry.h"
#include "vela/windows/shader_compiler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

using namespace vela;

namespace {

const DirectXDevices& shared_devices() {
    static DirectXDevices devices = [] {
        auto made = create_directx_devices();
        if (!made) ADD_FAILURE() << made.error().to_string();
        return made ? *made : DirectXDevices{};
    }();
    return devices;
}

class TestWindow {
  public:
    TestWindow(int width, int height) {
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = DefWindowProcW;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VelaRendererTest";
            return RegisterClassExW(&wc);
        }();
        RECT rect{0, 0, width, height};
        AdjustWindowRectEx(&rect, WS_POPUP, FALSE, WS_EX_TOPMOST);
        hwnd_ = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)),
                                L"renderer test", WS_POPUP, 40, 40, rect.right - rect.left,
                                rect.bottom - rect.top, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() { DestroyWindow(hwnd_); }
    HWND hwnd() const { return hwnd_; }
    void show() {
        ShowWindow(hwnd_, SW_SHOW);
        SetWindowPos(hwnd_, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        pump();
    }
    static void pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessageW(&msg);
    }

  private:
    HWND hwnd_ = nullptr;
};

RendererOptions renderer_test_options() {
    RendererOptions options;
    options.disable_direct_composition = true;
    options.without_shaders = true;
    return options;
}

// The texture's pixels, row by row, 4 bytes a pixel (or 1 for R8).
std::vector<std::uint8_t> read_back(const DirectXDevices& devices, ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ComPtr<ID3D11Texture2D> staging;
    EXPECT_TRUE(SUCCEEDED(devices.device->CreateTexture2D(&desc, nullptr, &staging)));
    std::vector<std::uint8_t> out;
    if (!staging) return out;
    std::lock_guard lock(*devices.context_mutex);
    devices.device_context->CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_TRUE(SUCCEEDED(devices.device_context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped)));
    UINT bpp = desc.Format == DXGI_FORMAT_R8_UNORM ? 1 : 4;
    for (UINT y = 0; y < desc.Height; ++y) {
        auto* row = static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch;
        out.insert(out.end(), row, row + desc.Width * bpp);
    }
    devices.device_context->Unmap(staging.Get(), 0);
    return out;
}

UINT present_count(const DirectXRenderer& renderer) {
    UINT count = 0;
    renderer.resources()->swap_chain->GetLastPresentCount(&count);
    return count;
}

struct RendererFixture : ::testing::Test {
    TestWindow window{200, 100};
    std::unique_ptr<DirectXRenderer> renderer;
    void SetUp() override {
        ASSERT_TRUE(shared_devices().device);
        auto made = new_directx_renderer(window.hwnd(), shared_devices(), renderer_test_options());
        ASSERT_TRUE(made) << made.error().to_string();
        renderer = std::move(*made);
    }
    const DirectXDevices& devices() { return shared_devices(); }
};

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
    ScopedLogCapture capture;
    auto renderer = new_directx_renderer(window.hwnd(), shared_devices(), renderer_test_options());
    ASSERT_TRUE(renderer) << renderer.error().to_string();
    auto messages = capture.take_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Direct Composition is disabled."), messages.end());
    EXPECT_FALSE((*renderer)->uses_direct_composition());
    EXPECT_EQ((*renderer)->width(), 1u);
    EXPECT_FALSE((*renderer)->skip_draws);
    ASSERT_EQ((*renderer)->pipelines().size(), 8u);
    EXPECT_EQ((*renderer)->pipelines()[0].buffer_size, 4u);
    EXPECT_EQ((*renderer)->pipelines()[5].buffer_size, 512u);
    // Each pipeline asks for its own blend state; the runtime hands equal descriptions the
    // same object.
    for (const auto& pipeline : (*renderer)->pipelines())
        EXPECT_TRUE(pipeline.blend_state);
    EXPECT_NE((*renderer)->pipelines()[5].blend_state.Get(), (*renderer)->pipelines()[6].blend_state.Get());
}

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
    EXPECT_EQ(msaa.SampleDesc.Count, 4u);
    D3D11_TEXTURE2D_DESC path{};
    renderer->resources()->path_intermediate_texture->GetDesc(&path);
    EXPECT_EQ(path.Width, 300u);
    EXPECT_EQ(renderer->resources()->viewport.Width, 300.0f);

    auto* view = renderer->resources()->render_target_view.Get();
    ASSERT_TRUE(renderer->resize_swap_chain(300, 200));
    EXPECT_EQ(renderer->resources()->render_target_view.Get(), view) << "the same size keeps its view";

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
        std::uint8_t expected = appearance == 0 ? 255 : 0;
        EXPECT_TRUE(std::all_of(pixels.begin(), pixels.end(), [&](std::uint8_t b) { return b == expected; }))
            << int(appearance);
    }
}

TEST_F(RendererFixture, DrawFramePresentsOnce) {
    Scene scene;
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    UINT before = present_count(*renderer);
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before + 1);
}

TEST_F(RendererFixture, BuffersGrowAndBatchesRecordTheirStarts) {
    Scene scene;
    scene.shadows.resize(5);
    scene.quads.resize(5);
    scene.batches = {{PrimitiveKind::shadows, 0, 5, {}},
                     {PrimitiveKind::quads, 0, 3, {}},
                     {PrimitiveKind::quads, 3, 5, {}}};
    ScopedLogCapture capture;
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    auto messages = capture.take_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Updating shadow_pipeline buffer size from 4 to 8"),
              messages.end());
    EXPECT_EQ(renderer->pipelines()[0].buffer_size, 8u);
    D3D11_BUFFER_DESC desc{};
    renderer->pipelines()[0].buffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 8u * 112u);
    EXPECT_EQ(desc.StructureByteStride, 112u);
    EXPECT_EQ(renderer->take_recorded_draws(),
              (std::vector<RecordedDraw>{
                  {"shadow_pipeline", 4, 5, 0}, {"quad_pipeline", 4, 3, 0}, {"quad_pipeline", 4, 2, 3}}));
}

TEST_F(RendererFixture, ABatchPastItsBufferFails) {
    Scene scene;
    scene.quads.resize(1);
    scene.batches = {{PrimitiveKind::quads, 0, 65, {}}};
    auto drawn = renderer->draw_frame(scene, 0);
    ASSERT_FALSE(drawn);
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
    ASSERT_TRUE(tile && *tile);
    Scene scene;
    scene.monochrome_sprites.resize(3);
    scene.batches = {{PrimitiveKind::monochrome_sprites, 0, 1, {5, AtlasTextureKind::monochrome}},
                     {PrimitiveKind::monochrome_sprites, 1, 3, (*tile)->texture_id},
                     {PrimitiveKind::paths, 0, 0, {}}};
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(renderer->take_recorded_draws(),
              (std::vector<RecordedDraw>{{"monochrome_sprite_pipeline", 4, 2, 1}}));
}

TEST_F(RendererFixture, PathsDrawInTwoPasses) {
    ASSERT_TRUE(renderer->resize_swap_chain(100, 100));
    Scene scene;
    Path path;
    path.bounds = {{10, 10}, {20, 20}};
    path.content_mask = {{0, 0}, {100, 100}};
    path.vertices.resize(6);
    scene.paths = {path, path};
    scene.batches = {{PrimitiveKind::paths, 0, 2, {}}};
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(labels(renderer->take_recorded_draws()),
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
    auto* d3d = static_cast<D3DAtlasTexture*>(texture.get());
    D3D11_TEXTURE2D_DESC desc{};
    d3d->texture()->GetDesc(&desc);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8_UNORM);
    EXPECT_EQ(desc.Width, 1024u);
    auto pixels = read_back(devices(), d3d->texture());
    auto x = static_cast<std::size_t>((*tile)->bounds.origin.x);
    auto y = static_cast<std::size_t>((*tile)->bounds.origin.y);
    std::vector<std::uint8_t> row0(pixels.begin() + y * 1024 + x, pixels.begin() + y * 1024 + x + 3);
    std::vector<std::uint8_t> row1(pixels.begin() + (y + 1) * 1024 + x,
                                   pixels.begin() + (y + 1) * 1024 + x + 3);
    EXPECT_EQ(row0, (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_EQ(row1, (std::vector<std::uint8_t>{4, 5, 6}));
}

TEST_F(RendererFixture, AfterDeviceLossItIsRebuiltButDrawsNothingUntilAllowed) {
    ASSERT_TRUE(renderer->resize_swap_chain(120, 80));
    auto key = AtlasKey::for_svg(RenderSvgParams{"lost", {1, 1}});
    ASSERT_TRUE(renderer->atlas()->get_or_insert_tile(key, [] {
        return Result<std::optional<Bitmap>>(Bitmap{{1, 1}, {9}});
    }));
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
    UINT before = present_count(*renderer);
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before) << "nothing presented while draws are skipped";
    renderer->skip_draws = false;
    ASSERT_TRUE(renderer->draw_frame(scene, 0));
    EXPECT_EQ(present_count(*renderer), before + 1);
    int calls = 0;
    ASSERT_TRUE(renderer->atlas()->get_or_insert_tile(key, [&] {
        ++calls;
        return Result<std::optional<Bitmap>>(Bitmap{{1, 1}, {9}});
    }));
    EXPECT_EQ(calls, 1) << "the key missed after the loss";
}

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
    ClientToScreen(window.hwnd(), &origin);
    Scene scene;
    for (std::uint8_t appearance : {0, 1}) {
        std::uint8_t expected = appearance == 0 ? 255 : 0;
        bool seen = false;
        COLORREF samples[3] = {};
        for (int attempt = 0; attempt < 50 && !seen; ++attempt) {
            ASSERT_TRUE(renderer.draw_frame(scene, appearance));
            TestWindow::pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            HDC screen = GetDC(nullptr);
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
    auto compiled = compile_shader_text("float4 broken_fragment() : SV_Target { return float4(0, 0, 0, 1) }",
                                        "shaders.hlsl", "broken_fragment", "ps_4_1");
    ASSERT_FALSE(compiled);
    auto records = capture.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::error);
    EXPECT_EQ(records[0].target, "vela_windows::directx_renderer::shader_resources");
    ASSERT_EQ(records[0].message.rfind("Shader compile error: ", 0), 0u) << records[0].message;
    auto text = records[0].message.substr(std::strlen("Shader compile error: "));
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(compiled.error().to_string(), "Compile error: " + text);
    EXPECT_EQ(text.find('\0'), std::string::npos);
}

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
    if (desc.VendorId != 0x10DE) GTEST_SKIP() << "Wine reports vendor " << desc.VendorId;
    EXPECT_EQ(specs->driver_name, "NVIDIA Corporation");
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
    RecoverySleep sleep = [&](std::chrono::milliseconds pause) { pauses.push_back(int(pause.count())); };
    auto recreated = recreate_directx_devices(recovery_attempts, sleep);
    ASSERT_TRUE(recreated) << recreated.error().to_string();
    EXPECT_TRUE(recreated->device);
    auto handled = retry_handle_device_lost(*renderer, *recreated, recovery_attempts, sleep);
    EXPECT_TRUE(handled) << handled.error().to_string();
    EXPECT_TRUE(renderer->skip_draws);
    EXPECT_TRUE(pauses.empty());
}
