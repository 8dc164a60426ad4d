#pragma once
// What the headless platform and its windows share, on the main thread (the dispatcher
// excepted). Tasks the platform posts hold it weakly.

#include "vela/backend/menu.h"
#include "vela/backend/notification.h"
#include "vela/backend/platform.h"
#include "vela/backend/platform_callbacks.h"
#include "vela/backend/text_system.h"
#include "vela/clipboard.h"
#include "vela/headless/headless_dispatcher.h"
#include "vela/headless/headless_display.h"
#include "vela/headless/headless_window.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela::detail {

struct HeadlessShared {
    std::shared_ptr<HeadlessDispatcher> dispatcher;
    bool driven = false;

    PlatformCallbacks callbacks;
    bool quit_requested = false;
    bool loop_ended = false;

    std::optional<WindowingMode> launch_mode;
    bool windowed = true;
    std::optional<Error> windowed_switch_failure;
    std::optional<Error> open_window_failure;
    std::optional<Win32WindowHandle> window_handle;

    std::map<std::uint64_t, HeadlessWindow*> windows;
    std::optional<WindowId> active;
    WindowAppearance appearance = WindowAppearance::light;
    std::vector<std::shared_ptr<HeadlessDisplay>> displays;
    std::shared_ptr<TextSystem> text_system;

    std::optional<ClipboardItem> clipboard;
    std::vector<std::string> opened_urls;
    std::vector<std::filesystem::path> revealed_paths;
    std::vector<std::filesystem::path> opened_paths;
    std::vector<CursorStyle> cursor_styles;
    bool cursor_visible = true;
    std::vector<Notification> notifications;
    std::vector<std::string> dismissed_notifications;
    std::move_only_function<void(NotificationActivation)> notification_callback;
    std::optional<std::pair<std::string, std::string>> app_identity;
    std::vector<Menu> menus;
    std::vector<MenuItem> dock_menu;
    std::map<std::string, Credentials> credentials;

    HeadlessWindow* find(WindowId id) {
        auto it = windows.find(id.value);
        return it == windows.end() ? nullptr : it->second;
    }
    // Makes the window the active one (none: no window is); the windows that change
    // report it.
    void activate(std::optional<WindowId> id);
    // Ends the loop: the quit callback runs once.
    void end_loop();
};

}  // namespace vela::detail
