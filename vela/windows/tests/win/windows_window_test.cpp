// Framework windows under Wine: creation and its failures, the close sequence, painting,
// keys, characters and the mouse through the window procedure.
//
// A window dropped in the launch callback closes later, in the platform's loop, and reports
// as it goes; so does one left open by a failed assertion. What a window's callbacks write
// into is therefore declared before the platform runs, not in the launch callback.

#include "win/windows_window.h"

#include "vela/input_handler.h"
#include "vela/log_capture.h"
#include "vela/oneshot.h"
#include "vela/scene.h"
#include "win/platform_neighbours.h"

#include "refusing_dxgi_factory.h"
#include "window_test_support.h"
#include "wine_window_frames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace vela;
using namespace std::chrono_literals;
using namespace vela::test_support;

namespace {

// Opens windows as the platform does, on devices whose factory refuses window swap chains.
class RefusingOpener final : public WindowOpener {
  public:
    explicit RefusingOpener(WindowsPlatform& platform)
        : platform_(platform),
          devices_(vela::test::RefusingDxgiFactory::refusing(*platform.devices(), DXGI_ERROR_UNSUPPORTED)) {}
    Result<Opened> open(WindowId handle, WindowOptions options) override {
        WindowShared shared;
        shared.platform_window = platform_.platform_window();
        shared.validation = platform_.validation_number();
        shared.executor = platform_.foreground_executor();
        shared.devices = &devices_;
        shared.device_lost = platform_.device_lost_flag();
        shared.direct_composition_disabled = true;
        auto core = create_native_window(handle, options, shared);
        if (!core) return fail(std::move(core.error()));
        ADD_FAILURE() << "a window opened on a factory that refuses swap chains";
        return fail("opened");
    }

  private:
    WindowsPlatform& platform_;
    DirectXDevices devices_;
};

struct TextLog : InputHandler {
    std::vector<std::string>* inserted;
    explicit TextLog(std::vector<std::string>* out) : inserted(out) {}
    bool accepts_text_input() override { return true; }
    std::optional<Utf16Selection> selected_text_range() override { return std::nullopt; }
    std::optional<Utf16Range> marked_text_range() override { return std::nullopt; }
    std::optional<TextForRange> text_for_range(Utf16Range) override { return std::nullopt; }
    void replace_text_in_range(std::optional<Utf16Range>, std::string_view text) override {
        inserted->emplace_back(text);
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range>, std::string_view,
                                        std::optional<Utf16Range>) override {}
    void unmark_text() override {}
    void insert_clipboard_item(const ClipboardItem&) override {}
    std::optional<Bounds<float>> bounds_for_range(Utf16Range) override { return std::nullopt; }
    std::optional<std::size_t> character_index_for_point(Point<float>) override { return std::nullopt; }
};

// The WM_ACTIVATE messages one window is sent, in order (true: activating), as a hook of
// the thread sees them before the window procedure does.
class SentActivations {
  public:
    explicit SentActivations(HWND hwnd) : hwnd_(hwnd) {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_CALLWNDPROC, &record, nullptr, GetCurrentThreadId());
        EXPECT_NE(hook_, nullptr);
    }
    ~SentActivations() {
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    SentActivations(const SentActivations&) = delete;
    SentActivations& operator=(const SentActivations&) = delete;

    std::vector<bool> states;
    std::size_t activations() const { return std::size_t(std::count(states.begin(), states.end(), true)); }

  private:
    static LRESULT CALLBACK record(int code, WPARAM wparam, LPARAM lparam) {
        const auto* sent = reinterpret_cast<const CWPSTRUCT*>(lparam);
        if (code == HC_ACTION && current_ && sent->hwnd == current_->hwnd_ && sent->message == WM_ACTIVATE)
            current_->states.push_back(LOWORD(sent->wParam) != WA_INACTIVE);
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    inline static SentActivations* current_ = nullptr;
    HWND hwnd_;
    HHOOK hook_ = nullptr;
};

// While it lives, no key message reaches this thread's windows from the queue: the test
// programs share one desktop, and keys another program sends to the window in front may
// reach a window of this one. A test that counts the reports of the keys it sends itself
// (by SendMessage, past the queue) takes no other key.
class KeysFromElsewhereDropped {
  public:
    KeysFromElsewhereDropped() {
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &drop, nullptr, GetCurrentThreadId());
        EXPECT_NE(hook_, nullptr);
    }
    ~KeysFromElsewhereDropped() {
        if (hook_) UnhookWindowsHookEx(hook_);
    }
    KeysFromElsewhereDropped(const KeysFromElsewhereDropped&) = delete;
    KeysFromElsewhereDropped& operator=(const KeysFromElsewhereDropped&) = delete;

  private:
    // The message taken from the queue is handed on as WM_NULL, which nothing answers.
    static LRESULT CALLBACK drop(int code, WPARAM wparam, LPARAM lparam) {
        auto* taken = reinterpret_cast<MSG*>(lparam);
        if (code == HC_ACTION && taken->message >= WM_KEYFIRST && taken->message <= WM_KEYLAST)
            taken->message = WM_NULL;
        return CallNextHookEx(nullptr, code, wparam, lparam);
    }

    HHOOK hook_ = nullptr;
};

bool client_is(HWND hwnd, int width, int height, BYTE value) {
    return client_pixels_are(hwnd, {{2, 2}, {width / 2, height / 2}, {width - 3, height - 3}}, value);
}

}  // namespace

TEST(WindowsWindow, CreationRefusesPopupsAndFollowsTheOptions) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        WindowOptions popup = shown();
        popup.kind = WindowKind::popup;
        auto refused = platform->open_window(WindowId{1}, popup);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().to_string(), "popups are not supported on this platform");
        EXPECT_TRUE(platform->window_list_handles().empty());

        auto opened = platform->open_window(WindowId{2}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto& window = **opened;
        HWND hwnd = hwnd_of(window);
        wchar_t name[32]{};
        GetClassNameW(hwnd, name, 32);
        EXPECT_EQ(std::wstring(name), L"Orlan::Window");
        EXPECT_EQ(platform->window_list_handles(), std::vector<HWND>{hwnd});
        EXPECT_EQ(GetWindowLongPtrW(hwnd, GWL_STYLE) & 0xF0000, 0xF0000);
        EXPECT_TRUE(IsWindowVisible(hwnd));
        EXPECT_EQ(window.scale_factor(), 1.0f);
        EXPECT_EQ(window.display()->bounds(), (Bounds<float>{{0, 0}, {1280, 1024}}));
        // The client area lands on the requested bounds.
        RECT client;
        GetClientRect(hwnd, &client);
        POINT origin{0, 0};
        ClientToScreen(hwnd, &origin);
        EXPECT_EQ(client.right, 200);
        EXPECT_EQ(client.bottom, 100);
        EXPECT_NEAR(origin.x, 60, 1);
        EXPECT_EQ(window.content_size(), (Size<float>{200, 100}));
        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
        EXPECT_FALSE(IsWindow(hwnd));
    });
}

TEST(WindowsWindow, ADialogDisablesTheActiveWindowUntilItGoes) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto main_window = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(main_window);
        HWND main_hwnd = hwnd_of(**main_window);
        SetActiveWindow(main_hwnd);
        ASSERT_EQ(GetActiveWindow(), main_hwnd);

        WindowOptions dialog_options = shown({{100, 100}, {150, 80}});
        dialog_options.kind = WindowKind::dialog;
        auto dialog = platform->open_window(WindowId{2}, dialog_options);
        ASSERT_TRUE(dialog) << dialog.error().to_string();
        EXPECT_FALSE(IsWindowEnabled(main_hwnd));
        dialog->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().size() == 1; }));
        EXPECT_TRUE(IsWindowEnabled(main_hwnd));

        // A dialog whose renderer fails leaves no window and the owner enabled.
        platform->set_window_opener(std::make_unique<RefusingOpener>(*platform));
        SetActiveWindow(main_hwnd);
        auto failed = platform->open_window(WindowId{3}, dialog_options);
        ASSERT_FALSE(failed);
        EXPECT_EQ(
            failed.error().to_string().rfind("Creating DirectX renderer: Creating DirectX resources: ", 0),
            0u)
            << failed.error().to_string();
        EXPECT_TRUE(IsWindowEnabled(main_hwnd));
        EXPECT_EQ(platform->window_list_handles().size(), 1u);
        main_window->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

TEST(WindowsWindow, CloseAsksShouldCloseAndDestructionCallsCloseOnce) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    int closes = 0;
    bool allow = false;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        (*opened)->set_should_close_callback([&] { return allow; });
        (*opened)->set_close_callback([&] { ++closes; });
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_TRUE(IsWindow(hwnd));
        EXPECT_EQ(closes, 0);
        opened->reset();
        EXPECT_TRUE(pump_until([&] { return !IsWindow(hwnd) && platform->window_list_handles().empty(); }));
        EXPECT_EQ(closes, 1);
    });
}

// The usual end of a window: the user closes it, the framework hears of it and drops the
// window object. Its close sequence must not touch the handle again: the system may have
// given the value to another window by then.
TEST(WindowsWindow, AWindowTheUserClosedIsNotDestroyedAgainWhenDropped) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    int closes = 0;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        (*opened)->set_close_callback([&] { ++closes; });
        ScopedLogCapture log;
        SendMessageW(hwnd, WM_CLOSE, 0, 0);
        EXPECT_FALSE(IsWindow(hwnd));
        EXPECT_EQ(closes, 1);
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
        opened->reset();
        bool settled = false;
        platform->foreground_executor().spawn([&] { settled = true; }).detach();
        EXPECT_TRUE(pump_until([&] { return settled; }));
        (void)pump_until([] { return false; }, 50ms);
        auto records = log.take();
        for (const auto& record : records)
            EXPECT_FALSE(record.level == LogLevel::error && record.target == window_log_target)
                << record.message;
        EXPECT_EQ(closes, 1);
    });
}

TEST(WindowsWindow, AHiddenWindowShowsAtItsFirstActivation) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        WindowOptions options = shown();
        options.show = false;
        auto opened = platform->open_window(WindowId{1}, options);
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        EXPECT_FALSE(IsWindowVisible(hwnd));
        (*opened)->zoom();
        (*opened)->activate();
        EXPECT_TRUE(pump_until([&] { return IsWindowVisible(hwnd) && IsZoomed(hwnd); }));
        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

// The active window is one of the platform's only through its record: a window in the
// list without one (a plain window of the process) is no framework window.
TEST(WindowsWindow, TheActiveWindowIsFoundThroughItsRecord) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{7}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        auto core = platform->find_window_by_handle(hwnd);
        ASSERT_TRUE(core);
        EXPECT_EQ(core->hwnd, hwnd);
        EXPECT_TRUE(core->framework_handle == WindowId{7});
        (*opened)->activate();
        ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == hwnd; }));
        EXPECT_TRUE(platform->active_window() == std::optional(WindowId{7}));

        EXPECT_FALSE(platform->find_window_by_handle(nullptr));
        HWND plain = CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 10, 10, 50, 50, nullptr,
                                     nullptr, nullptr, nullptr);
        ASSERT_NE(plain, nullptr);
        EXPECT_FALSE(platform->find_window_by_handle(plain)) << "a window the platform does not list";
        platform->add_to_window_list(std::make_shared<int>(0), plain, WindowId{9});
        EXPECT_FALSE(platform->find_window_by_handle(plain)) << "a listed window without a record";
        SetActiveWindow(plain);
        ASSERT_TRUE(pump_until([&] { return GetActiveWindow() == plain; }));
        EXPECT_FALSE(platform->active_window().has_value());
        DestroyWindow(plain);
    });
}

TEST(WindowsWindow, KeysCharactersAndTheMouseReachTheFramework) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    std::vector<PlatformInput> events;
    bool consume = false;
    std::vector<std::string> inserted;
    bool hovered = false;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto& window = **opened;
        HWND hwnd = hwnd_of(window);
        window.set_input_callback([&](PlatformInput input) {
            events.push_back(std::move(input));
            return DispatchEventResult{.propagate = !consume};
        });
        window.set_input_handler(std::make_unique<TextLog>(&inserted));

        // The key-down offer: A (scan code 0x1E) names "a" and types "a".
        EXPECT_EQ(SendMessageW(hwnd, key_down_offer_message, 'A', 0x001E0001), 1);
        ASSERT_EQ(events.size(), 1u);
        auto* down = std::get_if<KeyDownEvent>(&events[0]);
        ASSERT_NE(down, nullptr);
        EXPECT_EQ(down->keystroke.key, "a");
        EXPECT_EQ(down->keystroke.key_char, std::optional<std::string>("a"));
        EXPECT_FALSE(down->is_held);
        consume = true;
        EXPECT_EQ(SendMessageW(hwnd, key_down_offer_message, 'A', 0x401E0001), 0);
        EXPECT_TRUE(std::get<KeyDownEvent>(events[1]).is_held);
        EXPECT_EQ(SendMessageW(hwnd, WM_KEYUP, VK_F5, 0xC03F0001), 0);
        EXPECT_EQ(std::get<KeyUpEvent>(events[2]).keystroke.key, "f5");
        consume = false;
        // A system key release that was reported answers 0 even when not consumed, so it
        // never reaches the system's menu handling.
        EXPECT_EQ(SendMessageW(hwnd, WM_SYSKEYUP, VK_F5, 0xE03F0001), 0);
        EXPECT_EQ(std::get<KeyUpEvent>(events.back()).keystroke.key, "f5");
        events.pop_back();
        // A key without a name or character produces nothing.
        EXPECT_EQ(SendMessageW(hwnd, key_down_offer_message, VK_PACKET, 0), 1);
        EXPECT_EQ(events.size(), 3u);

        // Characters: a surrogate pair is one insertion; a lone low surrogate is logged.
        ScopedLogCapture log;
        EXPECT_EQ(SendMessageW(hwnd, WM_CHAR, 'x', 0), 0);
        SendMessageW(hwnd, WM_CHAR, 0xD83D, 0);
        EXPECT_EQ(SendMessageW(hwnd, WM_CHAR, 0xDE00, 0), 0);
        SendMessageW(hwnd, WM_CHAR, 0xDC00, 0);
        EXPECT_EQ(inserted, (std::vector<std::string>{"x", "\U0001F600"}));
        auto records = log.take();
        EXPECT_TRUE(std::any_of(records.begin(), records.end(), [](const auto& r) {
            return r.message == "Received low surrogate without a preceding high surrogate: 56320";
        }));

        // Two quick presses at nearly the same point count 1 and 2.
        events.clear();
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(10, 10));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(10, 10));
        SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(11, 10));
        SendMessageW(hwnd, WM_LBUTTONUP, 0, MAKELPARAM(11, 10));
        SendMessageW(hwnd, WM_RBUTTONDOWN, MK_RBUTTON, MAKELPARAM(11, 10));
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(std::get<MouseDownEvent>(events[0]).click_count, 1u);
        EXPECT_EQ(std::get<MouseUpEvent>(events[1]).click_count, 1u);
        EXPECT_EQ(std::get<MouseDownEvent>(events[2]).click_count, 2u);
        EXPECT_EQ(std::get<MouseUpEvent>(events[3]).click_count, 2u);
        EXPECT_EQ(std::get<MouseDownEvent>(events[4]).click_count, 1u);
        EXPECT_EQ(std::get<MouseDownEvent>(events[4]).position, (Point<float>{11, 10}));
        SendMessageW(hwnd, WM_RBUTTONUP, 0, MAKELPARAM(11, 10));
        // A press captures the mouse until a release; a point left of the window is negative.
        events.clear();
        EXPECT_EQ(SendMessageW(hwnd, WM_MBUTTONDOWN, MK_MBUTTON, MAKELPARAM(-5, 7)), 1);
        EXPECT_EQ(GetCapture(), hwnd);
        EXPECT_EQ(SendMessageW(hwnd, WM_MBUTTONUP, 0, MAKELPARAM(-5, 7)), 1);
        EXPECT_EQ(GetCapture(), nullptr);
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(std::get<MouseDownEvent>(events[0]).position, (Point<float>{-5, 7}));
        EXPECT_EQ(std::get<MouseUpEvent>(events[1]).button, MouseButton::middle);
        // Only the two extra buttons of the X messages are reported.
        EXPECT_EQ(SendMessageW(hwnd, WM_XBUTTONDOWN, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(3, 3)), 1);
        EXPECT_EQ(std::get<MouseDownEvent>(events[2]).button, MouseButton::forward);
        SendMessageW(hwnd, WM_XBUTTONUP, MAKEWPARAM(0, XBUTTON2), MAKELPARAM(3, 3));
        EXPECT_EQ(SendMessageW(hwnd, WM_XBUTTONDOWN, MAKEWPARAM(0, 3), MAKELPARAM(3, 3)), 1);
        EXPECT_EQ(events.size(), 4u);
        // A non-client release reports one click.
        POINT corner{0, 0};
        ClientToScreen(hwnd, &corner);
        SendMessageW(hwnd, WM_NCLBUTTONUP, HTCAPTION, MAKELPARAM(corner.x, corner.y - 5));
        ASSERT_EQ(events.size(), 5u);
        EXPECT_EQ(std::get<MouseUpEvent>(events[4]).click_count, 1u);
        EXPECT_EQ(std::get<MouseUpEvent>(events[4]).position, (Point<float>{0, -5}));

        events.clear();
        POINT screen{20, 30};
        ClientToScreen(hwnd, &screen);
        EXPECT_EQ(SendMessageW(hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y)), 1);
        consume = true;
        EXPECT_EQ(SendMessageW(hwnd, WM_MOUSEHWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(screen.x, screen.y)), 0);
        consume = false;
        ASSERT_EQ(events.size(), 2u);
        auto wheel = std::get<ScrollWheelEvent>(events[0]);
        EXPECT_EQ(wheel.position, (Point<float>{20, 30}));
        EXPECT_EQ(wheel.delta.unit, ScrollDelta::Unit::lines);
        EXPECT_EQ(wheel.delta.amount.x, 0.0f);
        EXPECT_GT(wheel.delta.amount.y, 0.0f);

        window.set_hover_status_callback([&](bool h) { hovered = h; });
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        EXPECT_TRUE(window.is_hovered());
        EXPECT_TRUE(hovered);
        SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(window.is_hovered());
        EXPECT_FALSE(hovered);

        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

// The platform reads its own windows' hover flags, and a prompt is owned by the record of
// the active window the platform opened.
TEST(WindowsWindow, ThePlatformSeesItsWindowsHoverAndTheActiveWindowOwnsPrompts) {
    struct Prompter final : PathPrompter {
        std::vector<std::shared_ptr<DialogOwner>> owners;
        OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> request_open_dialog(
            std::shared_ptr<DialogOwner> owner, const ForegroundExecutor&, PathPromptOptions) override {
            owners.push_back(std::move(owner));
            return ready_receiver<Result<std::optional<std::vector<std::filesystem::path>>>>(std::nullopt);
        }
        OneshotReceiver<Result<std::optional<std::filesystem::path>>> request_save_dialog(
            std::shared_ptr<DialogOwner> owner, const ForegroundExecutor&, std::filesystem::path,
            std::optional<std::string>) override {
            owners.push_back(std::move(owner));
            return ready_receiver<Result<std::optional<std::filesystem::path>>>(std::nullopt);
        }
    };
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    auto prompter = std::make_shared<Prompter>();
    platform->set_path_prompter(prompter);
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        HWND hwnd = hwnd_of(**opened);
        (void)pump_until([] { return false; }, 100ms);  // the messages of opening

        auto hover = native_window_hover();
        HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
        SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
        EXPECT_FALSE(hover->hovered(hwnd));
        EXPECT_FALSE(hover->hovered(platform->platform_window())) << "not one of the framework's windows";
        {
            ScopedLogCapture log;
            SetCursor(arrow);
            platform->hide_cursor_until_mouse_moves();
            EXPECT_FALSE(platform->is_cursor_visible());
            EXPECT_EQ(GetCursor(), arrow) << "no window is hovered";
            EXPECT_TRUE(log.take().empty());
        }
        SendMessageW(hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
        EXPECT_TRUE(platform->is_cursor_visible());
        EXPECT_TRUE(hover->hovered(hwnd));
        SetCursor(arrow);
        platform->hide_cursor_until_mouse_moves();
        EXPECT_EQ(GetCursor(), nullptr) << "the hovered window hides the cursor";

        SetActiveWindow(hwnd);
        ASSERT_EQ(GetActiveWindow(), hwnd);
        (void)platform->prompt_for_paths({});
        (void)platform->prompt_for_new_path("C:\\", std::nullopt);
        ASSERT_EQ(prompter->owners.size(), 2u);
        for (const auto& owner : prompter->owners) {
            ASSERT_TRUE(owner);
            EXPECT_EQ(owner->window, hwnd);
            EXPECT_EQ(owner, prompter->owners.front());
        }

        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
        EXPECT_FALSE(hover->hovered(hwnd)) << "a closed window";
        EXPECT_TRUE(prompter->owners.front()->closed->load());
    });
}

// Each activation reports the modifiers held now at once, and each WM_ACTIVATE its active
// state later, outside the message; a change of input language reaches the platform's
// layout callback. The reports are held against the messages the window was sent: the
// test programs share one desktop, another program's window may hold the foreground, and
// a WM_ACTIVATE sent to a window that is not active then makes the system activate it for
// real inside the message, with a WM_ACTIVATE of its own. Keys sent to the desktop by
// other programs are kept from the window, so that only the test's own keys report; a key
// that came before the input callback was installed reported nothing to anybody, and the
// first one after it reports the state.
TEST(WindowsWindow, ActivationAndInputLanguageChangesAreReported) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    int layout_changes = 0;
    platform->set_keyboard_layout_callback([&] { ++layout_changes; });
    std::vector<PlatformInput> events;
    std::vector<bool> active;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        KeysFromElsewhereDropped keys_from_elsewhere_dropped;
        auto opened = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto& window = **opened;
        HWND hwnd = hwnd_of(window);
        (void)pump_until([] { return false; }, 100ms);  // the messages of opening
        // A Shift let go before the input callback is installed: its state goes to nobody,
        // and the first Shift below reports it all the same.
        SendMessageW(hwnd, WM_KEYUP, VK_SHIFT, LPARAM(0xC02A0001));
        window.set_input_callback([&](PlatformInput input) {
            events.push_back(std::move(input));
            return DispatchEventResult{.propagate = true};
        });
        window.set_active_status_callback([&](bool a) { active.push_back(a); });
        SentActivations sent{hwnd};
        std::size_t key_reports = 0;
        auto reports = [&] { return sent.activations() + key_reports; };
        auto all_modifiers = [&] {
            return std::all_of(events.begin(), events.end(),
                               [](const auto& e) { return std::holds_alternative<ModifiersChangedEvent>(e); });
        };

        // A modifier key reports a state once.
        SendMessageW(hwnd, key_down_offer_message, VK_SHIFT, 0x002A0001);
        SendMessageW(hwnd, key_down_offer_message, VK_SHIFT, 0x002A0001);
        key_reports = 1;
        EXPECT_EQ(events.size(), reports());

        SendMessageW(hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
        EXPECT_TRUE(active.empty());
        ASSERT_GE(sent.activations(), 1u);
        EXPECT_EQ(events.size(), reports());
        EXPECT_TRUE(all_modifiers());
        EXPECT_TRUE(pump_until([&] { return active.size() == sent.states.size(); }));
        EXPECT_EQ(active, sent.states);
        // After activation the first modifier key reports again, even with the same state.
        SendMessageW(hwnd, key_down_offer_message, VK_SHIFT, 0x002A0001);
        key_reports = 2;
        EXPECT_EQ(events.size(), reports());
        EXPECT_TRUE(all_modifiers());
        SendMessageW(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        ASSERT_FALSE(sent.states.back());
        EXPECT_EQ(events.size(), reports());
        EXPECT_TRUE(pump_until([&] { return active.size() == sent.states.size(); }));
        EXPECT_EQ(active, sent.states);

        EXPECT_EQ(SendMessageW(hwnd, WM_INPUTLANGCHANGE, 0, 0), 0);
        EXPECT_TRUE(pump_until([&] { return layout_changes == 1; }));

        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

TEST(WindowsWindow, FramesDrawnOnPaintShowOnScreenAndFollowTheSize) {
    ASSERT_TRUE(wine_draws_whole_windows()) << wine_decorated_hint();
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    int frames = 0;
    std::vector<bool> hidden;
    std::vector<Size<float>> sizes;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto opened = platform->open_window(WindowId{1}, shown({{60, 60}, {200, 100}}));
        ASSERT_TRUE(opened) << opened.error().to_string();
        auto& window = **opened;
        HWND hwnd = hwnd_of(window);
        SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        window.set_request_frame_callback([&](RequestFrameOptions) {
            ++frames;
            window.draw(Scene{});
        });
        InvalidateRect(hwnd, nullptr, FALSE);
        EXPECT_TRUE(pump_until([&] { return frames > 0 && client_is(hwnd, 200, 100, 255); }));

        window.set_background_appearance(WindowBackgroundAppearance::transparent);
        InvalidateRect(hwnd, nullptr, FALSE);
        EXPECT_TRUE(pump_until([&] { return client_is(hwnd, 200, 100, 0); }));
        window.set_background_appearance(WindowBackgroundAppearance::opaque);

        window.resize({300, 150});
        EXPECT_TRUE(pump_until([&] { return window.content_size() == Size<float>{300, 150}; }));
        InvalidateRect(hwnd, nullptr, FALSE);
        EXPECT_TRUE(pump_until([&] { return client_is(hwnd, 300, 150, 255); }));

        // Minimized: hidden, and no frames.
        window.set_hidden_status_callback([&](bool h) { hidden.push_back(h); });
        ShowWindow(hwnd, SW_MINIMIZE);
        EXPECT_TRUE(pump_until([&] { return !hidden.empty(); }));
        int before = frames;
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        EXPECT_EQ(frames, before);
        ShowWindow(hwnd, SW_RESTORE);
        EXPECT_TRUE(pump_until([&] { return hidden.size() >= 2; }));
        EXPECT_EQ(hidden, (std::vector<bool>{true, false}));
        // The restore brought the frame callback back.
        before = frames;
        SendMessageW(hwnd, WM_PAINT, 0, 0);
        EXPECT_EQ(frames, before + 1);
        // An empty client area still has a 1 x 1 swap chain.
        window.set_resize_callback([&](Size<float> size, float) { sizes.push_back(size); });
        SendMessageW(hwnd, WM_SIZE, SIZE_RESTORED, MAKELPARAM(0, 0));
        EXPECT_EQ(sizes, std::vector<Size<float>>{(Size<float>{1, 1})});
        opened->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

// A frame presented as a window is being shown may never reach the screen (under Wine a
// small window shown again showed a black square): however the window is shown, its next three
// frames are drawn whole although its view has not changed; a frame drawn while it is
// still hidden does not count.
TEST(WindowsWindow, AWindowJustShownDrawsItsNextFramesWhole) {
    struct Case {
        const char* name;
        std::function<void(HWND)> show;
        std::vector<bool> forced;
    };
    const Case cases[] = {
        {"ShowWindow, a frame at WM_SHOWWINDOW before it is visible",
         [](HWND hwnd) { ShowWindow(hwnd, SW_SHOWNOACTIVATE); },
         {false, true, true, true, false}},
        {"SetWindowPos, which sends no WM_SHOWWINDOW",
         [](HWND hwnd) {
             SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                          SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
         },
         {true, true, true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto platform = window_test_platform();
        ASSERT_TRUE(platform);
        std::vector<bool> forced;
        platform->run([&] {
            QuitAtEnd quit_at_end{*platform};
            WindowOptions options = shown();
            options.show = false;
            auto opened = platform->open_window(WindowId{1}, options);
            ASSERT_TRUE(opened) << opened.error().to_string();
            HWND hwnd = hwnd_of(**opened);
            (*opened)->set_request_frame_callback(
                [&](RequestFrameOptions o) { forced.push_back(o.force_render); });
            c.show(hwnd);
            while (forced.size() < c.forced.size())
                SendMessageW(hwnd, WM_PAINT, 0, 0);
            EXPECT_EQ(forced, c.forced);
            opened->reset();
            EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
        });
    }
}

TEST(WindowsWindow, ARedrawInsideAnotherWindowsFrameIsDeferred) {
    auto platform = window_test_platform();
    ASSERT_TRUE(platform);
    std::vector<bool> second_frames;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto first = platform->open_window(WindowId{1}, shown({{60, 60}, {200, 100}}));
        auto second = platform->open_window(WindowId{2}, shown({{300, 60}, {200, 100}}));
        ASSERT_TRUE(first && second);
        HWND second_hwnd = hwnd_of(**second);
        (*second)->set_request_frame_callback([](RequestFrameOptions) {});
        draw_past_the_show(second_hwnd);
        (*second)->set_request_frame_callback(
            [&](RequestFrameOptions o) { second_frames.push_back(o.force_render); });
        (*first)->set_request_frame_callback([second_hwnd](RequestFrameOptions) {
            SendMessageW(second_hwnd, WM_PAINT, 0, 0);
            SendMessageW(second_hwnd, forced_redraw_message, 0, 0);
        });
        ScopedLogCapture log;
        SendMessageW(hwnd_of(**first), forced_redraw_message, 0, 0);
        EXPECT_TRUE(second_frames.empty());
        auto records = log.take();
        EXPECT_EQ(std::count_if(records.begin(), records.end(),
                                [&](const auto& r) {
                                    return r.message ==
                                           "deferring re-entrant draw of window " +
                                               std::to_string(reinterpret_cast<std::uintptr_t>(second_hwnd));
                                }),
                  2);
        // The deferred forced redraw forces the window's next frame.
        SendMessageW(second_hwnd, WM_PAINT, 0, 0);
        SendMessageW(second_hwnd, WM_PAINT, 0, 0);
        EXPECT_EQ(second_frames, (std::vector<bool>{true, false}));
        first->reset();
        second->reset();
        EXPECT_TRUE(pump_until([&] { return platform->window_list_handles().empty(); }));
    });
}

// Wine makes no composition swap chains: with DirectComposition left on, windows still
// open, on their own swap chains; the first says so once and the rest start there.
TEST(WindowsWindow, WithoutCompositionSwapChainsWindowsOpenAfterOneWarning) {
    _wputenv_s(L"VELA_DISABLE_DIRECT_COMPOSITION", L"");
    SetEnvironmentVariableW(L"VELA_DISABLE_DIRECT_COMPOSITION", nullptr);
    WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    auto made = WindowsPlatform::create(false, options);
    _wputenv_s(L"VELA_DISABLE_DIRECT_COMPOSITION", L"1");
    ASSERT_TRUE(made) << made.error().to_string();
    auto& platform = *made;
    ASSERT_FALSE(platform->direct_composition_disabled());
    ScopedLogCapture log;
    platform->run([&] {
        QuitAtEnd quit_at_end{*platform};
        auto first = platform->open_window(WindowId{1}, shown());
        ASSERT_TRUE(first) << first.error().to_string();
        if (window_core(hwnd_of(**first))->renderer->uses_direct_composition())
            GTEST_SKIP() << "this system makes composition swap chains";
        EXPECT_TRUE(platform->direct_composition_disabled());
        auto second = platform->open_window(WindowId{2}, shown({{300, 60}, {200, 100}}));
        ASSERT_TRUE(second) << second.error().to_string();
        EXPECT_FALSE(window_core(hwnd_of(**second))->renderer->uses_direct_composition());
    });
    auto records = log.take();
    EXPECT_EQ(std::count_if(records.begin(), records.end(),
                            [](const auto& r) {
                                return r.level == LogLevel::warn &&
                                       r.message.find("Direct Composition is not available") !=
                                           std::string::npos;
                            }),
              1);
}
