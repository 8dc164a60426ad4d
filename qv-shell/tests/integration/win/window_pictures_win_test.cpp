// Pictures of the program's windows: its own launch step and chain of window views on the
// framework's Windows platform, drawn with the real shaders. Each window is read from the
// screen and written as a PNG (with the element tree of the same frame beside it as text)
// into the build folder (test-output/window-pictures) for people to look at.
//
// The pixels are checked against the layout of the very frame they show, as the framework
// put it on this platform: not blank, ink in every text's box, every opaque background
// where its element lies, no text wider than the box that paints around it. Against the
// headless harness's run of the same script only what holds on any font is compared:
// the same elements with the same texts, inside the same elements, in the same order down
// the window. Rows' heights follow the font's line heights, so their places are not.
//
// Some windows are also read as a screen reader reads them, on the real windows: through
// their UI Automation providers and the system's own client.

#include "app/run_shell.h"
#include "qv-agents/broker.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-dictation/history.h"
#include "qv-testing/testing.h"
#include "settings/settings_view.h"
#include "shell/run_config.h"
#include "windows/window_side.h"

#include "vela/application.h"
#include "vela/element_debug.h"
#include "vela/testing/test_app.h"
#include "vela/windows/image_codec.h"
#include "vela/windows/make_windows_platform.h"
#include "vela/windows/testing/uia_reader.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace window_pictures_win_test {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using qv::shell::WindowKind;

// One window as a run saw it: the element tree of its frame and, on the Windows platform,
// its client area read from the screen (bytes blue, green, red, alpha).
struct Shot {
    vela::ElementDebugTree tree;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> bgra;
};

class Pass;

// A reading of the window as a screen reader would, after its picture; what went wrong is
// added to the failures.
using Reading = vela::Async<void> (*)(vela::App&, HWND, std::vector<std::string>&);

struct Step {
    std::string name;
    WindowKind kind;
    // What the user (or the program, or an agent) does to bring the window up as pictured.
    std::function<void(qv::shell::Shell&, qv::shell::WindowSide&, Pass&)> act;
    // The window is closed after its picture.
    bool close_after = true;
    // How long the window settles before its picture (first frames, a page's data, the
    // terminals' programs starting).
    std::chrono::milliseconds settle = 600ms;
    // Elements that draw no text elements of their own but must show ink in their first
    // rows (the terminals, showing what their program wrote).
    std::vector<std::string> inked{};
    Reading read = nullptr;
};

// The text of the oldest dictation in the history the windows show.
constexpr std::string_view oldest_history_text = "The oldest note of all.";

qv::dictation::Entry entry(std::string id, std::string text, std::uint64_t minutes_ago) {
    qv::dictation::Entry e;
    e.id = std::move(id);
    e.at_ms = 1'714'737'600'000 - minutes_ago * 60'000;
    e.status = qv::dictation::Status::done;
    e.seconds = 4;
    e.text = std::move(text);
    e.delivered = "pasted";
    return e;
}

void post(qv::shell::Shell& shell, qv::shell::AppCommand command) {
    ASSERT_TRUE(qv::shell::post_app_command(shell.commands, std::move(command)));
}

// A debug command as the control connection hands it to the command loop; its answer is
// not waited for (the loop takes the commands in order).
void post_debug(qv::shell::Shell& shell, std::string op, std::string args) {
    auto parsed = qv::base::json::parse(args);
    ASSERT_TRUE(parsed) << args;
    auto [call, answer] = qv::shell::control_call(qv::proto::Request::Debug{std::move(op), std::move(*parsed)});
    post(shell, qv::shell::cmd::Control{std::move(call)});
}

std::uint64_t wall_ms() {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
}

fs::path console_writer() {
    return qv::testing::program_dir() / "qv-shell-console-writer.exe";
}

// Runs the launch step on the app with the program's own makers (no tray, no shortcuts,
// no import offer, the debug commands on) and takes a shot of each step's window.
class Pass {
  public:
    Pass(const qv::config::Dirs& dirs, bool on_screen) : dirs_(dirs), on_screen_(on_screen) {}
    ~Pass() { answer_questions(); }

    void launch(vela::App& cx) {
        auto [sender, receiver] = qv::shell::app_command_channel();
        qv::shell::ShellMakers makers = qv::shell::program_shell_makers({});
        makers.tray = [](qv::shell::AppSender) { return qv::shell::TrayLaunch{std::nullopt, "off"}; };
        makers.apply_shortcuts =
            [](const std::vector<qv::config::ShortcutBinding>&,
               qv::shell::ShortcutCallback) -> std::optional<qv::shell::ShortcutRegistration> {
            return std::nullopt;
        };
        makers.offer_import = [](const qv::config::Dirs&) { return false; };
        makers.working_set_kb = [] { return std::uint64_t{0}; };
        qv::shell::LaunchInputs in;
        in.settings = qv::config::default_settings();
        // The terminals run the console writer: the shell's tabs without a name, the
        // profile "second" with one.
        in.settings.terminal.shell = console_writer().string();
        qv::config::Profile second;
        second.name = "second";
        second.argv = {console_writer().string(), "second tab"};
        in.settings.profiles.push_back(second);
        in.dirs = dirs_;
        in.program = qv::testing::program_dir() / "tolvane.exe";
        in.render = qv::shell::render_backend_text();
        in.switches.debug = true;
        in.sender = sender;
        in.agent_desk = makers.agent_desk(in.dirs, in.settings, in.program, sender);
        desk_ = in.agent_desk;
        in.slot = std::make_shared<qv::shell::DictationSlot>();
        in.receiver = std::move(receiver);
        in.makers = std::move(makers);
        in.effects = qv::shell::real_shell_effects();
        in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
        shell_ = qv::shell::launch_shell(std::move(in), cx);
        cx.spawn([this](vela::App& app) { return take_shots(app); }).detach();
    }

    // An agent's question to the gate, asked the way a control connection's thread asks
    // it: the thread waits for the answer.
    void ask_question() {
        qv::proto::GateRequest request;
        request.session = "claude-7";
        request.tool = "Bash";
        request.class_ = qv::proto::ActionClass::command;
        request.summary = "rm -rf build && make";
        questions_.emplace_back([desk = desk_, request] { (void)desk->handle_agent_control(request); });
    }

    bool done() const { return done_; }
    std::map<std::string, Shot>& shots() { return shots_; }
    std::vector<std::string>& failures() { return failures_; }

  private:
    void answer_questions() {
        if (auto broker = desk_ ? desk_->agent_broker() : nullptr) {
            while (broker->has_pending_asks())
                (void)broker->answer_ask(std::nullopt, false);
        }
        for (std::thread& question : questions_)
            question.join();
        questions_.clear();
    }

    vela::Async<bool> wait(vela::App& app, std::function<bool()> condition) {
        for (int turn = 0; turn < 400; ++turn) {
            if (condition()) co_return true;
            co_await app.timer(25ms);
        }
        co_return false;
    }

    vela::Async<void> take_shots(vela::App& app);

    qv::config::Dirs dirs_;
    bool on_screen_;
    std::optional<vela::Entity<qv::shell::Shell>> shell_;
    std::shared_ptr<qv::shell::AgentDesk> desk_;
    std::vector<std::thread> questions_;
    std::map<std::string, Shot> shots_;
    std::vector<std::string> failures_;
    bool done_ = false;
};

// Waits on the UI thread's loop (so the window keeps running) until the condition holds.
vela::Async<bool> until(vela::App& app, std::function<bool()> condition) {
    for (int turn = 0; turn < 200; ++turn) {
        if (condition()) co_return true;
        co_await app.timer(25ms);
    }
    co_return false;
}

// The first settings page is longer than its window: its last row lies scrolled away,
// shows once a client scrolls to it, and its button, invoked, is heard invoked.
vela::Async<void> read_settings_page(vela::App& app, HWND hwnd, std::vector<std::string>& failed) {
    vela::testing::UiaReader reader(hwnd);
    if (!reader.connected()) {
        failed.push_back("no provider");
        co_return;
    }
    const auto nodes = reader.nodes();
    std::optional<std::size_t> last;
    for (std::size_t i = 0; i < nodes.size(); ++i)
        if (nodes[i].control_type == 50000 /* button */ || nodes[i].control_type == 50013 /* option */) last = i;
    if (!last || nodes[*last].offscreen != true) {
        failed.push_back("the last row's button is not off screen");
        co_return;
    }
    const std::string name = nodes[*last].name;
    if (long answer = reader.scroll_into_view(*last); answer != S_OK)
        failed.push_back("ScrollIntoView answered " + std::to_string(answer));
    if (!co_await until(app, [&] { return reader.offscreen(*last) == false; }))
        failed.push_back("'" + name + "' is still off screen after a scroll to it");
    vela::testing::UiaEventRecorder recorder;
    if (long answer = reader.invoke(*last); answer != S_OK) failed.push_back("Invoke answered " + std::to_string(answer));
    std::vector<vela::testing::UiaEventRecorder::Heard> heard;
    const vela::testing::UiaEventRecorder::Heard invoked{name, vela::testing::UiaEventRecorder::invoked_event};
    if (!co_await until(app, [&] {
            for (auto& h : recorder.take())
                heard.push_back(std::move(h));
            return std::find(heard.begin(), heard.end(), invoked) != heard.end();
        }))
        failed.push_back("no Invoked event from '" + name + "'");
}

// The history's list of dictations is longer than its window: a client reads that it is at
// its top, and scrolls it to its end, which brings the oldest dictation's card into the
// tree.
vela::Async<void> read_history(vela::App& app, HWND hwnd, std::vector<std::string>& failed) {
    vela::testing::UiaReader reader(hwnd);
    const auto list = reader.find("Dictations");
    if (!list) {
        failed.push_back("no list named Dictations");
        co_return;
    }
    const auto oldest_shown = [&] {
        for (const auto& node : reader.nodes())
            if (node.name.starts_with(oldest_history_text)) return true;
        return false;
    };
    const auto at = reader.vertical_scroll(*list);
    if (!at || !at->scrollable || at->percent != 0 || !(at->view_size < 100)) {
        failed.push_back("the list of dictations does not read as scrollable from its top");
        co_return;
    }
    if (oldest_shown()) failed.push_back("the oldest dictation's card is in the tree before a scroll");
    if (long answer = reader.set_vertical_percent(*list, 100); answer != S_OK)
        failed.push_back("SetScrollPercent answered " + std::to_string(answer));
    if (!co_await until(app, [&] {
            const auto now = reader.vertical_scroll(*list);
            return now && now->percent > 99.9 && oldest_shown();
        }))
        failed.push_back("the oldest dictation's card is not in the tree after a scroll to the end");
}

// The overlay's tab list says which tab is chosen: the second, opened last.
vela::Async<void> read_overlay(vela::App&, HWND hwnd, std::vector<std::string>& failed) {
    vela::testing::UiaReader reader(hwnd);
    const auto tabs = reader.find("Tabs");
    const auto chosen = tabs ? reader.selection(*tabs) : std::nullopt;
    if (chosen != std::vector<std::string>{"second"})
        failed.push_back("the tab list's selection is not the tab \"second\"");
    co_return;
}

// The orb's name as the system's own client reads it, polling the element it holds; and
// the name an older client gets.
vela::Async<std::vector<std::string>> client_names(vela::App& app, HWND hwnd, int reads, DWORD apart_ms) {
    std::vector<std::string> names;
    std::atomic<bool> done{false};
    std::thread client([&] {
        names = vela::testing::system_client_names(hwnd, reads, apart_ms);
        done = true;
    });
    (void)co_await until(app, [&] { return done.load(); });
    client.join();
    co_return names;
}

bool is_timer(std::string_view text) {
    const auto colon = text.find(':');
    return colon != std::string_view::npos && colon > 0 && text.size() == colon + 3 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

vela::Async<void> read_recording_orb(vela::App& app, HWND hwnd, std::vector<std::string>& failed) {
    // Read three times, a second and a bit apart: each read a later second of the timer.
    const auto names = co_await client_names(app, hwnd, 3, 1100);
    std::string seen;
    for (const std::string& name : names)
        seen += (seen.empty() ? "" : ", then ") + name;
    std::printf("orb as the system's client reads it: %s\n", seen.c_str());
    if (names.size() != 3) {
        failed.push_back("the system's client read no name");
        co_return;
    }
    for (const std::string& name : names)
        if (!name.starts_with("Recording ") || !is_timer(std::string_view(name).substr(10)))
            failed.push_back("the orb is named '" + name + "', not by its state and timer");
    if (names[0] == names[1] || names[1] == names[2])
        failed.push_back("the name polled a second later did not follow the timer: " + seen);
    // An older client: the system's bridge to the provider where there is one, else the
    // system's own object for the window, named by its text (Wine 8 has no bridge: its
    // UiaReturnRawElementProvider answers nothing for the client object).
    std::optional<std::string> older;
    std::atomic<bool> done{false};
    std::thread client([&] {
        older = vela::testing::msaa_client_name(hwnd);
        done = true;
    });
    (void)co_await until(app, [&] { return done.load(); });
    client.join();
    wchar_t text[128] = {};
    GetWindowTextW(hwnd, text, 128);
    std::string title;
    for (const wchar_t* c = text; *c; ++c)
        title += char(*c);
    std::printf("orb as an older client reads it: %s (window text '%s')\n",
                older ? ("'" + *older + "'").c_str() : "no object", title.c_str());
    if (!older || (!older->starts_with("Recording ") && *older != title))
        failed.push_back("an older client got no name of the orb's");
}

vela::Async<void> read_failed_orb(vela::App& app, HWND hwnd, std::vector<std::string>& failed) {
    const auto names = co_await client_names(app, hwnd, 1, 0);
    const std::vector<std::string> expected{"Dictation failed: The microphone could not be opened."};
    if (names != expected)
        failed.push_back("the failed orb is named '" + (names.empty() ? std::string() : names[0]) + "'");
}

std::vector<Step> steps() {
    std::vector<Step> out;
    for (qv::shell::SettingsPage page : qv::shell::settings_pages) {
        std::string name(qv::shell::settings_page_name(page));
        out.push_back({"settings-" + name, WindowKind::settings,
                       [name](qv::shell::Shell& s, qv::shell::WindowSide&, Pass&) {
                           post(s, qv::shell::cmd::OpenSettingsPage{name});
                       },
                       page == qv::shell::settings_pages.back()});
        if (page == qv::shell::settings_pages.front()) out.back().read = read_settings_page;
    }
    out.push_back({"history", WindowKind::history,
                   [](qv::shell::Shell& s, qv::shell::WindowSide&, Pass&) { post(s, qv::shell::cmd::OpenHistory{}); },
                   true, 600ms, {}, read_history});
    out.push_back({"connectors", WindowKind::connectors, [](qv::shell::Shell& s, qv::shell::WindowSide&, Pass&) {
                       post(s, qv::shell::cmd::OpenConnectors{});
                   }});
    // The overlay with its first tab, a second tab split in two, and an agent's question.
    out.push_back({"overlay", WindowKind::overlay,
                   [](qv::shell::Shell& s, qv::shell::WindowSide&, Pass& pass) {
                       post(s, qv::shell::cmd::RunAction{qv::config::Action::overlay});
                       post_debug(s, "new-tab", R"({"profile":"second"})");
                       post_debug(s, "split", R"({"axis":"horizontal"})");
                       pass.ask_question();
                   },
                   true, 2500ms, {"qv-terminal"}, read_overlay});
    namespace phase = qv::dictation::phase;
    qv::dictation::phase::Done done;
    done.text = "Please move the meeting to Thursday afternoon and send the notes to everyone.";
    done.delivered = "pasted";
    done.seconds = 6;
    done.device = "CPU (8 threads)";
    qv::dictation::phase::Error error;
    error.message = "The microphone could not be opened.";
    using State = std::function<qv::dictation::DictationSnapshot()>;
    const std::vector<std::pair<std::string, State>> orb_states = {
        {"orb-idle", [] { return phase::Idle{}; }},
        {"orb-recording", [] { return phase::Recording{wall_ms() - 83'000}; }},
        {"orb-busy", [] { return phase::Busy{}; }},
        {"orb-done", [done] { return done; }},
        {"orb-error", [error] { return error; }},
    };
    for (const auto& [name, state] : orb_states) {
        out.push_back({name, WindowKind::orb,
                       [state](qv::shell::Shell&, qv::shell::WindowSide& side, Pass&) { side.show_orb(state()); },
                       name == "orb-error"});
        if (name == "orb-recording") out.back().read = read_recording_orb;
        if (name == "orb-error") out.back().read = read_failed_orb;
    }
    return out;
}

// Reads the client area of the window from the screen.
void read_screen(HWND hwnd, Shot& shot) {
    RECT client{};
    GetClientRect(hwnd, &client);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    shot.width = static_cast<std::uint32_t>(client.right);
    shot.height = static_cast<std::uint32_t>(client.bottom);
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = client.right;
    info.bmiHeader.biHeight = -client.bottom;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, client.right, client.bottom, screen, origin.x, origin.y, SRCCOPY);
    GdiFlush();
    shot.bgra.assign(static_cast<const std::uint8_t*>(bits),
                     static_cast<const std::uint8_t*>(bits) + std::size_t(shot.width) * shot.height * 4);
    for (std::size_t i = 3; i < shot.bgra.size(); i += 4)
        shot.bgra[i] = 255;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

// The framework's handle of the open window of the kind.
std::optional<std::uint64_t> open_window(const qv::shell::WindowSide& side, WindowKind kind) {
    if (kind == WindowKind::overlay) {
        if (const auto& overlay = side.overlay_slot()) return overlay->window.handle;
        return std::nullopt;
    }
    if (const auto& slot = side.slot(kind)) return slot->handle;
    return std::nullopt;
}

vela::Async<void> Pass::take_shots(vela::App& app) {
    std::shared_ptr<qv::shell::WindowSide> side;
    shell_->update(app, [&](qv::shell::Shell& s, vela::Context<qv::shell::Shell>&) {
        side = std::dynamic_pointer_cast<qv::shell::WindowSide>(s.windows);
    });
    for (const Step& step : steps()) {
        shell_->update(app,
                       [&](qv::shell::Shell& s, vela::Context<qv::shell::Shell>&) { step.act(s, *side, *this); });
        if (!co_await wait(app, [&] { return open_window(*side, step.kind).has_value(); })) {
            failures_.push_back(step.name + ": the window did not open");
            continue;
        }
        vela::AnyWindowHandle window{vela::WindowId{*open_window(*side, step.kind)}};
        co_await app.timer(step.settle);
        (void)window.update(app, [](vela::Window& w, vela::App&) {
            w.set_record_element_tree(true);
            w.refresh();
        });
        co_await app.timer(300ms);
        Shot shot;
        HWND hwnd = nullptr;
        (void)window.update(app, [&](vela::Window& w, vela::App&) {
            if (const vela::ElementDebugTree* tree = w.element_tree()) shot.tree = *tree;
            if (auto native = w.native_handle()) hwnd = static_cast<HWND>(native->hwnd);
        });
        if (on_screen_) {
            if (!hwnd) {
                failures_.push_back(step.name + ": no native window");
            } else {
                SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
                // Raised above the others, the X server may have dropped what the window
                // showed beneath them (no compositor keeps it): draw it again on top.
                co_await app.timer(100ms);
                (void)window.update(app, [](vela::Window& w, vela::App&) { w.refresh(); });
                co_await app.timer(300ms);
                // The tree of the frame on the screen now: a later frame (a terminal's
                // output, a timer) may have moved things since.
                (void)window.update(app, [&](vela::Window& w, vela::App&) {
                    if (const vela::ElementDebugTree* tree = w.element_tree()) shot.tree = *tree;
                });
                read_screen(hwnd, shot);
            }
        }
        shots_[step.name] = std::move(shot);
        if (on_screen_ && hwnd && step.read) {
            std::vector<std::string> failed;
            co_await step.read(app, hwnd, failed);
            for (std::string& failure : failed)
                failures_.push_back(step.name + ": " + failure);
        }
        if (step.close_after) {
            (void)window.update(app, [](vela::Window& w, vela::App&) { w.remove(); });
            if (!co_await wait(app, [&] { return !open_window(*side, step.kind).has_value(); }))
                failures_.push_back(step.name + ": the window did not close");
        }
    }
    answer_questions();
    done_ = true;
    app.quit();
}

struct Folders {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    Folders() {
        // Oldest first, as the file keeps them: a dozen from the day before under the three
        // of the day, more than the window and the cards built ahead of it hold.
        std::vector<qv::dictation::Entry> file;
        for (int i = 0; i < 12; ++i)
            file.push_back(entry("d" + std::to_string(i),
                                 i == 0 ? std::string(oldest_history_text)
                                        : "An earlier note, number " + std::to_string(i) + ".",
                                 24 * 60 + 12 * 60 - static_cast<std::uint64_t>(i) * 30));
        file.push_back(entry("e0", "The first dictation of the day, a short one.", 90));
        file.push_back(
            entry("e1", "Please move the meeting to Thursday afternoon and send the notes to everyone.", 30));
        file.push_back(entry("e2", "Done for today.", 5));
        // Speech in Hebrew and Arabic, which read right to left, the Hebrew with a time and
        // long enough to wrap (its first words on the card's first line).
        file.push_back(entry("e3",
                             "הפגישה נדחתה ליום חמישי בשעה 15:30 בגלל מזג האוויר הסוער בצפון הארץ, ולכן נא "
                             "לעדכן את כל המשתתפים, לשלוח להם את סדר היום המעודכן ולבקש מהם לאשר את "
                             "השתתפותם עד מחר בבוקר",
                             3));
        file.push_back(entry("e4", "أرسل الملاحظات إلى الجميع", 1));
        auto store =
            qv::dictation::open_history_at(qv::config::history_path(dirs), qv::config::audio_dir(dirs));
        std::lock_guard lock(store.lock());
        EXPECT_TRUE(qv::dictation::save_history(store, file));
    }
};

fs::path pictures_folder() {
    fs::path folder = qv::testing::program_dir().parent_path() / "test-output" / "window-pictures";
    fs::create_directories(folder);
    return folder;
}

std::string describe(const vela::Bounds<float>& b) {
    char text[96];
    std::snprintf(text, sizeof text, "(%.0f, %.0f, %.0f x %.0f)", b.origin.x, b.origin.y, b.size.width,
                  b.size.height);
    return text;
}

std::string describe(const vela::ElementDebugNode& node) {
    std::string name = node.id ? node.id->debug_text() : node.kind;
    if (node.kind == "text") name += " \"" + node.text.substr(0, 60) + "\"";
    return name + " " + describe(node.bounds);
}

void write_png(const fs::path& file, const Shot& shot) {
    vela::DecodedImage image{shot.width, shot.height, shot.bgra};
    auto encoded = vela::encode_image(vela::ImageFormat::png, image);
    ASSERT_TRUE(encoded) << encoded.error().to_string();
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(encoded->data()), static_cast<std::streamsize>(encoded->size()));
}

// The element tree beside the picture, one element a line, indented by depth.
void write_tree(const fs::path& file, const vela::ElementDebugTree& tree) {
    std::ofstream out(file, std::ios::binary);
    for (const auto& node : tree.nodes) {
        int depth = 0;
        for (auto parent = node.parent; parent; parent = tree.nodes[*parent].parent)
            ++depth;
        out << std::string(std::size_t(depth) * 2, ' ') << describe(node) << "\n";
    }
}

// 0xRRGGBB.
std::uint32_t pixel(const Shot& shot, int x, int y) {
    const std::uint8_t* p = &shot.bgra[(std::size_t(y) * shot.width + std::size_t(x)) * 4];
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

int distance(std::uint32_t a, std::uint32_t b) {
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF));
    return d;
}

std::uint32_t pixel_of(vela::Hsla colour) {
    vela::Rgba c = vela::to_rgba(colour);
    auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); };
    return byte(c.b) | (byte(c.g) << 8) | (byte(c.r) << 16);
}

std::string hex(std::uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "%06x", rgb);
    return text;
}

// A rectangle of whole pixels, right and bottom edges excluded.
struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    bool empty() const { return x1 <= x0 || y1 <= y0; }
    bool contains(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

Box box_of(const vela::Bounds<float>& b) {
    return {int(std::lround(b.origin.x)), int(std::lround(b.origin.y)),
            int(std::lround(b.origin.x + b.size.width)), int(std::lround(b.origin.y + b.size.height))};
}

Box intersect(Box a, Box b) {
    return {std::max(a.x0, b.x0), std::max(a.y0, b.y0), std::min(a.x1, b.x1), std::min(a.y1, b.y1)};
}

// The commonest colour of the pixels in the box.
std::uint32_t commonest(const Shot& shot, Box box) {
    std::map<std::uint32_t, int> counts;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            ++counts[pixel(shot, x, y)];
    return std::max_element(counts.begin(), counts.end(),
                            [](const auto& a, const auto& b) { return a.second < b.second; })
        ->first;
}

// Pixels in the box that differ clearly from the colour.
int ink(const Shot& shot, Box box, std::uint32_t background) {
    int count = 0;
    for (int y = box.y0; y < box.y1; ++y)
        for (int x = box.x0; x < box.x1; ++x)
            count += distance(pixel(shot, x, y), background) > 60;
    return count;
}

// The part of the element the window shows: its box within the window and within every
// element above it (a scrolled list or a clipping panel shows only what lies inside).
Box shown(const vela::ElementDebugTree& tree, const vela::ElementDebugNode& node, const Shot& shot) {
    Box box = intersect(box_of(node.bounds), {0, 0, int(shot.width), int(shot.height)});
    for (auto parent = node.parent; parent && !box.empty(); parent = tree.nodes[*parent].parent)
        box = intersect(box, box_of(tree.nodes[*parent].bounds));
    return box;
}

bool paints(const vela::ElementDebugNode& node) {
    return node.kind != "div" || (node.background && node.background->a > 0) || node.border_color;
}

bool is_text(const vela::ElementDebugNode& node) {
    return node.kind == "text" && node.text.find_first_not_of(" \t\n") != std::string::npos;
}

// The nearest element above the node that draws something around it (a background or a
// border); none when only the window does.
std::optional<std::size_t> painted_ancestor(const vela::ElementDebugTree& tree, const vela::ElementDebugNode& node) {
    for (auto parent = node.parent; parent; parent = tree.nodes[*parent].parent)
        if (paints(tree.nodes[*parent])) return parent;
    return std::nullopt;
}

// The checks of one picture against the tree of its own frame.
void check_against_own_layout(const Shot& shot, const std::vector<std::string>& inked) {
    const auto& tree = shot.tree;
    ASSERT_FALSE(tree.nodes.empty()) << "no element tree recorded";
    // Not blank: more than a hundredth of the window differs from its commonest colour.
    const Box window{0, 0, int(shot.width), int(shot.height)};
    const std::uint32_t back = commonest(shot, window);
    EXPECT_GT(ink(shot, window, back), int(shot.width * shot.height / 100)) << "the window looks blank";

    for (std::size_t i = 0; i < tree.nodes.size(); ++i) {
        const vela::ElementDebugNode& node = tree.nodes[i];
        const Box box = shown(tree, node, shot);
        // Ink in the first rows of the elements that draw their own text (a terminal's
        // first three lines).
        if (node.id && std::find(inked.begin(), inked.end(), node.id->name) != inked.end()) {
            const Box top{box.x0, box.y0, box.x1, std::min(box.y1, box.y0 + 48)};
            EXPECT_GE(ink(shot, top, commonest(shot, top)), 200) << "nothing written in " << describe(node);
        }
        // Ink in the box of every text the window shows.
        if (is_text(node) && box.x1 - box.x0 >= 4 && box.y1 - box.y0 >= 6) {
            EXPECT_GE(ink(shot, box, commonest(shot, box)), 3) << "no ink in the box of " << describe(node);
        }
        // A text stays inside the box that paints around it (a button, a card, the orb).
        if (is_text(node)) {
            if (auto around = painted_ancestor(tree, node)) {
                const auto& a = tree.nodes[*around].bounds;
                const auto& t = node.bounds;
                EXPECT_TRUE(t.origin.x >= a.origin.x - 1 && t.origin.x + t.size.width <= a.origin.x + a.size.width + 1)
                    << describe(node) << " sticks out of " << describe(tree.nodes[*around]);
            }
        }
        // An opaque background lies where its element is: the commonest colour of the
        // element's own area (inside its edges and corners, not under anything painted
        // after it) is that background.
        if (node.kind == "div" && node.background && node.background->a >= 0.999f) {
            const Box inner{box.x0 + 3, box.y0 + 3, box.x1 - 3, box.y1 - 3};
            if (inner.empty()) continue;
            const int step_x = std::max(2, (inner.x1 - inner.x0) / 48);
            const int step_y = std::max(2, (inner.y1 - inner.y0) / 48);
            std::vector<Box> over;
            for (std::size_t j = i + 1; j < tree.nodes.size(); ++j)
                if (paints(tree.nodes[j])) {
                    Box b = box_of(tree.nodes[j].bounds);
                    over.push_back({b.x0 - 1, b.y0 - 1, b.x1 + 1, b.y1 + 1});
                }
            std::map<std::uint32_t, int> counts;
            int samples = 0;
            for (int y = inner.y0; y < inner.y1; y += step_y)
                for (int x = inner.x0; x < inner.x1; x += step_x) {
                    if (std::any_of(over.begin(), over.end(), [&](const Box& b) { return b.contains(x, y); }))
                        continue;
                    ++counts[pixel(shot, x, y)];
                    ++samples;
                }
            if (samples < 16) continue;
            const auto most = std::max_element(counts.begin(), counts.end(),
                                               [](const auto& a, const auto& b) { return a.second < b.second; });
            const std::uint32_t want = pixel_of(*node.background);
            EXPECT_LE(distance(most->first, want), 24)
                << describe(node) << ": background " << hex(want) << ", the window shows " << hex(most->first)
                << " (" << most->second << " of " << samples << " points)";
        }
    }
}

// The nearest element with an id above the node.
const vela::ElementDebugNode* id_parent(const vela::ElementDebugTree& tree, const vela::ElementDebugNode& node) {
    for (auto parent = node.parent; parent; parent = tree.nodes[*parent].parent)
        if (tree.nodes[*parent].id) return &tree.nodes[*parent];
    return nullptr;
}

const vela::ElementDebugNode* nth_with_id(const vela::ElementDebugTree& tree, const vela::ElementId& id, int n) {
    for (const auto& node : tree.nodes)
        if (node.id && *node.id == id && n-- == 0) return &node;
    return nullptr;
}

std::string id_text(const vela::ElementDebugNode* node) {
    return node ? node->id->debug_text() : "(the window)";
}

// The texts with every digit as "#": a running timer reads a second on or not.
std::vector<std::string> digits_masked(std::vector<std::string> texts) {
    for (std::string& text : texts)
        std::replace_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }, '#');
    return texts;
}

// What holds on any font against the headless run: every element with an id that the
// headless layout shows is there, inside the same element with an id, with the same
// texts; elements one above the other there are so here.
void check_against_headless(const Shot& shot, const vela::ElementDebugTree& headless, float width, float height) {
    std::vector<std::pair<const vela::ElementDebugNode*, const vela::ElementDebugNode*>> both;
    std::map<std::string, int> seen;
    for (const auto& node : headless.nodes) {
        if (!node.id) continue;
        // An id that several elements carry (each pane's terminal): the n-th with the n-th.
        const vela::ElementDebugNode* here = nth_with_id(shot.tree, *node.id, seen[node.id->debug_text()]++);
        const auto& b = node.bounds;
        if (b.origin.y >= height || b.origin.x >= width || b.size.width <= 0 || b.size.height <= 0) continue;
        if (!here) {
            ADD_FAILURE() << node.id->debug_text() << " is missing (headless " << describe(b) << ")";
            continue;
        }
        EXPECT_EQ(id_text(id_parent(shot.tree, *here)), id_text(id_parent(headless, node)))
            << node.id->debug_text() << " is inside another element";
        EXPECT_EQ(digits_masked(shot.tree.texts_under(*here)), digits_masked(headless.texts_under(node)))
            << node.id->debug_text();
        both.push_back({&node, here});
    }
    for (const auto& [a, here_a_node] : both)
        for (const auto& [b, here_b_node] : both) {
            if (id_parent(headless, *a) != id_parent(headless, *b)) continue;
            if (a->bounds.origin.y + a->bounds.size.height > b->bounds.origin.y + 0.5f) continue;
            const auto& here_a = here_a_node->bounds;
            const auto& here_b = here_b_node->bounds;
            EXPECT_LE(here_a.origin.y + here_a.size.height, here_b.origin.y + 1)
                << a->id->debug_text() << " " << describe(here_a) << " is no longer above " << b->id->debug_text()
                << " " << describe(here_b);
        }
}

TEST(WindowPictures, EveryWindowDrawsWhereItsLayoutPutsIt) {
    ASSERT_TRUE(fs::exists(console_writer())) << console_writer();
    Folders folders;
    // The tray is off as QV_NO_TRAY=1 turns it off.
    _wputenv(L"QV_NO_TRAY=1");
    // The headless harness: the same launch step and script.
    std::map<std::string, Shot> reference;
    {
        Pass run(folders.dirs, false);
        vela::TestApp t(
            vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()});
        t.set_displays({vela::Bounds<float>{{0, 0}, {1280, 1024}}});
        t.update([&](vela::App& cx) { run.launch(cx); });
        ASSERT_TRUE(t.run_until([&] { return run.done(); }, 90s)) << "the headless run did not finish";
        for (const auto& failure : run.failures())
            ADD_FAILURE() << "headless: " << failure;
        reference = std::move(run.shots());
    }

    // The second run starts from the same files: the tabs the first one left are not
    // restored.
    fs::remove(qv::config::layout_path(folders.dirs));

    _wputenv(L"VELA_DISABLE_DIRECT_COMPOSITION=1");
    vela::WindowsPlatformOptions options;
    options.recovery_sleep = [](std::chrono::milliseconds) {};
    auto platform = vela::make_windows_platform(false, options);
    ASSERT_TRUE(platform) << platform.error().to_string();
    Pass run(folders.dirs, true);
    {
        vela::Application application(std::move(*platform));
        application.set_headless(true);
        application.set_launch_windowing_mode(vela::WindowingMode::headless());
        application.run([&](vela::App& cx) { run.launch(cx); });
    }
    _wputenv(L"QV_NO_TRAY=");
    ASSERT_TRUE(run.done());
    for (const auto& failure : run.failures())
        ADD_FAILURE() << failure;

    fs::path folder = pictures_folder();
    std::map<std::string, std::vector<std::string>> inked;
    for (const Step& step : steps())
        inked[step.name] = step.inked;
    for (const auto& [name, shot] : run.shots()) {
        SCOPED_TRACE(name);
        ASSERT_GT(shot.width * shot.height, 0u);
        write_png(folder / (name + ".png"), shot);
        write_tree(folder / (name + ".txt"), shot.tree);
        write_tree(folder / (name + ".headless.txt"), reference.at(name).tree);
        check_against_own_layout(shot, inked[name]);
        check_against_headless(shot, reference.at(name).tree, float(shot.width), float(shot.height));
    }
}

}  // namespace
}  // namespace window_pictures_win_test
