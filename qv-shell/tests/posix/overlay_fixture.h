/*
 * Runs the shell, the window side, the Hub and the agent gate together without a screen, so that a
 * test can click, type and put questions, and then look at the drawn elements and the state behind
 * them. The parts post commands into one channel, and settle() carries these to the shell until
 * nothing is left to do. Settings are changed before start(), which reads them, and summon() comes
 * after it. The Hub is reached through the overlay's window, so the helpers that read its state
 * need an open overlay and a current window handle.
 */
#pragma once
// The overlay through the shell's window side on the headless harness: the real Hub with
// real sh (and echo) panes, the real agent gate on the harness's virtual clock. The window
// side reads the agent gate's questions from the desk, as the program does.

#include "dictation/idle_dictation.h"
#include "overlay/overlay_view.h"

#include "../../../vela/kit/tests/kit_support.h"
#include "../short_terminal_waits.h"
#include "../vela_host_fixture.h"
#include "agents/agent_desk.h"
#include "app/vela_window_host.h"
#include "overlay/overlay_window.h"
#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "qv-base/log_capture.h"
#include "qv-testing/testing.h"
#include "shell/shell.h"
#include "windows/window_side.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>

namespace overlay_view_test {

using namespace qv;
using namespace std::chrono_literals;
using shell::Hub;
using shell::ui::overlay::OverlayView;
using vela::kit::testing::centre;
using vela::kit::testing::has_node;
using vela::kit::testing::node;

class HarnessClock final : public agents::Clock {
  public:
    explicit HarnessClock(vela::TestApp& t) : t_(t) {}
    // The gate reads its time here, so the age of a question and a trusted countdown move with
    // t.advance() and not with the time the test takes.
    agents::Instant now() const override { return t_.now().time_since_epoch(); }

  private:
    vela::TestApp& t_;
};

inline config::Profile profile(std::string name, std::vector<std::string> argv, bool agent = false) {
    config::Profile p;
    p.name = std::move(name);
    p.argv = std::move(argv);
    p.agent = agent;
    return p;
}

inline std::string echo_program() {
    // The echo program is expected in the same directory as the test program.
    return (qv::testing::program_dir() / "qv-term-echo-child").string();
}

struct OverlayFixture : ::testing::Test {
    OverlayFixture() {
        // The same four directories that start() hands to the shell as its Dirs; they must exist
        // before it runs.
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(tmp / sub);
        // These are only defaults. A test replaces them in its body before it calls start(), which
        // copies the settings into the shell.
        settings.terminal.shell = "/bin/sh";
        settings.profiles = {profile("echo", {echo_program()}), profile("claude", {"/bin/sh"}, true)};
    }
    // The order matters: the askers block inside the gate until it lets them go, so the stop comes
    // before the joins, and a std::thread destroyed while still joinable would end the process.
    // The overlay is hidden before its terminals are closed, and each step is settled so that the
    // work it posts runs while the shell still exists.
    ~OverlayFixture() override {
        if (broker) broker->emergency_stop();  // releases every question still waiting
        for (auto& asker : askers)
            asker.join();
        // Null when a test never called start(); then there is no overlay or terminal to close.
        if (side) {
            if (open()) side->hide_overlay();
            settle();
            side->close_all_terminals();
            settle();
        }
    }

    // Builds the parts in the order they need each other: channel, window host, gate, desk, shell.
    // It opens no overlay; a test calls summon() or lets a question open it.
    void start() {
        config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        auto [tx, rx] = shell::app_command_channel();
        // The test keeps the receiving end, so a posted command waits until settle() takes it out.
        posted = std::move(rx);
        auto vela_host = std::make_shared<shell::VelaWindowHost>(
            t.app(), tx,
            vela_host_fixture::views_with_real_overlay(
                [this]() -> std::shared_ptr<shell::AgentDesk> { return desk; }));
        // The panes' programs (sh, the echo child) do not end by themselves at close.
        vela_host->set_terminal_waits(qv::shell::testing::short_terminal_waits);
        if (warm_font) vela_host->warm_terminal_font(*warm_font, settings.terminal.font_size);
        auto side_host = std::shared_ptr<shell::WindowHost>(std::move(vela_host));
        // As in the program: every change of the gate posts AgentsChanged.
        broker = agents::new_broker_with_clock(
            config::AgentMode::ask, 600s, std::nullopt,
            [tx, changes = gate_changes] {
                (void)shell::post_app_command(tx, shell::cmd::AgentsChanged{});
                // Raised after the post, so whoever sees the new count knows that the command is
                // already in the channel; ask() depends on this order.
                ++*changes;
            },
            std::make_shared<HarnessClock>(t));
        auto kit = agents::new_agent_kit(dirs, settings, base::fail("no desktop helper"));
        desk = std::make_shared<shell::ProgramAgentDesk>(dirs, broker, kit, shell::DeskWorld{});
        shell::ShellInputs in;
        in.settings = settings;
        in.dirs = dirs;
        in.commands = tx;
        // The shell asks for its window side while it is being built, and the fixture keeps a
        // share of it. Until then side is null, which tests use to tell whether start() has run.
        in.windows = [this, side_host](const shell::Shell& made) {
            side = std::make_shared<shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = shell::testing::idle_dictation();
        in.agent_desk = desk;
        // Reports success without running the function, so the shell's own background threads do
        // not start here; the notices below are dropped in the same way.
        in.effects.start_thread = [](std::string, std::function<void()>) -> base::Status { return {}; };
        in.effects.notify = [](const shell::Notice&, shell::NotificationKind) {};
        shell_.emplace(std::move(in));
        // Throws away what was logged during the start, so a test that reads the log later finds
        // only what came after it.
        base::capture_logs()->take();
    }
    // Running the app can post commands, and handling a command can give the app new work. The
    // loop therefore goes back to the app after each single command and ends only when the app is
    // idle and the channel is empty.
    void settle() {
        for (;;) {
            t.run_until_idle();
            auto command = posted.try_recv();
            if (!command) return;
            // The two counters only watch: the command still goes on to the shell below.
            if (std::holds_alternative<shell::cmd::OverlayPainted>(*command)) ++painted;
            if (std::holds_alternative<shell::cmd::HideOverlay>(*command)) ++hide_requests;
            shell_->handle_command(std::move(*command));
        }
    }
    void summon() {
        side->summon_overlay(std::nullopt);
        settle();
        // A failed assertion here leaves only this helper, and the test goes on with the old
        // window handle.
        ASSERT_TRUE(side->overlay_slot().has_value());
        // Taken again at each summon, because the handle from before a hide need not name the
        // window that is open now.
        window = vela::AnyWindowHandle{vela::WindowId{side->overlay_slot()->window.handle}};
        settle();
    }
    bool open() const { return side->overlay_slot().has_value(); }
    // Goes from the window's root to its content. The overlay must be open and window must name
    // it, otherwise there is no view to return.
    vela::Entity<OverlayView> view() {
        std::optional<vela::Entity<OverlayView>> found;
        vela::kit::testing::in_window(t, window, [&](vela::Window& w, vela::App& cx) {
            auto root = w.root_view().downcast<vela::kit::Root>();
            found = root->read(cx).content().entity().downcast<OverlayView>();
        });
        return *found;
    }
    // Found through the view, so a test that needs the Hub after the overlay has closed must fetch
    // the entity beforehand and keep it.
    vela::Entity<Hub> hub() { return view().read(t.app()).hub; }
    const Hub& state() { return hub().read(t.app()); }
    template <class F>
    decltype(auto) with_hub(F&& f) {
        // Looked up before t.update(), since hub() enters the window by itself.
        auto entity = hub();
        return t.update([&](vela::App& cx) {
            return entity.update(cx, [&](Hub& h, vela::Context<Hub>& c) { return f(h, c); });
        });
    }
    std::vector<std::uint64_t> tab_ids() {
        std::vector<std::uint64_t> ids;
        for (const auto& tab : state().tabs())
            ids.push_back(tab.id);
        return ids;
    }
    std::string screen(std::size_t index) {
        auto text = state().read_tab(state().tabs().at(index).id, std::nullopt, t.app());
        // A failed read returns its error message as if it were screen text, so a mismatch in a
        // test shows the reason.
        return text ? *text : text.error().message;
    }
    bool wait(std::function<bool()> done) {
        // Settles before each check, so the condition sees commands already handled. The limit of
        // 10 s is there for output of real child processes.
        return t.run_until(
            [&] {
                settle();
                return done();
            },
            10s);
    }
    // Names the direct children in order; a child without an id appears by its kind. The result is
    // empty both for an element with no children and for one that is not drawn.
    std::vector<std::string> children_ids(const vela::ElementId& id) {
        std::vector<std::string> out;
        const vela::ElementDebugTree* tree = t.element_tree(window);
        const vela::ElementDebugNode* parent = tree ? tree->find(id) : nullptr;
        if (!parent) return out;
        for (std::size_t child : parent->children)
            out.push_back(tree->nodes[child].id ? tree->nodes[child].id->debug_text()
                                                : tree->nodes[child].kind);
        return out;
    }
    std::string layout_text() {
        std::ifstream in(tmp / "state" / "tolvane" / "layout.json");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Tests remove this file and look whether it comes back, which shows whether an action wrote
    // the layout.
    std::filesystem::path layout_file() const { return tmp / "state" / "tolvane" / "layout.json"; }
    void click(const vela::ElementId& id) {
        // The position comes from the element tree as last drawn, so a change must be rendered
        // before its element is clicked.
        t.simulate_click(window, centre(node(t, window, id)));
        settle();
    }
    void keys(std::string_view text) {
        t.simulate_keystrokes(window, text);
        settle();
    }
    // Compares two sides: the terminal the Hub holds as focused, and the window's keyboard focus.
    // Without a focused terminal the answer is false.
    bool focused_in_active_pane() {
        bool focused = false;
        vela::kit::testing::in_window(t, window, [&](vela::Window& w, vela::App& cx) {
            auto terminal = hub().read(cx).focused_terminal();
            focused = terminal && terminal->read(cx).focus_handle().is_focused(w);
        });
        return focused;
    }
    // A question put by an agent on a thread of its own, waiting until answered.
    void ask(std::string session, std::string summary) {
        // Both numbers are read before the thread starts; read later, they could already include
        // the new question.
        const std::size_t before = broker->agent_snapshot().pending.size();
        const int changes_before = *gate_changes;
        // The strings are copied into the thread, because it goes on waiting after ask() has
        // returned. It ends when the question is answered or when the destructor stops the gate.
        askers.emplace_back([this, session, summary] {
            (void)broker->gate_tool_call(proto::GateRequest{session, "Bash", proto::ActionClass::command,
                                                            summary, std::nullopt, false});
        });
        // The gate posts its change after the question is in the list, from the asker's thread:
        // wait for both, so the next settle sees the change.
        for (int i = 0; i < 5000 && (broker->agent_snapshot().pending.size() == before ||
                                     *gate_changes == changes_before);
             ++i)
            std::this_thread::sleep_for(1ms);
        // The loop gives up after 5000 sleeps of 1 ms, so at least 5 s of real time, not of the
        // harness clock. These two checks then tell which of the two changes was missing.
        ASSERT_EQ(broker->agent_snapshot().pending.size(), before + 1);
        ASSERT_NE(*gate_changes, changes_before) << "the gate posted no change for the question";
    }
    void render() {
        // Marks the view as changed, so a new frame is drawn even when no state differs.
        vela::kit::testing::in_window(t, window, [&](vela::Window&, vela::App& cx) { cx.notify(view()); });
        settle();
    }

    // Members are destroyed in reverse order, so the directory declared first outlives the shell
    // that keeps its files there.
    qv::testing::TempDir tmp;
    config::Settings settings;
    // Declared before the shell, the window side and the gate, whose clock reads it, so it is
    // destroyed after them.
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    shell::AppReceiver posted;
    std::shared_ptr<shell::WindowSide> side;
    std::optional<shell::Shell> shell_;
    // Changes the gate has posted, counted after each post.
    std::shared_ptr<std::atomic<int>> gate_changes = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<agents::Broker> broker;
    std::shared_ptr<shell::ProgramAgentDesk> desk;
    std::vector<std::thread> askers;
    // Set by summon(); after a hide it still names the old window until it is set again.
    vela::AnyWindowHandle window{};
    int painted = 0;
    int hide_requests = 0;
    // The configured terminal font the host looks up on a worker at start, as the program's
    // window maker does; none: no look-up.
    std::optional<std::string> warm_font;
};

// The texts under an element, joined; "<none>" when it is not drawn.
inline std::string text_of(vela::TestApp& t, vela::AnyWindowHandle window, const vela::ElementId& id) {
    const vela::ElementDebugTree* tree = t.element_tree(window);
    const vela::ElementDebugNode* found = tree ? tree->find(id) : nullptr;
    if (!found) return "<none>";
    std::string text;
    for (const auto& piece : tree->texts_under(*found))
        text += piece;
    return text;
}

}  // namespace overlay_view_test
