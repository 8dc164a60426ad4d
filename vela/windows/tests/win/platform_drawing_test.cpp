// A windowed platform under run: the vertical-sync thread keeps a window painting,
// switches stop and restart it, and a raised device-lost flag runs one recovery.

#include "vela/log_capture.h"
#include "vela/scene.h"
#include "win/directx_renderer.h"
#include "win/windows_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// The test window: draws an empty scene only on WM_PAINT, rebuilds its renderer on 1031
// (and adds a window-list entry there, which takes the list's write lock) and notes
// 1031 and 1029 in the order they come.
struct PaintedWindow {
    WindowsPlatform* platform = nullptr;
    HWND hwnd = nullptr;
    std::unique_ptr<DirectXRenderer> renderer;
    // Raised by the window procedure on the main thread and read by the driver thread.
    std::atomic<int> paints{0};
    // Guards device_messages, which the procedure fills while a driver thread may be reading it.
    std::mutex mutex;
    std::vector<UINT> device_messages;
    std::shared_ptr<int> extra_token = std::make_shared<int>(0);

    // The procedure finds its object here, so only one PaintedWindow can be open at a time.
    static PaintedWindow*& current() {
        static PaintedWindow* window = nullptr;
        return window;
    }

    static LRESULT CALLBACK procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
        PaintedWindow* self = current();
        // Messages sent during CreateWindowExW arrive before open() has set current(), and go to
        // the default handling.
        if (!self || !self->renderer) return DefWindowProcW(hwnd, message, wparam, lparam);
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT paint;
                // BeginPaint validates the update region. Without it Windows would keep producing
                // WM_PAINT, and the count would grow with no help from the vertical-sync thread.
                BeginPaint(hwnd, &paint);
                EXPECT_TRUE(self->renderer->draw_frame(Scene{}, 0));
                EndPaint(hwnd, &paint);
                ++self->paints;
                return 0;
            }
            case new_devices_message: {
                const auto& devices = *reinterpret_cast<const DirectXDevices*>(lparam);
                // The empty sleep function makes the retries follow each other without a pause.
                EXPECT_TRUE(retry_handle_device_lost(*self->renderer, devices, recovery_attempts,
                                                     [](std::chrono::milliseconds) {}));
                // Cleared only after the renderer has been rebuilt on the new devices, so that no
                // frame is drawn in between.
                self->renderer->skip_draws = false;
                self->platform->add_to_window_list(self->extra_token, nullptr);
                // Taken after the list entry is added, so the two locks are never held together
                // here.
                std::lock_guard lock(self->mutex);
                self->device_messages.push_back(message);
                return 0;
            }
            case forced_redraw_message: {
                std::lock_guard lock(self->mutex);
                self->device_messages.push_back(message);
                return 0;
            }
            default:
                return DefWindowProcW(hwnd, message, wparam, lparam);
        }
    }

    // Creates the window and its renderer, then makes both visible to the procedure and the
    // platform. A failed ASSERT leaves only this function, not the test that called it.
    void open(WindowsPlatform& owner) {
        platform = &owner;
        // The static registers the class once per process, since a second registration under the
        // same name would fail; later windows reuse the atom.
        static ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"VelaPlatformDrawingTest";
            return RegisterClassExW(&wc);
        }();
        hwnd = CreateWindowExW(WS_EX_TOPMOST, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)),
                               L"drawing test", WS_POPUP, 60, 60, 200, 100, nullptr, nullptr,
                               GetModuleHandleW(nullptr), nullptr);
        RendererOptions options;
        options.disable_direct_composition = true;
        auto made = new_directx_renderer(hwnd, *owner.devices(), options);
        ASSERT_TRUE(made) << made.error().to_string();
        renderer = std::move(*made);
        ASSERT_TRUE(renderer->resize_swap_chain(200, 100));
        // Set once the renderer has its size, so the first WM_PAINT the procedure handles can
        // already draw.
        current() = this;
        owner.add_to_window_list(std::make_shared<int>(1), hwnd);
        ShowWindow(hwnd, SW_SHOW);
        // Kept on top because client_is_white reads the screen, where a covering window would hide
        // the painted pixels.
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    }

    ~PaintedWindow() {
        // Cleared first, because DestroyWindow sends messages to the procedure synchronously and
        // they must not reach an object that is being destroyed.
        current() = nullptr;
        if (hwnd) DestroyWindow(hwnd);
    }
};

// Runs `step` on the main thread and waits for it.
template <class F>
void on_main(WindowsPlatform& platform, F step) {
    // Must be called from another thread: on the main thread the loop below would block the very
    // task it waits for. Capturing by reference works because the function stays here until the
    // task has set the flag.
    std::atomic<bool> done{false};
    platform.foreground_executor()
        .spawn([&] {
            step();
            done = true;
        })
        .detach();
    while (!done)
        std::this_thread::sleep_for(1ms);
}

// Copies the client area from the screen, so it tells what is displayed and not merely what was
// drawn. Three samples, near two opposite corners and in the middle of the 200 by 100 area, must
// be pure white.
bool client_is_white(HWND hwnd) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 100);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, 200, 100, screen, origin.x, origin.y, SRCCOPY);
    bool white = true;
    for (POINT p : {POINT{2, 2}, POINT{100, 50}, POINT{197, 97}}) {
        COLORREF c = GetPixel(memory, p.x, p.y);
        white = white && GetRValue(c) == 255 && GetGValue(c) == 255 && GetBValue(c) == 255;
    }
    // A bitmap cannot be deleted while it is selected into a device context, so the old one goes
    // back first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return white;
}

// Waits for what must happen, as long as a machine under load may need (a pass stops
// waiting the moment the condition holds).
bool wait_for(std::function<bool()> condition, std::chrono::milliseconds limit = 60s) {
    // Sleeps without pumping messages, so it belongs on the driver threads; on the main thread it
    // would stop the painting and the tasks it waits for.
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The replaced recovery_sleep lets a device recovery run without its real pauses. Answers null
// after a failed creation, so callers assert the pointer.
std::unique_ptr<WindowsPlatform> windowed_platform() {
    WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    auto made = WindowsPlatform::create(false, options);
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : nullptr;
}

}  // namespace

// The main thread stays in run() while a driver thread watches the paint count and asks for the
// switches through on_main. The findings are kept in locals and checked after the join, when no
// other thread writes them.
TEST(PlatformDrawing, TheVSyncThreadPaintsUntilHeadlessAndAgainWhenWindowed) {
    auto platform = windowed_platform();
    ASSERT_TRUE(platform);
    PaintedWindow window;
    bool white = false, grew = false, stopped = false, grew_again = false;
    std::string switch_error;
    std::thread driver;
    platform->run([&] {
        ASSERT_NE(platform->devices(), nullptr);
        EXPECT_TRUE(platform->direct_write_text_system()->has_text_gpu_state());
        window.open(*platform);
        driver = std::thread([&] {
            // The window's own first paint gives one frame; the rest come from the
            // vertical-sync thread's invalidations.
            grew = wait_for([&] { return window.paints.load() >= 5; });
            white = wait_for([&] { return client_is_white(window.hwnd); });
            on_main(*platform, [&] {
                if (auto switched = platform->switch_windowing_mode(WindowingMode::headless()); !switched)
                    switch_error = switched.error().to_string();
            });
            // The thread may still finish the cycle it is in.
            std::this_thread::sleep_for(100ms);
            // Counted only after the 100 ms grace, so a cycle still under way during the switch is
            // not taken for a running thread.
            int before = window.paints.load();
            std::this_thread::sleep_for(300ms);
            stopped = window.paints.load() == before;
            on_main(*platform, [&] {
                EXPECT_FALSE(platform->direct_write_text_system()->has_text_gpu_state());
                if (auto switched = platform->switch_windowing_mode(WindowingMode::windowed()); !switched)
                    switch_error = switched.error().to_string();
            });
            int after = window.paints.load();
            // Five paints beyond the count just taken, so earlier paints cannot satisfy the wait.
            grew_again = wait_for([&] { return window.paints.load() >= after + 5; });
            platform->quit();
        });
    });
    driver.join();
    EXPECT_EQ(switch_error, "");
    EXPECT_TRUE(grew);
    EXPECT_TRUE(white);
    EXPECT_TRUE(stopped);
    EXPECT_TRUE(grew_again);
    // The last switch left the platform windowed, so asking for the same mode again must be
    // refused.
    auto again = platform->switch_windowing_mode(WindowingMode::windowed());
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().to_string(), "already windowed");
}

TEST(PlatformDrawing, ARaisedDeviceLostFlagRunsOneRecovery) {
    auto platform = windowed_platform();
    ASSERT_TRUE(platform);
    PaintedWindow window;
    ScopedLogCapture log;
    ID3D11Device* old_device = nullptr;
    bool recovered = false;
    std::thread driver;
    platform->run([&] {
        // Used only to compare addresses later, never dereferenced.
        old_device = platform->devices()->device.Get();
        window.open(*platform);
        driver = std::thread([&] {
            // Raising the flag is all the driver does; noticing it, recreating the devices and
            // telling the window are left to the platform.
            platform->device_lost_flag()->store(true);
            recovered = wait_for([&] {
                std::lock_guard lock(window.mutex);
                return window.device_messages.size() >= 2;
            });
            platform->quit();
        });
    });
    driver.join();
    ASSERT_TRUE(recovered);
    auto records = log.take();
    // An exact count, so a second recovery started by the same flag would fail the test.
    EXPECT_EQ(
        std::count_if(records.begin(), records.end(),
                      [](const auto& r) { return r.message == "DirectX devices successfully recreated."; }),
        1);
    // The order matters: a redraw before the new devices arrive would meet a renderer still built
    // on the old ones.
    EXPECT_EQ(window.device_messages, (std::vector<UINT>{new_devices_message, forced_redraw_message}));
    EXPECT_FALSE(platform->device_lost_flag()->load());
    ASSERT_NE(platform->devices(), nullptr);
    EXPECT_NE(platform->devices()->device.Get(), old_device);
    EXPECT_TRUE(platform->direct_write_text_system()->has_text_gpu_state());
    EXPECT_EQ(platform->window_list_handles().size(), 2u) << "the 1031 handler added its entry";
}

// A switch to headless while a recovery is between its pauses: the recovery still
// replaces its own devices, but gives the text system no GPU state and sends the windows
// nothing, as the platform no longer holds devices.
TEST(PlatformDrawing, ARecoveryOverlappedByASwitchToHeadlessLeavesTheTextSystemWithoutGpuState) {
    // The sleep function captures these by reference and the platform is given that function, so
    // they are declared before the platform and outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    bool in_first_pause = false, switched = false;
    WindowsPlatformOptions options;
    // Only the 350 ms pause is held; other pauses return at once. The held pause lasts until the
    // driver sets switched, which needs the main thread free to carry out the switch meanwhile.
    // The predicate covers spurious wake-ups and a flag already set.
    options.recovery_sleep = [&](std::chrono::milliseconds pause) {
        if (pause != 350ms) return;
        std::unique_lock lock(mutex);
        in_first_pause = true;
        changed.notify_all();
        changed.wait(lock, [&] { return switched; });
    };
    auto made = WindowsPlatform::create(false, options);
    ASSERT_TRUE(made) << made.error().to_string();
    auto& platform = *made;
    PaintedWindow window;
    ScopedLogCapture log;
    // Starts as true, the failing value, so the final check passes only if the task really read
    // the state.
    bool paused = false, gpu_state_while_headless = true;
    std::thread driver;
    platform->run([&] {
        window.open(*platform);
        driver = std::thread([&] {
            platform->device_lost_flag()->store(true);
            {
                std::unique_lock lock(mutex);
                // On a timeout this gives the predicate's value, so paused stays false if the
                // recovery never reached its pause.
                paused = changed.wait_for(lock, 60s, [&] { return in_first_pause; });
            }
            // The recovery is parked in its pause at this point, and stays there until the switch
            // has finished.
            on_main(*platform,
                    [&] { EXPECT_TRUE(platform->switch_windowing_mode(WindowingMode::headless())); });
            {
                std::lock_guard lock(mutex);
                // Changed under the mutex, so the waiting thread cannot miss it between testing
                // the predicate and going to sleep.
                switched = true;
            }
            changed.notify_all();
            wait_for([&] {
                for (const auto& record : log.take())
                    if (record.message == "DirectX devices successfully recreated.") return true;
                return false;
            });
            // What the recovery would do next has time to happen.
            std::this_thread::sleep_for(500ms);
            on_main(*platform, [&] {
                gpu_state_while_headless = platform->direct_write_text_system()->has_text_gpu_state();
            });
            platform->quit();
        });
    });
    driver.join();
    ASSERT_TRUE(paused);
    EXPECT_EQ(platform->devices(), nullptr);
    EXPECT_FALSE(gpu_state_while_headless);
    std::lock_guard lock(window.mutex);
    EXPECT_TRUE(window.device_messages.empty());
}
