// The clipboard's text on Windows. Every open names a message-only window of our own as
// the owner: with none, EmptyClipboard leaves the clipboard without an owner and
// SetClipboardData can fail.

#include "qv-base/format.h"
#include "qv-base/poison_mutex.h"
#include "qv-base/utf.h"
#include "qv-dictation/deliver.h"
#include "qv-os/error.h"

#include <chrono>
#include <cstring>
#include <thread>

#include <windows.h>

namespace qv::dictation {

namespace {

constexpr int kOpenTries = 5;
constexpr auto kOpenPause = std::chrono::milliseconds(10);

std::string clipboard_error(DWORD code) {
    return base::format("clipboard: {}", os::os_error_text(static_cast<int>(code)));
}

// Whether the window still exists and is still ours: a window ends with the thread that
// made it, so the owner is made again when the thread that made it has ended.
bool is_own_window(HWND window) {
    if (window == nullptr || !IsWindow(window)) return false;
    DWORD process = 0;
    return GetWindowThreadProcessId(window, &process) != 0 && process == GetCurrentProcessId();
}

class WindowsClipboard final : public ClipboardAccess {
  public:
    ~WindowsClipboard() override {
        auto owner = owner_.lock();
        if (is_own_window(*owner)) DestroyWindow(*owner);
    }

    std::optional<std::string> get_text() override {
        auto owner = owner_.lock();
        if (owner.poisoned()) return std::nullopt;
        if (!ensure_owner(*owner) || !open(*owner)) return std::nullopt;
        std::optional<std::string> text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
            if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data)); units != nullptr) {
                // Up to the terminator, never past the end of the block.
                const std::size_t capacity = GlobalSize(data) / sizeof(wchar_t);
                std::size_t length = 0;
                while (length < capacity && units[length] != L'\0')
                    ++length;
                text = base::utf16_to_utf8_lossy(
                    std::u16string_view(reinterpret_cast<const char16_t*>(units), length));
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }

    base::Status set_text(const std::string& text) override {
        auto owner = owner_.lock();
        if (owner.poisoned()) return base::fail("clipboard lock poisoned");
        if (!ensure_owner(*owner)) return base::fail(clipboard_error(GetLastError()));
        const std::u16string units = base::utf8_to_utf16_lossy(text);
        HGLOBAL text_data = GlobalAlloc(GMEM_MOVEABLE, (units.size() + 1) * sizeof(char16_t));
        if (text_data == nullptr) return base::fail(clipboard_error(GetLastError()));
        void* target = GlobalLock(text_data);
        if (target == nullptr) {
            const DWORD code = GetLastError();
            GlobalFree(text_data);
            return base::fail(clipboard_error(code));
        }
        std::memcpy(target, units.c_str(), (units.size() + 1) * sizeof(char16_t));
        GlobalUnlock(text_data);
        // Clipboard history and monitoring tools pass over data that carries this format.
        HGLOBAL exclusion = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, sizeof(DWORD));
        if (exclusion == nullptr) {
            const DWORD code = GetLastError();
            GlobalFree(text_data);
            return base::fail(clipboard_error(code));
        }

        if (!open(*owner)) {
            const DWORD code = GetLastError();
            GlobalFree(text_data);
            GlobalFree(exclusion);
            return base::fail(clipboard_error(code));
        }
        const bool written =
            EmptyClipboard() && put(exclusion_format(), exclusion) && put(CF_UNICODETEXT, text_data);
        const DWORD failure = written ? ERROR_SUCCESS : GetLastError();
        CloseClipboard();
        if (exclusion != nullptr) GlobalFree(exclusion);
        if (text_data != nullptr) GlobalFree(text_data);
        if (!written) return base::fail(clipboard_error(failure));
        return {};
    }

  private:
    static UINT exclusion_format() {
        static const UINT format = RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing");
        return format;
    }

    // The system owns a block that SetClipboardData took.
    static bool put(UINT format, HGLOBAL& block) {
        if (SetClipboardData(format, block) == nullptr) return false;
        block = nullptr;
        return true;
    }

    static bool ensure_owner(HWND& owner) {
        if (is_own_window(owner)) return true;
        owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
        return owner != nullptr;
    }

    // Another program may hold the clipboard for a moment.
    static bool open(HWND owner) {
        for (int attempt = 1;; ++attempt) {
            if (OpenClipboard(owner)) return true;
            if (attempt == kOpenTries) return false;
            std::this_thread::sleep_for(kOpenPause);
        }
    }

    base::PoisonMutex<HWND> owner_{nullptr};
};

}  // namespace

std::shared_ptr<ClipboardAccess> new_clipboard_access() {
    return std::make_shared<WindowsClipboard>();
}

std::string describe_paste_method() {
    return "Windows: Ctrl+V is sent with SendInput into the window in front (not into windows that run as "
           "administrator)";
}

}  // namespace qv::dictation
