// An agent's question through the program's own makers: the agent desk they make, and the
// window views they chain, open the overlay for the question and hide it after the answer.
#include "agents/agent_desk.h"
#include "program_launch.h"
#include "qv-agents/broker.h"
#include "qv-testing/testing.h"

#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <thread>

namespace program_questions_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

struct ProgramQuestions : ::testing::Test {
    ProgramQuestions() {
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(tmp / sub);
        dirs = {tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    }
    ~ProgramQuestions() override {
        if (broker) broker->emergency_stop();  // releases a question still waiting
        if (asker.joinable()) asker.join();
    }

    // Launches the program's shell with the program's makers; no window is open.
    void launch() {
        qv::config::Settings settings;
        settings.terminal.shell = "/bin/sh";
        auto made = qv::shell::testing::program_launch_inputs(dirs, settings, tmp / "bin/tolvane");
        ASSERT_TRUE(made);
        LaunchInputs in = std::move(*made);
        commands = in.sender;
        broker = in.agent_desk->agent_broker();
        ASSERT_NE(broker, nullptr);
        t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
        t.run_until_idle();
        ASSERT_TRUE(t->windows().empty());
    }
    void quit() {
        ASSERT_TRUE(post_app_command(commands, cmd::Quit{}));
        EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    }

    qv::testing::TempDir tmp;
    qv::config::Dirs dirs;
    AppSender commands;
    std::shared_ptr<qv::agents::Broker> broker;
    std::thread asker;
    vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
};

TEST_F(ProgramQuestions, AQuestionOpensTheOverlayAndItsAnswerHidesIt) {
    launch();
    asker = std::thread([this] {
        (void)broker->gate_tool_call(qv::proto::GateRequest{
            "claude-1", "Bash", qv::proto::ActionClass::command, "rm -rf build", std::nullopt, false});
    });
    ASSERT_TRUE(t.run_until([&] { return t->windows().size() == 1; }, 10s))
        << "the question did not open the overlay";
    ASSERT_TRUE(broker->answer_ask(std::nullopt, true).has_value());
    EXPECT_TRUE(t.run_until([&] { return t->windows().empty(); }, 10s)) << "the answer left the overlay open";
    quit();
}

}  // namespace
}  // namespace program_questions_test
