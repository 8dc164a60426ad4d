// start_dictation on its whole road with a played command loop: the test feed, the real
// speech client with the scripted speech helper, the history on disk, the clipboard paste
// with a memory clipboard and a recording paste back-end, and the terminal targets with
// an agent side of the test's own.

#include "dictation/dictation.h"
#include "qv-base/log_capture.h"
#include "qv-dictation/fake_paste.h"
#include "qv-dictation/history.h"
#include "qv-dictation/pipeline.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::dictation::DictationTarget;
namespace cmd = qv::shell::cmd;
namespace phase = qv::dictation::phase;

namespace {

// The id, not a file name: SetUp puts "ggml-" before it and ".bin" after it, which gives
// ggml-for-tests-long.en.bin, and start() writes the bare id into the settings. Both take it from
// here, so the settings always name the model file that SetUp wrote.
constexpr const char* road_model = "for-tests-long.en";

// With `answer` left empty no question is waiting and a terminal dictation goes on to be typed;
// with a value the text is taken as that question's answer and nothing is typed. The context line
// is fixed because a test compares the typed text with it in full.
struct RoadAgents final : qv::shell::DictationAgents {
    std::optional<std::string> answer;
    std::optional<std::string> capture_agent_context() override { return "[screen · window: \"Mail\"]"; }
    std::optional<std::string> answer_by_voice(const std::string&) override { return answer; }
};

// The command loop as the test plays it, on a thread of its own: it keeps what came, and
// ends with the dictation's Done or Error.
class PlayedLoop {
  public:
    using Typing = std::function<void(cmd::TypeIntoTerminal)>;

    PlayedLoop(qv::shell::AppReceiver receiver, Typing typing)
        : thread_([this, receiver = std::move(receiver), typing = std::move(typing)] {
              // One receive per round, until recv_timeout comes back empty. A Done or an Error
              // does not stop the loop: commands that follow it are still kept.
              while (auto command = receiver.recv_timeout(60s)) {
                  // The callback runs before the command is stored and without the mutex. A slow
                  // callback therefore holds up no waiting test, and once seen() returns a
                  // TypeIntoTerminal its callback has already returned.
                  // ALoopThatAnswersLateTypesNothingAndTheTextIsCopied depends on this order.
                  if (auto* t = std::get_if<cmd::TypeIntoTerminal>(&*command)) typing(*t);
                  std::lock_guard lock(mutex_);
                  commands_.push_back(*command);
                  changed_.notify_all();
              }
          }) {}
    ~PlayedLoop() {
        if (thread_.joinable()) thread_.detach();
    }

    // The first state that passes `test`, within 60 s.
    std::optional<qv::dictation::DictationSnapshot> wait_state(
        const std::function<bool(const qv::dictation::DictationSnapshot&)>& test) {
        std::unique_lock lock(mutex_);
        std::optional<qv::dictation::DictationSnapshot> found;
        // The predicate goes through all commands from the first, so a state that came before the
        // call counts as well and no wake-up can be missed. It runs `test` with the mutex held: a
        // `test` that called seen() or wait_state() on the same loop would lock that mutex twice.
        changed_.wait_for(lock, 60s, [&] {
            for (const auto& c : commands_)
                if (auto* d = std::get_if<cmd::Dictation>(&c))
                    if (auto* s = std::get_if<qv::dictation::event::State>(&d->event); s && test(s->phase)) {
                        found = s->phase;
                        return true;
                    }
            return false;
        });
        return found;
    }
    // The dictation's last state: Done or Error.
    std::optional<qv::dictation::DictationSnapshot> wait_end() {
        // Finds the first end since this loop was made. After a second dictation on the same loop
        // it would still return the first one's end, so a test that needs another end has to call
        // start() again for a new loop.
        return wait_state([](const auto& s) {
            return std::holds_alternative<phase::Done>(s) || std::holds_alternative<phase::Error>(s);
        });
    }
    template <class Arm>
    std::vector<Arm> seen() {
        // Copies are handed out in order of arrival, so the caller can look at them without the
        // lock while the thread goes on adding commands.
        std::lock_guard lock(mutex_);
        std::vector<Arm> out;
        for (const auto& c : commands_)
            if (auto* arm = std::get_if<Arm>(&c)) out.push_back(*arm);
        return out;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<qv::shell::AppCommand> commands_;
    // Declared last because members are built in the order of declaration: the thread starts at
    // once in the constructor and uses the mutex, the condition variable and the vector, which
    // must exist by then.
    std::thread thread_;
};

struct DictationRoadShell : ::testing::Test {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    fs::path feed = dir / "feed";
    qv::testing::ScopedEnv feed_env;
    qv::testing::ScopedEnv helper_env{"QV_STT_BIN", (qv::testing::program_dir() / "qv-fake-stt").string()};
    qv::testing::ScopedEnv minute_env{"QV_MINUTE_MS", std::nullopt};
    // "old" stands for what the user had copied. Finding it again at the end shows that the
    // clipboard was put back, or that the dictation never touched it.
    std::shared_ptr<qv::dictation::MemoryClipboard> clipboard =
        std::make_shared<qv::dictation::MemoryClipboard>("old");
    // Shares the clipboard above, so it has to be declared after it. Each recorded paste carries
    // the text that the clipboard held at that moment.
    std::shared_ptr<qv::dictation::RecordingPasteBackend> backend =
        std::make_shared<qv::dictation::RecordingPasteBackend>("recording", clipboard);
    std::shared_ptr<RoadAgents> agents = std::make_shared<RoadAgents>();
    std::unique_ptr<PlayedLoop> loop;
    bool debug = true;
    // What the scripted speech helper hears.
    std::string heard = "Hello world.";

    // Runs before any start(), which needs the model in its folder and QV_FEED_WAV set. The
    // variable names the folder, not the WAV file in it.
    void SetUp() override {
        fs::path model = qv::config::models_dir(dirs) / (std::string("ggml-") + road_model + ".bin");
        ASSERT_EQ(
            qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"), model),
            "");
        fs::create_directories(feed);
        fs::copy_file(qv::testing::testdata("jfk.wav"), feed / "jfk.wav");
        feed_env.set("QV_FEED_WAV", feed.string());
    }

    // Builds a fresh loop and service from the fixture's present state. `heard`, `debug` and the
    // environment variables are read here, so a test has to set them before the call; a later
    // change does not reach the service already started.
    qv::dictation::DictationServiceRef start(PlayedLoop::Typing typing = {}) {
        auto [sender, receiver] = qv::shell::app_command_channel();
        // Without a callback the default neither takes the claim nor replies, which is enough for
        // tests where nothing should be typed.
        loop = std::make_unique<PlayedLoop>(
            std::move(receiver), typing ? std::move(typing) : [](cmd::TypeIntoTerminal) {});
        qv::shell::DictationSetup setup;
        setup.child_env.set = {{"FAKE_STT_TEXT", heard}};
        setup.dirs = dirs;
        setup.settings.dictation.model = road_model;
        // Raw cleanup keeps the text as the helper gave it, so the tests can compare the result
        // with `heard` exactly.
        setup.settings.dictation.cleanup = qv::config::Cleanup::raw;
        setup.commands = std::move(sender);
        // The switches as the start-up reads them (QV_FEED_WAV, QV_MINUTE_MS), this run's debug.
        setup.switches = qv::shell::read_run_switches();
        // Has to follow the read of the switches, which would otherwise overwrite the fixture's
        // value.
        setup.switches.debug = debug;
        setup.paste_setup = [this](qv::config::PasteMethod) {
            qv::dictation::PasteSetup paste;
            paste.methods = {backend};
            paste.clipboard = clipboard;
            return paste;
        };
        setup.agents = agents;
        // Short, so that the late loop is given up quickly. The 600 ms sleep in that test must
        // stay clearly longer than this.
        setup.terminal_wait = 300ms;
        return qv::shell::start_dictation(std::move(setup));
    }

    // A toggle pair, then the dictation's last state.
    std::optional<qv::dictation::DictationSnapshot> dictate_to_end(qv::dictation::DictationService& service,
                                                                   DictationTarget target) {
        auto started = service.toggle_recording(target);
        EXPECT_TRUE(started) << started.error().message;
        // The second toggle stops the dictation only if the first has led to a recording, so the
        // Recording state is awaited in between. The checks are EXPECTs because a gtest ASSERT
        // cannot be used in a function that returns a value.
        EXPECT_TRUE(
            loop->wait_state([](const auto& s) { return std::holds_alternative<phase::Recording>(s); }));
        auto stopped = service.toggle_recording(target);
        EXPECT_TRUE(stopped) << stopped.error().message;
        return loop->wait_end();
    }
    // Empty both when no end came within the wait and when the end was an Error; only the Error
    // records a failure here. Callers therefore assert the result before they read it.
    std::optional<phase::Done> dictate(qv::dictation::DictationService& service, DictationTarget target) {
        auto last = dictate_to_end(service, target);
        if (!last) return std::nullopt;
        EXPECT_TRUE(std::holds_alternative<phase::Done>(*last)) << qv::dictation::debug_text(*last);
        if (auto* done = std::get_if<phase::Done>(&*last)) return *done;
        return std::nullopt;
    }

    // Reads the history from disk again. With no entry it returns a default one after the failed
    // check, so the caller's comparisons fail in the ordinary way instead of reading from an empty
    // vector.
    qv::dictation::Entry only_entry() {
        std::vector<qv::dictation::Entry> entries =
            qv::dictation::list_entries(qv::dictation::open_history(dirs));
        EXPECT_EQ(entries.size(), 1u);
        return entries.empty() ? qv::dictation::Entry{} : entries.front();
    }
};

TEST_F(DictationRoadShell, ATogglePairPastesAndTheOldClipboardComesBack) {
    auto* logs = qv::base::capture_logs();
    // Empties the capture first, so that the records examined below are those logged since this
    // point.
    logs->take();
    auto service = start();
    bool fed = false;
    for (const auto& r : logs->take())
        fed |= r == qv::base::CapturedRecord{
                        qv::base::LogLevel::warn, "qv_shell::dictation",
                        "dictation is fed from " + feed.string() + " instead of a microphone (QV_FEED_WAV)"};
    EXPECT_TRUE(fed);
    auto done = dictate(*service, DictationTarget::Anywhere);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->delivered, "pasted");
    EXPECT_EQ(done->text, "Hello world.");
    EXPECT_EQ(done->seconds, 11u);
    auto pastes = backend->pastes();
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_FALSE(pastes[0].with_shift);  // Ctrl+V, the configured combination
    EXPECT_EQ(pastes[0].clipboard, "Hello world.");
    // Done arrives while the dictated text is still on the clipboard; the old text returns a
    // little later, which is why the next lines poll for up to 10 s.
    EXPECT_EQ(clipboard->text(), "Hello world.");
    auto until = std::chrono::steady_clock::now() + 10s;
    while (clipboard->text() != "old" && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(clipboard->text(), "old");
    qv::dictation::Entry entry = only_entry();
    EXPECT_EQ(entry.status, qv::dictation::Status::done);
    EXPECT_EQ(entry.delivered, "pasted");
    EXPECT_TRUE(loop->seen<cmd::TypeIntoTerminal>().empty());
}

// A dictation is the user's text, not a message: whatever script it is in, it is pasted
// and kept in the history as it was heard, with no escape in it (a log line or a message
// would show the joiner of an emoji sequence, say, as it is too).
TEST_F(DictationRoadShell, TextInAnyScriptIsPastedAndKeptAsItWasHeard) {
    // Combining accents, right-to-left words, a zero-width joiner, a skin tone, a flag and a
    // no-break space: a step that normalised, escaped or split the text would change its bytes and
    // fail the comparisons.
    heard = "\u65e5\u672c\u8a9e\u3067\u3059\u3002 e\u0301te\u0301 \u05e9\u05dc\u05d5\u05dd "
            "\u0645\u0631\u062d\u0628\u0627 \U0001f469\u200d\U0001f4bb \U0001f44d\U0001f3fd "
            "\U0001f1f8\U0001f1ea 5\u00a0km";
    auto service = start();
    auto done = dictate(*service, DictationTarget::Anywhere);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->text, heard);
    auto pastes = backend->pastes();
    ASSERT_EQ(pastes.size(), 1u);
    EXPECT_EQ(pastes[0].clipboard, heard);
    EXPECT_EQ(only_entry().text, heard);
}

TEST_F(DictationRoadShell, DictateAndSendTypesTheContextAndTheTextIntoTheTerminal) {
    auto service = start([](cmd::TypeIntoTerminal typing) {
        // The claim is taken before the reply is sent: typing is allowed only to the side that
        // gets it. The reply's text becomes the history entry's target.
        if (typing.claim.take()) typing.reply.send(qv::shell::TypeResult("tab 1 · sh"));
    });
    auto done = dictate(*service, DictationTarget::TerminalAndEnter);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->delivered, "terminal");
    EXPECT_EQ(loop->seen<cmd::ShowOverlayForDictation>().size(), 1u);
    auto typed = loop->seen<cmd::TypeIntoTerminal>();
    ASSERT_EQ(typed.size(), 1u);
    EXPECT_EQ(typed[0].text, "[screen · window: \"Mail\"]\nHello world.");
    EXPECT_TRUE(typed[0].enter);
    qv::dictation::Entry entry = only_entry();
    EXPECT_EQ(entry.delivered, "terminal");
    EXPECT_EQ(entry.target, "tab 1 · sh");
    EXPECT_TRUE(backend->pastes().empty());
    EXPECT_EQ(clipboard->text(), "old");
}

TEST_F(DictationRoadShell, ALoopThatAnswersLateTypesNothingAndTheTextIsCopied) {
    // Atomic because the loop's thread writes it and the test's thread reads it.
    std::atomic<bool> typed_late{false};
    auto service = start([&](cmd::TypeIntoTerminal typing) {
        std::this_thread::sleep_for(600ms);  // past the hook's wait
        // The service waits 300 ms and this callback wakes after 600 ms, so the claim is already
        // gone, take() returns false and the flag stays false.
        if (typing.claim.take()) {
            typed_late = true;
            typing.reply.send(qv::shell::TypeResult("tab 1 · sh"));
        }
    });
    // The shell is told what went wrong; the outcome says where the text went.
    auto last = dictate_to_end(*service, DictationTarget::TerminalAndEnter);
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, qv::dictation::DictationSnapshot(
                         phase::Error{"there was no terminal to receive it; the text is on the clipboard"}));
    qv::base::json::Value outcome = service->build_status_json()["last"];
    EXPECT_EQ(outcome["delivered"], qv::base::json::Value("copied"));
    EXPECT_EQ(outcome["text"], qv::base::json::Value("Hello world."));
    auto until = std::chrono::steady_clock::now() + 5s;
    // The Error comes while the callback may still be asleep. Waiting for the stored command makes
    // sure that the callback has finished, so the flag checked next is final.
    while (loop->seen<cmd::TypeIntoTerminal>().empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(typed_late);
    EXPECT_EQ(clipboard->text(), "Hello world.");
    EXPECT_TRUE(backend->pastes().empty());
    EXPECT_EQ(only_entry().delivered, "copied");
}

TEST_F(DictationRoadShell, AWaitingQuestionTakesTheAnswer) {
    agents->answer = "approval 7: yes";
    auto service = start();
    auto done = dictate(*service, DictationTarget::Terminal);
    ASSERT_TRUE(done);
    EXPECT_EQ(done->delivered, "approval");
    qv::dictation::Entry entry = only_entry();
    EXPECT_EQ(entry.delivered, "approval");
    EXPECT_EQ(entry.target, "approval 7: yes");
    EXPECT_TRUE(loop->seen<cmd::TypeIntoTerminal>().empty());
    EXPECT_TRUE(backend->pastes().empty());
    EXPECT_EQ(clipboard->text(), "old");
}

// The shell drives the service through its own table: the phase as the tray numbers it, a
// stop whose outcome arrives written, the device of the last model load, new settings.
TEST_F(DictationRoadShell, TheShellsTableReachesTheService) {
    using qv::shell::DictationActivity;
    auto service = start();
    std::shared_ptr<qv::shell::DictationService> table = qv::shell::shell_dictation_service(service);
    EXPECT_EQ(table->dictation_phase(), DictationActivity::idle);
    EXPECT_EQ(table->last_speech_device(), std::nullopt);
    auto started = table->start_recording(DictationTarget::Anywhere);
    ASSERT_TRUE(started) << started.error().message;
    ASSERT_TRUE(loop->wait_state([](const auto& s) { return std::holds_alternative<phase::Recording>(s); }));
    EXPECT_EQ(table->dictation_phase(), DictationActivity::recording);
    auto stopped = table->stop_any_recording();
    ASSERT_TRUE(stopped) << stopped.error().message;
    auto outcome = stopped->recv_timeout(60s);
    ASSERT_TRUE(outcome);
    EXPECT_EQ((*outcome)["delivered"], qv::base::json::Value("pasted"));
    EXPECT_EQ((*outcome)["text"], qv::base::json::Value("Hello world."));
    ASSERT_TRUE(loop->wait_end());
    auto until = std::chrono::steady_clock::now() + 10s;
    // Done is not yet idle: the phase returns to idle afterwards, so it is polled.
    while (table->dictation_phase() != DictationActivity::idle && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(20ms);
    EXPECT_EQ(table->dictation_phase(), DictationActivity::idle);
    std::optional<std::string> device = table->last_speech_device();
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->starts_with("CPU · ")) << *device;
    auto nothing = table->stop_any_recording();
    EXPECT_FALSE(nothing);
    // A changed copy goes in through the table and is read back from the service, which shows that
    // both reach the same settings.
    qv::config::Settings changed = service->settings_snapshot();
    changed.dictation.model = "small.en";
    table->apply_dictation_settings(changed);
    EXPECT_EQ(service->settings_snapshot().dictation.model, "small.en");
    EXPECT_EQ(table->recover_interrupted_entries(), 0u);
}

TEST_F(DictationRoadShell, QvMinuteMsShortensTheMinuteOnlyInADebugRun) {
    // A leading plus sign is accepted and gives 1500; the leading space in the next value is not,
    // and the minute stays at 60000.
    minute_env.set("QV_MINUTE_MS", "+1500");
    EXPECT_EQ(start()->minute_ms(), 1500u);
    minute_env.set("QV_MINUTE_MS", " 1500");
    EXPECT_EQ(start()->minute_ms(), 60000u);
    // A minute longer than the service can count is as long as it can be, never one that
    // wrapped round to a millisecond.
    minute_env.set("QV_MINUTE_MS", "18446744073709551615");
    // The largest signed 64-bit number, 9223372036854775807, divided by 1000000 and rounded down:
    // the most whole milliseconds that fit when counted in nanoseconds.
    EXPECT_EQ(start()->minute_ms(), 9223372036854u);
    minute_env.set("QV_MINUTE_MS", "+1500");
    debug = false;
    EXPECT_EQ(start()->minute_ms(), 60000u);
}

}  // namespace
