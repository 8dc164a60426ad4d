// The dictation's hooks into the shell: what they post, and how type_into_terminal and
// the command loop share the text through the command's claim.

#include "dictation/dictation.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;
using qv::shell::AppCommand;
using qv::shell::AppReceiver;
using qv::shell::AppSender;
using qv::shell::ShellHooks;
using qv::shell::TypeResult;
namespace cmd = qv::shell::cmd;

namespace {

// Fixed answers, plus a record of the texts received, show that the hooks pass calls and results
// through unchanged.
struct AnsweringAgents final : qv::shell::DictationAgents {
    std::vector<std::string> answered;
    std::optional<std::string> capture_agent_context() override { return "[screen · window: \"Mail\"]"; }
    std::optional<std::string> answer_by_voice(const std::string& text) override {
        answered.push_back(text);
        return "approval 7: yes";
    }
};

struct Hooks : ::testing::Test {
    AppSender sender;
    AppReceiver receiver;
    // Read when hooks() builds a ShellHooks, so a test that wants another wait must set it before
    // that call.
    std::chrono::nanoseconds wait = 200ms;

    Hooks() {
        auto [tx, rx] = qv::shell::app_command_channel();
        sender = std::move(tx);
        receiver = std::move(rx);
    }
    ShellHooks hooks() { return ShellHooks(sender, qv::shell::desk_dictation_agents(nullptr), wait); }
    // Takes the next command, waiting 5 s at most so that a hook that posts nothing fails the test
    // and does not hang it. On a missing or different command it returns an empty one, so the
    // caller does not follow a null pointer.
    cmd::TypeIntoTerminal next_typing() {
        auto command = receiver.recv_timeout(5s);
        EXPECT_TRUE(command);
        auto* typing = command ? std::get_if<cmd::TypeIntoTerminal>(&*command) : nullptr;
        EXPECT_TRUE(typing);
        return typing ? std::move(*typing) : cmd::TypeIntoTerminal{};
    }
    // The command loop's side on another thread, with the hook waiting on this one.
    std::optional<std::string> typed_while(std::function<void(cmd::TypeIntoTerminal)> loop) {
        // This thread has to run before the hook is called, because type_into_terminal blocks
        // until it is answered or gives up. The join comes before the return since the thread uses
        // loop and this fixture by reference.
        std::thread played([&] { loop(next_typing()); });
        ShellHooks h = hooks();
        std::optional<std::string> answer = h.type_into_terminal("[ctx]\nhello", true);
        played.join();
        return answer;
    }
};

TEST_F(Hooks, NotifyAndShowOverlayPostTheirCommands) {
    ShellHooks h = hooks();
    h.notify(qv::dictation::event::Progress{40});
    h.show_overlay();
    EXPECT_EQ(receiver.try_recv(), AppCommand(cmd::Dictation{qv::dictation::event::Progress{40}}));
    EXPECT_EQ(receiver.try_recv(), AppCommand(cmd::ShowOverlayForDictation{}));
    // Once the loop has ended they are dropped.
    { AppReceiver gone = std::move(receiver); }
    h.notify(qv::dictation::event::HistoryChanged{});
    h.show_overlay();
}

// The normal course: the loop takes the claim, which gives it the right to type, and then replies
// with the terminal's label, which becomes the hook's answer.
TEST_F(Hooks, TheTerminalsLabelComesBack) {
    auto answer = typed_while([](cmd::TypeIntoTerminal typing) {
        EXPECT_EQ(typing.text, "[ctx]\nhello");
        EXPECT_TRUE(typing.enter);
        ASSERT_TRUE(typing.claim.take());
        typing.reply.send(TypeResult("tab 1 · sh"));
    });
    EXPECT_EQ(answer, "tab 1 · sh");
}

// Both endings give the caller none, so the error's text does not reach it through this result.
TEST_F(Hooks, AnErrorAnswerOrNoAnswerIsNone) {
    // The loop's typing failed: it gives the claim back with its error.
    auto failed = typed_while([](cmd::TypeIntoTerminal typing) {
        ASSERT_TRUE(typing.claim.take());
        typing.claim.give_back();
        typing.reply.send(TypeResult(std::unexpected("no terminal pane has the focus")));
    });
    EXPECT_EQ(failed, std::nullopt);
    // The command is dropped unanswered.
    auto dropped = typed_while([](cmd::TypeIntoTerminal) {});
    EXPECT_EQ(dropped, std::nullopt);
}

// No loop runs here, so the command stays in the channel while the hook waits its 200 ms and then
// takes the claim itself. The command is still received afterwards, but take() fails. This is what
// keeps a text already given up by the hook from being typed later as well.
TEST_F(Hooks, AfterTheWaitTheHookTakesTheClaimAndALateLoopTypesNothing) {
    ShellHooks h = hooks();
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(h.type_into_terminal("hello", false), std::nullopt);
    EXPECT_GE(std::chrono::steady_clock::now() - before, wait);
    cmd::TypeIntoTerminal late = next_typing();
    EXPECT_FALSE(late.claim.take());
    EXPECT_FALSE(late.reply.send(TypeResult("tab 1 · sh")));  // nobody waits any more
}

TEST_F(Hooks, ALoopThatTookTheClaimInTimeIsWaitedFor) {
    auto answer = typed_while([this](cmd::TypeIntoTerminal typing) {
        ASSERT_TRUE(typing.claim.take());
        // 500 ms in all against a wait of 200 ms. The wait limits only how long the claim may stay
        // untaken; once the loop has it, the hook stays for the reply, or it would report none for
        // a text that is being typed.
        std::this_thread::sleep_for(wait + 300ms);  // typing runs past the wait
        typing.reply.send(TypeResult("tab 2 · claude"));
    });
    EXPECT_EQ(answer, "tab 2 · claude");
}

TEST_F(Hooks, NothingIsWaitedForWhenTheLoopHasEnded) {
    // Far above the 5 s bound below, so a hook that sat out its wait would fail the test.
    wait = 10s;
    { AppReceiver gone = std::move(receiver); }
    ShellHooks h = hooks();
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(h.type_into_terminal("hello", true), std::nullopt);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 5s);
}

TEST_F(Hooks, TheAgentHooksGoToTheAgentSide) {
    auto agents = std::make_shared<AnsweringAgents>();
    ShellHooks h(sender, agents, wait);
    EXPECT_EQ(h.capture_screen_context(), "[screen · window: \"Mail\"]");
    EXPECT_EQ(h.answer_approval("yes"), "approval 7: yes");
    EXPECT_EQ(agents->answered, std::vector<std::string>{"yes"});
    // This build's agent side: no context, no answers by voice.
    ShellHooks standing_in = hooks();
    EXPECT_EQ(standing_in.capture_screen_context(), std::nullopt);
    EXPECT_EQ(standing_in.answer_approval("yes"), std::nullopt);
}

// A leading plus is accepted, but spaces, fractions, zero and negative numbers are not.
// 18446744073709551616 is one more than 64 bits can hold and gives none, while the value just
// below it still parses and is then cut to the longest minute.
TEST(MinuteLength, OnlyAPositiveDecimalNumberCounts) {
    struct Case {
        const char* text;
        std::optional<std::chrono::milliseconds> minute;
    };
    for (const Case& c : {Case{"+1500", 1500ms}, Case{"1500", 1500ms}, Case{"1", 1ms},
                          Case{"0", std::nullopt}, Case{"-5", std::nullopt}, Case{"1.5", std::nullopt},
                          Case{" 1500", std::nullopt}, Case{"1500 ", std::nullopt}, Case{"", std::nullopt},
                          Case{"+", std::nullopt}, Case{"18446744073709551616", std::nullopt}})
        EXPECT_EQ(qv::shell::parse_minute_length(c.text), c.minute) << c.text;
    // The service counts in nanoseconds: a longer minute is the longest it can count.
    constexpr std::chrono::milliseconds longest(9'223'372'036'854);
    for (const char* text : {"9223372036854", "9223372036855", "18446744073709551615"})
        EXPECT_EQ(qv::shell::parse_minute_length(text), longest) << text;
}

}  // namespace
