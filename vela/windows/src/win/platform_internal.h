#pragma once
// The platform's inner records, shared by its construction, its hidden window's
// procedure, its operations and the DirectX set-up.

#include "platform_neighbours.h"
#include "vela/backend/main_queue.h"
#include "vela/backend/menu.h"
#include "vela/backend/platform_callbacks.h"
#include "vela/windows/dock_menu.h"
#include "windows_dispatcher.h"
#include "windows_platform.h"

#include <shared_mutex>

struct IDropTargetHelper;

namespace vela {
struct NotificationState;
}

namespace vela {

inline constexpr std::string_view platform_log_target = "vela_windows::platform";

struct WindowListEntry {
    std::shared_ptr<void> token;
    HWND hwnd = nullptr;
    WindowId handle{};
    std::shared_ptr<DialogOwner> dialog_owner;
};

// Written on the main thread only; the vertical-sync thread reads it.
struct WindowList {
    mutable std::shared_mutex lock;
    std::vector<WindowListEntry> entries;

    std::vector<HWND> handles() const;
};

// The main-thread record of the hidden window's procedure and the operations.
struct PlatformState {
    std::uint64_t validation = 0;
    std::shared_ptr<bool> cursor_visible = std::make_shared<bool>(true);
    std::shared_ptr<bool> window_flag = std::make_shared<bool>(false);
    PlatformCallbacks callbacks;
    std::vector<DockAction> dock_actions;
    HCURSOR current_cursor = nullptr;
    std::optional<DirectXDevices> devices;
    std::weak_ptr<WindowList> window_list;
    std::shared_ptr<WindowsDispatcher> dispatcher;
    MainThreadReceiver receiver;
};

// The creation parameter of the hidden window, read back on WM_NCCREATE.
struct PlatformCreateContext {
    std::optional<Result<std::shared_ptr<PlatformState>>> result;
    std::optional<MainThreadReceiver> receiver;
    std::shared_ptr<WindowList> window_list;
    std::uint64_t validation = 0;
    std::optional<MainThreadSender> sender;
    std::optional<DirectXDevices> devices;
    std::shared_ptr<WindowsDispatcher> dispatcher;
};

LRESULT CALLBACK platform_window_procedure(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);

// The message loop's handling of one message: a key-down is offered to its window first
// (1032) and, when consumed, neither translated nor dispatched.
void handle_loop_message(const MSG& message);

// A fresh random 64-bit number, seeded from the system's cryptographic source.
std::uint64_t draw_validation_number();

struct WindowsPlatform::Impl {
    bool headless = false;
    WindowsPlatformOptions options;
    std::shared_ptr<WindowsDispatcher> dispatcher;
    std::optional<BackgroundExecutor> background;
    std::optional<ForegroundExecutor> foreground;
    std::shared_ptr<TextSystem> text_system;
    std::shared_ptr<DirectWriteTextSystem> direct_write;
    HWND platform_window = nullptr;
    std::shared_ptr<PlatformState> state;
    std::shared_ptr<WindowList> window_list = std::make_shared<WindowList>();
    std::optional<WindowingMode> launch_mode;
    std::shared_ptr<std::atomic<bool>> vsync_stop;
    std::shared_ptr<std::atomic<bool>> device_lost = std::make_shared<std::atomic<bool>>(false);
    IDropTargetHelper* drag_image = nullptr;
    std::optional<HICON> icon;
    HPOWERNOTIFY power_registration = nullptr;
    bool direct_composition_disabled = false;
    bool package_identity = false;
    bool ole_initialized = false;
    std::unique_ptr<WindowOpener> opener;
    std::shared_ptr<WindowHover> hover;
    std::shared_ptr<KeyboardSource> keyboard;
    std::shared_ptr<PathPrompter> prompter = native_path_prompter();
    std::shared_ptr<JumpListUpdater> jump_list = native_jump_list_updater();
    std::vector<Menu> menus;
    struct AppIdentity {
        std::string id;
        std::string display_name;
    };
    std::optional<AppIdentity> app_identity;
    // Made on first use.
    std::shared_ptr<NotificationState> notification_state;
    std::shared_ptr<const std::vector<RecentEntry>> recent_entries =
        std::make_shared<const std::vector<RecentEntry>>();

    // The dialog owner record of the active window when it is one of the platform's;
    // none otherwise, and the prompt is then ownerless.
    std::shared_ptr<DialogOwner> dialog_owner() const;
    NotificationState& notifications();

    const SessionFacts& session_facts() const;
    void stop_vsync_thread();
    Result<void> set_up_directx();
};

}  // namespace vela
