// The dialog thread: its start, its apartment and the timer that closes its dialogs once
// the owner has closed or the caller has gone.

#include "dialog_thread.h"

#include "native_dialogs.h"
#include "vela/log.h"
#include "win_error.h"

#include <objbase.h>

namespace vela {

namespace {

// The flags of the dialog this thread shows; empty while it shows none.
thread_local std::optional<DialogFlags> cancellation_slot;

// #32770 is the window class of the system's dialogs, so the thread's other windows are passed
// over. WM_CLOSE is posted rather than sent: the enumeration does not wait for the dialog to act
// on it.
BOOL CALLBACK close_dialog_windows(HWND window, LPARAM) {
    wchar_t name[32] = {};
    int length = GetClassNameW(window, name, 32);
    if (std::wstring_view(name, length > 0 ? length : 0) == L"#32770" &&
        !PostMessageW(window, WM_CLOSE, 0, 0))
        log_error(dialog_log_target, last_error());
    // TRUE goes on to the thread's next window, even after a failed post.
    return TRUE;
}

// Called from the message loop of the thread that set the timer, so the thread-local slot is the
// one of the dialog on show. A dialog still open at the next tick is asked to close again.
void CALLBACK cancellation_timer_proc(HWND, UINT, UINT_PTR, DWORD) {
    bool set = cancellation_slot && cancellation_slot->is_set();
    if (!set) return;
    if (!EnumThreadWindows(GetCurrentThreadId(), close_dialog_windows, 0))
        log_error(dialog_log_target, last_error());
}

DWORD WINAPI dialog_thread_main(void* parameter) {
    // Takes over the callable that start_dialog_thread let go of, and destroys it when the
    // thread's body ends.
    std::unique_ptr<std::move_only_function<void()>> run(
        static_cast<std::move_only_function<void()>*>(parameter));
    (*run)();
    return 0;
}

void name_dialog_thread(HANDLE thread) {
    // Looked up at run time: older systems lack it.
    using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
    static const auto set_description = reinterpret_cast<SetDescription>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
    if (set_description) set_description(thread, L"windows-native-dialog");
}

}  // namespace

const DialogFlags* current_cancellation_flags() {
    return cancellation_slot ? &*cancellation_slot : nullptr;
}

Result<void> start_dialog_thread(std::move_only_function<void()> run) {
    auto parameter = std::make_unique<std::move_only_function<void()>>(std::move(run));
    HANDLE thread = CreateThread(nullptr, 0, dialog_thread_main, parameter.get(), 0, nullptr);
    if (!thread) return fail(last_error());
    // The new thread owns the callable only once it exists; when CreateThread fails, the
    // unique_ptr still frees it.
    parameter.release();
    name_dialog_thread(thread);
    CloseHandle(thread);
    return {};
}

Result<void> Win32DialogThreadSteps::enter_apartment() {
    // S_FALSE, an apartment already entered, counts as success and needs its CoUninitialize as
    // well.
    if (HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); FAILED(hr))
        return fail(hresult_error(hr));
    return {};
}

void Win32DialogThreadSteps::leave_apartment() {
    CoUninitialize();
}

Result<std::uintptr_t> Win32DialogThreadSteps::start_cancellation_timer(const DialogFlags& flags) {
    // Without a window the system picks the timer's id, and that id is what stops it. Ticks come
    // only through the message loop, so none runs before the slot is filled below.
    UINT_PTR timer = SetTimer(nullptr, 0, 100, cancellation_timer_proc);
    if (timer == 0) return fail(last_error().context("starting native dialog cancellation timer"));
    cancellation_slot = flags;
    return static_cast<std::uintptr_t>(timer);
}

void Win32DialogThreadSteps::stop_cancellation_timer(std::uintptr_t timer) {
    cancellation_slot.reset();
    if (!KillTimer(nullptr, static_cast<UINT_PTR>(timer))) log_error(dialog_log_target, last_error());
}

}  // namespace vela
