// tolvane.exe --autostart and the doctor's autostart row through the real program, on a
// Run key of the test's own.

#include "qv-base/path_text.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <thread>
#include <vector>

namespace {

struct ExeRun {
    int code = -1;
    std::string out;
    std::string err;
};

ExeRun run_tolvane(const std::vector<std::string>& args, const qv::testing::TempDir& tmp,
                   const std::string& key) {
    qv::os::Command command;
    command.program = qv::testing::program_dir() / "tolvane.exe";
    command.args = args;
    command.env_set = {{"APPDATA", qv::base::path_text(tmp / "roaming")},
                       {"LOCALAPPDATA", qv::base::path_text(tmp / "local")},
                       {"QV_RUNTIME_DIR", qv::base::path_text(tmp / "run")},
                       {"QV_RUN_KEY", key}};
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::pipe();
    ExeRun ran;
    auto child = qv::os::spawn(command);
    if (!child) {
        ran.err = child.error().message;
        return ran;
    }
    auto err_pipe = child->take_stderr();
    std::thread errors([&] { ran.err = err_pipe->read_to_end().value_or(""); });
    ran.out = child->take_stdout()->read_to_end().value_or("");
    errors.join();
    if (auto status = child->wait()) ran.code = status->code.value_or(-1);
    return ran;
}

}  // namespace

TEST(AutostartExe, OnStatusDoctorAndOffOnATestKey) {
    qv::testing::TempDir tmp;
    const std::wstring parent = L"Software\\TolvaneAutostartExe-" + std::to_wstring(GetCurrentProcessId());
    const std::string key = std::string(parent.begin(), parent.end()) + "\\Run";
    RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
    const std::string location = "HKEY_CURRENT_USER\\" + key + "\\Tolvane";

    ExeRun on = run_tolvane({"--autostart", "on"}, tmp, key);
    EXPECT_EQ(on.code, 0) << on.err;
    EXPECT_EQ(on.out, "autostart on: " + location + "\n");

    ExeRun status = run_tolvane({"--autostart", "status"}, tmp, key);
    EXPECT_EQ(status.out, "autostart on (" + location + ")\n");

    ExeRun doctor = run_tolvane({"--doctor"}, tmp, key);
    EXPECT_NE(doctor.out.find("\nok   autostart            on (" + location + ")\n"), std::string::npos)
        << doctor.out;

    ExeRun off = run_tolvane({"--autostart", "off"}, tmp, key);
    EXPECT_EQ(off.out, "autostart off: removed " + location + "\n");
    ExeRun again = run_tolvane({"--autostart", "off"}, tmp, key);
    EXPECT_EQ(again.out, "autostart was already off\n");
    EXPECT_EQ(again.code, 0);

    RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
}
