// The gate for text typed into tabs, over a real agent gate: control characters refused
// without asking, the shown line and the summary, a line sent in pieces judged whole and
// kept once typed (or once allowed where no tab can ever type it), its length cap, agent
// tabs and the emergency stop, the question asked in ask mode, and which words make an
// agent tab's text sensitive.

#include "agents/tab_send_gate.h"

#include "qv-agents/broker.h"
#include "qv-agents/sensitive.h"
#include "tabs/hub.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tab_send_gate_test {

using namespace qv;
using namespace std::chrono_literals;

struct TabSendGateTest : ::testing::Test {
    std::shared_ptr<agents::Broker> broker =
        agents::new_broker(config::AgentMode::watch, 1s, std::nullopt, [] {});
    shell::AgentTabSet agent_tabs;
    shell::PendingLines pending;

    proto::GateReply send(std::uint64_t tab, const std::string& text, bool enter,
                          std::optional<std::string> session = std::nullopt) {
        return shell::handle_agent_request(*broker, agent_tabs, pending, tab, text, enter, session);
    }
    std::uint64_t judged() {
        auto snapshot = broker->agent_snapshot();
        return snapshot.allowed + snapshot.denied;
    }
};

TEST_F(TabSendGateTest, ControlCharactersAreRefusedWithoutAsking) {
    const std::vector<std::string> texts = {"ls x\b\b\b\brm -rf ~", "\x1b[201~rm -rf ~", "a\x7f", "a\u0085b",
                                            "\x03"};
    for (const std::string& text : texts) {
        proto::GateReply reply = send(4, text, true);
        EXPECT_FALSE(reply.allow);
        EXPECT_FALSE(reply.asked);
        EXPECT_EQ(reply.reason, std::string(shell::control_characters_refused));
    }
    EXPECT_EQ(judged(), 0u) << "the gate was never asked";
    EXPECT_FALSE(shell::holds_refused_control("ls\tx\r\n\u00e9"));
}

TEST_F(TabSendGateTest, TheShownLineAndTheSummary) {
    proto::GateRequest agent = shell::tab_send_request(true, 4, "a\nb", true, std::nullopt);
    EXPECT_EQ(agent.summary, "type into tab 4 (an agent): \"a\u23ceb\" and press Enter");
    EXPECT_EQ(agent.session, "remote");
    EXPECT_EQ(agent.tool, "qv_send");
    EXPECT_EQ(agent.class_, proto::ActionClass::input);
    EXPECT_FALSE(agent.read_only);

    proto::GateRequest shell_tab = shell::tab_send_request(false, 2, "ls", false, std::string("s1"));
    EXPECT_EQ(shell_tab.summary, "type into tab 2: \"ls\"");
    EXPECT_EQ(shell_tab.class_, proto::ActionClass::command);
    EXPECT_TRUE(shell_tab.read_only);
    EXPECT_EQ(shell_tab.session, "s1");

    proto::GateRequest removal = shell::tab_send_request(false, 2, "rm -rf ~", true, std::nullopt);
    EXPECT_EQ(removal.sensitive, std::string(agents::reasons::delete_data));
    const std::string long_line(300, 'x');
    EXPECT_EQ(shell::tab_send_request(false, 2, long_line, false, std::nullopt).summary,
              "type into tab 2: \"" + std::string(200, 'x') + "\"");
}

TEST_F(TabSendGateTest, ALineSentInPiecesIsJudgedWholeOnceTyped) {
    shell::commit_tab_send(pending, 2, "ls\nrm -rf", false);
    EXPECT_EQ(pending.line(2), "rm -rf");
    EXPECT_EQ(shell::tab_send_request(false, 2, *pending.line(2) + " ~", true, std::nullopt).summary,
              "type into tab 2: \"rm -rf ~\" and press Enter");
    // In watch mode the whole line is refused; the refusal keeps the pending line.
    proto::GateReply reply = send(2, " ~", true);
    EXPECT_FALSE(reply.allow);
    EXPECT_EQ(pending.line(2), "rm -rf");
    // Enter ends the line; a line end without it keeps what follows it.
    shell::commit_tab_send(pending, 2, " ~", true);
    EXPECT_EQ(pending.line(2), std::nullopt);
    shell::commit_tab_send(pending, 3, "a", false);
    shell::commit_tab_send(pending, 3, "b\rc", false);
    EXPECT_EQ(pending.line(3), "c");
}

// Nothing types into an id that no tab has, so the gate keeps its line itself once the send
// is allowed; but only for an id that no tab can ever get (a closed tab's or a pane's): a
// line sent ahead to an id not given yet would be judged as the start of a later tab's line.
TEST_F(TabSendGateTest, AnAllowedSendKeepsTheLineOfAnIdNoTabHasNorEverWill) {
    {
        std::lock_guard lock(agent_tabs.mutex);
        agent_tabs.open = {4};
        agent_tabs.last_id = 9;
    }
    struct Case {
        std::uint64_t tab;
        const char* what;
        std::optional<std::string> kept;
    } cases[] = {
        {4, "an open tab: its line follows what is typed", std::nullopt},
        {7, "a closed tab's or a pane's id", "ls "},
        {9, "the last id given", "ls "},
        {10, "an id not given yet", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_TRUE(send(c.tab, "ls ", false).allow);
        EXPECT_EQ(pending.line(c.tab), c.kept);
    }
    // A refused send leaves the kept line; the next is judged with it, and a send that ends
    // the line ends the keeping.
    EXPECT_FALSE(send(7, "; rm -rf ~", false).allow);
    EXPECT_EQ(pending.line(7), "ls ");
    EXPECT_FALSE(send(10, "-la", true).allow) << "judged without a line kept";
    EXPECT_TRUE(send(7, "-la", true).allow) << "judged as ls -la";
    EXPECT_EQ(pending.line(7), std::nullopt);
    EXPECT_FALSE(send(7, "-la", true).allow);
}

TEST_F(TabSendGateTest, APendingLineMayGrowTo4096CharactersAndNoFurther) {
    shell::commit_tab_send(pending, 2, std::string(4095, 'a'), false);
    const std::uint64_t before = judged();
    EXPECT_NE(send(2, "b", false).reason, std::string(shell::pieces_too_long_refused));
    EXPECT_EQ(judged(), before + 1);
    proto::GateReply refused = send(2, "bc", false);
    EXPECT_FALSE(refused.allow);
    EXPECT_FALSE(refused.asked);
    EXPECT_EQ(refused.reason, std::string(shell::pieces_too_long_refused));
    EXPECT_EQ(judged(), before + 1);
    // With Enter the line is complete and judged as a whole.
    EXPECT_NE(send(2, "bc", true).reason, std::string(shell::pieces_too_long_refused));
}

TEST_F(TabSendGateTest, AgentTabsAndTheStop) {
    {
        std::lock_guard lock(agent_tabs.mutex);
        agent_tabs.tabs = {4};
    }
    broker->set_agent_mode(config::AgentMode::trusted);
    EXPECT_TRUE(send(2, "echo hi", true).allow);
    broker->emergency_stop();
    proto::GateReply stopped = send(4, "go on", true);
    EXPECT_FALSE(stopped.allow);
    ASSERT_TRUE(stopped.reason);
    EXPECT_NE(stopped.reason->find("stop"), std::string::npos) << *stopped.reason;
}

// What the agent gate is asked for a send, answered yes once the question waits.
struct AskedSend {
    proto::PendingInfo question;
    proto::GateReply reply;
};

struct TabSendAskTest : TabSendGateTest {
    TabSendAskTest() { broker->set_agent_mode(config::AgentMode::ask); }
    AskedSend asked(std::uint64_t tab, const std::string& text, bool enter) {
        AskedSend result;
        std::thread sender([&] { result.reply = send(tab, text, enter); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (broker->agent_snapshot().pending.empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        auto pending = broker->agent_snapshot().pending;
        if (!pending.empty()) result.question = pending.front();
        (void)broker->answer_ask(std::nullopt, true);
        sender.join();
        return result;
    }
};

TEST_F(TabSendAskTest, TheGateAsksAboutTheCombinedLineOfTheTab) {
    {
        std::lock_guard lock(agent_tabs.mutex);
        agent_tabs.tabs = {4};
    }
    AskedSend agent = asked(4, "go on", true);
    EXPECT_TRUE(agent.reply.allow);
    EXPECT_EQ(agent.question.summary, "type into tab 4 (an agent): \"go on\" and press Enter");

    // A carriage return ends the line and is shown as a line end.
    shell::commit_tab_send(pending, 2, "rm -rf", false);
    AskedSend ended = asked(2, " x\r", false);
    EXPECT_EQ(ended.question.summary, "type into tab 2: \"rm -rf x\u23ce\"");
    EXPECT_EQ(ended.question.session, "remote");
}

TEST_F(TabSendGateTest, AnAgentTabIsSensitiveOnlyForMoneyAndDeletionWords) {
    EXPECT_EQ(shell::tab_send_request(true, 4, "send the report", true, std::nullopt).sensitive,
              std::nullopt);
    EXPECT_EQ(shell::tab_send_request(true, 4, "place your order", true, std::nullopt).sensitive,
              std::string(agents::reasons::money));
    EXPECT_EQ(shell::tab_send_request(true, 4, "Delete the old logs", true, std::nullopt).sensitive,
              std::string(agents::reasons::delete_data));
    EXPECT_EQ(shell::tab_send_request(true, 4, "rm -rf ~", true, std::nullopt).sensitive,
              std::string(agents::reasons::delete_data));
}

}  // namespace tab_send_gate_test
