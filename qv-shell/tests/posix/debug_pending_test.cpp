// The "debug" control request where it meets the rest of the program: a key pressed
// through the real overlay view reaches the Hub, and an answer still pending when the app
// quits is dropped unanswered, with the flood's file.

#include "../vela_host_fixture.h"
#include "debug/debug_commands.h"
#include "overlay/overlay_window.h"
#include "qv-base/json.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace debug_pending_test {
namespace {

using namespace std::chrono_literals;
using qv::base::json::Value;
namespace cmd = qv::shell::cmd;
namespace proto = qv::proto;

Value json(std::string_view text) {
    auto value = qv::base::json::parse(text);
    EXPECT_TRUE(value.has_value()) << text;
    return value.value_or(Value());
}

// A harness whose app can be ended in the middle of a test, as quitting the program does.
struct EndingApp : ::testing::Test {
    explicit EndingApp(qv::shell::WindowViews views) {
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(tmp / sub);
        if (const char* old = std::getenv("XDG_RUNTIME_DIR")) runtime_before = old;
        ::setenv("XDG_RUNTIME_DIR", (tmp / "run").c_str(), 1);
        begin_app(std::move(views));
    }
    ~EndingApp() override {
        end_app();
        if (runtime_before)
            ::setenv("XDG_RUNTIME_DIR", runtime_before->c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
    }

    void begin_app(qv::shell::WindowViews views) {
        h.emplace(std::move(views));
        h->shell->dirs = qv::config::Dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        h->shell->settings.terminal.shell = "/bin/sh";
        h->shell->debug = true;
    }

    // Ends the app: its terminals closed inside an update, as the quit step does it, then
    // the app and everything it still runs dropped.
    void end_app() {
        if (!h) return;
        if (h->side->overlay_slot()) h->side->hide_overlay();
        h->settle();
        h->t.update([&](vela::App&) { h->side->close_all_terminals(); });
        h.reset();
    }
    qv::base::ReplyReceiver<proto::Response> start(std::string op, std::string_view args = "null") {
        auto [call, waiter] = qv::shell::control_call(proto::Request::Debug{std::move(op), json(args)});
        h->handle(cmd::Control{std::move(call)});
        return std::move(waiter);
    }
    proto::Response ask(std::string op, std::string_view args = "null") {
        auto waiter = start(op, args);
        auto got = waiter.try_recv();
        EXPECT_TRUE(got.has_value()) << op << " did not answer at once";
        return got ? std::move(*got) : proto::Response{false, "no answer", {}};
    }
    static std::size_t tabs_in(const proto::Response& state) {
        const Value* tabs = state.data.find("tabs");
        return tabs && tabs->as_array() ? tabs->as_array()->size() : 0;
    }

    qv::testing::TempDir tmp;
    std::optional<std::string> runtime_before;
    std::optional<vela_host_fixture::Harness> h;
};

struct DebugWithTheRealOverlay : EndingApp {
    DebugWithTheRealOverlay() : EndingApp(vela_host_fixture::views_with_real_overlay()) {}
};

TEST_F(DebugWithTheRealOverlay, PressingTheNewTabKeyAddsATab) {
    h->side->summon_overlay(std::nullopt);
    h->settle();
    ASSERT_TRUE(h->side->overlay_slot().has_value());
    auto before = ask("outline");
    ASSERT_TRUE(before.ok) << before.error.value_or("");
    ASSERT_EQ(tabs_in(before), 1u);

    auto pressed = ask("press", R"({"keystroke":"ctrl-shift-t"})");
    ASSERT_TRUE(pressed.ok) << pressed.error.value_or("");
    h->settle();
    auto after = ask("outline");
    EXPECT_EQ(tabs_in(after), 2u);
    EXPECT_EQ(after.data.find("active")->as_u64(), 1u);

    // A key the overlay binds to nothing adds nothing.
    ASSERT_TRUE(ask("press", R"({"keystroke":"ctrl-shift-f12"})").ok);
    h->settle();
    EXPECT_EQ(tabs_in(ask("outline")), 2u);
}

struct DebugWhileTheAppQuits : EndingApp {
    DebugWhileTheAppQuits() : EndingApp(vela_host_fixture::fake_views()) {}
};

// A request whose timer-paced answer was still to come when the app ended gets no answer
// from the app: its reply channel closes, so the control connection answers at once with
// its own text for a dropped reply, not the one for a request that never reached the app.
TEST_F(DebugWhileTheAppQuits, APendingAnswerIsDroppedUnansweredWithItsFile) {
    struct Case {
        const char* op;
        const char* args;
    };
    for (const Case& c :
         {Case{"mouse", R"({"events":[{"x":1,"y":1,"type":"move"},{"x":2,"y":2,"type":"move"}]})"},
          Case{"flood", R"({"mb":0})"}}) {
        SCOPED_TRACE(c.op);
        if (!h) begin_app(vela_host_fixture::fake_views());
        // cat only repeats the typed line, so the flood's marker never stands alone.
        qv::config::Profile cat;
        cat.name = "shell";
        cat.argv = {"/bin/cat"};
        h->shell->settings.profiles = {cat};
        h->side->summon_overlay(std::nullopt);
        h->settle();
        ASSERT_TRUE(h->side->overlay_slot().has_value());
        ASSERT_TRUE(ask("hub-start").ok);

        auto waiter = start(c.op, c.args);
        h->advance(10ms);
        ASSERT_FALSE(waiter.try_recv().has_value()) << "answered before its time";
        end_app();
        auto answer = waiter.try_recv();
        ASSERT_FALSE(answer.has_value()) << "answered " << answer->error.value_or("ok");
        EXPECT_EQ(answer.error(), qv::base::RecvError::disconnected);
        // The flood's file goes with it.
        EXPECT_TRUE(std::filesystem::is_empty(tmp / "run"));
    }
}

// An answer given in time is the only one: ending the app afterwards adds none.
TEST_F(DebugWhileTheAppQuits, AnAnswerGivenInTimeIsTheOnlyOne) {
    h->side->summon_overlay(std::nullopt);
    h->settle();
    auto waiter = start("mouse", R"({"events":[{"x":1,"y":1,"type":"down"}]})");
    h->advance(40ms);
    auto answer = waiter.try_recv();
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->ok);
    end_app();
    auto second = waiter.try_recv();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), qv::base::RecvError::disconnected);
}

}  // namespace
}  // namespace debug_pending_test
