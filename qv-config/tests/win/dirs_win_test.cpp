// Resolving the folders on Windows reads USERPROFILE, APPDATA, LOCALAPPDATA and QV_RUNTIME_DIR
// under their own names, and ignores a relative run-time folder.

#include "qv-testing/scoped_env.h"
#include "qv-config/dirs.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::config;

namespace {

std::string utf8_text(const std::filesystem::path& p) {
    std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

}  // namespace

// The folders come from the variables of the Windows rules, each read under its own name.
TEST(WindowsDirs, ResolvingReadsTheEnvironment) {
    qv::testing::ScopedEnv env;
    env.set("USERPROFILE", "C:\\Users\\ann");
    for (const char* name : {"APPDATA", "LOCALAPPDATA", "QV_RUNTIME_DIR"})
        env.set(name, std::nullopt);
    Dirs d = resolve_dirs();
    EXPECT_EQ(utf8_text(settings_path(d)), "C:\\Users\\ann\\AppData\\Roaming\\tolvane\\settings.toml");
    EXPECT_EQ(utf8_text(control_socket_path(d)),
              "C:\\Users\\ann\\AppData\\Local\\tolvane\\run\\tolvane.sock");
    env.set("QV_RUNTIME_DIR", "rt");
    EXPECT_EQ(resolve_dirs(), d) << "a relative run-time folder is ignored";

    env.set("APPDATA", "D:\\cfg");
    env.set("LOCALAPPDATA", "D:\\L\\");
    d = resolve_dirs();
    EXPECT_EQ(utf8_text(settings_path(d)), "D:\\cfg\\tolvane\\settings.toml");
    EXPECT_EQ(utf8_text(history_path(d)), "D:\\L\\tolvane\\history.json");
    EXPECT_EQ(utf8_text(log_path(d)), "D:\\L\\tolvane\\tolvane.log");
    EXPECT_EQ(utf8_text(lock_path(d)), "D:\\L\\tolvane\\run\\tolvane.lock");
    env.set("QV_RUNTIME_DIR", "D:\\rt");
    EXPECT_EQ(utf8_text(control_socket_path(resolve_dirs())), "D:\\rt\\tolvane.sock");
}
