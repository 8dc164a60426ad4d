// The gate's decision table and the broker on a fake clock: trusted windows per session and
// their expiry, hub sessions, the recent sessions, the change calls, answers reaching their
// askers, the limit of waiting questions, the emergency stop and its marker, time-outs, and
// an answer given just as the wait ends.

#include "qv-agents/broker.h"

#include "qv-base/log_capture.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

using namespace qv::agents;
using namespace std::chrono_literals;
using qv::testing::TempDir;

namespace {

class FakeClock final : public Clock {
  public:
    Instant now() const override { return Instant(now_.load()); }
    void advance(std::chrono::nanoseconds by) { now_ += by.count(); }

  private:
    std::atomic<std::int64_t> now_{1'000'000'000'000};
};

struct Fixture {
    explicit Fixture(AgentMode mode = AgentMode::ask, std::chrono::nanoseconds timeout = 0s,
                     std::optional<std::filesystem::path> marker = std::nullopt)
        : clock(std::make_shared<FakeClock>()),
          broker(new_broker_with_clock(
              mode, timeout, std::move(marker), [this] { ++changes; }, clock)) {}

    std::shared_ptr<FakeClock> clock;
    std::atomic<int> changes{0};
    std::shared_ptr<Broker> broker;
};

GateRequest request(std::string session, ActionClass action_class, bool read_only = false,
                    std::optional<std::string> sensitive = std::nullopt) {
    return GateRequest{std::move(session), "Bash", action_class, "ls -la", std::move(sensitive), read_only};
}

// What a question that nobody answers gets, with a time-out of 0 s.
const std::string unanswered_reason = "nobody answered within 0 s; treated as no";

void wait_for_pending(Broker& broker, std::size_t count) {
    for (int i = 0; i < 5000 && broker.agent_snapshot().pending.size() < count; ++i) {
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(broker.agent_snapshot().pending.size(), count);
}

}  // namespace

TEST(DecideGate, EveryRowOfTheTable) {
    using Kind = GateDecision::Kind;
    const std::string stop =
        "the emergency stop is on; nothing is done until it is lifted (tolvane --agent resume)";
    const std::string watch_system = "watch mode: the agent may only look";
    const std::string watch =
        "watch mode: the agent may only look. Switch the mode in the overlay (or tolvane --agent mode ask) "
        "to let "
        "it act";
    const std::optional<std::string> secret = "reads passwords, keys or tokens";
    struct Case {
        AgentMode mode;
        bool estop;
        bool trusted_here;
        ActionClass action_class;
        std::optional<std::string> sensitive;
        bool read_only;
        GateDecision expected;
    };
    using AC = ActionClass;
    using M = AgentMode;
    const GateDecision allow = GateDecision::allow();
    const GateDecision ask = GateDecision::ask();
    const Case cases[] = {
        // 1: observe passes whatever the state.
        {M::watch, true, false, AC::observe, secret, false, allow},
        {M::ask, false, false, AC::observe, std::nullopt, false, allow},
        // 2: the stop refuses everything else.
        {M::trusted, true, true, AC::input, std::nullopt, false, GateDecision::deny(stop)},
        {M::ask, true, false, AC::command, std::nullopt, true, GateDecision::deny(stop)},
        {M::watch, true, false, AC::system, std::nullopt, false, GateDecision::deny(stop)},
        // 3, 4: system actions.
        {M::watch, false, false, AC::system, std::nullopt, true, GateDecision::deny(watch_system)},
        {M::ask, false, false, AC::system, std::nullopt, true, ask},
        {M::trusted, false, true, AC::system, std::nullopt, false, ask},
        {M::trusted, false, false, AC::system, std::nullopt, false, ask},
        // 5, 6: watch mode lets harmless reading commands through, nothing else.
        {M::watch, false, false, AC::command, std::nullopt, true, allow},
        {M::watch, false, false, AC::command, secret, true, GateDecision::deny(watch)},
        {M::watch, false, false, AC::command, std::nullopt, false, GateDecision::deny(watch)},
        {M::watch, false, false, AC::input, std::nullopt, true, GateDecision::deny(watch)},
        // 7, 8: inside a trusted window only sensitive actions are asked.
        {M::trusted, false, true, AC::input, std::nullopt, false, allow},
        {M::trusted, false, true, AC::command, std::nullopt, false, allow},
        {M::trusted, false, true, AC::command, secret, true, ask},
        {M::trusted, false, true, AC::input, secret, false, ask},
        // 9, 10: ask mode, or trusted outside its window.
        {M::ask, false, false, AC::command, std::nullopt, true, allow},
        {M::trusted, false, false, AC::command, std::nullopt, true, allow},
        {M::ask, false, false, AC::command, secret, true, ask},
        {M::ask, false, false, AC::input, std::nullopt, true, ask},
        {M::ask, false, false, AC::command, std::nullopt, false, ask},
        {M::trusted, false, false, AC::input, std::nullopt, false, ask},
    };
    for (const Case& c : cases) {
        GateDecision got =
            decide_gate(c.mode, c.estop, c.trusted_here, c.action_class, c.sensitive, c.read_only);
        EXPECT_EQ(got, c.expected) << static_cast<int>(c.mode) << c.estop << c.trusted_here
                                   << static_cast<int>(c.action_class) << c.sensitive.has_value()
                                   << c.read_only;
    }
    EXPECT_EQ(allow.kind, Kind::allow);
}

TEST(CutSummary, ThreeHundredCharacters) {
    const std::string exact(300, 'a');
    EXPECT_EQ(cut_summary(exact), exact);
    std::string wide;
    for (int i = 0; i < 301; ++i)
        wide += "\u00e9";  // two bytes each: characters count, not bytes
    std::string expected;
    for (int i = 0; i < 299; ++i)
        expected += "\u00e9";
    EXPECT_EQ(cut_summary(wide), expected + "\u2026");
    EXPECT_EQ(cut_summary(""), "");
}

TEST(Broker, TrustedWindowForOneSession) {
    Fixture f;
    f.broker->set_agent_mode(AgentMode::trusted, 1h, "A");

    GateReply b_input = f.broker->gate_tool_call(request("B", ActionClass::input));
    EXPECT_EQ(b_input, (GateReply{false, unanswered_reason, AgentMode::trusted, true}));
    GateReply a_sensitive =
        f.broker->gate_tool_call(request("A", ActionClass::command, false, "sends data off this machine"));
    EXPECT_TRUE(a_sensitive.asked);
    GateReply a_system = f.broker->gate_tool_call(request("A", ActionClass::system));
    EXPECT_TRUE(a_system.asked);
    GateReply a_plain = f.broker->gate_tool_call(request("A", ActionClass::command));
    EXPECT_EQ(a_plain, (GateReply{true, std::nullopt, AgentMode::trusted, false}));
    GateReply a_input = f.broker->gate_tool_call(request("A", ActionClass::input));
    EXPECT_EQ(a_input, (GateReply{true, std::nullopt, AgentMode::trusted, false}));

    AgentSnapshot snapshot = f.broker->agent_snapshot();
    EXPECT_EQ(snapshot.trusted_session, "A");
    EXPECT_EQ(snapshot.allowed, 2u);
    EXPECT_EQ(snapshot.denied, 3u);
    EXPECT_EQ(snapshot.sessions, (std::vector<std::string>{"B", "A"}));
}

TEST(Broker, HubSessionsAreNeverTrusted) {
    Fixture f;
    f.broker->set_agent_mode(AgentMode::trusted, std::nullopt, std::nullopt);
    EXPECT_EQ(f.broker->gate_tool_call(request("hub:x", ActionClass::input)),
              (GateReply{false, unanswered_reason, AgentMode::trusted, true}));
    EXPECT_EQ(f.broker->gate_tool_call(request("hub:x", ActionClass::command, true)),
              (GateReply{true, std::nullopt, AgentMode::trusted, false}));
    EXPECT_TRUE(f.broker->gate_tool_call(request("hub:x", ActionClass::command)).asked);
    // A session that only starts like one is trusted as usual.
    EXPECT_FALSE(f.broker->gate_tool_call(request("hub", ActionClass::input)).asked);
    EXPECT_FALSE(f.broker->gate_tool_call(request("Hub:x", ActionClass::input)).asked);
}

TEST(Broker, TrustedWindowLengthAndExpiry) {
    Fixture f;
    f.broker->set_agent_mode(AgentMode::trusted, 3h, std::nullopt);
    EXPECT_EQ(f.broker->agent_snapshot().trusted_secs_left, 7200u);
    f.clock->advance(100500ms);
    EXPECT_EQ(f.broker->agent_snapshot().trusted_secs_left, 7099u);  // rounded down

    f.broker->set_agent_mode(AgentMode::trusted, std::nullopt, "s");
    AgentSnapshot fresh = f.broker->agent_snapshot();
    EXPECT_EQ(fresh.trusted_secs_left, 600u);
    EXPECT_EQ(fresh.trusted_session, "s");

    // The window's end turns the mode to ask at the next snapshot, with one change call.
    f.broker->set_agent_mode(AgentMode::trusted, 0s, std::nullopt);
    int before = f.changes;
    AgentSnapshot expired = f.broker->agent_snapshot();
    EXPECT_EQ(expired.mode, AgentMode::ask);
    EXPECT_EQ(expired.trusted_secs_left, std::nullopt);
    EXPECT_EQ(f.changes, before + 1);
    f.broker->agent_snapshot();
    EXPECT_EQ(f.changes, before + 1);

    // ... or at the next gate call, whose reply already reads ask.
    f.broker->set_agent_mode(AgentMode::trusted, 10s, std::nullopt);
    f.clock->advance(10s);
    before = f.changes;
    EXPECT_EQ(f.broker->gate_tool_call(request("A", ActionClass::command, true)),
              (GateReply{true, std::nullopt, AgentMode::ask, false}));
    EXPECT_EQ(f.changes, before + 1);

    f.broker->set_agent_mode(AgentMode::trusted, 1h, std::nullopt);
    f.broker->set_agent_mode(AgentMode::watch, 1h, "ignored");
    AgentSnapshot watch = f.broker->agent_snapshot();
    EXPECT_EQ(watch.mode, AgentMode::watch);
    EXPECT_EQ(watch.trusted_secs_left, std::nullopt);
}

TEST(Broker, RecentSessionsKeepThirtyTwo) {
    Fixture f;
    for (int i = 1; i <= 32; ++i)
        f.broker->gate_tool_call(request("s" + std::to_string(i), ActionClass::observe));
    f.broker->gate_tool_call(request("s5", ActionClass::observe));
    EXPECT_EQ(f.broker->agent_snapshot().sessions.front(), "s1");
    f.broker->gate_tool_call(request("s33", ActionClass::observe));
    std::vector<std::string> sessions = f.broker->agent_snapshot().sessions;
    ASSERT_EQ(sessions.size(), 32u);
    EXPECT_EQ(sessions.front(), "s2");
    EXPECT_EQ(sessions[3], "s5");
    EXPECT_EQ(sessions.back(), "s33");
}

TEST(Broker, InitialModeAndChangeCalls) {
    Fixture trusted(AgentMode::trusted);
    EXPECT_EQ(trusted.broker->agent_snapshot().mode, AgentMode::ask);

    Fixture f(AgentMode::watch);
    f.broker->gate_tool_call(request("a", ActionClass::observe));
    f.broker->gate_tool_call(request("a", ActionClass::command, true));
    EXPECT_EQ(f.changes, 0);  // immediate allows
    EXPECT_EQ(
        f.broker->gate_tool_call(request("a", ActionClass::input)).reason,
        "watch mode: the agent may only look. Switch the mode in the overlay (or tolvane --agent mode ask) "
        "to let it act");
    EXPECT_EQ(f.changes, 1);
    EXPECT_FALSE(f.broker->answer_ask(std::nullopt, true));
    EXPECT_FALSE(f.broker->has_pending_asks());
    f.broker->set_approval_timeout(5s);
    f.broker->set_host_link([](bool) {});
    f.broker->agent_snapshot();
    EXPECT_EQ(f.changes, 1);
    f.broker->set_agent_mode(AgentMode::watch);
    EXPECT_EQ(f.changes, 2);  // even when nothing changed

    // A question: one call when it shows, one when its asker has the answer.
    f.broker->set_approval_timeout(0s);
    f.broker->set_agent_mode(AgentMode::ask);
    int before = f.changes;
    f.broker->gate_tool_call(request("a", ActionClass::input));
    EXPECT_EQ(f.changes, before + 2);
}

TEST(Broker, AnswersReachTheirAskers) {
    Fixture f(AgentMode::ask, 1h);
    auto first = std::async(std::launch::async,
                            [&] { return f.broker->gate_tool_call(request("a", ActionClass::input)); });
    wait_for_pending(*f.broker, 1);
    auto second = std::async(std::launch::async, [&] {
        return f.broker->gate_tool_call(request("b", ActionClass::command, false, "spends money"));
    });
    wait_for_pending(*f.broker, 2);

    AgentSnapshot waiting = f.broker->agent_snapshot();
    EXPECT_EQ(waiting.pending[0].why, "types, clicks or presses keys");
    EXPECT_EQ(waiting.pending[1].why, "spends money");
    EXPECT_EQ(waiting.pending[1].id, waiting.pending[0].id + 1);
    f.clock->advance(2500ms);
    AgentSnapshot aged = f.broker->agent_snapshot();
    EXPECT_EQ(aged.pending[0].age_secs, 2u);
    EXPECT_EQ(aged.pending[0].age_ms, 2500u);

    auto answered = f.broker->answer_ask(std::nullopt, false);  // the oldest
    ASSERT_TRUE(answered);
    EXPECT_EQ(*answered, waiting.pending[0].id);
    EXPECT_EQ(first.get(), (GateReply{false, "the person said no", AgentMode::ask, true}));
    EXPECT_EQ(f.broker->answer_ask(waiting.pending[1].id, true), waiting.pending[1].id);
    EXPECT_EQ(second.get(), (GateReply{true, std::nullopt, AgentMode::ask, true}));
    // Each asker's question showed and ended, and each answer was given: six calls. An
    // asker calls back after it lists its question, so counting from the moment both
    // are listed would race with the second asker's first call.
    EXPECT_EQ(f.changes, 6);

    AgentSnapshot done = f.broker->agent_snapshot();
    EXPECT_TRUE(done.pending.empty());
    EXPECT_EQ(done.allowed, 1u);
    EXPECT_EQ(done.denied, 1u);
    EXPECT_EQ(f.broker->answer_ask(std::nullopt, true).error().message, "no question is waiting");
}

TEST(Broker, EightWaitNinthIsRefusedStopAnswersAll) {
    TempDir dir;
    const auto marker = dir / "run" / "nested" / "tolvane-estop";
    Fixture f(AgentMode::ask, 1h, marker);
    std::vector<bool> link_calls;
    std::mutex link_mutex;
    f.broker->set_host_link([&](bool stopped) {
        std::lock_guard lock(link_mutex);
        link_calls.push_back(stopped);
    });
    f.broker->set_agent_mode(AgentMode::trusted, 1h, "other");

    std::vector<std::future<GateReply>> askers;
    for (int i = 0; i < 8; ++i) {
        askers.push_back(std::async(std::launch::async, [&, i] {
            return f.broker->gate_tool_call(request("s" + std::to_string(i), ActionClass::input));
        }));
        wait_for_pending(*f.broker, static_cast<std::size_t>(i + 1));
    }
    EXPECT_EQ(f.broker->gate_tool_call(request("s9", ActionClass::input)),
              (GateReply{false, "8 questions are already waiting for an answer", AgentMode::trusted, false}));
    EXPECT_EQ(f.broker->agent_snapshot().denied, 1u);

    f.broker->emergency_stop();
    for (auto& asker : askers) {
        EXPECT_EQ(asker.get(), (GateReply{false, "emergency stop", AgentMode::trusted, true}));
    }
    AgentSnapshot stopped = f.broker->agent_snapshot();
    EXPECT_TRUE(stopped.estop);
    EXPECT_TRUE(stopped.pending.empty());
    EXPECT_EQ(stopped.mode, AgentMode::ask);
    EXPECT_EQ(stopped.trusted_secs_left, std::nullopt);
    EXPECT_EQ(stopped.denied, 9u);
    EXPECT_EQ(qv::testing::read_file(marker), "stop\n");
    // While it is on only observing passes, and nothing is asked.
    EXPECT_EQ(f.broker->gate_tool_call(request("s", ActionClass::command, true)).reason,
              "the emergency stop is on; nothing is done until it is lifted (tolvane --agent resume)");
    EXPECT_TRUE(f.broker->gate_tool_call(request("s", ActionClass::observe)).allow);

    f.broker->resume_agents();
    EXPECT_FALSE(std::filesystem::exists(marker));
    AgentSnapshot resumed = f.broker->agent_snapshot();
    EXPECT_FALSE(resumed.estop);
    EXPECT_EQ(resumed.mode, AgentMode::ask);
    std::lock_guard lock(link_mutex);
    EXPECT_EQ(link_calls, (std::vector<bool>{true, false}));
}

TEST(Broker, MarkerOfAnEarlierRunIsLifted) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    logs->take();
    TempDir dir;
    const auto marker = dir / "tolvane-estop";
    qv::testing::write_file(marker, "stop\n");
    Fixture f(AgentMode::ask, 0s, marker);
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(f.broker->agent_snapshot().estop);
    EXPECT_EQ(
        logs->take(),
        (std::vector<qv::base::CapturedRecord>{{qv::base::LogLevel::info, "qv_agents::broker",
                                                "an emergency stop left from an earlier run was lifted"}}));

    Fixture clean(AgentMode::ask, 0s, dir / "tolvane-estop");
    EXPECT_TRUE(logs->take().empty());
}

TEST(Broker, UnansweredQuestionTimesOut) {
    Fixture f(AgentMode::ask, 1s);
    GateReply reply = f.broker->gate_tool_call(request("a", ActionClass::input));
    EXPECT_EQ(reply, (GateReply{false, "nobody answered within 1 s; treated as no", AgentMode::ask, true}));
    AgentSnapshot after = f.broker->agent_snapshot();
    EXPECT_TRUE(after.pending.empty());
    EXPECT_EQ(after.denied, 1u);
    EXPECT_EQ(f.broker->answer_ask(1, true).error().message, "no question 1 is waiting");
}

TEST(Broker, AnswerGivenAsTheWaitEndsIsApplied) {
    struct Case {
        bool stop;
        bool approve;
        GateReply expected;
    };
    const Case cases[] = {
        {false, true, {true, std::nullopt, AgentMode::ask, true}},
        {false, false, {false, "the person said no", AgentMode::ask, true}},
        {true, false, {false, "emergency stop", AgentMode::ask, true}},
    };
    for (const Case& c : cases) {
        Fixture f(AgentMode::ask, 10ms);
        std::optional<qv::base::Result<std::uint64_t>> answered;
        f.broker->set_wait_end_hook([&](std::uint64_t id) {
            if (c.stop) {
                f.broker->emergency_stop();
            } else {
                answered = f.broker->answer_ask(id, c.approve);
            }
        });
        EXPECT_EQ(f.broker->gate_tool_call(request("a", ActionClass::input)), c.expected);
        if (!c.stop) {
            EXPECT_TRUE(answered && *answered);
        }
        AgentSnapshot after = f.broker->agent_snapshot();
        EXPECT_EQ(after.allowed, c.approve ? 1u : 0u);
        EXPECT_EQ(after.denied, c.approve ? 0u : 1u);
    }
}

TEST(Broker, NewTimeOutCountsForLaterQuestions) {
    Fixture f(AgentMode::ask, 1h);
    auto waiting = std::async(std::launch::async,
                              [&] { return f.broker->gate_tool_call(request("a", ActionClass::input)); });
    wait_for_pending(*f.broker, 1);
    f.broker->set_approval_timeout(0s);
    EXPECT_EQ(f.broker->gate_tool_call(request("b", ActionClass::input)).reason, unanswered_reason);
    EXPECT_TRUE(f.broker->has_pending_asks());  // the first still waits on its hour
    ASSERT_TRUE(f.broker->answer_ask(std::nullopt, true));
    EXPECT_TRUE(waiting.get().allow);
}
