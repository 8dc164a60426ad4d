// tolvane.exe --autostart and the doctor's autostart row through the real program, on a
// Run key of the test's own.

#include "exe_run.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace {

using qv::shell::testing::ExeRun;

// Drives `tolvane.exe --autostart` through on, status and off, with a doctor run in between, as
// separate processes that share the registry key named in QV_RUN_KEY. The steps build on each
// other: status and the doctor need the value that `on` wrote, and the second `off` needs the
// first to have removed it.
ExeRun run_tolvane(const std::vector<std::string>& args, const qv::testing::TempDir& tmp,
                   const std::string& key) {
    return qv::shell::testing::run_exe(qv::testing::program_dir() / "tolvane.exe", args,
                                       {{"APPDATA", qv::base::path_text(tmp / "roaming")},
                                        {"LOCALAPPDATA", qv::base::path_text(tmp / "local")},
                                        {"QV_RUNTIME_DIR", qv::base::path_text(tmp / "run")},
                                        {"QV_RUN_KEY", key}});
}

}  // namespace

TEST(AutostartExe, OnStatusDoctorAndOffOnATestKey) {
    qv::testing::TempDir tmp;
    const std::wstring parent = L"Software\\TolvaneAutostartExe-" + std::to_wstring(GetCurrentProcessId());
    const std::string key = std::string(parent.begin(), parent.end()) + "\\Run";
    // Process ids come round again, so a run that was cut short may have left this key behind;
    // when there is none the call fails, which is fine.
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

    // An EXPECT that fails does not end the test, so this still removes the whole tree, Run
    // included.
    RegDeleteTreeW(HKEY_CURRENT_USER, parent.c_str());
}
