// The kit's real tables against this machine (files, folders, UTF-8 reads, empty variables,
// no registry off Windows), settings handed out as copies, and the desktop helper as found.

#include "qv-agents/kit.h"
#include "qv-base/path_text.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qv::agents;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;

// Checks the tables that read the real disk and environment, then the kit built around
// directories, settings and a helper result. Settings leave the kit through a snapshot and come
// back only through an update, so holders of a snapshot never change the kit by accident.
TEST(AgentKit, RealTablesReadThisMachine) {
    TempDir dir;
    write_file(dir / "text.txt", "caf\xC3\xA9");
    // Neither 0xFF nor 0xFE can occur in UTF-8, so this file exists and opens but must still be
    // refused as text.
    write_file(dir / "binary.bin", "\xff\xfe");
    fs::create_directory(dir / "folder");
    auto system = real_system_ops();
    EXPECT_TRUE(system->is_file(dir / "text.txt"));
    EXPECT_FALSE(system->is_file(dir / "folder"));
    EXPECT_FALSE(system->is_file(dir / "missing"));
    EXPECT_TRUE(system->is_dir(dir / "folder"));
    EXPECT_FALSE(system->is_dir(dir / "text.txt"));
    EXPECT_EQ(system->read_file(dir / "text.txt").value(), "caf\xC3\xA9");
    EXPECT_EQ(system->read_file(dir / "binary.bin").error().message, "the file is not valid UTF-8 text");
    EXPECT_FALSE(system->read_file(dir / "missing"));

    ScopedEnv env;
    env.set("QV_KIT_TEST_SET", "value");
    env.set("QV_KIT_TEST_EMPTY", "");
    // Setting nullopt unsets the variable, so the result does not hang on the environment the test
    // was started from.
    env.set("QV_KIT_TEST_UNSET", std::nullopt);
    for (const SystemOps* ops : {system.get()}) {
        EXPECT_EQ(ops->var("QV_KIT_TEST_SET"), "value");
        // A variable set to nothing reads the same as one not set, so callers need no check of
        // their own for empty text.
        EXPECT_EQ(ops->var("QV_KIT_TEST_EMPTY"), std::nullopt);
        EXPECT_EQ(ops->var("QV_KIT_TEST_UNSET"), std::nullopt);
    }
    EXPECT_EQ(real_env_lookup()->var("QV_KIT_TEST_SET"), "value");
    EXPECT_EQ(real_env_lookup()->var("QV_KIT_TEST_EMPTY"), std::nullopt);
#ifndef _WIN32
    EXPECT_EQ(system->registry_string("SOFTWARE\\GitForWindows", "InstallPath"), std::nullopt);
    EXPECT_TRUE(system->is_executable("/bin/sh"));
    EXPECT_FALSE(system->is_executable(dir / "text.txt"));
#endif
}

TEST(AgentKit, SettingsAreCopiesAndTheHelperAsFound) {
    qv::config::Settings settings;
    settings.agents.kelda.api = "http://127.0.0.1:1/api";
    auto kit = new_agent_kit(qv::config::Dirs{"c", "d", "s", "r"}, settings, fs::path("/opt/qv-desktop"));
    EXPECT_EQ(kit->desktop_helper().value(), fs::path("/opt/qv-desktop"));
    EXPECT_EQ(kit->dirs().runtime, fs::path("r"));

    qv::config::Settings snapshot = agent_settings_snapshot(*kit);
    // This edit touches the local copy alone; the kit shows the new address only after
    // update_agent_settings.
    snapshot.agents.kelda.api = "changed in the copy";
    EXPECT_EQ(agent_settings_snapshot(*kit).agents.kelda.api, "http://127.0.0.1:1/api");
    update_agent_settings(*kit, snapshot);
    EXPECT_EQ(agent_settings_snapshot(*kit).agents.kelda.api, "changed in the copy");

    // A failed helper search does not stop the kit from being made. The error is kept and comes
    // back when the helper is asked for.
    auto lost = new_agent_kit({}, settings,
                              qv::base::fail("cannot find the desktop helper qv-desktop: set "
                                             "QV_DESKTOP_BIN to its full path"));
    EXPECT_FALSE(lost->desktop_helper());
}
