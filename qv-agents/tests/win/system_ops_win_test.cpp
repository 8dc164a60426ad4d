// The kit's real tables on Windows (under Wine in the test runs).

#include "qv-agents/kit.h"
#include "qv-agents/profiles.h"
#include "qv-agents/winshell.h"
#include "qv-base/format.h"
#include "qv-os/env.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace qv::agents;

namespace {

// Runs reg.exe, the system's own registry tool, with these arguments; its exit code.
int reg(std::vector<std::string> args) {
    qv::os::Command command;
    command.program = "reg";
    command.args = std::move(args);
    command.std_out = qv::os::Stdio::null();
    command.std_err = qv::os::Stdio::null();
    auto child = qv::os::spawn(command);
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return -1;
    auto status = child->wait();
    return status && status->code ? *status->code : -1;
}

}  // namespace

TEST(SystemOpsWin, TheRealShellListEndsWithTheCommandPrompt) {
    auto system = real_system_ops();
    auto comspec = qv::os::env_var("ComSpec");
    ASSERT_TRUE(comspec && !comspec->empty());
    auto shells = windows_shells(*system);
    EXPECT_EQ(shells.back().id, "cmd");
    EXPECT_EQ(shells.back().program, *comspec);
    EXPECT_EQ(build_profile_catalog(qv::config::Settings{}, *system).front().id, "shell");
}

TEST(SystemOpsWin, RegistryStringsComeFromTheUsersKeyWhenTheMachineHasNone) {
    const std::string key = qv::base::format("Software\\TolvaneKitTest-{}", GetCurrentProcessId());
    ASSERT_EQ(reg({"add", "HKCU\\" + key, "/v", "InstallPath", "/d", "D:\\Tools\\Git", "/f"}), 0);
    auto system = real_system_ops();
    EXPECT_EQ(system->registry_string(key, "InstallPath"), "D:\\Tools\\Git");
    EXPECT_EQ(system->registry_string(key, "Missing"), std::nullopt);
    EXPECT_EQ(system->registry_string(key + "\\Nowhere", "InstallPath"), std::nullopt);
    EXPECT_EQ(reg({"delete", "HKCU\\" + key, "/f"}), 0);
    EXPECT_EQ(system->registry_string(key, "InstallPath"), std::nullopt);
}

// The remote session's machine name is the one Windows gives. (Wine answers a read of
// "/etc/hostname" from the host's own file, which holds the same name, so a planted file
// cannot be told apart here: the catalogue's tests with a machine of their making do that.)
TEST(SystemOpsWin, TheMachineNameIsTheSystems) {
    auto name = qv::os::computer_name();
    ASSERT_TRUE(name);
    auto catalog = build_profile_catalog(qv::config::Settings{}, *real_system_ops());
    const ProfileEntry* remote = find_profile(catalog, "claude-remote");
    ASSERT_NE(remote, nullptr);
    EXPECT_EQ(remote->argv.back(), "qv:" + *name);
}
