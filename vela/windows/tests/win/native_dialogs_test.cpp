// Tests of the native dialogs under Wine: owners, closing and cancelling.

#include "win/native_dialogs.h"

#include "vela/async.h"
#include "vela/log_capture.h"
#include "vela/windows/window_prompt.h"
#include "win/windows_platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using namespace vela;
using namespace std::chrono_literals;

namespace {

// Runs the thread's messages (and so the platform's main-thread tasks) until the
// condition holds, at most a few seconds.
template <class F>
bool pump_dialogs_until(F&& condition, std::chrono::milliseconds limit = 8000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        MSG message;
        // The queue is drained before each look at the condition, so the condition sees the
        // effects of all messages that have arrived. It is tested before the clock, so it gets at
        // least one look even with a limit of zero.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        Sleep(5);
    }
}

// The system dialog windows of this process.
std::vector<HWND> dialog_windows() {
    std::vector<HWND> found;
    // EnumWindows takes a plain function pointer, so the lambda captures nothing and gets the
    // vector through the LPARAM.
    EnumWindows(
        [](HWND window, LPARAM found) -> BOOL {
            wchar_t name[32] = {};
            DWORD process = 0;
            GetWindowThreadProcessId(window, &process);
            // #32770 is the class Windows gives its dialog boxes. The process check keeps dialogs
            // of other programs out of the result.
            if (process == GetCurrentProcessId() && GetClassNameW(window, name, 32) > 0 &&
                std::wstring_view(name) == L"#32770")
                reinterpret_cast<std::vector<HWND>*>(found)->push_back(window);
            // Returning FALSE would end the enumeration at this window.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The functions this program imports by name from a system library, read from its own
// import table.
std::vector<std::string> imported_from(std::string_view library) {
    // The module handle of the running program is its load address, and the offsets in its headers
    // are relative to that address.
    auto base = reinterpret_cast<const char*>(GetModuleHandleW(nullptr));
    auto dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    auto nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> names;
    // The descriptor array has no count; an entry whose fields are zero ends it.
    for (auto entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         entry->Name != 0; ++entry) {
        if (_stricmp(base + entry->Name, std::string(library).c_str()) != 0) continue;
        // OriginalFirstThunk still leads to the names, while the loader overwrites the parallel
        // FirstThunk table with function addresses. Imports by ordinal carry no name and are
        // passed over.
        for (auto thunk = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
             thunk->u1.AddressOfData != 0; ++thunk)
            if (!IMAGE_SNAP_BY_ORDINAL(thunk->u1.Ordinal))
                names.emplace_back(
                    reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + thunk->u1.AddressOfData)->Name);
    }
    return names;
}

// A headless platform, a visible plain window and the owner record that ties dialogs to that
// window. Each test asserts the platform first, because a constructor cannot use the ASSERT macros
// and only notes a failed creation.
struct DialogFixture {
    std::unique_ptr<WindowsPlatform> platform;
    HWND window = nullptr;
    std::shared_ptr<DialogOwner> owner;

    DialogFixture() {
        WindowsPlatformOptions options;
        auto made = WindowsPlatform::create(true, options);
        EXPECT_TRUE(made) << made.error().to_string();
        if (made) platform = std::move(*made);
        window = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200,
                                 nullptr, nullptr, nullptr, nullptr);
        owner = std::make_shared<DialogOwner>(window);
    }
    ~DialogFixture() {
        // A test may already have destroyed the window through its owner record.
        if (IsWindow(window)) DestroyWindow(window);
    }
    // The receiver yields the index of the chosen answer, or reads as cancelled when the prompt
    // ends without one. Nothing shows until the caller pumps messages.
    OneshotReceiver<std::size_t> prompt(std::vector<PromptButton> answers) {
        return prompt_for_window(owner, platform->foreground_executor(), PromptLevel::warning, "Question?",
                                 std::nullopt, answers);
    }
};

}  // namespace

// Plays the closing of a window while its prompt is up. The prompt must be gone by the time the
// closing side gets the dialog lock, and its receiver must then read as cancelled.
TEST(NativeDialogs, ClosingTheOwnerClosesItsPromptBeforeTheOwnerIsDestroyed) {
    DialogFixture f;
    ASSERT_TRUE(f.platform);
    ScopedLogCapture log;
    auto answer = f.prompt({{PromptButton::Kind::confirm, "OK"}});
    ASSERT_TRUE(pump_dialogs_until([] { return !dialog_windows().empty(); })) << "the prompt did not show";
    HWND dialog = dialog_windows().front();
    // Either call can name the owner of a top-level dialog, so the second serves when the first
    // gives null.
    EXPECT_EQ(GetParent(dialog) ? GetParent(dialog) : GetWindow(dialog, GW_OWNER), f.window);
    wchar_t title[32] = {};
    GetWindowTextW(dialog, title, 32);
    EXPECT_EQ(std::wstring(title), L"Warning") << "the level's name, not the program's";
    // The window's close: its flag first, then its dialog lock, then DestroyWindow.
    std::optional<bool> dialogs_left_at_destroy;
    // The owner and the result pointer are passed as parameters, not captured: the coroutine keeps
    // its parameters in its own frame, while the lambda object dies at the end of this statement,
    // before the coroutine has finished.
    f.platform->foreground_executor()
        .spawn([](std::shared_ptr<DialogOwner> owner, std::optional<bool>* left) -> Async<void> {
            // The flag has to be up before the wait for the lock, as it is what makes the open
            // prompt close and give the lock back.
            owner->closed->store(true);
            auto guard = co_await owner->dialog_lock.lock();
            *left = !dialog_windows().empty();
            DestroyWindow(static_cast<HWND>(owner->window));
        }(f.owner, &dialogs_left_at_destroy))
        .detach();
    ASSERT_TRUE(pump_dialogs_until([&] { return dialogs_left_at_destroy.has_value(); }));
    EXPECT_FALSE(*dialogs_left_at_destroy);
    EXPECT_FALSE(IsWindow(dialog));
    ASSERT_TRUE(pump_dialogs_until([&] { return answer.is_canceled(); }));
    auto messages = log.take_messages();
    EXPECT_NE(std::find(messages.begin(), messages.end(), "dialog cancelled"), messages.end());
}

// Answers are reported by position, so the close message must give 2, the index of "No". With only
// a confirm button there is no index to report, and the dialog must stay.
TEST(NativeDialogs, ThePromptsCloseMessageAnswersOnlyWithACancelAnswer) {
    DialogFixture f;
    ASSERT_TRUE(f.platform);
    auto answer = f.prompt({{PromptButton::Kind::confirm, "Yes"},
                            {PromptButton::Kind::other, "Maybe"},
                            {PromptButton::Kind::cancel, "No"}});
    ASSERT_TRUE(pump_dialogs_until([] { return !dialog_windows().empty(); }));
    PostMessageW(dialog_windows().front(), WM_CLOSE, 0, 0);
    ASSERT_TRUE(pump_dialogs_until([&] { return answer.is_ready() || answer.is_canceled(); }));
    auto got = answer.try_recv();
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 2u);
    ASSERT_TRUE(pump_dialogs_until([] { return dialog_windows().empty(); }));

    // Held in an optional so that reset() can destroy the receiver in the middle of the test.
    auto stays = std::make_optional(f.prompt({{PromptButton::Kind::confirm, "OK"}}));
    ASSERT_TRUE(pump_dialogs_until([] { return !dialog_windows().empty(); }));
    HWND dialog = dialog_windows().front();
    PostMessageW(dialog, WM_CLOSE, 0, 0);
    // The condition never holds, so this just pumps for 400 ms and gives the close message time to
    // take effect.
    pump_dialogs_until([] { return false; }, 400ms);
    EXPECT_TRUE(IsWindow(dialog)) << "a prompt without a cancel answer ignores the close message";
    EXPECT_FALSE(stays->is_ready() || stays->is_canceled());
    // The framework stops waiting: the cancellation timer closes the dialog.
    stays.reset();
    EXPECT_TRUE(pump_dialogs_until([] { return dialog_windows().empty(); }));
}

TEST(NativeDialogs, AFileOpenDialogWhoseReceiverIsDroppedIsClosedByTheTimer) {
    DialogFixture f;
    ASSERT_TRUE(f.platform);
    ScopedLogCapture log;
    auto receiver = std::make_optional(request_open_dialog(f.owner, f.platform->foreground_executor(),
                                                           PathPromptOptions{true, false, true, "Pick"}));
    ASSERT_TRUE(pump_dialogs_until([] { return !dialog_windows().empty(); })) << "the dialog did not show";
    receiver.reset();
    EXPECT_TRUE(pump_dialogs_until([] { return dialog_windows().empty(); }));
    // The lock must come free as well, or the next dialog of this owner would wait for it.
    EXPECT_TRUE(pump_dialogs_until([&] { return !f.owner->dialog_lock.is_locked(); }));
    auto records = log.take();
    EXPECT_TRUE(std::none_of(records.begin(), records.end(),
                             [](const auto& r) { return r.level == LogLevel::error; }));
}

// With the flag already up, the file dialog request must hold its error on return, with no
// messages pumped. The prompt reports the same reason through the log and cancels its receiver,
// for which messages are pumped.
TEST(NativeDialogs, AClosedOwnerGetsNoDialog) {
    DialogFixture f;
    ASSERT_TRUE(f.platform);
    f.owner->closed->store(true);
    auto open = request_open_dialog(f.owner, f.platform->foreground_executor(), PathPromptOptions{});
    auto got = open.try_recv();
    ASSERT_TRUE(got);
    ASSERT_FALSE(*got);
    EXPECT_EQ(got->error().to_string(), "dialog owner has closed");
    ScopedLogCapture log;
    auto answer = f.prompt({{PromptButton::Kind::confirm, "OK"}});
    ASSERT_TRUE(pump_dialogs_until([&] { return answer.is_canceled(); }));
    EXPECT_EQ(log.take_messages(), std::vector<std::string>{"dialog owner has closed"});
    EXPECT_TRUE(dialog_windows().empty());
}

TEST(NativeDialogs, TheTaskDialogIsNotImportedSoProgramsWithoutItsControlsStillStart) {
    auto has = [](const std::vector<std::string>& names, std::string_view name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    // Proves that the reader works: imported_from itself calls GetModuleHandleW, so the name must
    // be found. Without this check, an empty list from a broken reader would let the next
    // expectation pass.
    ASSERT_TRUE(has(imported_from("kernel32.dll"), "GetModuleHandleW")) << "the import table was not read";
    EXPECT_FALSE(has(imported_from("comctl32.dll"), "TaskDialogIndirect"));
}
