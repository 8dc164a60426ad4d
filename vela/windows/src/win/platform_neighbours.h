#pragma once
// What the platform's operations ask of the modules that build windows, keyboard
// layouts, dialogs and the jump list (Windows only). The platform starts with the native
// ones (windows_window.h has the hover flags and the keyboard); tests set fakes of any,
// and a null brings back the native one.

#include "vela/backend/menu.h"
#include "vela/backend/platform.h"
#include "vela/error.h"
#include "vela/executor.h"
#include "vela/oneshot.h"
#include "vela/windows/dialog_owner.h"
#include "vela/windows/dock_menu.h"

#include <windows.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vela {

// Whether the mouse is over one of the platform's windows.
class WindowHover {
  public:
    virtual ~WindowHover() = default;
    virtual bool hovered(HWND window) = 0;
};

// The active keyboard layout and the key mapper.
class KeyboardSource {
  public:
    virtual ~KeyboardSource() = default;
    virtual Result<std::unique_ptr<KeyboardLayout>> active_layout() = 0;
    // The layout whose id and name are "unknown".
    virtual std::unique_ptr<KeyboardLayout> unknown_layout() = 0;
    virtual std::shared_ptr<KeyboardMapper> mapper() = 0;
};

// The file prompts, owned by a window of the platform or by none (a null owner).
class PathPrompter {
  public:
    virtual ~PathPrompter() = default;
    virtual OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> request_open_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& executor,
        PathPromptOptions options) = 0;
    virtual OneshotReceiver<Result<std::optional<std::filesystem::path>>> request_save_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& executor,
        std::filesystem::path directory, std::optional<std::string> suggested_name) = 0;
};

// Rebuilds the taskbar jump list; answers the entries the user removed. Runs on a
// thread-pool thread.
class JumpListUpdater {
  public:
    virtual ~JumpListUpdater() = default;
    virtual Result<std::vector<RecentEntry>> update_jump_list(const std::vector<RecentEntry>& entries,
                                                              const std::vector<JumpListTask>& tasks) = 0;
};

// The native file dialogs and jump list, as the platform starts with them.
std::shared_ptr<PathPrompter> native_path_prompter();
std::shared_ptr<JumpListUpdater> native_jump_list_updater();

}  // namespace vela
