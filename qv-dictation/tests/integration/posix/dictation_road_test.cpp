// The dictation service on its real road: the real speech client and qv-stt, the feed
// of WAV files, the history on disk; the shell's side and the desktop are stand-ins.

#include "../../pipeline_fakes.h"

#include "qv-base/json_writer.h"
#include "qv-dictation/feed_source.h"
#include "qv-dictation/history.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace qv::dictation {
namespace {

using testing::FakeCues;
using testing::FakeDeliverer;
using testing::FakeHooks;

// Used twice: in the file name of the model the fixture writes, and as `settings.dictation.model`.
// The two must agree for the service to find the file.
constexpr const char* test_model_id = "for-tests-long.en";

// Runs a shell command and answers its standard output, or none when it failed.
std::optional<std::string> run_command(const std::string& command) {
    // Only standard output comes through the pipe; a command whose error output should stay quiet
    // has to redirect it itself.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char buffer[4096];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        out.append(buffer, n);
    // `pclose` answers the wait status, 0 only for a normal exit with code 0. A command that
    // succeeds without printing still gives an engaged, empty string, so `ASSERT_TRUE` on the
    // result tests the exit and not the output.
    return pclose(pipe) == 0 ? std::optional<std::string>(out) : std::nullopt;
}

// Single quotes keep spaces and `$` literal for the shell. The path itself must hold no single
// quote, which would end the quoting early.
std::string quoted(const fs::path& path) {
    return "'" + path.string() + "'";
}

// Members are initialised in the order declared: `dir` has to stay first and `dirs` before
// `model`, since the later paths are built from them.
struct DictationRoad : ::testing::Test {
    qv::testing::TempDir dir;
    config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    fs::path model = config::models_dir(dirs) / (std::string("ggml-") + test_model_id + ".bin");
    fs::path feed = dir / "feed";
    fs::path qv_stt = qv::testing::program_dir() / "qv-stt";

    void SetUp() override {
        // The writer answers an error text, and the empty string means success.
        ASSERT_EQ(
            qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"), model),
            "");
        ASSERT_GT(fs::file_size(model), 1000000u);
        fs::create_directories(feed);
        // The test counts on this file being taken first and `b-speech.wav` second: it expects 11
        // seconds, then 2.
        fs::copy_file(qv::testing::testdata("jfk.wav"), feed / "a-jfk.wav");
        fs::path spoken = dir / "spoken.wav";
        // The raw speech is written outside `feed`, so that only the converted copy lies among the
        // recordings.
        ASSERT_TRUE(
            run_command("espeak-ng -w " + quoted(spoken) + " 'this is the second recording of the test'"));
        ASSERT_TRUE(
            run_command("sox " + quoted(spoken) + " -r 22050 -c 1 -b 16 " + quoted(feed / "b-speech.wav")));
    }
};

std::vector<std::string> states(FakeHooks& hooks) {
    std::vector<std::string> out;
    for (const DictationEvent& e : hooks.events())
        if (auto* s = std::get_if<event::State>(&e)) {
            std::string text = debug_text(s->phase);
            // Keeps the phase's first word and drops any details after it. Without a space `find`
            // gives `npos`, and `substr` then keeps the whole text.
            out.push_back(text.substr(0, text.find(' ')));
        }
    return out;
}

TEST_F(DictationRoad, TwoDictationsFromTheFeedThroughTheRealHelper) {
    // What the test model makes of jfk.wav, asked of the helper alone first.
    std::optional<std::string> alone =
        run_command(quoted(qv_stt) + " transcribe --model " + quoted(model) + " --wav " +
                    quoted(qv::testing::testdata("jfk.wav")) + " --threads 2 --device cpu 2>/dev/null");
    ASSERT_TRUE(alone);
    // An empty text line here is what the later expectations rest on: the service must also end
    // with empty text and "nothing" delivered.
    ASSERT_NE(alone->find("\ntext: \n"), std::string::npos) << *alone;

    // The service and the helper both find the test's voice-activity model.
    qv::testing::ScopedEnv vad("QV_VAD_MODEL", qv::testing::testdata("ggml-silero-v6.2.0.bin").string());
    SpeechClientConfig client_config;
    client_config.program = qv_stt;
    client_config.runtime_dir = dirs.runtime;
    // Values left in the caller's environment must not reach the helper and change how it runs.
    client_config.env.remove = {"QV_STT_DEVICE", "QV_STT_TEST", "QV_STT_FAULT", "QV_STT_LOG",
                                "QV_STT_AUTOCAL"};
    client_config.env.set = {
        {"QV_GGML_DIR",
         (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal().string()},
        {"QV_VAD_MODEL", qv::testing::testdata("ggml-silero-v6.2.0.bin").string()}};
    client_config.log_path = dirs.state / "qv-stt.log";
    fs::create_directories(dirs.state);
    auto engine = std::make_shared<SpeechHelperClient>(client_config);

    auto source = new_feed_source(feed);
    ASSERT_TRUE(source) << source.error().message;
    config::Settings settings;
    settings.dictation.model = test_model_id;
    settings.stt.device = "cpu";
    settings.stt.threads = 2;
    auto hooks = std::make_shared<FakeHooks>();
    auto deliverer = std::make_shared<FakeDeliverer>();
    DictationServiceRef service =
        new_dictation(settings, dirs, *source, std::make_shared<FakeCues>(), engine, deliverer, hooks,
                      open_history(dirs), MachineFacts{2, 4000, true});

    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    // Two layers are checked: the `Result` tells whether the wait gave an outcome, and `ok`
    // whether the dictation itself succeeded.
    base::Result<Outcome> first = service->stop_and_wait(300s);
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_TRUE(first->ok) << first->error.value_or("");
    EXPECT_EQ(first->delivered, "nothing");
    EXPECT_EQ(first->text, "");
    EXPECT_EQ(first->seconds, 11u);
    EXPECT_EQ(first->model, test_model_id);
    ASSERT_TRUE(first->device);
    EXPECT_EQ(first->device->rfind("CPU · ", 0), 0u) << *first->device;
    const Marks& m = first->marks;
    EXPECT_EQ(m.origin_ms, 0u);  // the run's first dictation
    // The marks are optional, so all four are asserted before the comparisons below dereference
    // them.
    ASSERT_TRUE(m.stop && m.stopped && m.helper_ready && m.result);
    EXPECT_LE(*m.stop, *m.stopped);
    EXPECT_LE(*m.stopped, *m.helper_ready);
    EXPECT_LE(*m.helper_ready, *m.result);
    EXPECT_FALSE(m.delivered);
    // Compared before the second dictation, whose states would be added to the same hooks.
    EXPECT_EQ(states(*hooks), (std::vector<std::string>{"Recording", "Busy", "Done"}));
    bool history_changed = false;
    for (const DictationEvent& e : hooks->events())
        history_changed |= std::holds_alternative<event::HistoryChanged>(e);
    EXPECT_TRUE(history_changed);
    // Looked up through a newly opened history, not the object handed to the service.
    std::optional<Entry> entry = find_entry(open_history(dirs), first->id);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->status, Status::done);
    EXPECT_EQ(entry->delivered, "nothing");
    EXPECT_EQ(entry->seconds, 11u);
    EXPECT_EQ(entry->model, test_model_id);
    EXPECT_TRUE(deliverer->calls.empty());

    // The second press takes the next file of the feed: 22,050 Hz speech of about 2 s.
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    base::Result<Outcome> second = service->stop_and_wait(300s);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(second->ok) << second->error.value_or("");
    EXPECT_EQ(second->seconds, 2u);
    EXPECT_NE(second->id, first->id);
    // Counted from the origin that the first dictation fixed, hence above 0 here.
    EXPECT_GT(second->marks.origin_ms, 0u);
    base::json::Value status = service->build_status_json();
    EXPECT_EQ(*status["last"]["id"].as_string(), second->id);
    // The helper may be running or gone by now; either passes, as long as the status shows a pid
    // exactly when the client reports one.
    EXPECT_EQ(status["engine"]["helperPid"].is_u64(), engine->is_running().has_value());
}

}  // namespace
}  // namespace qv::dictation
