// The history window through the program's own shell on the headless test app: opened over
// the dictation service's store, refreshed when the history changed, scrolled by the debug
// command, and forgotten once closed.

#include "agents/idle_agent_desk.h"
#include "app/run_shell.h"
#include "history/history_view.h"
#include "qv-base/json.h"
#include "qv-base/log_capture.h"
#include "qv-dictation/history.h"
#include "qv-proto/response.h"
#include "qv-testing/testing.h"
#include "windows/window_side.h"

#include "vela/element_debug.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

namespace history_window_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::dictation::Entry;

// The text of 400 letters is long enough for a card to have a fold link. The view turns the order
// round: with 100 entries card 0 is h99 and card 50 is h49.
std::vector<Entry> stored_entries(std::size_t count) {
    // Oldest first, as the file holds them; ids "h0" (oldest) … "h{count-1}".
    std::vector<Entry> out;
    for (std::size_t i = 0; i < count; ++i) {
        Entry e;
        e.id = "h" + std::to_string(i);
        // One minute apart, rising with the index: h0 lies at the base time and h2 two minutes
        // later.
        e.at_ms = 1'714'737'600'000 + i * 60'000;
        e.status = qv::dictation::Status::done;
        e.text = std::string(400, 'w');
        out.push_back(e);
    }
    return out;
}

// Runs the shell's own command loop over a scratch folder. A test writes the history, launches,
// posts commands to sender as other parts of the program would, and waits for the effect to show,
// since a posted command is handled later by the loop.
struct HistoryThroughTheShell : ::testing::Test {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    AppSender sender;
    // Empty until launch, and the destructor relies on that to see whether there is a shell to
    // quit.
    std::optional<vela::Entity<Shell>> shell;

    void write(std::vector<Entry> file) {
        // Opens the store from the folders instead of asking the service, so it works before
        // launch too. A running shell learns of the write through a HistoryChanged event.
        qv::dictation::HistoryStore store = qv::dictation::open_history(dirs);
        std::lock_guard lock(store.lock());
        ASSERT_TRUE(qv::dictation::save_history(store, file));
    }
    void launch() {
        auto [tx, rx] = app_command_channel();
        sender = tx;
        // Starts from the program's own makers and replaces those that reach outside the test: no
        // tray, no registered shortcuts, no import offer, no sign-in.
        ShellMakers makers = program_shell_makers({});
        makers.tray = [](AppSender) { return TrayLaunch{std::nullopt, "off"}; };
        makers.apply_shortcuts = [](const std::vector<qv::config::ShortcutBinding>&,
                                    ShortcutCallback) -> std::optional<ShortcutRegistration> {
            return std::nullopt;
        };
        makers.offer_import = [](const qv::config::Dirs&) { return false; };
        makers.sign_in = nullptr;
        LaunchInputs in;
        in.dirs = dirs;
        in.sender = tx;
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        in.slot = std::make_shared<DictationSlot>();
        // The receiver is moved in, as the shell is the one that reads the commands. The sender is
        // copied, so the test can go on posting.
        in.receiver = std::move(rx);
        in.makers = std::move(makers);
        // Real effects apart from notifications, which are swallowed.
        in.effects = real_shell_effects();
        in.effects.notify = [](const Notice&, NotificationKind) {};
        t.update([&](vela::App& cx) { shell = launch_shell(std::move(in), cx); });
    }
    ~HistoryThroughTheShell() override {
        // The shell gets up to five seconds to quit before the app and the scratch folder are
        // destroyed. The results are ignored, as the test's verdict is already given.
        if (shell) {
            (void)post_app_command(sender, cmd::Quit{});
            (void)t.run_until([&] { return t.has_quit(); }, 5s);
        }
    }
    // Needs a launched shell, since neither the optional nor the cast is checked.
    WindowSide& side() { return *std::dynamic_pointer_cast<WindowSide>(shell->read(t.app()).windows); }
    std::optional<vela::AnyWindowHandle> history_window() {
        // The slot is empty before the window opens and again after it closes, which is what the
        // tests wait for. An open window's handle is rebuilt from the id kept in the slot.
        const auto& slot = side().slot(WindowKind::history);
        if (!slot) return std::nullopt;
        return vela::AnyWindowHandle{vela::WindowId{slot->handle}};
    }
    bool run_until(const std::function<bool()>& done) {
        // Gives up after five seconds and returns false, so a missing effect fails the test
        // instead of hanging it.
        return t.run_until([&] { return done(); }, 5s);
    }
    // Call this with the window open, since the handle is dereferenced unchecked.
    const vela::ElementDebugTree* tree() { return t.element_tree(*history_window()); }
    std::string text_of(const vela::ElementId& id) {
        const vela::ElementDebugTree* all = tree();
        const vela::ElementDebugNode* node = all ? all->find(id) : nullptr;
        if (!node) return "<none>";
        std::string out;
        for (const auto& text : all->texts_under(*node))
            out += text;
        return out;
    }
};

TEST_F(HistoryThroughTheShell, OpensTheRealViewAndShowsANewEntryFirst) {
    write(stored_entries(3));
    launch();
    ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{}));
    ASSERT_TRUE(run_until([&] { return history_window().has_value(); }));
    t.run_until_idle();
    EXPECT_EQ(text_of("history-count"), "3 dictations, newest first");

    std::vector<Entry> file = stored_entries(3);
    // Based on h2, the newest of the three, and one minute later, so it belongs at the end of the
    // file and at the top of the view.
    Entry fresh = file.back();
    fresh.id = "fresh";
    fresh.at_ms += 60'000;
    fresh.text = "A new dictation.";
    file.push_back(fresh);
    write(file);
    // The new file alone does not change the window. This event is what makes the shell reload it.
    ASSERT_TRUE(post_app_command(sender, cmd::Dictation{qv::dictation::event::HistoryChanged{}}));
    // Waits for the text itself, because a successful post just means that the command is queued.
    ASSERT_TRUE(run_until([&] { return text_of(vela::ElementId("body", 0)) == "A new dictation."; }));
    EXPECT_EQ(text_of("history-count"), "4 dictations, newest first");
}

TEST_F(HistoryThroughTheShell, TheDebugScrollAnswersTheRealViewsStatistics) {
    write(stored_entries(100));
    launch();
    // Not open yet: refused.
    auto refused = t.update([&](vela::App&) { return side().scroll_history(std::nullopt, false); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the history window is not open");

    ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{}));
    ASSERT_TRUE(run_until([&] { return history_window().has_value(); }));
    t.run_until_idle();
    auto stats = t.update([&](vela::App&) { return side().scroll_history(50, true); });
    ASSERT_TRUE(stats) << stats.error().message;
    // The total is known at once. Which cards are built is checked after the next frame, since
    // this answer is given before the scroll has been drawn.
    EXPECT_EQ((*stats)["cards"].as_u64(), std::optional<std::uint64_t>(100));
    t.run_until_idle();
    // The next answer reads the frame the scroll asked for: card 50 first.
    auto after = t.update([&](vela::App&) { return side().scroll_history(std::nullopt, false); });
    ASSERT_TRUE(after);
    EXPECT_EQ((*after)["first"].as_u64(), std::optional<std::uint64_t>(50));
    EXPECT_EQ(text_of(vela::ElementId("more", 50)), "Show less");
    const vela::ElementDebugNode* card = tree()->find(vela::ElementId("item", 50));
    const vela::ElementDebugNode* list = tree()->find(vela::ElementId("history-cards"));
    ASSERT_TRUE(card && list);
    EXPECT_EQ(card->bounds.origin.y, list->bounds.origin.y);
}

TEST_F(HistoryThroughTheShell, TheDebugRequestReachesTheRealView) {
    write(stored_entries(100));
    launch();
    // The debug switch is set on the shell before the first request is sent.
    shell->update(t.app(), [](Shell& s, vela::Context<Shell>&) { s.debug = true; });
    // The "debug" control request as a client sends it, answered through the command loop.
    const auto debug = [&](std::string op, std::string_view args) {
        // Arguments come as JSON text. Text that does not parse fails the test, and an empty value
        // is sent in its place.
        auto value = qv::base::json::parse(args);
        EXPECT_TRUE(value.has_value()) << args;
        auto [call, waiter] =
            control_call(qv::proto::Request::Debug{std::move(op), value.value_or(qv::base::json::Value())});
        EXPECT_TRUE(post_app_command(sender, cmd::Control{std::move(call)}));
        std::optional<qv::proto::Response> got;
        // Polls for the answer while the app runs, because the shell replies from its own loop.
        // The answer is taken out of the waiter once and kept in got.
        EXPECT_TRUE(run_until([&] {
            if (auto answer = waiter.try_recv()) got = std::move(*answer);
            return got.has_value();
        }));
        // If no answer came in time, a refusal with its own message is returned, so the caller's
        // checks fail plainly.
        return got.value_or(qv::proto::Response{false, "no answer", {}});
    };
    auto closed = debug("history-stats", "null");
    EXPECT_FALSE(closed.ok);
    EXPECT_EQ(closed.error, std::optional<std::string>("the history window is not open"));

    ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{}));
    ASSERT_TRUE(run_until([&] { return history_window().has_value(); }));
    t.run_until_idle();
    auto scrolled = debug("history-scroll", R"({"to":50,"expand":true})");
    ASSERT_TRUE(scrolled.ok) << scrolled.error.value_or("");
    EXPECT_EQ(scrolled.data["cards"].as_u64(), std::optional<std::uint64_t>(100));
    t.run_until_idle();
    // Not an object: every default, so only the statistics of the frame the scroll asked for.
    auto stats = debug("history-stats", "[50]");
    ASSERT_TRUE(stats.ok) << stats.error.value_or("");
    EXPECT_EQ(stats.data["first"].as_u64(), std::optional<std::uint64_t>(50));
    EXPECT_EQ(text_of(vela::ElementId("more", 50)), "Show less");

    ASSERT_TRUE(t.close_window(*history_window()));
    // Closing takes effect in the shell a little later, so the slot must be empty before the next
    // request can be expected to be refused.
    ASSERT_TRUE(run_until([&] { return !history_window().has_value(); }));
    EXPECT_EQ(debug("history-scroll", R"({"to":3})").error,
              std::optional<std::string>("the history window is not open"));
}

TEST_F(HistoryThroughTheShell, ClosingTheWindowEmptiesTheShellsSlot) {
    write(stored_entries(2));
    launch();
    ASSERT_TRUE(post_app_command(sender, cmd::OpenHistory{}));
    ASSERT_TRUE(run_until([&] { return history_window().has_value(); }));
    ASSERT_TRUE(t.close_window(*history_window()));
    // The slot is emptied by the shell in answer to the closing, so this is waited for and not
    // checked at once. Both ways of asking, the slot and is_open, must then agree.
    EXPECT_TRUE(run_until([&] { return !history_window().has_value(); }));
    EXPECT_FALSE(side().is_open(WindowKind::history));
}

}  // namespace
}  // namespace history_window_test
