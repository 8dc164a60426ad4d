// The file-open and file-save dialogs, each on a dialog thread of its own.

#include "dialog_thread.h"
#include "native_dialogs.h"
#include "vela/log.h"
#include "vela/windows/dialog_rules.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <shlobj.h>
#include <shobjidl.h>
#include <wrl/client.h>

namespace vela {

namespace {

// Runs the system's open and save dialogs and turns their outcome into one of three results: the
// chosen paths, nothing, or an error. The request functions pack their arguments into a closure
// for a dialog thread, and that closure calls the matching show function with the owner window.
// Options, folder, name and filters must be set before Show, which blocks until the dialog closes.
// Cancelling comes back from Show as a failed HRESULT, so it is compared with this constant before
// the general failure check.
constexpr HRESULT cancelled = HRESULT_FROM_WIN32(ERROR_CANCELLED);

Result<void> check(HRESULT hr) {
    if (FAILED(hr)) return fail(hresult_error(hr));
    return {};
}

// Fails for shell items that have no place in the file system. The shell allocates the name, so it
// is converted to a path first and then released with CoTaskMemFree.
Result<std::filesystem::path> file_system_path(IShellItem* item) {
    PWSTR name = nullptr;
    if (auto got = check(item->GetDisplayName(SIGDN_FILESYSPATH, &name)); !got) return fail(got.error());
    auto path = path_from_utf16(reinterpret_cast<const char16_t*>(name));
    CoTaskMemFree(name);
    return path;
}

// The folder's final path, as the system gives it: verbatim ("\\?\C:\...").
Result<std::u16string> canonical_folder(const std::filesystem::path& folder) {
    // Access 0 is enough to ask for the path, and full sharing keeps the handle from blocking
    // other programs. Without FILE_FLAG_BACKUP_SEMANTICS, CreateFileW does not open a directory.
    HANDLE handle = CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return fail(last_error());
    std::wstring buffer(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    // On success the length excludes the terminator; when the buffer is too small it is the size
    // needed with the terminator. A path of 299 characters thus gives 300 against a buffer of 260,
    // and the second call has 301 to work with.
    if (length >= buffer.size()) {
        buffer.resize(length + 1);
        length = GetFinalPathNameByHandleW(handle, buffer.data(), static_cast<DWORD>(buffer.size()), 0);
    }
    // Read before CloseHandle, which may overwrite the thread's last error.
    auto error = last_error();
    CloseHandle(handle);
    // Zero means the call failed; a length that still does not fit means the path grew between the
    // two calls.
    if (length == 0 || length >= buffer.size()) return fail(error);
    return std::u16string(reinterpret_cast<const char16_t*>(buffer.data()), length);
}

}  // namespace

// The calling thread must have COM initialised. One item that fails to give a path fails the whole
// request, so a caller never gets part of a selection.
DialogResult<OpenDialogResult> show_file_open_dialog(const PathPromptOptions& options, HWND owner) {
    Microsoft::WRL::ComPtr<IFileOpenDialog> dialog;
    if (auto made = check(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_ALL, IID_IFileOpenDialog,
                                           reinterpret_cast<void**>(dialog.GetAddressOf())));
        !made)
        return fail(made.error());
    // SetOptions replaces the dialog's default flags and does not add to them, so the value passed
    // has to be the complete set.
    if (auto set = check(dialog->SetOptions(open_dialog_options(options))); !set) return fail(set.error());
    if (options.prompt) {
        std::u16string label = utf8_to_utf16(*options.prompt);
        if (auto set = check(dialog->SetOkButtonLabel(reinterpret_cast<LPCWSTR>(label.c_str()))); !set)
            return fail(set.error());
    }
    HRESULT shown = dialog->Show(owner);
    if (shown == cancelled) return std::nullopt;
    if (auto ok = check(shown); !ok) return fail(ok.error());
    Microsoft::WRL::ComPtr<IShellItemArray> items;
    if (auto got = check(dialog->GetResults(items.GetAddressOf())); !got) return fail(got.error());
    DWORD count = 0;
    if (auto got = check(items->GetCount(&count)); !got) return fail(got.error());
    // An empty selection is reported like a cancelled dialog, so a returned list holds at least
    // one path.
    if (count == 0) return std::nullopt;
    std::vector<std::filesystem::path> paths;
    for (DWORD i = 0; i < count; ++i) {
        Microsoft::WRL::ComPtr<IShellItem> item;
        if (auto got = check(items->GetItemAt(i, item.GetAddressOf())); !got) return fail(got.error());
        auto path = file_system_path(item.Get());
        if (!path) return fail(std::move(path.error()));
        paths.push_back(std::move(*path));
    }
    return paths;
}

// The starting folder and the suggested name are conveniences: if the folder cannot be resolved or
// set, or the name is refused, that is logged and the dialog still opens. Creating the folder's
// shell item, setting the file types and showing the dialog return their errors to the caller.
DialogResult<SaveDialogResult> show_file_save_dialog(const std::filesystem::path& directory,
                                                     const std::optional<std::string>& suggested_name,
                                                     HWND owner) {
    Microsoft::WRL::ComPtr<IFileSaveDialog> dialog;
    if (auto made = check(CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_ALL, IID_IFileSaveDialog,
                                           reinterpret_cast<void**>(dialog.GetAddressOf())));
        !made)
        return fail(made.error());
    if (!directory.empty()) {
        auto canonical = canonical_folder(directory);
        if (!canonical) {
            log_error(dialog_log_target, canonical.error().context("failed to canonicalize directory"));
        } else {
            std::u16string folder = *canonical;
            // Removes the four characters of the verbatim prefix where the rule allows it, so
            // "\\?\C:\work" reaches the shell's parser as "C:\work".
            if (can_strip_verbatim_prefix(folder)) folder.erase(0, 4);
            Microsoft::WRL::ComPtr<IShellItem> item;
            if (auto made = check(SHCreateItemFromParsingName(reinterpret_cast<LPCWSTR>(folder.c_str()),
                                                              nullptr, IID_IShellItem,
                                                              reinterpret_cast<void**>(item.GetAddressOf())));
                !made)
                return fail(made.error());
            // SetFolder makes the dialog open there even if the shell remembers another folder
            // from an earlier use.
            if (auto set = check(dialog->SetFolder(item.Get())); !set)
                log_error(dialog_log_target, set.error().context("failed to set dialog folder"));
        }
    }
    if (suggested_name) {
        std::u16string name = utf8_to_utf16(*suggested_name);
        if (auto set = check(dialog->SetFileName(reinterpret_cast<LPCWSTR>(name.c_str()))); !set)
            log_error(dialog_log_target, set.error().context("failed to set file name"));
    }
    // The dialog needs an array of filters and its length; the single entry leaves every file
    // visible.
    COMDLG_FILTERSPEC all_files{L"All files", L"*.*"};
    if (auto set = check(dialog->SetFileTypes(1, &all_files)); !set) return fail(set.error());
    HRESULT shown = dialog->Show(owner);
    if (shown == cancelled) return std::nullopt;
    if (auto ok = check(shown); !ok) return fail(ok.error());
    Microsoft::WRL::ComPtr<IShellItem> item;
    if (auto got = check(dialog->GetResult(item.GetAddressOf())); !got) return fail(got.error());
    auto path = file_system_path(item.Get());
    if (!path) return fail(std::move(path.error()));
    // The path is wrapped in an optional so that the success value differs from the nullopt of a
    // cancelled dialog.
    return std::optional<std::filesystem::path>(std::move(*path));
}

// Returns a receiver for the later answer. The options are moved into the closure because the
// dialog runs on another thread, where a reference to this function's parameters could dangle.
OneshotReceiver<DialogResult<OpenDialogResult>> request_open_dialog(std::shared_ptr<DialogOwner> owner,
                                                                    const ForegroundExecutor& main,
                                                                    PathPromptOptions options) {
    return request_dialog<OpenDialogResult>(
        std::move(owner), main, dialog_body<OpenDialogResult>([options = std::move(options)](HWND window) {
            return show_file_open_dialog(options, window);
        }),
        start_dialog_thread);
}

// Works like request_open_dialog; the folder and the name are owned by the closure for the same
// reason.
OneshotReceiver<DialogResult<SaveDialogResult>> request_save_dialog(
    std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& main, std::filesystem::path directory,
    std::optional<std::string> suggested_name) {
    return request_dialog<SaveDialogResult>(
        std::move(owner), main,
        dialog_body<SaveDialogResult>(
            [directory = std::move(directory), name = std::move(suggested_name)](HWND window) {
                return show_file_save_dialog(directory, name, window);
            }),
        start_dialog_thread);
}

}  // namespace vela
