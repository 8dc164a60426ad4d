// The agent desk over a scratch folder, a fake clock and a scripted KELDA: which control
// requests it answers or refuses, the emergency stop's file, KELDA's health asked at most
// once per age and claimed by one asker, and the tab gate's kept line committed only
// once the text was typed.

#include "agents/agent_desk.h"

#include "qv-agents/broker.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace agent_desk_test {

using namespace qv;
using namespace std::chrono_literals;

// Starts a desk whose clock and KELDA are fields of the fixture. The hooks capture this and read
// the fields when called, so a test changes the world by assigning to kelda or adding to now,
// without starting the desk again.
struct AgentDeskTest : ::testing::Test {
    AgentDeskTest() {
        std::filesystem::create_directories(tmp / "run");
        world.check_kelda = [this](std::string_view) {
            // Counts the questions that really reach KELDA, which is how the tests tell a stored
            // answer from a new one.
            ++kelda_asked;
            return kelda;
        };
        world.now = [this] { return now; };
        // The hooks have to be in place by now, because world is handed over in this call.
        desk = shell::start_agent_desk(
            dirs(), config::Settings{}, {}, [] {}, world);
    }
    config::Dirs dirs() const { return {tmp / "config", tmp / "data", tmp / "state", tmp / "run"}; }

    qv::testing::TempDir tmp;
    shell::DeskWorld world;
    agents::KeldaHealthCheck kelda;
    int kelda_asked = 0;
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    // Declared last so that it is released first, while the fields that the hooks refer to are
    // still alive.
    std::shared_ptr<shell::ProgramAgentDesk> desk;
};

TEST_F(AgentDeskTest, AgentRequestsAreAnsweredOrRefusedAsTheTableSays) {
    proto::Request::Action dictate;
    dictate.action = config::Action::dictate;
    // An empty result means that the request is not one for this desk, which differs from a
    // refusal: a refusal is a response with ok set to false.
    EXPECT_FALSE(desk->handle_agent_control(proto::Request(dictate)));
    EXPECT_FALSE(desk->handle_agent_control(proto::Request(proto::Request::TabList{})));

    auto status = desk->handle_agent_control(proto::Request(proto::Request::AgentStatus{}));
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->ok);
    EXPECT_EQ(*status->data["mode"].as_string(), "ask");

    proto::Request::AgentMode trusted;
    trusted.mode = config::AgentMode::trusted;
    // Each of these would give agents more room: trusted mode, a yes to a question, and lifting
    // the stop. They get a response, but one that refuses the caller.
    for (const proto::Request& request :
         {proto::Request(trusted), proto::Request(proto::Request::AgentAnswer{true, std::nullopt}),
          proto::Request(proto::Request::AgentResume{})}) {
        auto refused = desk->handle_agent_control(request);
        ASSERT_TRUE(refused);
        EXPECT_FALSE(refused->ok);
        EXPECT_EQ(refused->error, std::string(shell::caller_refused));
    }
    // Looks at the broker itself, to show that the refused request for trusted mode did not take
    // effect behind the refusal.
    EXPECT_EQ(desk->broker().agent_snapshot().mode, config::AgentMode::ask);
    // Without a mode the request changes nothing, so the caller that may not set the mode still
    // gets an answer.
    auto no_mode = desk->handle_agent_control(proto::Request(proto::Request::AgentMode{}));
    ASSERT_TRUE(no_mode);
    EXPECT_TRUE(no_mode->ok);

    proto::GateRequest look;
    look.session = "s";
    look.tool = "read";
    // An observing action is let through at once even though the mode is still "ask".
    look.class_ = proto::ActionClass::observe;
    look.summary = "look";
    auto gate = desk->handle_agent_control(proto::Request(look));
    ASSERT_TRUE(gate);
    EXPECT_TRUE(gate->ok);
    EXPECT_EQ(gate->data["allow"].as_bool(), true);

    // The same caller that was refused a resume may stop the agents. The stop is visible both in
    // the answer and as a file in the run folder.
    auto stop = desk->handle_agent_control(proto::Request(proto::Request::AgentStop{}));
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->data["estop"].as_bool(), true);
    EXPECT_TRUE(std::filesystem::exists(tmp / "run" / "tolvane-estop"));

    // Resumed through the broker, since the desk refuses AgentResume as shown above. The assertion
    // matters: without it the stop below could pass on the state left by the first one.
    desk->broker().resume_agents();
    ASSERT_FALSE(desk->broker().agent_snapshot().estop);
    proto::Request::Action stop_action;
    // The same request type as dictate, which the desk passed over; here the action's value makes
    // it the desk's business.
    stop_action.action = config::Action::agent_stop;
    auto stopped_again = desk->handle_agent_control(proto::Request(stop_action));
    ASSERT_TRUE(stopped_again);
    EXPECT_TRUE(stopped_again->ok);
    EXPECT_EQ(stopped_again->data["estop"].as_bool(), true);
}

TEST_F(AgentDeskTest, KeldaHealthIsAskedAtMostEveryTenSecondsAndTold) {
    EXPECT_EQ(desk->kelda_status_line(), "KELDA off");
    kelda = {true, "answering", std::nullopt};
    EXPECT_TRUE(desk->refresh_kelda_health(10s));
    EXPECT_EQ(kelda_asked, 1);
    EXPECT_EQ(desk->kelda_status_line(), "KELDA up · no grant yet (tolvane --kelda connect)");
    // The answer is now exactly ten seconds old, and only an older one is asked for again. The new
    // detail therefore goes unseen until the next second, when the age is 11.
    now += 10s;
    kelda.detail = "answered 200";
    EXPECT_FALSE(desk->refresh_kelda_health(10s)) << "ten seconds old is not stale yet";
    EXPECT_EQ(kelda_asked, 1);
    now += 1s;
    kelda.version = "1.2";
    EXPECT_TRUE(desk->refresh_kelda_health(10s));
    EXPECT_EQ(kelda_asked, 2);
    EXPECT_EQ(desk->kelda_status_line(), "KELDA 1.2 · no grant yet (tolvane --kelda connect)");
    // KELDA is asked here, but the result says whether the answer changed, not whether a question
    // was sent.
    now += 11s;
    EXPECT_FALSE(desk->refresh_kelda_health(10s)) << "the same answer again is no change";
    now += 11s;
    kelda.detail = "answered 204";
    EXPECT_TRUE(desk->refresh_kelda_health(10s)) << "a new text is a change";
    EXPECT_EQ(desk->read_kelda_health().text, "answered 204");

    // The clock does not move and no refresh runs before the next check, so the status line must
    // notice the new grant file by itself.
    std::filesystem::create_directories(agents::desk_grant_path(dirs()).parent_path());
    qv::testing::write_file(agents::desk_grant_path(dirs()),
                            R"({"token":"kgr2_test","id":"g1","api":"http://127.0.0.1:7421/api",)"
                            R"("toolsets":["core"],"created_at":1})");
    EXPECT_EQ(desk->kelda_status_line(), "KELDA 1.2 · scoped access");
    kelda.up = false;
    now += 11s;
    EXPECT_TRUE(desk->refresh_kelda_health(10s));
    EXPECT_EQ(desk->kelda_status_line(), "KELDA off") << "a grant does not make KELDA answer";
}

// Many askers at once (every status report asks) start one check, and only when it is due.
TEST_F(AgentDeskTest, AKeldaHealthCheckIsClaimedOnceWhileDue) {
    kelda = {true, "answering", std::nullopt};
    EXPECT_TRUE(desk->claim_kelda_health_check(10s)) << "never asked: due";
    // The first claim is still open at this moment; a second asker is turned away although no
    // answer has arrived.
    EXPECT_FALSE(desk->claim_kelda_health_check(10s)) << "claimed and not done yet";
    EXPECT_TRUE(desk->refresh_kelda_health(10s));
    EXPECT_FALSE(desk->claim_kelda_health_check(10s)) << "a fresh answer";
    now += 11s;
    EXPECT_TRUE(desk->claim_kelda_health_check(10s)) << "stale again";
    // Five seconds into the claim it still holds. Six more make it 11, past the age of ten, and
    // the next asker may take over.
    now += 5s;
    EXPECT_FALSE(desk->claim_kelda_health_check(10s));
    now += 6s;
    EXPECT_TRUE(desk->claim_kelda_health_check(10s)) << "a claim whose check never came lapses";
    EXPECT_FALSE(desk->refresh_kelda_health(10s)) << "the same answer";
    EXPECT_FALSE(desk->claim_kelda_health_check(10s));
    // Two refreshes, two questions. Claiming only reserves the check and never asks KELDA.
    EXPECT_EQ(kelda_asked, 2);
}

TEST_F(AgentDeskTest, TheGatePassesThroughTheDeskAndCommitsOnlyWhenTyped) {
    // "\b" is a backspace, a control character, and the desk passes the gate's refusal on with its
    // reason.
    proto::GateReply refused = desk->handle_agent_request(2, "a\bb", true, std::nullopt);
    EXPECT_EQ(refused.reason, std::string(shell::control_characters_refused));
    // With false the text after the last newline stays pending: "ls\nrm -rf" leaves "rm -rf". The
    // call with true further down ends that line, so nothing is left.
    desk->commit_tab_send(2, "ls\nrm -rf", false);
    EXPECT_EQ(desk->pending_lines().line(2), "rm -rf");
    desk->commit_tab_send(2, " ~", true);
    EXPECT_EQ(desk->pending_lines().line(2), std::nullopt);
}

}  // namespace agent_desk_test
