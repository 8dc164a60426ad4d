// The platform's run, its windowing modes, the DirectX set-up, the vertical-sync thread
// and the recovery from a lost device.

#include "fatal.h"
#include "platform_internal.h"
#include "vela/log.h"
#include "vela/windows/vsync.h"
#include "vela/windows/windowing_session.h"
#include "win_error.h"
#include "windows_window.h"

namespace vela {

namespace {

// Runs the message loop and moves the platform between windowed and headless, where the presence
// of devices in the platform state marks windowed mode. Setting up DirectX also starts a thread
// that, at each vertical sync, invalidates the listed windows and rebuilds the devices after a
// loss. That thread shares only flags, weak references and a device copy with the main thread, and
// reaches windows by sending messages. Session facts come from the system unless the options
// supply others.
class SystemSessionFacts final : public SessionFacts {
  public:
    std::optional<std::uint32_t> process_session() const override {
        DWORD session = 0;
        if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) return std::nullopt;
        return session;
    }
    std::optional<std::uint32_t> window_station_flags() const override {
        HWINSTA station = GetProcessWindowStation();
        if (!station) return std::nullopt;
        USEROBJECTFLAGS flags{};
        if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr))
            return std::nullopt;
        return flags.dwFlags;
    }
};

// What the vertical-sync thread owns.
struct VSyncThreadItems {
    // Made anew for each thread, so a stopped thread that is still finishing isn't revived when
    // the next one starts.
    std::shared_ptr<std::atomic<bool>> stop;
    DirectXDevices devices;
    std::shared_ptr<std::atomic<bool>> device_lost;
    HWND platform_window = nullptr;
    std::uint64_t validation = 0;
    // Weak, so the thread doesn't keep the list alive; its expiry is a second signal to end.
    std::weak_ptr<WindowList> window_list;
    std::weak_ptr<DirectWriteTextSystem> text_system;
    RecoverySleep sleep;
};

// SetThreadDescription is not declared by MinGW-w64: looked up in kernel32.
void name_this_thread(const wchar_t* name) {
    using Describe = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    // The lookup answers null where the system lacks the function, and the thread then simply
    // stays unnamed.
    auto describe = reinterpret_cast<Describe>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (describe) describe(GetCurrentThread(), name);
}

bool is_device_lost(ID3D11Device& device) {
    // A success code means the device still works; a failure code is itself the reason for the
    // loss, and is logged.
    HRESULT reason = device.GetDeviceRemovedReason();
    if (SUCCEEDED(reason)) return false;
    VELA_LOG_ERROR(platform_log_target, "DirectX device lost detected: " + hresult_error(reason).to_string());
    return true;
}

std::vector<HWND> copy_of_handles(const std::weak_ptr<WindowList>& weak) {
    auto list = weak.lock();
    if (!list) return {};
    return list->handles();
}

// Recreates the devices and hands them out in order: platform window, text system, then each
// listed window, followed by a forced redraw. An error comes back only when the devices can't be
// recreated or the text system can't take them; the caller then stops the program.
Result<void> recover_from_device_loss(VSyncThreadItems& items) {
    items.sleep(std::chrono::milliseconds(350));
    auto fresh = retry_recovery<DirectXDevices>(recovery_attempts, recreate_devices_context, items.sleep,
                                                [] { return create_directx_devices(); });
    if (!fresh) return fail(std::move(fresh.error()).context(std::string(recovery_failed_text)));
    // Replaced before any message goes out, because the messages carry the address of this very
    // member.
    items.devices = std::move(*fresh);
    VELA_LOG_INFO(platform_log_target, "DirectX devices successfully recreated.");
    auto address = reinterpret_cast<LPARAM>(&items.devices);
    auto validation = static_cast<WPARAM>(items.validation);
    // SendMessageW waits until the main thread has handled the message, so the pointer stays valid
    // for the receiver. A receiver that needs the devices later must copy them.
    SendMessageW(items.platform_window, new_devices_message, validation, address);
    // A switch to headless (or the drop) came while this recovery ran: the main thread
    // has set the stop flag and released the platform's devices and the text GPU state,
    // so neither the text system nor the windows get devices again.
    if (items.stop->load()) return {};
    if (auto text = items.text_system.lock())
        if (auto updated = text->update_text_gpu_state(items.devices); !updated) return updated;
    if (items.window_list.expired()) return {};
    // The handles are copied under the read lock and the messages sent outside it: the
    // main thread answering them may be waiting for the write lock meanwhile.
    for (HWND window : copy_of_handles(items.window_list))
        SendMessageW(window, new_devices_message, validation, address);
    items.sleep(std::chrono::milliseconds(200));
    // The handles are copied afresh, so a window opened or dropped during the pause is accounted
    // for.
    for (HWND window : copy_of_handles(items.window_list))
        SendMessageW(window, forced_redraw_message, validation, 0);
    return {};
}

DWORD WINAPI run_vsync_thread(void* context) noexcept {
    // The thread takes ownership here, so its items are freed however the loop ends.
    std::unique_ptr<VSyncThreadItems> items(static_cast<VSyncThreadItems*>(context));
    name_this_thread(L"VSyncProvider");
    VSyncProvider provider = create_vsync_provider();
    for (;;) {
        provider.wait_for_vsync();
        // Tested after the wait and before the devices are touched, so a stop that arrives during
        // the wait takes effect in the same round.
        if (items->stop->load()) break;
        bool lost = is_device_lost(*items->devices.device.Get());
        // The exchange reads and clears the flag in one step, so a loss reported by another thread
        // isn't handled again on the next round.
        if (!lost) lost = items->device_lost->exchange(false);
        if (lost) {
            if (auto recovered = recover_from_device_loss(*items); !recovered)
                stop_program(platform_log_target, "Device lost: " + recovered.error().to_string());
        }
        if (items->window_list.expired()) break;
        invalidate_windows(copy_of_handles(items->window_list));
    }
    return 0;
}

}  // namespace

// The main thread drops a window from the list only when it handles the window's closed
// message, so a handle read here may name a window destroyed a moment ago.
void invalidate_windows(std::span<const HWND> windows) {
    for (HWND window : windows) {
        // Without RDW_UPDATENOW this only marks the window for painting; the painting itself
        // happens when its own thread gets to it.
        if (RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE)) continue;
        DWORD code = GetLastError();
        // Expected for a window just destroyed, so it is skipped without a log entry and the
        // remaining windows are still invalidated.
        if (code == ERROR_INVALID_WINDOW_HANDLE) continue;
        log_error(platform_log_target,
                  hresult_error(HRESULT_FROM_WIN32(code))
                      .context("unable to redraw window " +
                               std::to_string(reinterpret_cast<std::uintptr_t>(window))));
    }
}

const SessionFacts& system_session_facts() {
    // Built on the first call and kept for the rest of the program, so the returned reference
    // stays valid.
    static const SystemSessionFacts facts;
    return facts;
}

const SessionFacts& WindowsPlatform::Impl::session_facts() const {
    return options.session_facts ? *options.session_facts : system_session_facts();
}

void WindowsPlatform::Impl::stop_vsync_thread() {
    // Emptying the slot makes a second call harmless. The thread is told to stop but not waited
    // for, so it may still be running when this returns.
    if (auto stop = std::exchange(vsync_stop, nullptr)) stop->store(true);
}

// Creates the devices, gives them to the text system, records them in the state and starts the
// vertical-sync thread. An error from the first two steps leaves the state without devices, so the
// platform still counts as headless.
Result<void> WindowsPlatform::Impl::set_up_directx() {
    auto created = create_directx_devices();
    if (!created) return fail(std::move(created.error()).context("Creating DirectX devices"));
    if (direct_write)
        if (auto updated = direct_write->update_text_gpu_state(*created); !updated) return updated;
    state->devices = *created;
    // Without a DirectWrite text system the devices are kept but no vertical-sync thread is
    // started.
    if (!direct_write) return {};
    auto items = std::make_unique<VSyncThreadItems>();
    items->stop = std::make_shared<std::atomic<bool>>(false);
    // The platform keeps the same flag the thread reads, which is how stop_vsync_thread reaches
    // it.
    vsync_stop = items->stop;
    items->devices = std::move(*created);
    items->device_lost = device_lost;
    items->platform_window = platform_window;
    items->validation = state->validation;
    items->window_list = window_list;
    items->text_system = direct_write;
    items->sleep = options.recovery_sleep ? options.recovery_sleep : RecoverySleep(sleep_for_recovery);
    HANDLE thread = CreateThread(nullptr, 0, run_vsync_thread, items.get(), 0, nullptr);
    if (!thread)
        stop_program(platform_log_target,
                     "failed to spawn the VSyncProvider thread: " + last_error().to_string());
    // Given up only once the thread exists, since the thread now owns the items. Releasing merely
    // forgets the pointer, so it doesn't matter if the thread has already finished with them.
    items.release();
    // Closing the handle doesn't end the thread; it only gives up a reference nobody here needs.
    CloseHandle(thread);
    return {};
}

void WindowsPlatform::run(std::move_only_function<void()> on_launch) {
    Impl& p = *impl_;
    if (!p.headless) {
        // The preset mode is used up by this run; without one, the mode is derived from the
        // session facts.
        auto mode = std::exchange(p.launch_mode, std::nullopt);
        if (!mode) mode = current_windowed_mode(p.session_facts());
        if (!mode->is_headless()) {
            // A session that can't show windows is no fatal matter: the run goes on headless.
            // Failing DirectX in a session that can show them stops the program.
            if (auto checked = check_windowing_session(*mode, p.session_facts()); !checked) {
                VELA_LOG_INFO(platform_log_target, "starting headless: " + checked.error().to_string());
            } else if (auto set_up = p.set_up_directx(); !set_up) {
                stop_program(platform_log_target,
                             "failed to initialize DirectX: " + set_up.error().to_string());
            }
        }
    }
    {
        // Moved into this inner scope so that whatever the callback captured is destroyed before
        // the loop starts, not when the run ends.
        auto launch = std::move(on_launch);
        launch();
    }
    MSG message;
    // GetMessageW answers 0 for WM_QUIT and -1 for an error; the comparison ends the loop on both,
    // where a plain truth test would go on after -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0)
        handle_loop_message(message);
    // Runs after the loop has ended, so messages posted from the quit callback are not handled by
    // it.
    p.state->callbacks.quit.invoke();
}

void WindowsPlatform::set_launch_windowing_mode(WindowingMode mode) {
    impl_->launch_mode = mode;
}

Result<void> WindowsPlatform::switch_windowing_mode(WindowingMode mode) {
    Impl& p = *impl_;
    if (p.headless) return fail("a platform created headless can't switch windowing modes");
    if (mode.is_headless()) {
        if (!p.state->devices) return fail("already headless");
        // The flag is set before the devices are dropped, so a recovery that reaches its own check
        // after this point hands out no new ones.
        p.stop_vsync_thread();
        if (p.direct_write) p.direct_write->drop_text_gpu_state();
        p.state->devices.reset();
        return {};
    }
    if (p.state->devices) return fail("already windowed");
    // Checked before anything is created, so a refused switch leaves the platform headless as it
    // was.
    if (auto checked = check_windowing_session(mode, p.session_facts()); !checked) return checked;
    return p.set_up_directx();
}

WindowingMode WindowsPlatform::windowing_mode() {
    if (!impl_->state->devices) return WindowingMode::headless();
    // Derived from the session facts on each call; the mode passed to a switch is not stored.
    return current_windowed_mode(impl_->session_facts());
}

}  // namespace vela
