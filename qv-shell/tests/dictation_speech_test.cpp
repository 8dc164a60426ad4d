#include "dictation/dictation_speech.h"
#include "qv-base/path_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

TEST(DictationSpeech, TheClientStartsTheFoundHelperWithTheAppsFoldersAndSettings) {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    qv::config::Settings settings;
    settings.stt.idle_secs = 45;
    qv::os::ChildEnv env{{{"QV_GGML_DIR", "/opt/ggml"}}, {"QV_DEBUG"}};
    qv::testing::ScopedEnv helper("QV_STT_BIN", qv::base::path_text(dir / "bin" / "my-stt"));

    auto client = qv::shell::speech_client_config(dirs, settings, env);
    EXPECT_EQ(client.program, dir / "bin" / "my-stt");
    EXPECT_EQ(client.runtime_dir, dir / "run");
    EXPECT_EQ(client.env.set, env.set);
    EXPECT_EQ(client.env.remove, env.remove);
    EXPECT_EQ(client.log_path, dir / "state" / "tolvane" / "qv-stt.log");
    EXPECT_EQ(client.idle_secs, 45u);
    EXPECT_TRUE(fs::is_directory(dir / "state" / "tolvane"));

    // A state folder that cannot be made changes nothing else.
    qv::testing::write_file(dir / "blocked", "");
    dirs.state = dir / "blocked" / "state";
    client = qv::shell::speech_client_config(dirs, settings, env);
    EXPECT_EQ(client.log_path, dir / "blocked" / "state" / "tolvane" / "qv-stt.log");
    EXPECT_EQ(client.program, dir / "bin" / "my-stt");
}
