#pragma once
// The native dialogs on Windows: the "windows-native-dialog" thread with its
// cancellation timer, task-dialog prompts and the file-open and file-save dialogs.

#include "vela/backend/platform.h"
#include "vela/backend/window.h"
#include "vela/windows/dialog_request.h"

#include <windows.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vela {

// Starts a "windows-native-dialog" thread that runs the function; nobody joins it.
Result<void> start_dialog_thread(std::move_only_function<void()> run);

// The prompt as `prompt` copies it before anything runs.
struct PromptRequest {
    PromptLevel level = PromptLevel::info;
    std::string message;
    std::optional<std::string> detail;
    std::vector<PromptButton> answers;
};

// Shown on the dialog thread, inside its apartment.
DialogResult<PromptResult> show_task_dialog(const PromptRequest& request, HWND owner);
DialogResult<OpenDialogResult> show_file_open_dialog(const PathPromptOptions& options, HWND owner);
DialogResult<SaveDialogResult> show_file_save_dialog(const std::filesystem::path& directory,
                                                     const std::optional<std::string>& suggested_name,
                                                     HWND owner);

// The file dialogs' requests, each on its own dialog thread (a prompt is the window's:
// prompt_for_window).
OneshotReceiver<DialogResult<OpenDialogResult>> request_open_dialog(std::shared_ptr<DialogOwner> owner,
                                                                    const ForegroundExecutor& main,
                                                                    PathPromptOptions options);
OneshotReceiver<DialogResult<SaveDialogResult>> request_save_dialog(
    std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& main, std::filesystem::path directory,
    std::optional<std::string> suggested_name);

}  // namespace vela
