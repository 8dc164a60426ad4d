// Resolving the folders on POSIX reads HOME, each XDG variable and QV_RUNTIME_DIR under its
// own name.

#include "qv-testing/scoped_env.h"
#include "qv-config/dirs.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

using namespace qv::config;

// The folders come from the variables of the XDG rules, each read under its own name.
TEST(PosixDirs, ResolvingReadsTheEnvironment) {
    qv::testing::ScopedEnv env;
    env.set("HOME", "/home/ann");
    for (const char* name :
         {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "QV_RUNTIME_DIR"})
        env.set(name, std::nullopt);
    Dirs d = resolve_dirs();
    EXPECT_EQ(settings_path(d).string(), "/home/ann/.config/tolvane/settings.toml");
    EXPECT_EQ(history_path(d).string(), "/home/ann/.local/share/tolvane/history.json");
    EXPECT_EQ(log_path(d).string(), "/home/ann/.local/state/tolvane/tolvane.log");
    EXPECT_EQ(control_socket_path(d).string(), "/tmp/tolvane-" + std::to_string(getuid()) + "/tolvane.sock");

    env.set("XDG_CONFIG_HOME", "/c");
    env.set("XDG_DATA_HOME", "/d");
    env.set("XDG_STATE_HOME", "/s");
    env.set("XDG_RUNTIME_DIR", "/run/user/1000");
    d = resolve_dirs();
    EXPECT_EQ(settings_path(d).string(), "/c/tolvane/settings.toml");
    EXPECT_EQ(history_path(d).string(), "/d/tolvane/history.json");
    EXPECT_EQ(log_path(d).string(), "/s/tolvane/tolvane.log");
    EXPECT_EQ(lock_path(d).string(), "/run/user/1000/tolvane/tolvane.lock");
    env.set("QV_RUNTIME_DIR", "/rt");
    EXPECT_EQ(control_socket_path(resolve_dirs()).string(), "/rt/tolvane.sock");
}
