// Screen context through a fake desktop helper (a shell script that records its runs and
// answers as its mode file says) and voice answers to waiting gate questions.
#include "agents/agent_context.h"

#include "agents/agent_desk.h"
#include "dictation/dictation_hooks.h"
#include "qv-agents/broker.h"
#include "qv-agents/kit.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <future>
#include <thread>

#include <sys/stat.h>

namespace agent_context_test {

using namespace qv;
using namespace std::chrono_literals;

// Runs the screen-context capture against a shell script that logs its arguments and answers as a
// mode file says, then checks the single line made from its JSON. Each capture writes the mode
// file before the helper can start and builds a new agent kit, while the screenshot counter and
// the waits belong to the fixture and carry over between captures. The JSON parser is also tested
// alone. The last test goes through a started desk, where spoken answers release gate calls
// blocked on other threads.
struct ContextTest : ::testing::Test {
    ContextTest() {
        // Only the parent folder is made here; the capture itself has to create tolvane-context
        // below it.
        std::filesystem::create_directories(tmp / "run");
        // Every run first appends its arguments to the runs file, so even a run that is killed
        // later is counted. In "full", $5 is the path after --screenshot, echoed back as the
        // screenshot taken, and the blank text after the JSON must be tolerated. In "hang", exec
        // makes sleep take over the shell's process, so the id written to the pid file is that of
        // the process that has to be killed.
        qv::testing::write_file(
            helper(),
            "#!/bin/sh\n"
            "d='" +
                tmp.path().string() +
                "'\n"
                "echo \"$*\" >> \"$d/runs\"\n"
                "case $(cat \"$d/mode\") in\n"
                "full) printf '{\"title\":\"Mail\",\"app\":\"thunderbird\",\"screenshot\":\"%s\"}\\n \\n' "
                "\"$5\" ;;\n"
                "title) printf '{\"title\":\"Mail\",\"screenshot\":\"/x/0.png\"}' ;;\n"
                "two) printf '{\"title\":\"a\"} {\"title\":\"b\"}' ;;\n"
                "twice) printf '{\"title\":\"a\",\"title\":\"b\"}' ;;\n"
                "empty) printf '{\"title\":null,\"other\":1}' ;;\n"
                "fail) printf '{\"title\":\"a\"}'; exit 1 ;;\n"
                "hang) echo $$ > \"$d/pid\"; exec sleep 30 ;;\n"
                "slow) sleep 1; printf '{\"title\":\"Slow\"}' ;;\n"
                "esac\n");
        ::chmod(helper().c_str(), 0755);
    }
    std::filesystem::path helper() const { return tmp / "helper.sh"; }
    config::Dirs dirs() const { return {tmp / "config", tmp / "data", tmp / "state", tmp / "run"}; }
    std::optional<std::string> capture(config::ContextCapture mode, std::string_view answer) {
        qv::testing::write_file(tmp / "mode", answer);
        config::Settings settings;
        settings.agents.context = mode;
        auto kit = agents::new_agent_kit(dirs(), settings, helper());
        return shell::capture_agent_context(*kit, dirs(), screenshots, waits);
    }
    std::vector<std::string> runs() {
        // The script creates this file with its first command, so a missing file means that it
        // never ran.
        if (!std::filesystem::exists(tmp / "runs")) return {};
        return qv::testing::split_lines(qv::testing::read_file(tmp / "runs"));
    }

    qv::testing::TempDir tmp;
    std::atomic<std::uint64_t> screenshots{0};
    // Waits long enough for a loaded machine to start the script; the tests of the time-out
    // set their own.
    shell::ContextWaits waits{5s, 5s, 5ms};
};

TEST(ContextJson, KeysNullsAndWhatFollows) {
    // An unknown key is ignored, and a null value counts the same as a missing key.
    auto full = shell::parse_context_json(R"({"app":"x","title":"T","screenshot":null,"more":[1]})");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->title, "T");
    EXPECT_EQ(full->app, "x");
    EXPECT_FALSE(full->screenshot);
    // One fault rejects the whole answer: a second object, a repeated key, a title that is not a
    // string, a top level that is not an object, empty input, or text after the object.
    for (std::string_view bad : {R"({"title":"a"} {})", R"({"title":"a","title":"b"})", R"({"title":3})",
                                 "[]", "", R"({"title":"a"} x)"})
        EXPECT_FALSE(shell::parse_context_json(bad)) << bad;
}

TEST_F(ContextTest, TheHelpersAnswerBecomesOneLine) {
    EXPECT_EQ(capture(config::ContextCapture::off, "full"), std::nullopt);
    EXPECT_TRUE(runs().empty());  // off starts nothing

    const std::string shot = (tmp / "run/tolvane-context/0.png").string();
    EXPECT_EQ(capture(config::ContextCapture::title_and_screenshot, "full"),
              "[screen · window: \"Mail\" (thunderbird) · screenshot: " + shot + "]");
    EXPECT_EQ(runs().back(), "context --budget-ms 800 --screenshot " + shot);
    struct stat folder {};
    ASSERT_EQ(::stat((tmp / "run/tolvane-context").c_str(), &folder), 0);
    // Only the owner may enter or list the folder, since screenshots can show anything on the
    // screen.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);

    // Title only: no screenshot asked for, and one reported anyway is dropped.
    EXPECT_EQ(capture(config::ContextCapture::title, "title"), "[screen · window: \"Mail\"]");
    EXPECT_EQ(runs().back(), "context --budget-ms 800");

    // The first three fail on content: two objects, a repeated key, and no usable title or app.
    // "fail" prints valid JSON but exits with 1, so the exit status counts as well.
    for (const char* answer : {"two", "twice", "empty", "fail"})
        EXPECT_EQ(capture(config::ContextCapture::title, answer), std::nullopt) << answer;
}

TEST_F(ContextTest, TheSixthScreenshotReusesTheFirstFile) {
    // The counter runs on through all six captures and the names wrap after five: the fifth run
    // writes 4.png and the sixth 0.png again, so at most five files pile up.
    for (int i = 0; i < 6; ++i)
        ASSERT_TRUE(capture(config::ContextCapture::title_and_screenshot, "full"));
    const auto all = runs();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(all[4].ends_with("/4.png")) << all[4];
    EXPECT_TRUE(all[5].ends_with("/0.png")) << all[5];
}

TEST_F(ContextTest, AHelperPastItsWaitIsKilledAndReaped) {
    // Must stay long enough for the script to start and write its pid file, which is read below,
    // and far shorter than its 30 second sleep.
    waits.title = 300ms;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(capture(config::ContextCapture::title, "hang"), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - start, waits.title);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);  // killed, not waited out
    const int pid = std::stoi(qv::testing::read_file(tmp / "pid"));
    // Signal 0 sends nothing and only asks whether the process exists. An unreaped child would
    // still be found and give 0, so a failure here shows that it was waited for too.
    EXPECT_NE(::kill(pid, 0), 0);  // gone, and not left a zombie
}

TEST_F(ContextTest, AScreenshotGivesTheHelperTheLongerWait) {
    // The script sleeps for one second, which lies between the two waits: the title capture gives
    // up after 300 ms, while the one with a screenshot has 5 s.
    waits = {300ms, 5s, 5ms};
    EXPECT_EQ(capture(config::ContextCapture::title, "slow"), std::nullopt);
    EXPECT_EQ(capture(config::ContextCapture::title_and_screenshot, "slow"), "[screen · window: \"Slow\"]");
    EXPECT_EQ(runs().size(), 2u);
}

TEST_F(ContextTest, NoHelperStartsNothing) {
    qv::testing::write_file(tmp / "mode", "full");
    config::Settings settings;
    settings.agents.context = config::ContextCapture::title_and_screenshot;
    // The kit gets a failure in place of the helper's path. The mode file still says "full", so a
    // helper started by mistake would give a line and leave a run behind.
    auto kit = agents::new_agent_kit(dirs(), settings, base::fail("no desktop helper"));
    EXPECT_EQ(shell::capture_agent_context(*kit, dirs(), screenshots, waits), std::nullopt);
    EXPECT_TRUE(runs().empty());
}

TEST_F(ContextTest, TheDictationHooksReachTheDesk) {
    // Set before the desk is started, so that the desk finds the script as its desktop helper.
    qv::testing::ScopedEnv env("QV_DESKTOP_BIN", helper().string());
    qv::testing::write_file(tmp / "mode", "title");
    shell::DeskWorld world;
    // Replaces the health check with one that returns a default result at once.
    world.check_kelda = [](std::string_view) { return agents::KeldaHealthCheck{}; };
    auto desk = shell::start_agent_desk(
        dirs(), config::Settings{}, {}, [] {}, world);
    auto agents = shell::desk_dictation_agents(desk);
    EXPECT_EQ(agents->capture_agent_context(), "[screen · window: \"Mail\"]");

    EXPECT_EQ(agents->answer_by_voice("yes"), std::nullopt);  // nothing waits
    proto::GateRequest request;
    request.tool = "write";
    request.class_ = proto::ActionClass::input;
    request.summary = "first";
    request.session = "s1";
    // The call blocks until its question is answered, so it runs on a thread of its own while this
    // one gives the answer.
    auto first = std::async(std::launch::async, [&] { return desk->broker().gate_tool_call(request); });
    // Waits until the first question is listed before the second is sent, which fixes their order.
    // The loop is bounded, so a question that never arrives fails the size check below instead of
    // spinning forever.
    for (int i = 0; i < 5000 && desk->broker().agent_snapshot().pending.size() < 1; ++i)
        std::this_thread::sleep_for(1ms);
    auto second_request = request;
    second_request.summary = "second";
    auto second =
        std::async(std::launch::async, [&] { return desk->broker().gate_tool_call(second_request); });
    for (int i = 0; i < 5000 && desk->broker().agent_snapshot().pending.size() < 2; ++i)
        std::this_thread::sleep_for(1ms);
    const auto pending = desk->broker().agent_snapshot().pending;
    ASSERT_EQ(pending.size(), 2u);

    // Words that are neither yes nor no answer nothing, and both questions go on waiting.
    EXPECT_EQ(agents->answer_by_voice("maybe later"), std::nullopt);
    EXPECT_EQ(desk->broker().agent_snapshot().pending.size(), 2u);
    // The answer goes to the question at the front of the list. The capital letter and the full
    // stop do not matter.
    EXPECT_EQ(agents->answer_by_voice("Yes."), "approval " + std::to_string(pending[0].id) + ": yes");
    EXPECT_TRUE(first.get().allow);
    // With the first question gone, the second is next, so the same kind of answer now reaches
    // pending[1].
    EXPECT_EQ(agents->answer_by_voice("no"), "approval " + std::to_string(pending[1].id) + ": no");
    EXPECT_FALSE(second.get().allow);
}

}  // namespace agent_context_test
