/*
 * Runs the shell, its window host and the connectors view together against a hub held in memory,
 * so that a test can click, wait and read what is drawn. The view's operations go to FakeHub::run,
 * which logs them, may block them and then answers from its state. Commands the window side posts
 * land in a channel, and settle() feeds them back to the shell. The hub's state is shared with
 * background work under one mutex. A test calls open() before it uses the window, and moves time
 * with advance() so that both clocks stay together.
 */
#pragma once
// The connectors window opened by the shell on the framework's headless test app, over a
// fake hub control: a small hub in memory that logs each operation, answers from its
// state, refuses or holds operations on request, and keeps a wall clock that follows the
// virtual one.

#include "agents/idle_agent_desk.h"
#include "app/vela_window_host.h"
#include "vela_host_fixture.h"
#include "connectors/connectors_window.h"
#include "dictation/idle_dictation.h"
#include "qv-base/json.h"
#include "qv-base/log_capture.h"
#include "shell/shell.h"
#include "windows/window_side.h"

#include "vela/element_debug.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace connectors_fixture {

namespace json = qv::base::json;
namespace op = qv::shell::connectors;

// The texts under an element of the window, joined; empty when the element is not drawn.
inline std::string joined_texts(vela::TestApp& t, vela::AnyWindowHandle window, const vela::ElementId& id) {
    const vela::ElementDebugTree* tree = t.element_tree(window);
    // A missing tree and a missing element both end as the empty string, so the caller cannot tell
    // them from an element that is drawn without text.
    const vela::ElementDebugNode* node = tree ? tree->find(id) : nullptr;
    std::string out;
    if (node)
        for (const auto& text : tree->texts_under(*node))
            out += text;
    return out;
}
using qv::shell::ConnectorsOp;
using qv::shell::ui::connectors::ConnectorsOpResult;
using qv::shell::ui::connectors::ConnectorsView;

// A fixed start makes expected times plain numbers: a pairing made before time moves expires at
// 1'700'000'600.
inline constexpr std::int64_t connectors_wall_start = 1'700'000'000;

// One word per operation and its payload: "status", "pair device -", "revoke d1", ...
inline std::string op_text(const ConnectorsOp& o) {
    // One overload for each operation. An operation added to the variant without an overload here
    // stops the visit from compiling, so the log cannot miss it.
    struct Text {
        std::string operator()(const op::Status&) const { return "status"; }
        std::string operator()(const op::On&) const { return "on"; }
        std::string operator()(const op::Off&) const { return "off"; }
        std::string operator()(const op::Pair& p) const {
            // A pairing without a channel ends in a dash, so the text has three words either way:
            // "pair device -" or "pair chat slack".
            return "pair " + p.kind + " " + p.channel.value_or("-");
        }
        std::string operator()(const op::Revoke& r) const { return "revoke " + r.id; }
        std::string operator()(const op::Answer& a) const {
            return "answer " + a.id + (a.allow ? " allow" : " deny");
        }
        std::string operator()(const op::Cut&) const { return "cut"; }
        std::string operator()(const op::Uncut&) const { return "uncut"; }
    };
    return std::visit(Text{}, o);
}

// Gives the key used for holding and refusing: "pair device -" becomes "pair", so one entry covers
// every kind of pairing. A text without a space, such as "cut", is returned whole, because substr
// accepts npos as its length.
inline std::string first_word(const std::string& text) {
    return text.substr(0, text.find(' '));
}

// The mutex guards all the fields below it, and the condition variable is signalled both when an
// operation is logged and when a word is let go.
struct FakeHub {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> log;                 // every operation, as it starts
    std::set<std::string> held;                   // first words held until let go
    std::map<std::string, std::string> refusals;  // first word -> error
    bool running = false;
    bool enabled = false;
    bool cut = false;
    std::uint64_t clients = 0;
    json::Value devices = json::Value::object();
    json::Value approvals = json::Value::array();
    // While this is null the status carries no channels member at all, which is a different answer
    // from an empty object.
    json::Value channels;
    std::int64_t wall = connectors_wall_start;  // the wall clock as the bench last moved it
    // Numbers the codes, so a second pairing gives K7Q2 after K7Q1 and a test can see that the
    // offer was replaced.
    int pairings = 0;

    // The operation is logged before it may block, so a test can wait for a held one with asked().
    // The answer is made only after the hold ends and so reflects state changed in the meantime.
    ConnectorsOpResult run(const ConnectorsOp& o) {
        std::unique_lock lock(m);
        const std::string text = op_text(o);
        log.push_back(text);
        cv.notify_all();
        // Waiting gives up the mutex, which is what lets let_go() and set() in while the operation
        // is blocked.
        cv.wait(lock, [&] { return !held.contains(first_word(text)); });
        return answer(o, text);
    }

    // Must be called with the mutex held, as run() does. A refusal is looked up first, so a
    // refused operation leaves the state as it was.
    ConnectorsOpResult answer(const ConnectorsOp& o, const std::string& text) {
        if (auto refusal = refusals.find(first_word(text)); refusal != refusals.end())
            return qv::base::fail(refusal->second);
        if (std::holds_alternative<op::Status>(o)) {
            json::Value status = json::Value::object();
            status.set("running", running);
            status.set("enabled", enabled);
            json::Value answer = json::Value::object();
            // A stopped hub answers without cut, clients and approvals, and with no devices even
            // if the bench has set some.
            if (!running) {
                answer.set("status", std::move(status));
                answer.set("devices", json::Value::object());
                return answer;
            }
            status.set("cut", cut);
            status.set("clients", clients);
            if (!channels.is_null()) status.set("channels", channels);
            answer.set("status", std::move(status));
            answer.set("devices", devices);
            answer.set("approvals", approvals);
            return answer;
        }
        // Turning the hub on or off leaves cut alone, so a cut hub that is switched off and on
        // again is still cut.
        if (std::holds_alternative<op::On>(o)) running = enabled = true;
        if (std::holds_alternative<op::Off>(o)) running = enabled = false;
        if (std::holds_alternative<op::Cut>(o)) cut = true;
        if (std::holds_alternative<op::Uncut>(o)) cut = false;
        if (const auto* pair = std::get_if<op::Pair>(&o)) {
            // Pairing also switches the hub on, so the status read that follows shows it running.
            running = enabled = true;
            ++pairings;
            json::Value reply = json::Value::object();
            const std::string code = "K7Q" + std::to_string(pairings);
            reply.set("code", code);
            // Only a device gets a link and a payload; a chat pairing has just the code and the
            // expiry.
            if (pair->kind == "device") {
                reply.set("link", "https://pair.example/" + code);
                reply.set("appPayload", "tv1:" + code);
            }
            // Ten minutes after the wall clock as advance() last set it.
            reply.set("expires", wall + 600);
            return reply;
        }
        return json::Value::object();
    }

    void hold(const std::string& word) {
        std::lock_guard lock(m);
        held.insert(word);
    }
    void let_go(const std::string& word) {
        std::lock_guard lock(m);
        held.erase(word);
        cv.notify_all();
    }
    // Waits (real time) until the operation was asked for n times in all.
    bool asked(const std::string& text, int n) {
        std::unique_lock lock(m);
        // Gives up after five seconds and returns false. The count is over the current log, so it
        // starts again from zero after take_log().
        return cv.wait_for(lock, std::chrono::seconds(5),
                           [&] { return std::count(log.begin(), log.end(), text) >= n; });
    }
    std::vector<std::string> take_log() {
        std::lock_guard lock(m);
        return std::exchange(log, {});
    }
    int count(const std::string& text) {
        std::lock_guard lock(m);
        return static_cast<int>(std::count(log.begin(), log.end(), text));
    }
    // The change runs with the mutex held, so it must not call methods that lock it again, such as
    // hold() or count(), or it would deadlock. It wakes nobody: clearing the held words this way
    // needs a notify afterwards.
    void set(std::function<void(FakeHub&)> change) {
        std::lock_guard lock(m);
        change(*this);
    }
};

struct ConnectorsBench {
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
    std::shared_ptr<FakeHub> hub = std::make_shared<FakeHub>();
    // Read from t while the members are initialised, so t has to stay declared above it.
    vela::Instant clock_start = t.now();
    qv::shell::AppReceiver posted;
    std::shared_ptr<qv::shell::WindowSide> side;
    std::optional<qv::shell::Shell> shell;
    std::vector<qv::shell::AppCommand> closed;  // WindowClosed reports seen
    vela::AnyWindowHandle window{};

    ConnectorsBench() {
        auto [tx, rx] = qv::shell::app_command_channel();
        posted = std::move(rx);
        qv::shell::ui::connectors::ConnectorsDeps deps;
        // The closure owns a share of the hub, so an operation still under way keeps it alive.
        deps.operation = [hub = hub](const ConnectorsOp& o) { return hub->run(o); };
        // Captures the bench itself, so the bench must stay at one address for as long as the
        // window can ask for the time.
        deps.now_seconds = [this] { return wall_now(); };
        qv::shell::WindowViews views = vela_host_fixture::fake_views();
        views.factory(qv::shell::WindowKind::connectors) =
            qv::shell::ui::connectors::connectors_window_factory(std::move(deps));
        auto side_host = std::shared_ptr<qv::shell::WindowHost>(
            std::make_shared<qv::shell::VelaWindowHost>(t.app(), tx, std::move(views)));
        qv::shell::ShellInputs in;
        in.commands = tx;
        in.windows = [this, side_host](const qv::shell::Shell& made) {
            side = std::make_shared<qv::shell::WindowSide>(side_host, made);
            return side;
        };
        in.dictation = qv::shell::testing::idle_dictation();
        in.agent_desk = qv::shell::testing::idle_agent_desk();
        // Drops the function it is given and returns a default status, so no thread is started
        // through this hook.
        in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
        in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
        shell.emplace(std::move(in));
        qv::base::capture_logs()->take();
    }
    // Releases every held operation first, and notifies by hand because set() does not. Only then
    // does it wait for background work, since a blocked operation would keep that wait from
    // ending.
    ~ConnectorsBench() {
        hub->set([](FakeHub& h) { h.held.clear(); });
        hub->cv.notify_all();
        t.set_background_wait(true);
        t.run_until_idle();
    }

    std::int64_t wall_now() const {
        // Fractions of a second are cut off: 1.9 virtual seconds after the start still read as
        // one.
        return connectors_wall_start + std::chrono::duration_cast<std::chrono::seconds>(t.now() - clock_start).count();
    }

    // Hands what was posted to the shell, as the command loop does, until nothing is left.
    void settle() {
        // Handling a command can post another or start new work, so each round runs the app until
        // idle before it looks at the channel.
        for (;;) {
            t.run_until_idle();
            auto command = posted.try_recv();
            if (!command) return;
            // Copied before the next line moves the command into the shell.
            if (std::holds_alternative<qv::shell::cmd::WindowClosed>(*command)) closed.push_back(*command);
            shell->handle_command(std::move(*command));
        }
    }
    void open() {
        shell->handle_command(qv::shell::cmd::OpenConnectors{});
        settle();
        // A failed assertion leaves only this method, and window then keeps its empty handle.
        ASSERT_EQ(t->windows().size(), 1u);
        window = t->windows()[0];
        settle();
    }
    void advance(std::chrono::nanoseconds by) {
        t.advance(by);
        // The hub's clock follows after the virtual one has moved, so an operation answered during
        // t.advance() still sees the earlier time.
        hub->set([wall = wall_now()](FakeHub& h) { h.wall = wall; });
        settle();
    }
    // While an operation is held the harness stops waiting for background work.
    void hold(const std::string& word) {
        hub->hold(word);
        t.set_background_wait(false);
    }
    void let_go(const std::string& word) {
        // The hub lets go before waiting is switched back on; in the other order settle() could
        // wait for an operation that is still blocked.
        hub->let_go(word);
        t.set_background_wait(true);
        settle();
    }
    // Runs the UI thread until the condition on the view holds.
    bool until(std::function<bool(const ConnectorsView&)> done) {
        return t.run_until([&] { return done(view()); }, std::chrono::seconds(5));
    }

    const ConnectorsView& view() {
        const ConnectorsView* out = nullptr;
        (void)window.update(t.app(), [&](vela::Window& w, vela::App& cx) {
            if (auto root = w.root_view().downcast<ConnectorsView>()) out = &root->read(cx);
        });
        EXPECT_NE(out, nullptr);
        return *out;
    }
    template <class F>
    void with_view(F f) {
        // Runs f inside an update, so it may change the view. If the root is of another type, f is
        // not called and nothing is reported.
        t.update([&](vela::App& cx) {
            (void)window.update(cx, [&](vela::Window& w, vela::App& app) {
                if (auto root = w.root_view().downcast<ConnectorsView>())
                    root->update(app, [&](ConnectorsView& v, ConnectorsView::Cx& c) { f(v, c); });
            });
        });
    }

    const vela::ElementDebugTree& tree() {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        EXPECT_NE(tree, nullptr);
        // Lets a caller go on with an empty tree after the failure has been recorded.
        static const vela::ElementDebugTree empty;
        return tree ? *tree : empty;
    }
    const vela::ElementDebugNode* element(const vela::ElementId& id) { return tree().find(id); }
    std::string text_of(const vela::ElementId& id) {
        const vela::ElementDebugTree& all = tree();
        const vela::ElementDebugNode* node = all.find(id);
        // Marks a missing element, which joined_texts() would give as an empty string.
        if (!node) return "<none>";
        std::string out;
        for (const auto& text : all.texts_under(*node))
            out += text;
        return out;
    }
    bool shows(const std::string& text) {
        // The whole text of an element has to match; a part of it does not count.
        for (const auto& shown : tree().all_texts())
            if (shown == text) return true;
        return false;
    }
    bool disabled(const vela::ElementId& id) {
        const vela::ElementDebugNode* node = element(id);
        EXPECT_NE(node, nullptr) << id.debug_text();
        return node && node->disabled;
    }
    void click(const vela::ElementId& id) {
        const vela::ElementDebugNode* node = element(id);
        ASSERT_NE(node, nullptr) << id.debug_text();
        // Aims at the middle of the element: an origin of 10 and a width of 40 give 30.
        t.simulate_click(window, {node->bounds.origin.x + node->bounds.size.width / 2,
                                  node->bounds.origin.y + node->bounds.size.height / 2});
        // Only the app runs here. Commands the click has posted stay in the channel until the next
        // settle().
        t.run_until_idle();
    }
};

}  // namespace connectors_fixture
