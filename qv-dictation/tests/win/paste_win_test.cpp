// The clipboard, the window calls and a whole paste on the system's own windows, as Wine
// provides them under Xvfb.

#include "qv-base/utf.h"
#include "qv-dictation/deliver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <thread>

#include <windows.h>

using namespace qv::dictation;
using namespace std::chrono_literals;

namespace {

// Runs the clipboard access, the window queries and whole pastes against real windows, and checks
// the outcome through direct Win32 calls, so that an error in the tested code cannot hide itself.
// A window's messages are handled by the thread that created it, so the paste tests put the paste
// on a worker while the test thread owns the target window and pumps its messages. The clipboard
// and the foreground window are shared by the whole desktop, so each test first sets up what it
// relies on.
std::optional<std::wstring> raw_clipboard_text() {
    // A clipboard that cannot be opened gives the same nullopt as one without text, so a polling
    // caller simply tries again.
    if (!OpenClipboard(nullptr)) return std::nullopt;
    std::optional<std::wstring> text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
        // The text is copied while the handle is locked, because the clipboard owns that memory
        // and it may go once the clipboard is closed.
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

bool clipboard_has_exclusion() {
    // Registering a name that already exists returns its existing number, so this finds the format
    // whoever registered it first. The query does not need the clipboard open.
    return IsClipboardFormatAvailable(
               RegisterClipboardFormatW(L"ExcludeClipboardContentFromMonitorProcessing")) != FALSE;
}

void empty_clipboard() {
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    CloseClipboard();
}

// Runs the thread's messages until the condition holds or the time is up.
template <class Condition>
bool pump_until(Condition done, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        MSG message;
        // The queue is emptied before the condition is checked, so the check sees the effect of
        // the messages already waiting.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    // One last check counts a condition that came true during the final sleep.
    return done();
}

// A top-level window of a class of the given name, with an edit control that takes the
// focus whenever the window does.
struct PasteTarget {
    HWND window = nullptr;
    HWND edit = nullptr;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        // Activating the top-level window gives it the focus, which is passed on to the child with
        // id 1 so that typed keys land there. Without an edit control the default handling
        // applies.
        if (message == WM_SETFOCUS) {
            if (HWND edit = GetDlgItem(window, 1); edit != nullptr) {
                SetFocus(edit);
                return 0;
            }
        }
        return DefWindowProcW(window, message, w, l);
    }

    explicit PasteTarget(const wchar_t* class_name, bool with_edit = true) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = procedure;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = class_name;
        // The result is not checked: a class name used by an earlier test is still registered with
        // the same procedure, so the window can be created all the same.
        RegisterClassW(&wc);
        window = CreateWindowExW(0, class_name, L"paste target", WS_OVERLAPPEDWINDOW, 50, 50, 400, 200,
                                 nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (with_edit && window != nullptr) {
            // For a child window the menu argument carries its id, the 1 that the window procedure
            // looks up.
            edit = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, 10, 10, 300, 30,
                                   window, reinterpret_cast<HMENU>(1), GetModuleHandleW(nullptr), nullptr);
        }
    }
    ~PasteTarget() {
        if (window != nullptr) DestroyWindow(window);
    }
    WindowHandle handle() const { return reinterpret_cast<WindowHandle>(window); }
    std::wstring edit_text() const {
        wchar_t buffer[256] = {};
        GetWindowTextW(edit, buffer, 256);
        return buffer;
    }
    void bring_forward() {
        ShowWindow(window, SW_SHOW);
        SetForegroundWindow(window);
        // The wait may run out without the window coming forward, so callers check the foreground
        // window themselves.
        pump_until([&] { return GetForegroundWindow() == window; }, 2000ms);
        if (edit != nullptr) SetFocus(edit);
    }
};

}  // namespace

TEST(WindowsClipboard, WritesTextMarkedForNoMonitoringAndReadsItBack) {
    auto clipboard = new_clipboard_access();
    const std::string text = "caf\xC3\xA9 \xE2\x9C\x93 \xF0\x9F\x8E\xA4";  // é, ✓ and a pair of surrogates
    ASSERT_TRUE(clipboard->set_text(text));
    EXPECT_EQ(clipboard->get_text(), text);
    // The last character needs two UTF-16 units, which shows that the conversion goes beyond
    // single units.
    EXPECT_EQ(raw_clipboard_text(), L"caf\u00e9 \u2713 \U0001F3A4");
    EXPECT_TRUE(clipboard_has_exclusion());
    // A second access, as a new set-up has, sees the same clipboard.
    EXPECT_EQ(new_clipboard_access()->get_text(), text);

    empty_clipboard();
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    // A clipboard that another program holds open is waited for a little, then refused.
    std::promise<void> opened;
    std::promise<void> done;
    // The holder signals even when its open fails, so the test cannot hang, and it closes only
    // what it opened.
    std::thread holder([&] {
        const bool held = OpenClipboard(nullptr) != FALSE;
        opened.set_value();
        done.get_future().wait();
        if (held) CloseClipboard();
    });
    opened.get_future().wait();
    auto refused = clipboard->set_text("x");
    // The holder is released and joined before the assertions, since returning early with a
    // joinable thread would end the program.
    done.set_value();
    holder.join();
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().message.starts_with("clipboard: ")) << refused.error().message;
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
}

TEST(WindowsClipboard, AnAccessOutlivesTheThreadThatMadeItsOwnerWindow) {
    auto clipboard = new_clipboard_access();
    // The thread is joined at once, so the next write comes after the thread that made the first
    // one has ended.
    std::thread([&] { EXPECT_TRUE(clipboard->set_text("from a thread that ended")); }).join();
    EXPECT_TRUE(clipboard->set_text("from the test"));
    EXPECT_EQ(clipboard->get_text(), "from the test");
    EXPECT_TRUE(clipboard_has_exclusion());
}

TEST(WindowsWindows, ShellWindowsByTheirClassNames) {
    PasteTarget host(L"TolvaneHost", false);
    PasteTarget tray(L"Shell_TrayWnd", false);
    PasteTarget ordinary(L"QvOrdinaryWindow", false);
    // The name is 6 + 94 = 100 characters long, and the check below expects only its first 79
    // back.
    const std::wstring long_name = L"QvLong" + std::wstring(94, L'n');
    PasteTarget long_class(long_name.c_str(), false);
    ASSERT_NE(long_class.window, nullptr);
    EXPECT_TRUE(is_shell_window(host.handle()));
    EXPECT_TRUE(is_shell_window(tray.handle()));
    EXPECT_FALSE(is_shell_window(ordinary.handle()));
    EXPECT_FALSE(is_shell_window(0x1234));  // no such window: its name cannot be read
    auto system = system_window_system();
    EXPECT_EQ(window_class_name(*system, long_class.handle()),
              qv::base::utf16_to_utf8_lossy(
                  std::u16string(reinterpret_cast<const char16_t*>(long_name.c_str()), 79)));
    auto owner = system->window_owner(ordinary.handle());
    EXPECT_EQ(owner.thread, GetCurrentThreadId());
    EXPECT_EQ(owner.process, GetCurrentProcessId());
    EXPECT_EQ(system->current_thread_id(), GetCurrentThreadId());
    EXPECT_TRUE(system->is_window(ordinary.handle()));
    // Whether the test runs elevated is left open; only failing to open its own process is wrong.
    EXPECT_NE(system->process_elevation(GetCurrentProcessId()), ProcessElevation::cannot_open);
}

TEST(WindowsPaste, ADictationReachesTheEditControlInFrontAndTheOldTextComesBack) {
    auto old_access = new_clipboard_access();
    ASSERT_TRUE(old_access->set_text("old"));
    PasteTarget target(L"QvPasteTarget");
    ASSERT_NE(target.edit, nullptr);
    target.bring_forward();
    ASSERT_EQ(GetForegroundWindow(), target.window);

    PasteSetup setup = new_paste_setup(qv::config::PasteMethod::auto_);
    std::optional<qv::base::Result<Delivered>> delivered;
    // The paste runs on a worker because the edit control takes the keys and reads the clipboard
    // on this thread, which must keep pumping meanwhile.
    std::thread worker([&] { delivered = paste_via_clipboard(setup, "Hello world.", {}); });
    ASSERT_TRUE(pump_until([&] { return target.edit_text() == L"Hello world."; }))
        << "edit holds: " << target.edit_text().size();
    worker.join();
    // The optional tells whether the worker stored a result, and the Result inside whether the
    // paste succeeded, hence the double dereference below.
    ASSERT_TRUE(delivered && *delivered) << (delivered && !*delivered ? delivered->error().message : "");
    EXPECT_EQ(**delivered, Delivered::Pasted);
    // Within the restore wait the dictated text is there, kept from clipboard monitors.
    EXPECT_EQ(raw_clipboard_text(), L"Hello world.");
    EXPECT_TRUE(clipboard_has_exclusion());
    // The old text returns only after the paste has reported success, so it is polled for.
    EXPECT_TRUE(pump_until([] { return raw_clipboard_text() == L"old"; }, 4000ms));
}

TEST(WindowsPaste, TheFocusGoesBackFromAShellWindowToTheWindowTheDictationStartedIn) {
    PasteTarget target(L"QvHandBackTarget");
    PasteTarget tray(L"Shell_TrayWnd", false);
    tray.bring_forward();
    ASSERT_EQ(GetForegroundWindow(), tray.window);

    SendInputRig rig;
    rig.remembered_window = [&] { return std::optional<WindowHandle>(target.handle()); };
    PasteSetup setup = new_paste_setup(qv::config::PasteMethod::auto_);
    // Replaces the methods of the set-up, so that only the one using this rig, with its remembered
    // window, can deliver the text.
    setup.methods = {std::make_shared<SendInputPaste>(rig)};
    // No restore: the edit control reads the clipboard only when this thread handles the
    // keys, and a restore could come first.
    DeliverOptions no_restore;
    no_restore.restore_clipboard = false;
    std::optional<qv::base::Result<Delivered>> delivered;
    std::thread worker([&] { delivered = paste_via_clipboard(setup, "back again", no_restore); });
    // The outcome is kept and checked after the join, so a timeout still lets the worker finish.
    const bool arrived = pump_until([&] { return target.edit_text() == L"back again"; });
    worker.join();
    EXPECT_TRUE(arrived) << "the edit control holds " << target.edit_text().size() << " characters";
    ASSERT_TRUE(delivered && *delivered) << (delivered && !*delivered ? delivered->error().message : "");
    EXPECT_EQ(**delivered, Delivered::Pasted);
    EXPECT_EQ(GetForegroundWindow(), target.window);
}

TEST(WindowsClipboard, TheOwnerWindowAnswersWhileTheWritingThreadReadsNoMessages) {
    // Another program that empties the clipboard sends its owner a message; the thread
    // that wrote it (a worker that reads no window messages) must not be the one to answer.
    auto clipboard = new_clipboard_access();
    std::promise<DWORD> written;
    std::promise<void> done;
    std::thread writer([&] {
        EXPECT_TRUE(clipboard->set_text("ours"));
        written.set_value(GetCurrentThreadId());
        // The writer stays alive but blocked here, so a window belonging to it could not answer a
        // message.
        done.get_future().wait();
    });
    const DWORD writer_thread = written.get_future().get();
    HWND owner = GetClipboardOwner();
    DWORD_PTR result = 0;
    // An owner window on the blocked writer would let the 3000 ms run out and give 0. The answer
    // and the owner's thread are both taken before the writer is released.
    const bool answered =
        owner != nullptr && SendMessageTimeoutW(owner, WM_NULL, 0, 0, SMTO_BLOCK, 3000, &result) != 0;
    const DWORD owner_thread = owner != nullptr ? GetWindowThreadProcessId(owner, nullptr) : 0;
    done.set_value();
    writer.join();
    ASSERT_NE(owner, nullptr);
    EXPECT_NE(owner_thread, writer_thread);
    EXPECT_TRUE(answered);
    EXPECT_EQ(clipboard->get_text(), "ours");
}
