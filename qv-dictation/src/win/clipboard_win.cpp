// The clipboard's text on Windows. Every open names a message-only window of our own as
// the owner: with none, EmptyClipboard leaves the clipboard without an owner and
// SetClipboardData can fail. That window lives on a thread of its own that reads its
// messages: the system sends the clipboard's owner a message when another program
// empties the clipboard, and an owner whose thread reads none would keep that program
// waiting (the threads that write the clipboard, such as the dictation's worker or a
// control connection, read no window messages).

#include "qv-base/format.h"
#include "qv-base/poison_mutex.h"
#include "qv-base/utf.h"
#include "qv-dictation/deliver.h"
#include "qv-os/error.h"
#include "qv-os/thread.h"

#include <chrono>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include <windows.h>

namespace qv::dictation {

namespace {

constexpr int open_tries = 5;
constexpr auto open_pause = std::chrono::milliseconds(10);

std::string clipboard_error(DWORD code) {
    return base::format("clipboard: {}", os::os_error_text(static_cast<int>(code)));
}

// The one owner window of the process, made at the first use on a thread that then only
// reads its messages; none when it could not be made (tried again at the next use).
HWND owner_window() {
    static std::mutex mutex;
    static HWND window = nullptr;
    std::lock_guard lock(mutex);
    if (window != nullptr) return window;
    // The window, or the system's error code where it could not be made.
    auto made = std::make_shared<std::promise<std::pair<HWND, DWORD>>>();
    std::future<std::pair<HWND, DWORD>> answer = made->get_future();
    auto thread = os::start_thread("clipboard-owner", [made] {
        HWND own = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                   GetModuleHandleW(nullptr), nullptr);
        made->set_value({own, own == nullptr ? GetLastError() : ERROR_SUCCESS});
        if (own == nullptr) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0)
            DispatchMessageW(&message);
    });
    if (!thread) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    thread->detach();
    auto [own, code] = answer.get();
    if (own == nullptr) SetLastError(code);
    window = own;
    return window;
}

class WindowsClipboard final : public ClipboardAccess {
  public:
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
        if (owner == nullptr) owner = owner_window();
        return owner != nullptr;
    }

    // Another program may hold the clipboard for a moment.
    static bool open(HWND owner) {
        for (int attempt = 1;; ++attempt) {
            if (OpenClipboard(owner)) return true;
            if (attempt == open_tries) return false;
            std::this_thread::sleep_for(open_pause);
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
