// The platform operations that reach the shell and the process: opening URLs and files,
// revealing a path in Explorer, the executable's path, the restart, and the owner of the
// file prompts.

#include "platform_internal.h"
#include "vela/log.h"
#include "vela/windows/restart_command.h"
#include "vela/windows/shell_apartment.h"
#include "wide_string.h"
#include "win_error.h"

#include <shellapi.h>
#include <shlobj.h>

namespace vela {

namespace {

// Carries out shell requests and the restart. open_url, open_with_system and reveal_path ignore
// empty input, then spawn a detached background task that enters a ShellApartment, calls
// shell_open or reveal, and logs a failure, so their callers get no answer. restart settles on an
// executable and PowerShell before it spawns start_restart_script on the foreground executor, and
// that function ends the message loop once the script has started. The two prompts pass the active
// window's dialog owner to impl_->prompter and return its receiver.
std::string path_text(const std::filesystem::path& path) {
    const auto& native = path.native();
    return from_wide(native.c_str(), native.size());
}

Result<void> shell_open(const std::wstring& target) {
    // ShellExecuteW returns a number in the form of an HINSTANCE. Only values above 32 mean
    // success, so 32 itself is a failure.
    auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", target.c_str(), nullptr, nullptr, SW_SHOWDEFAULT));
    if (result <= 32) return fail(last_error().context("Unable to open target"));
    return {};
}

// Shell item lists that free themselves.
struct ItemList {
    PIDLIST_RELATIVE list = nullptr;
    ~ItemList() {
        if (list) CoTaskMemFree(list);
    }
};

Result<void> reveal(const std::filesystem::path& path) {
    if (!path.has_relative_path()) return fail("No parent folder found");
    std::filesystem::path parent = path.parent_path();
    IShellFolder* desktop = nullptr;
    if (HRESULT hr = SHGetDesktopFolder(&desktop); FAILED(hr)) return fail(hresult_error(hr));
    struct Release {
        IShellFolder* folder;
        ~Release() { folder->Release(); }
    } release{desktop};
    ItemList folder, item;
    std::wstring parent_name = parent.native(), item_name = path.native();
    if (HRESULT hr =
            desktop->ParseDisplayName(nullptr, nullptr, parent_name.data(), nullptr, &folder.list, nullptr);
        FAILED(hr))
        return fail(hresult_error(hr));
    if (HRESULT hr =
            desktop->ParseDisplayName(nullptr, nullptr, item_name.data(), nullptr, &item.list, nullptr);
        FAILED(hr))
        return fail(hresult_error(hr));
    PCUITEMID_CHILD items[] = {reinterpret_cast<PCUITEMID_CHILD>(item.list)};
    HRESULT hr = SHOpenFolderAndSelectItems(reinterpret_cast<PCIDLIST_ABSOLUTE>(folder.list), 1, items, 0);
    if (SUCCEEDED(hr)) return {};
    // Both names can parse and the selection still end in "file not found". Opening the parent
    // folder then takes its place, and counts as success only if shell_open does.
    if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
        auto opened = shell_open(parent_name);
        if (!opened) return fail(std::move(opened.error()).context("Opening target parent folder"));
        return {};
    }
    return fail(hresult_error(hr).context("Can not open target path"));
}

// The environment of this process with the three restart variables set.
std::wstring restart_environment(const std::wstring& pid, const std::wstring& executable,
                                 const std::wstring& arguments) {
    const std::pair<std::wstring, const std::wstring*> added[] = {{L"ORLAN_RESTART_PID", &pid},
                                                                  {L"ORLAN_RESTART_EXECUTABLE", &executable},
                                                                  {L"ORLAN_RESTART_ARGUMENTS", &arguments}};
    std::wstring block;
    // The block is a run of name=value strings, each closed by a null, with one more null after
    // the last. Inherited copies of the three variables are left out, so the values added below
    // are the only ones the script sees.
    if (wchar_t* inherited = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = inherited; *entry; entry += wcslen(entry) + 1) {
            std::wstring_view text(entry);
            bool replaced = false;
            // A name matches in full, ignoring case, with = right behind it: orlan_restart_pid=12
            // is dropped, but ORLAN_RESTART_PID2=12 stays. The size test comes first to keep
            // text[name.size()] inside the entry.
            for (const auto& [name, value] : added)
                if (text.size() > name.size() && text[name.size()] == L'=' &&
                    CompareStringOrdinal(text.data(), static_cast<int>(name.size()), name.c_str(),
                                         static_cast<int>(name.size()), TRUE) == CSTR_EQUAL)
                    replaced = true;
            if (replaced) continue;
            block.append(text);
            block.push_back(L'\0');
        }
        FreeEnvironmentStringsW(inherited);
    }
    for (const auto& [name, value] : added) {
        block += name + L"=" + *value;
        block.push_back(L'\0');
    }
    block.push_back(L'\0');
    return block;
}

struct RestartRequest {
    std::wstring powershell;
    std::wstring executable;
    std::vector<std::wstring> arguments;
    DWORD process_id = 0;
};

// Must run on the thread with the message loop, as PostQuitMessage acts on the calling thread's
// queue. If the script can't be started, the function returns before that call and the application
// keeps running.
void start_restart_script(const RestartRequest& request) {
    std::wstring arguments = quote_restart_arguments(request.arguments);
    auto encoded = encode_powershell_command(restart_script());
    std::wstring command_line =
        L"\"" + request.powershell + L"\" -EncodedCommand " + std::wstring(encoded.begin(), encoded.end());
    std::wstring environment =
        restart_environment(std::to_wstring(request.process_id), request.executable, arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, hence the mutable data(). Without
    // CREATE_UNICODE_ENVIRONMENT it would read the wide block as ANSI text.
    if (!CreateProcessW(request.powershell.c_str(), command_line.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr, &startup,
                        &process)) {
        VELA_LOG_ERROR(platform_log_target, "failed to spawn restart script: " + last_error().to_string());
        return;
    }
    PostQuitMessage(0);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

}  // namespace

// S_FALSE, the answer on a thread already initialised this way, counts as entered and needs its
// own CoUninitialize. A failure such as RPC_E_CHANGED_MODE leaves entered_ false, so the
// destructor doesn't undo an initialisation made elsewhere. Both ends must run on the same thread.
ShellApartment::ShellApartment() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    entered_ = SUCCEEDED(hr);
}

ShellApartment::~ShellApartment() {
    if (entered_) CoUninitialize();
}

// Gives the path only if a file exists there; a directory or unreadable attributes give none. The
// separator is added only where it is absent, so C:\Windows\System32 with or without a final
// backslash leads to the same path.
std::optional<std::wstring> powershell_in(const std::wstring& system_folder) {
    if (system_folder.empty()) return std::nullopt;
    std::wstring path = system_folder;
    if (path.back() != L'\\') path += L'\\';
    path += L"WindowsPowerShell\\v1.0\\powershell.exe";
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    return path;
}

// The lookup runs once per process, and a failed one is kept too.
const std::optional<std::wstring>& system_powershell() {
    static const std::optional<std::wstring> found = [] {
        wchar_t folder[MAX_PATH];
        UINT length = GetSystemDirectoryW(folder, MAX_PATH);
        // When the buffer is too small, GetSystemDirectoryW returns the size it needs, so MAX_PATH
        // or more means no folder was written.
        if (length == 0 || length >= MAX_PATH) return std::optional<std::wstring>();
        return powershell_in(std::wstring(folder, length));
    }();
    return found;
}

void WindowsPlatform::open_url(std::string_view url) {
    if (url.empty()) return;
    impl_->background
        ->spawn([url = std::string(url)] {
            ShellApartment apartment;
            if (auto opened = shell_open(to_wide(url)); !opened)
                log_error(platform_log_target, std::move(opened.error()).context("Opening url: " + url));
        })
        .detach();
}

void WindowsPlatform::open_with_system(std::filesystem::path path) {
    if (path.empty()) return;
    impl_->background
        ->spawn([path = std::move(path)] {
            ShellApartment apartment;
            if (auto opened = shell_open(path.native()); !opened)
                log_error(platform_log_target,
                          std::move(opened.error()).context("Opening " + path_text(path) + " with system"));
        })
        .detach();
}

void WindowsPlatform::reveal_path(std::filesystem::path path) {
    if (path.empty()) return;
    impl_->background
        ->spawn([path = std::move(path)] {
            ShellApartment apartment;
            if (auto revealed = reveal(path); !revealed)
                log_error(platform_log_target,
                          std::move(revealed.error())
                              .context("Revealing path " + path_text(path) + " in explorer"));
        })
        .detach();
}

// A path that doesn't fit is cut and the buffer size returned, so only a smaller length proves it
// whole. The buffer doubles from 260 to 520 and on; a path of 300 characters succeeds on the
// second pass.
Result<std::filesystem::path> WindowsPlatform::app_path() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return fail(last_error());
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// A given binary wins over the running executable, so a failed app_path is logged but stops the
// restart only when no binary was given.
void WindowsPlatform::restart(std::optional<std::filesystem::path> binary, std::vector<OsString> arguments) {
    DWORD process_id = GetCurrentProcessId();
    auto running = app_path();
    if (!running) log_error(platform_log_target, running.error());
    std::optional<std::filesystem::path> executable = binary;
    if (!executable && running) executable = *running;
    if (!executable) return;
    const auto& powershell = system_powershell();
    if (!powershell) {
        VELA_LOG_ERROR(platform_log_target, "failed to restart: PowerShell is unavailable");
        return;
    }
    RestartRequest request{*powershell, executable->native(), std::move(arguments), process_id};
    impl_->foreground->spawn([request = std::move(request)] { start_restart_script(request); }).detach();
}

// GetActiveWindow sees only the calling thread's windows, so this belongs on the thread that owns
// them. Null means that no window is active or that the active one isn't in the list.
std::shared_ptr<DialogOwner> WindowsPlatform::Impl::dialog_owner() const {
    HWND active = GetActiveWindow();
    if (!active) return nullptr;
    std::shared_lock read(window_list->lock);
    for (const auto& entry : window_list->entries)
        if (entry.hwnd == active) return entry.dialog_owner;
    return nullptr;
}

OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> WindowsPlatform::prompt_for_paths(
    PathPromptOptions options) {
    return impl_->prompter->request_open_dialog(impl_->dialog_owner(), *impl_->foreground,
                                                std::move(options));
}

OneshotReceiver<Result<std::optional<std::filesystem::path>>> WindowsPlatform::prompt_for_new_path(
    std::filesystem::path directory, std::optional<std::string> suggested_name) {
    return impl_->prompter->request_save_dialog(impl_->dialog_owner(), *impl_->foreground,
                                                std::move(directory), std::move(suggested_name));
}

}  // namespace vela
