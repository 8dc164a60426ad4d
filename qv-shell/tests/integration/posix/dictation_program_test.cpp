// A dictation through the real program: tolvane --background fed with jfk.wav in place of
// a microphone and the real speech helper with the test model, driven by tolvane --start,
// --stop and --status as a user's scripts would.

#include "program_run.h"
#include "qv-config/dirs.h"
#include "qv-dictation/history.h"
#include "qv-dictation/history_export.h"
#include "qv-os/error.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::shell::testing::Ran;
using qv::shell::testing::run_program;
using qv::testing::TempDir;

namespace {

class DictationProgram : public ::testing::Test {
  protected:
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    fs::path feed = tmp / "feed";
    fs::path program = qv::testing::program_dir() / "tolvane";
    std::map<std::string, std::string> env = {
        {"QV_NO_TRAY", "1"},
        {"QV_SKIP_SHORTCUTS", "1"},
        {"QV_SKIP_KELDA_HEALTH", "1"},
        {"QV_SKIP_SPEECH_CHECK", "1"},
        {"QV_DEBUG", "1"},
        {"QV_FEED_WAV", feed.string()},
        {"QV_STT_BIN", (qv::testing::program_dir() / "qv-stt").string()},
        {"QV_VAD_MODEL", qv::testing::testdata("ggml-silero-v6.2.0.bin").string()}};
    qv::shell::testing::BackgroundApp app{program, tmp.path()};

    void SetUp() override {
        fs::path model = qv::config::models_dir(dirs) / "ggml-for-tests-long.en.bin";
        ASSERT_EQ(
            qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"), model),
            "");
        fs::create_directories(feed);
        fs::copy_file(qv::testing::testdata("jfk.wav"), feed / "jfk.wav");
        fs::create_directories(tmp / "config" / "tolvane");
        qv::testing::write_file(
            tmp / "config" / "tolvane" / "settings.toml",
            "[dictation]\nmodel = \"for-tests-long.en\"\n\n[stt]\ndevice = \"cpu\"\nthreads = 2\n");
    }

    Ran run(std::string switch_, std::vector<std::string> more = {}) {
        std::vector<std::string> args{std::move(switch_)};
        args.insert(args.end(), more.begin(), more.end());
        return run_program(program, std::move(args), tmp.path(), env);
    }

    bool start_app() { return app.start(env); }
    std::string log() { return qv::testing::read_file(qv::config::app_state_dir(dirs) / "tolvane.log"); }
};

TEST_F(DictationProgram, AFedDictationFromStartToStatus) {
    ASSERT_TRUE(start_app());
    EXPECT_NE(log().find(" WARN  qv_shell::dictation: dictation is fed from " + feed.string() +
                         " instead of a microphone (QV_FEED_WAV)\n"),
              std::string::npos)
        << log();
    Ran started = run("--start");
    ASSERT_EQ(started.exit, 0) << started;
    Ran stopped = run("--stop", {"--json"});
    ASSERT_EQ(stopped.exit, 0) << stopped << log();
    // The test model hears no words.
    EXPECT_NE(stopped.out.find("\"delivered\":\"nothing\""), std::string::npos) << stopped;
    EXPECT_NE(stopped.out.find("\"seconds\":11"), std::string::npos) << stopped;
    std::string outcome = stopped.out.substr(0, stopped.out.find_last_not_of('\n') + 1);

    Ran status = run("--status", {"--json"});
    ASSERT_EQ(status.exit, 0) << status;
    EXPECT_NE(status.out.find("\"dictation\":\"idle\""), std::string::npos) << status;
    EXPECT_NE(status.out.find("\"dictation_detail\":{\"phase\":\"idle\""), std::string::npos) << status;
    EXPECT_NE(status.out.find("\"last\":" + outcome), std::string::npos) << status << "\n" << outcome;

    std::string history = qv::testing::read_file(qv::config::history_path(dirs));
    EXPECT_NE(history.find("\"status\": \"done\""), std::string::npos) << history;
}

// An entry that a crash left recording is marked at the start, and the log says so.
TEST_F(DictationProgram, TheStartMarksWhatACrashLeftOpen) {
    qv::dictation::Entry left;
    left.id = "1700000000000";
    left.at_ms = 1700000000000;
    left.status = qv::dictation::Status::recording;
    qv::testing::write_file(qv::config::history_path(dirs), qv::dictation::render_history({left}));
    ASSERT_TRUE(start_app());
    EXPECT_NE(
        log().find(" WARN  qv_shell: 1 dictation(s) were interrupted by a crash; their audio is in History "
                   "(Transcribe again)\n"),
        std::string::npos)
        << log();
    std::string history = qv::testing::read_file(qv::config::history_path(dirs));
    EXPECT_EQ(history.find("\"status\": \"recording\""), std::string::npos) << history;
}

TEST_F(DictationProgram, AFeedThatIsNoWavFileFallsBackToTheMicrophone) {
    env["QV_FEED_WAV"] = (tmp / "nowhere").string();
    ASSERT_TRUE(start_app());
    EXPECT_NE(log().find(" ERROR qv_shell::dictation: QV_FEED_WAV: " + (tmp / "nowhere").string() +
                         " is not a WAV file or a folder of them; using the microphone\n"),
              std::string::npos)
        << log();
}

// A data folder where the recording cannot go: `--start` names the folder and what is
// wrong with it, not only the recording's missing file.
TEST_F(DictationProgram, AStartWhoseRecordingCannotBeWrittenNamesTheFolder) {
    const fs::path audio = qv::config::audio_dir(dirs);
    qv::testing::write_file(audio, "");  // a file where the folder should be
    ASSERT_TRUE(start_app());
    Ran started = run("--start");
    EXPECT_EQ(started.exit, 1) << started;
    EXPECT_TRUE(started.err.starts_with("tolvane: " + audio.string() + "/")) << started;
    EXPECT_TRUE(started.err.ends_with(".raw: " + qv::os::os_error_text(ENOTDIR) + ": " + audio.string() +
                                      " is not a folder\n"))
        << started;
    if (geteuid() == 0) return;  // root writes into any folder, whatever its mode
    fs::remove(audio);
    const fs::path data = qv::config::app_data_dir(dirs);
    fs::permissions(data, fs::perms::owner_read | fs::perms::owner_exec);
    started = run("--start");
    fs::permissions(data, fs::perms::owner_all);
    EXPECT_EQ(started.exit, 1) << started;
    EXPECT_TRUE(started.err.ends_with(".raw: " + qv::os::os_error_text(ENOENT) + ": the folder " +
                                      data.string() + " cannot be written: " + qv::os::os_error_text(EACCES) +
                                      "\n"))
        << started;
}

// The app ends while `--stop` waits for the transcript: the stop says that the app ended
// the connection, not an empty "unreadable reply".
TEST_F(DictationProgram, AStopWhoseAppEndsBeforeAnsweringSaysSo) {
    // A speech helper that never answers the model load, so no transcript comes.
    env["QV_STT_BIN"] = (qv::testing::program_dir() / "qv-fake-stt").string();
    env["FAKE_STT_MODE"] = "silent";
    ASSERT_TRUE(start_app());
    Ran started = run("--start");
    ASSERT_EQ(started.exit, 0) << started;
    Ran stopped;
    std::thread stopping([&] { stopped = run("--stop"); });
    // The stop has reached the app once the recording is over.
    bool taken = false;
    for (auto end = std::chrono::steady_clock::now() + 20s;
         !taken && std::chrono::steady_clock::now() < end;) {
        Ran status = run("--status", {"--json"});
        taken = status.exit == 0 && status.out.find("\"phase\":\"recording\"") == std::string::npos;
        if (!taken) std::this_thread::sleep_for(50ms);
    }
    app.crash();
    stopping.join();
    ASSERT_TRUE(taken) << log();
    EXPECT_EQ(stopped.exit, 1) << stopped;
    EXPECT_EQ(stopped.err,
              "tolvane: unreadable reply from the app: the app ended the connection before answering\n")
        << stopped;
}

// A model id in the settings with a line break, a carriage return, an escape sequence and
// a line separator: the press's warning that quotes it is one record of the log, with those
// characters as escapes, and nothing else in the log holds them raw.
TEST_F(DictationProgram, AModelIdWithControlCharactersStaysOnItsLogLine) {
    qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml",
                            "[dictation]\nmodel = \"mine\\n2026-12-17T00:00:00.000Z +0.000s ERROR qv_shell: forged"
                            "\\r\\u001b[2J\\u2028end\"\n");
    ASSERT_TRUE(start_app());
    Ran started = run("--start");
    EXPECT_EQ(started.exit, 1) << started;
    const std::string shown =
        "mine\\n2026-12-17T00:00:00.000Z +0.000s ERROR qv_shell: forged\\r\\u{1b}[2J\\u{2028}end";
    EXPECT_EQ(started.err, "tolvane: the speech model '" + shown + "' is missing\n") << started;
    app.quit();
    const std::string text = log();
    EXPECT_NE(text.find(" WARN  qv_shell: dictation press: the speech model '" + shown + "' is missing\n"),
              std::string::npos)
        << text;
    for (std::string_view raw : {"\r", "\x1b", "\xE2\x80\xA8", "\nforged", "\n2026-12-17T00:00:00.000Z"})
        EXPECT_EQ(text.find(raw), std::string::npos) << text;
}

TEST_F(DictationProgram, NoFeedUnlessQvDebugIsExactlyOne) {
    env["QV_DEBUG"] = "true";
    ASSERT_TRUE(start_app());
    EXPECT_EQ(log().find("QV_FEED_WAV"), std::string::npos) << log();
}

}  // namespace
