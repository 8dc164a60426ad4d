// Tests of the platform operations under Wine: cursor, dock menu and jump list,
// credentials, menus, keyboard, notifications, prompts, restart, shell and system
// settings.

#include "vela/backend/keyboard.h"
#include "vela/backend/menu.h"
#include "vela/backend/notification.h"
#include "vela/log_capture.h"
#include "vela/task.h"
#include "vela/windows/restart_command.h"
#include "vela/windows/shell_apartment.h"
#include "win/platform_neighbours.h"
#include "win/windows_platform.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

using namespace vela;
using namespace std::chrono_literals;

namespace {

std::unique_ptr<WindowsPlatform> headless_platform() {
    WindowsPlatformOptions options;
    auto made = WindowsPlatform::create(true, options);
    EXPECT_TRUE(made) << made.error().to_string();
    return made ? std::move(*made) : nullptr;
}

// Polls every 5 ms and sleeps in between without pumping messages, so it suits work done on other
// threads. The condition is tested before the clock and may have side effects, such as collecting
// log records.
template <class F>
bool come_true(F&& condition, std::chrono::milliseconds limit = 10000ms) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Empty when the task is not ready within the limit or has nothing to take. The value may itself
// be a Result, so callers first check that the task ended and then whether the operation
// succeeded.
template <class T>
std::optional<typename Task<T>::Value> task_result(Task<T>& task) {
    if (!come_true([&] { return task.is_ready(); })) return std::nullopt;
    auto taken = task.try_take();
    if (!taken) return std::nullopt;
    return std::move(*taken);
}

bool has_message(const std::vector<CapturedLogRecord>& records, std::string_view message) {
    return std::any_of(records.begin(), records.end(), [&](const auto& r) { return r.message == message; });
}

// Plain top-level windows of this thread that stand in for the platform's windows.
struct TestWindows {
    std::vector<HWND> windows;
    explicit TestWindows(int count) {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = DefWindowProcW;
        window_class.lpszClassName = L"VelaOperationsTestWindow";
        // A later instance registers the same name again; that call fails, and the class from the
        // first one serves its windows.
        RegisterClassW(&window_class);
        for (int i = 0; i < count; ++i)
            windows.push_back(CreateWindowExW(0, L"VelaOperationsTestWindow", L"", WS_OVERLAPPED, 0, 0, 10,
                                              10, nullptr, nullptr, nullptr, nullptr));
    }
    ~TestWindows() {
        for (HWND hwnd : windows)
            DestroyWindow(hwnd);
    }
    // The cursors posted to one window since the last look.
    std::vector<LPARAM> take_cursors(HWND hwnd) {
        std::vector<LPARAM> cursors;
        MSG msg;
        // The same message as lower and upper bound leaves everything else in the queue. Removing
        // what is found makes the next look start from nothing.
        while (PeekMessageW(&msg, hwnd, cursor_changed_message, cursor_changed_message, PM_REMOVE))
            cursors.push_back(msg.lParam);
        return cursors;
    }
};

std::wstring module_path() {
    wchar_t path[MAX_PATH];
    DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring system_powershell_path() {
    wchar_t folder[MAX_PATH];
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return std::wstring(folder, length) + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
}

// Runs one test of this program in a fresh process with VELA_RESTART_CHILD set; answers
// its exit code and process id.
std::pair<DWORD, DWORD> run_child(const wchar_t* test) {
    // The program path is quoted because it may hold spaces. The string is a local because
    // CreateProcessW may write to the command line it is given.
    std::wstring command = L"\"" + module_path() + L"\" --gtest_filter=" + test;
    // The child gets a copy of this process's environment, so the variable is set just around the
    // start. Left in place, it would mark later children too.
    SetEnvironmentVariableW(L"VELA_RESTART_CHILD", L"1");
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    BOOL started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                  &startup, &process);
    SetEnvironmentVariableW(L"VELA_RESTART_CHILD", nullptr);
    // 9999 stands for a child that did not start and 9998 for one that did not end within 60
    // seconds. Both differ from 0, so callers that expect success fail either way.
    if (!started) return {9999, 0};
    DWORD code = 9998;
    if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
        GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {code, process.dwProcessId};
}

// Collects six bits per character and emits a byte whenever at least eight are waiting, then joins
// byte pairs into UTF-16 units. For "aQA=", the values 26 and 16 give 12 bits and the byte 0x69,
// four bits stay, the value 0 completes the byte 0x00, and the pair is the letter i.
std::u16string decode_utf16_base64(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    std::string bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (char c : text) {
        int v = value(c);
        // Padding and any character outside the alphabet are passed over.
        if (v < 0) continue;
        // Bits already used are not cleared; they move up and out of the 32 bits, and the mask
        // below keeps them out of the result.
        bits = (bits << 6) | static_cast<std::uint32_t>(v);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes += static_cast<char>((bits >> count) & 0xFF);
        }
    }
    std::u16string out;
    // The low byte comes first. The casts to unsigned stop bytes from 0x80 up from spreading their
    // sign bit into the high half, and an odd last byte is dropped.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
        out += static_cast<char16_t>(static_cast<std::uint8_t>(bytes[i]) |
                                     (static_cast<std::uint8_t>(bytes[i + 1]) << 8));
    return out;
}

bool in_restart_child() {
    return std::getenv("VELA_RESTART_CHILD") != nullptr;
}

}  // namespace

// The platform posts the cursor handle in the LPARAM to each window of its list, so the windows'
// queues show how many changes it saw. Repeating a style must add nothing.
TEST(PlatformCursor, EachChangePostsOneCursorToEveryWindowAndTheSameStyleNothing) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    TestWindows test(2);
    for (HWND hwnd : test.windows)
        platform->add_to_window_list(std::make_shared<int>(0), hwnd);
    // System cursors are shared: loading one again gives the same handle, so these can be compared
    // with the posted ones.
    HCURSOR ibeam = LoadCursorW(nullptr, MAKEINTRESOURCEW(32513));
    HCURSOR hand = LoadCursorW(nullptr, MAKEINTRESOURCEW(32649));

    platform->set_cursor_style(CursorStyle::arrow);
    for (HWND hwnd : test.windows)
        EXPECT_TRUE(test.take_cursors(hwnd).empty()) << "the arrow is the cursor at start";
    platform->set_cursor_style(CursorStyle::ibeam);
    platform->set_cursor_style(CursorStyle::ibeam);
    // The three calls together may leave just one I-beam message per window, so this value must
    // post nothing of its own.
    platform->set_cursor_style(static_cast<CursorStyle>(16));
    for (HWND hwnd : test.windows)
        EXPECT_EQ(test.take_cursors(hwnd), (std::vector<LPARAM>{reinterpret_cast<LPARAM>(ibeam)}));
    platform->set_cursor_style(CursorStyle::pointing_hand);
    for (HWND hwnd : test.windows)
        EXPECT_EQ(test.take_cursors(hwnd), (std::vector<LPARAM>{reinterpret_cast<LPARAM>(hand)}));
}

TEST(PlatformCursor, HidingTwiceWithoutMovingDoesNothingTheSecondTime) {
    struct Hover final : WindowHover {
        std::vector<HWND> asked;
        bool hovered(HWND window) override {
            asked.push_back(window);
            return true;
        }
    };
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    TestWindows test(2);
    for (HWND hwnd : test.windows)
        platform->add_to_window_list(std::make_shared<int>(0), hwnd);
    auto hover = std::make_shared<Hover>();
    platform->set_window_hover(hover);
    EXPECT_TRUE(platform->is_cursor_visible());
    platform->hide_cursor_until_mouse_moves();
    EXPECT_FALSE(platform->is_cursor_visible());
    EXPECT_EQ(hover->asked, (std::vector<HWND>{test.windows[0]}))
        << "the first hovered window ends the search";
    platform->hide_cursor_until_mouse_moves();
    EXPECT_EQ(hover->asked.size(), 1u);
}

// Performing an item only posts a message to the platform's own window; the callback runs when
// that message is dispatched.
TEST(PlatformDockMenu, ActionItemsAreStoredAndTheIndexReachesTheCallback) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    // The dock menu also rebuilds the jump list on a background thread, which nothing here
    // waits for: a quiet updater keeps Wine's failing native list from logging into the
    // next test.
    struct Quiet final : JumpListUpdater {
        Result<std::vector<RecentEntry>> update_jump_list(const std::vector<RecentEntry>&,
                                                          const std::vector<JumpListTask>&) override {
            return std::vector<RecentEntry>{};
        }
    };
    // Installed before set_dock_menu, which already starts a rebuild with whatever updater is set.
    platform->set_jump_list_updater(std::make_shared<Quiet>());
    std::vector<std::string> actions;
    platform->set_menu_action_callback([&](std::string action) { actions.push_back(std::move(action)); });
    ScopedLogCapture log;
    platform->set_dock_menu({MenuItem::action_item("New Window", "workspace::NewWindow"),
                             MenuItem::action_item("Open", "workspace::Open")});
    platform->perform_dock_menu_action(1);
    MSG msg;
    // No message loop is running, so the posted action is fetched and dispatched by hand. Index 1
    // is the second item, "Open".
    while (
        PeekMessageW(&msg, platform->platform_window(), dock_action_message, dock_action_message, PM_REMOVE))
        DispatchMessageW(&msg);
    EXPECT_EQ(actions, (std::vector<std::string>{"workspace::Open"}));
}

// The platform starts with the native jump list. Wine's destination list cannot begin a
// list (E_NOTIMPL), so the rebuild fails in the list itself: one error line, no entries.
TEST(PlatformDockMenu, TheNativeJumpListFailingUnderWineLogsOneLineAndAnswersNone) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    ScopedLogCapture log;
    auto recent = std::make_shared<const std::vector<RecentEntry>>(std::vector<RecentEntry>{{{"C:\\a"}}});
    auto task = platform->set_jump_list_entries({MenuItem::action_item("New Window", "workspace::NewWindow")},
                                                recent);
    auto removed = task_result(task);
    ASSERT_TRUE(removed);
    EXPECT_TRUE(removed->empty());
    // The task has finished by now, so its error line is already in the capture.
    auto records = log.take();
    std::vector<std::string> errors;
    for (const auto& record : records)
        if (record.level == LogLevel::error) errors.push_back(record.message);
    if (!qv::testing::running_under_wine()) {
        // On Windows the list is built; only Wine's stub list fails.
        EXPECT_TRUE(errors.empty()) << errors.front();
        return;
    }
    std::string all;
    for (const auto& error : errors)
        all += error + "\n";
    ASSERT_EQ(errors.size(), 1u) << all;
    EXPECT_NE(errors.front().find("0x80004001"), std::string::npos) << errors.front();
    // Rules out a failure before the list is reached, which would also give one error line.
    EXPECT_EQ(errors.front().find("not available"), std::string::npos) << errors.front();
}

// The recording updater shows what the platform passes on: the entries unchanged, and a task only
// for the action item, not for the separator. What the updater answers comes back as the removed
// entries, and an error becomes an empty list and a log record.
TEST(PlatformDockMenu, JumpListEntriesReachTheUpdaterAndAFailureAnswersNone) {
    struct Updater final : JumpListUpdater {
        // The update runs on a background thread, while the test reads the fields on its own.
        std::mutex mutex;
        std::vector<JumpListTask> tasks;
        std::vector<RecentEntry> entries;
        bool fails = false;
        Result<std::vector<RecentEntry>> update_jump_list(
            const std::vector<RecentEntry>& given, const std::vector<JumpListTask>& given_tasks) override {
            std::lock_guard lock(mutex);
            tasks = given_tasks;
            entries = given;
            if (fails) return fail("no destination list");
            // Reports the first entry as removed, which makes the result differ from both an empty
            // list and the full input.
            return std::vector<RecentEntry>{given.front()};
        }
    };
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    auto updater = std::make_shared<Updater>();
    platform->set_jump_list_updater(updater);
    auto recent = std::make_shared<const std::vector<RecentEntry>>(
        std::vector<RecentEntry>{{{"C:\\a"}}, {{"C:\\b", "C:\\c"}}});
    auto task = platform->set_jump_list_entries(
        {MenuItem::separator_item(), MenuItem::action_item("New Window", "workspace::NewWindow")}, recent);
    auto removed = task_result(task);
    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, (std::vector<RecentEntry>{{{"C:\\a"}}}));
    {
        std::lock_guard lock(updater->mutex);
        EXPECT_EQ(updater->tasks, (std::vector<JumpListTask>{{"New Window", "Opens a new window"}}));
        EXPECT_EQ(updater->entries, *recent);
    }
    // Changed between two tasks: the first has delivered its result and the second has not been
    // started.
    updater->fails = true;
    ScopedLogCapture log;
    auto failed = platform->set_jump_list_entries({}, recent);
    auto none = task_result(failed);
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());
    EXPECT_TRUE(has_message(log.take(), "no destination list"));
}

// The source fails to read the active layout but can still supply the unknown one. The platform
// must answer with that fallback, not with null, and log the failure exactly once.
TEST(PlatformKeyboard, AFailedLayoutIsLoggedAndTheUnknownLayoutAnswers) {
    struct Layout final : KeyboardLayout {
        std::string id() const override { return "unknown"; }
        std::string name() const override { return "unknown"; }
    };
    struct Source final : KeyboardSource {
        Result<std::unique_ptr<KeyboardLayout>> active_layout() override {
            return fail("The system cannot find the file specified (0x80070002)");
        }
        std::unique_ptr<KeyboardLayout> unknown_layout() override { return std::make_unique<Layout>(); }
        std::shared_ptr<KeyboardMapper> mapper() override { return nullptr; }
    };
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    ScopedLogCapture log;
    platform->set_keyboard_source(std::make_shared<Source>());
    auto layout = platform->keyboard_layout();
    ASSERT_TRUE(layout);
    EXPECT_EQ(layout->id(), "unknown");
    EXPECT_EQ(layout->name(), "unknown");
    EXPECT_EQ(log.take().size(), 1u);
}

TEST(PlatformShell, EmptyInputStartsNoTaskAndFailuresAreLoggedUnderTheirContext) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    ScopedLogCapture log;
    platform->open_url("");
    platform->open_with_system("");
    platform->reveal_path("");
    // Gives a task that was wrongly started time to log something before the capture is checked.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(log.take().empty());

    // The root of a drive has no parent folder to open, so this fails before anything is shown.
    platform->reveal_path("C:\\");
    EXPECT_TRUE(come_true([&] {
        return has_message(log.sink().take(), "Revealing path C:\\ in explorer: No parent folder found");
    }));

    platform->open_with_system("C:\\no-such-folder\\nothing.txt");
    std::vector<CapturedLogRecord> records;
    ASSERT_TRUE(come_true([&] {
        // Records are gathered over the polls, because each take empties the capture and a record
        // dropped here could not be checked below.
        auto more = log.take();
        records.insert(records.end(), more.begin(), more.end());
        return !records.empty();
    }));
    EXPECT_EQ(records[0].level, LogLevel::error);
    // rfind with position 0 tests for a prefix; the text after it comes from the system and may
    // vary.
    EXPECT_EQ(records[0].message.rfind(
                  "Opening C:\\no-such-folder\\nothing.txt with system: Unable to open target: ", 0),
              0u)
        << records[0].message;
}

TEST(PlatformShell, AppPathIsThisProgram) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    auto path = platform->app_path();
    ASSERT_TRUE(path) << path.error().to_string();
    EXPECT_EQ(path->native(), module_path());
}

// Runs only as the child of PlatformRestart. The loop has to end because restart() asks for it,
// before the 20 second timer does.
TEST(PlatformRestartChild, StartsTheScriptAndTheLoopEnds) {
    if (!in_restart_child()) GTEST_SKIP() << "runs in the process that PlatformRestart starts";
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    // Static because the timer callback must be a plain function and cannot capture a local.
    static bool timed_out = false;
    platform->run([&] {
        // Keeps a failed restart from hanging the child; the flag tells this way out from the
        // wanted one.
        SetTimer(nullptr, 0, 20000, [](HWND, UINT, UINT_PTR, DWORD) {
            timed_out = true;
            PostQuitMessage(0);
        });
        // The arguments cover the hard cases of quoting: a plain word, a trailing backslash, and
        // inner quotes with a space. The parent test checks how they arrive.
        platform->restart(std::nullopt, {L"a", L"C:\\dir\\", L"say \"hi\""});
    });
    EXPECT_FALSE(timed_out);
}

TEST(PlatformRestartChild, WithoutPowerShellTheLoopRunsOn) {
    if (!in_restart_child()) GTEST_SKIP() << "runs in the process that PlatformRestart starts";
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    ScopedLogCapture log;
    static bool ran_on = false;
    platform->run([&] {
        platform->restart(std::nullopt, {});
        // Set after the restart has been refused. If restart() had ended the loop, the callback
        // would not run and ran_on would stay false.
        SetTimer(nullptr, 0, 300, [](HWND, UINT, UINT_PTR, DWORD) {
            ran_on = true;
            PostQuitMessage(0);
        });
    });
    EXPECT_TRUE(ran_on);
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].message, "failed to restart: PowerShell is unavailable");
    EXPECT_EQ(records[0].target, "vela_windows::platform");
}

// First runs a child with no PowerShell in the system folder, then one with a recorder program in
// its place. The recorder writes its command line and the variables it was given to a file, which
// is compared with the script, the child's process id, the program path and the quoted arguments.
TEST(PlatformRestart, OnlyTheSystemPowerShellStartsWithTheEncodedScriptAndTheVariables) {
    // Does nothing in a child, so a child cannot start further children.
    if (in_restart_child()) GTEST_SKIP();
    std::wstring powershell = system_powershell_path();
    // Without PowerShell (Wine's prefix holds a stub there) nothing starts.
    DeleteFileW(powershell.c_str());
    ASSERT_EQ(GetFileAttributesW(powershell.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(run_child(L"PlatformRestartChild.WithoutPowerShellTheLoopRunsOn").first, 0u);

    // The recorder sits beside the test program and is copied under PowerShell's name, so it is
    // what gets started from the system folder.
    std::wstring recorder = module_path();
    recorder = recorder.substr(0, recorder.find_last_of(L'\\') + 1) + L"vela-restart-recorder.exe";
    ASSERT_TRUE(CopyFileW(recorder.c_str(), powershell.c_str(), FALSE)) << GetLastError();
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id keeps the records of test runs at the same time apart.
    std::wstring out =
        std::wstring(temp) + L"vela-restart-record-" + std::to_wstring(GetCurrentProcessId()) + L".txt";
    DeleteFileW(out.c_str());
    // Inherited twice, by the child and then by the recorder that the child starts.
    SetEnvironmentVariableW(L"VELA_RECORDER_OUT", out.c_str());
    auto [code, child] = run_child(L"PlatformRestartChild.StartsTheScriptAndTheLoopEnds");
    SetEnvironmentVariableW(L"VELA_RECORDER_OUT", nullptr);
    EXPECT_EQ(code, 0u);

    std::wstring text;
    // The child does not wait for the recorder, so the file may be missing or half written at
    // first. It is read anew until it holds three line ends, which separate the four lines.
    ASSERT_TRUE(come_true([&] {
        std::ifstream file(std::filesystem::path(out), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(file)), {});
        // The record is UTF-16 and wchar_t has two bytes on Windows, hence half as many characters
        // as bytes.
        text.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
        return std::count(text.begin(), text.end(), L'\n') == 3;
    }));
    DeleteFileW(out.c_str());
    std::vector<std::wstring> lines;
    // The last line has no line end: find gives npos, substr takes the rest, and the loop stops
    // after storing it.
    for (std::size_t start = 0;;) {
        auto end = text.find(L'\n', start);
        lines.push_back(text.substr(start, end - start));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), 4u);
    std::wstring prefix = L"\"" + powershell + L"\" -EncodedCommand ";
    ASSERT_EQ(lines[0].rfind(prefix, 0), 0u);
    std::wstring encoded = lines[0].substr(prefix.size());
    EXPECT_EQ(decode_utf16_base64(std::string(encoded.begin(), encoded.end())), restart_script());
    // The id of the process that asked for the restart, by now ended.
    EXPECT_EQ(lines[1], std::to_wstring(child));
    EXPECT_EQ(lines[2], module_path());
    // The trailing backslash is doubled so that it does not escape the closing quote, and the
    // inner quotes are escaped, so each argument parses back to its original text.
    EXPECT_EQ(lines[3], L"\"a\" \"C:\\dir\\\\\" \"say \\\"hi\\\"\"");
}

// Goes through the real credential store under a target that holds the process id. Reading a
// missing entry succeeds with no value, while deleting a missing one is an error.
TEST(PlatformCredentials, WrittenReadBackByteForByteAndDeleted) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    const std::string url = "https://vela-test.example/" + std::to_string(GetCurrentProcessId());
    // The zero at the front would cut the password short if it were treated as a string, and 0xFF
    // is not valid in UTF-8.
    std::vector<std::uint8_t> password{0, 1, 0xFF, 'p', 0x80};
    auto written = platform->write_credentials(url, "Zoë", password);
    auto wrote = task_result(written);
    ASSERT_TRUE(wrote);
    ASSERT_TRUE(*wrote) << wrote->error().to_string();

    auto read = platform->read_credentials(url);
    auto got = task_result(read);
    // Three layers: whether the task ended, whether the read succeeded, and whether an entry was
    // found. The last is asserted on its own.
    ASSERT_TRUE(got && *got);
    ASSERT_TRUE(**got);
    EXPECT_EQ((***got).username, "Zoë");
    EXPECT_EQ((***got).password, password);

    auto deleted = platform->delete_credentials(url);
    auto gone = task_result(deleted);
    ASSERT_TRUE(gone);
    EXPECT_TRUE(*gone);

    auto again = platform->read_credentials(url);
    auto none = task_result(again);
    ASSERT_TRUE(none && *none);
    EXPECT_FALSE(**none);
    auto second_delete = platform->delete_credentials(url);
    auto refused = task_result(second_delete);
    ASSERT_TRUE(refused);
    EXPECT_FALSE(*refused);

    // One byte over the limit of 2560. The task must be ready at once, which shows that the length
    // is checked before any background work.
    auto too_long = platform->write_credentials(url, "u", std::vector<std::uint8_t>(2561, 'x'));
    ASSERT_TRUE(too_long.is_ready()) << "refused before any task runs";
    auto refusal = too_long.try_take();
    ASSERT_TRUE(refusal && !*refusal);
    EXPECT_EQ(refusal->error().to_string(),
              "credential for " + url +
                  " is 2561 bytes, which exceeds the Windows Credential Manager limit of 2560 bytes");
}

// Each of the first two questions falls back to a default and logs one record, so the capture is
// emptied between them. The power request has no default and hands its error to the caller.
TEST(PlatformSystemSettings, WineAnswersLightNoAutoHideAndNoPowerRequest) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    ScopedLogCapture log;
    EXPECT_EQ(platform->window_appearance(), WindowAppearance::light);
    EXPECT_EQ(log.take().size(), 1u);
    EXPECT_FALSE(platform->should_auto_hide_scrollbars());
    EXPECT_EQ(log.take().size(), 1u);
    auto awake = platform->keep_system_awake("dictating");
    ASSERT_FALSE(awake);
    EXPECT_EQ(awake.error().message(), "Failed to create a Windows power request");
}

TEST(PlatformMenus, TheStoredMenusComeBackAsACopy) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    EXPECT_TRUE(platform->get_menus().empty());
    std::vector<Menu> menus{Menu{"File", {MenuItem::action_item("Open", "workspace::Open")}}};
    platform->set_menus(menus);
    EXPECT_EQ(platform->get_menus(), menus);
    // An empty list replaces the stored menus; it does not mean "leave as is".
    platform->set_menus({});
    EXPECT_TRUE(platform->get_menus().empty());
}

namespace {

std::optional<std::wstring> registered_display_name(const std::wstring& id) {
    std::wstring key = L"Software\\Classes\\AppUserModelId\\" + id;
    wchar_t value[256] = {};
    // The size is in bytes, not characters. A missing key, a value of another type or a text too
    // long for the buffer all read as not registered.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(value);
}

}  // namespace

// Wine cannot create a notifier, so each show fails at the same point and the registration before
// it can be watched alone. The display name in the registry tells whether a show registered the
// identity.
TEST(PlatformNotifications, NoIdentityWarnsThenEachShowRegistersUntilANotifierExists) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    const std::string id = "Vela.Test." + std::to_string(GetCurrentProcessId());
    // Widening character by character is right here because the id is plain ASCII.
    const std::wstring wide_id(id.begin(), id.end());
    ScopedLogCapture log;
    platform->show_notification({"n1", "title", "body", {}});
    auto records = log.take();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, LogLevel::warn);
    EXPECT_EQ(records[0].target, "vela_windows::system_notifications");
    EXPECT_EQ(records[0].message,
              "a system notification cannot be shown without an app identity; the app "
              "identity must be set during start-up");
    EXPECT_EQ(registered_display_name(wide_id), std::nullopt);

    platform->set_app_identity(id, "Vela Test");
    for (auto& record : log.take())
        EXPECT_NE(record.level, LogLevel::error) << record.message;
    // The title holds markup characters, and the only error allowed is the one about the missing
    // class, so they must not cause a failure of their own.
    platform->show_notification({"n1", "a<b&c", "body", {{"yes", "Yes"}}});
    EXPECT_EQ(registered_display_name(wide_id), L"Vela Test");
    records = log.take();
    ASSERT_EQ(records.size(), 1u) << "Wine has no toast manager";
    EXPECT_EQ(records[0].level, LogLevel::error);
    // 0x80040154 is REGDB_E_CLASSNOTREG: the toast class is not registered.
    EXPECT_NE(records[0].message.find("0x80040154"), std::string::npos) << records[0].message;
    EXPECT_EQ(records[0].target, "vela_windows::system_notifications");

    // With the key gone, the name can only come back if the next show registers again.
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Classes\\AppUserModelId\\" + wide_id).c_str());
    ASSERT_EQ(registered_display_name(wide_id), std::nullopt);
    platform->show_notification({"n2", "title", "body", {}});
    EXPECT_EQ(registered_display_name(wide_id), L"Vela Test") << "no notifier yet, so it registers again";
    EXPECT_EQ(log.take().size(), 1u);
    RegDeleteKeyW(HKEY_CURRENT_USER, (L"Software\\Classes\\AppUserModelId\\" + wide_id).c_str());

    // Dismissing must stay quiet both for an unknown id and for one whose show failed.
    platform->dismiss_notification("never-shown");
    platform->dismiss_notification("n1");
    EXPECT_TRUE(log.take().empty());
}

// Creates a shell link before, inside and after a ShellApartment on a fresh thread that has not
// initialized COM itself. The failure afterwards shows that the apartment ends with its scope and
// does not linger on a pool thread.
TEST(PlatformShell, APoolThreadReachesTheShellOnlyInsideItsApartment) {
    auto create_link = [] {
        IUnknown* link = nullptr;
        HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                      reinterpret_cast<void**>(&link));
        if (link) link->Release();
        return hr;
    };
    // Each value starts as the opposite of what is expected, so a step that did not run would fail
    // its check.
    HRESULT outside = S_OK, inside = E_FAIL, after = S_OK;
    std::thread([&] {
        outside = create_link();
        {
            ShellApartment apartment;
            inside = create_link();
        }
        after = create_link();
    }).join();
    EXPECT_EQ(outside, CO_E_NOTINITIALIZED);
    EXPECT_EQ(inside, S_OK);
    EXPECT_EQ(after, CO_E_NOTINITIALIZED) << "the apartment is left with the task";
}

// Builds the expected folder tree piece by piece under the temporary folder. The search must
// answer only once a real program file is in place, and with the same path whether or not the
// given folder ends in a backslash.
TEST(PlatformShell, PowerShellIsLookedForOnlyInTheGivenSystemFolder) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vela-system-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    EXPECT_EQ(powershell_in(folder), std::nullopt);
    EXPECT_EQ(powershell_in(L""), std::nullopt);
    std::wstring nested = folder + L"\\WindowsPowerShell";
    CreateDirectoryW(nested.c_str(), nullptr);
    CreateDirectoryW((nested + L"\\v1.0").c_str(), nullptr);
    std::wstring program = nested + L"\\v1.0\\powershell.exe";
    CreateDirectoryW(program.c_str(), nullptr);
    EXPECT_EQ(powershell_in(folder), std::nullopt) << "a folder of that name is no program";
    // The folder has to go first, as the file takes the same name.
    RemoveDirectoryW(program.c_str());
    HANDLE file = CreateFileW(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    CloseHandle(file);
    EXPECT_EQ(powershell_in(folder), program);
    EXPECT_EQ(powershell_in(folder + L"\\"), program);
    // Removed from the inside out, because RemoveDirectoryW refuses a folder that is not empty.
    DeleteFileW(program.c_str());
    RemoveDirectoryW((nested + L"\\v1.0").c_str());
    RemoveDirectoryW(nested.c_str());
    RemoveDirectoryW(folder.c_str());
}

namespace {

// Records the owner each prompt was given and answers no choice.
struct RecordingPrompter final : PathPrompter {
    std::vector<std::shared_ptr<DialogOwner>> owners;
    OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> request_open_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor&, PathPromptOptions) override {
        owners.push_back(std::move(owner));
        // A successful result without a path, ready on return, so no messages need to be pumped.
        return ready_receiver<Result<std::optional<std::vector<std::filesystem::path>>>>(std::nullopt);
    }
    OneshotReceiver<Result<std::optional<std::filesystem::path>>> request_save_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor&, std::filesystem::path,
        std::optional<std::string>) override {
        owners.push_back(std::move(owner));
        return ready_receiver<Result<std::optional<std::filesystem::path>>>(std::nullopt);
    }
};

// The active window belongs to the calling thread's input state, so the windows must have been
// created on this thread. Reading it back catches an activation that was refused.
bool activate(HWND hwnd) {
    ShowWindow(hwnd, SW_SHOW);
    SetActiveWindow(hwnd);
    return GetActiveWindow() == hwnd;
}

}  // namespace

// Only the first window is in the platform's list, and its owner record goes in with it. While it
// is active, both kinds of prompt must get that same record; with the unlisted window active, the
// prompter must get null.
TEST(PlatformPrompts, TheActiveWindowsOwnerRecordOwnsThePromptAndAnyOtherWindowNone) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    auto prompter = std::make_shared<RecordingPrompter>();
    platform->set_path_prompter(prompter);
    TestWindows test(2);
    auto record = std::make_shared<DialogOwner>(test.windows[0]);
    platform->add_to_window_list(std::make_shared<int>(0), test.windows[0], {}, record);

    ASSERT_TRUE(activate(test.windows[0]));
    (void)platform->prompt_for_paths(PathPromptOptions{});
    (void)platform->prompt_for_new_path("C:\\", std::string("a.txt"));
    ASSERT_TRUE(activate(test.windows[1])) << "a window that is not in the platform's list";
    (void)platform->prompt_for_paths(PathPromptOptions{});
    EXPECT_EQ(prompter->owners, (std::vector<std::shared_ptr<DialogOwner>>{record, record, nullptr}));
}

TEST(PlatformPrompts, APromptOfAClosedActiveWindowAnswersAtOnceThroughTheNativeDialogs) {
    auto platform = headless_platform();
    ASSERT_TRUE(platform);
    TestWindows test(1);
    auto record = std::make_shared<DialogOwner>(test.windows[0]);
    record->closed->store(true);
    platform->add_to_window_list(std::make_shared<int>(0), test.windows[0], {}, record);
    ASSERT_TRUE(activate(test.windows[0]));

    auto open = platform->prompt_for_paths(PathPromptOptions{});
    auto opened = open.try_recv();
    ASSERT_TRUE(opened);
    ASSERT_FALSE(*opened);
    EXPECT_EQ(opened->error().to_string(), "dialog owner has closed");
    auto save = platform->prompt_for_new_path("C:\\", std::nullopt);
    auto saved = save.try_recv();
    ASSERT_TRUE(saved);
    ASSERT_FALSE(*saved);
    EXPECT_EQ(saved->error().to_string(), "dialog owner has closed");
}
