// The speech helper client as the app configures it, with a shell-script helper on POSIX:
// the helper found, its socket in the run folder, the idle time, the child environment,
// its error output appended to qv-stt.log, and no log when the state folder cannot be made.

#include "dictation/dictation_speech.h"
#include "qv-base/path_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// A speech helper that writes down how it was started, says something on its error
// output and ends at once.
fs::path write_reporting_helper(const fs::path& dir) {
    fs::create_directories(dir / "bin");
    const fs::path helper = dir / "bin" / "my-stt";
    qv::testing::write_file(helper,
                            "#!/bin/sh\n"
                            "{ printf '%s\\n' \"$@\"\n"
                            "  echo \"ggml=${QV_GGML_DIR-unset} debug=${QV_DEBUG-unset}\"\n"
                            "} > '" +
                                qv::base::path_text(dir / "report.txt") +
                                "'\n"
                                "echo 'the helper speaks on its error output' >&2\n"
                                "exit 3\n");
    ::chmod(helper.c_str(), 0755);
    return helper;
}

// The helper the app's client starts with this configuration: the one found, its socket in
// the app's run folder, the idle time of the settings, the environment of the programs the
// app starts, and its error output appended to qv-stt.log beside the app's log.
TEST(DictationSpeech, TheClientStartsTheFoundHelperWithTheAppsFoldersAndSettings) {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    qv::config::Settings settings;
    settings.stt.idle_secs = 45;
    qv::os::ChildEnv env{{{"QV_GGML_DIR", "/opt/ggml"}}, {"QV_DEBUG"}};
    qv::testing::ScopedEnv helper("QV_STT_BIN", qv::base::path_text(write_reporting_helper(dir.path())));
    qv::testing::ScopedEnv debug("QV_DEBUG", "1");
    const fs::path log = dir / "state" / "tolvane" / "qv-stt.log";

    qv::dictation::SpeechHelperClient client(qv::shell::speech_client_config(dirs, settings, env));
    for (int start = 0; start < 2; ++start) {
        auto started = client.start_speech_helper();
        ASSERT_FALSE(started);
        EXPECT_TRUE(started.error().message.starts_with("the speech helper exited at once"))
            << started.error().message;
    }

    const fs::path socket = client.last_socket_path();
    EXPECT_EQ(socket.parent_path(), dir / "run");
    EXPECT_EQ(qv::testing::read_file(dir / "report.txt"),
              "serve\n--socket\n" + qv::base::path_text(socket) +
                  "\n--idle-secs\n45\nggml=/opt/ggml debug=unset\n");
    // Each start adds to the log.
    EXPECT_EQ(qv::testing::read_file(log),
              "the helper speaks on its error output\nthe helper speaks on its error output\n");
}

// A state folder that cannot be made: the helper still starts, its error output goes nowhere.
TEST(DictationSpeech, AStateFolderThatCannotBeMadeLeavesTheHelperWithoutALog) {
    qv::testing::TempDir dir;
    qv::testing::write_file(dir / "blocked", "");
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "blocked" / "state", dir / "run"};
    qv::testing::ScopedEnv helper("QV_STT_BIN", qv::base::path_text(write_reporting_helper(dir.path())));

    qv::dictation::SpeechHelperClient client(
        qv::shell::speech_client_config(dirs, qv::config::Settings{}, qv::os::ChildEnv{}));
    EXPECT_FALSE(client.start_speech_helper());
    EXPECT_TRUE(qv::testing::read_file(dir / "report.txt").starts_with("serve\n--socket\n"));
    EXPECT_TRUE(fs::is_regular_file(dir / "blocked"));
}

}  // namespace

#endif
