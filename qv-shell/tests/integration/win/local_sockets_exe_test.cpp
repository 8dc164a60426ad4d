// The real programs on a Windows without local sockets (AF_UNIX; Windows 10 before version
// 1803, and Wine): the app, the speech helper and the control client say what is missing
// and what is needed instead of the system's bare code.

#include "exe_run.h"
#include "qv-base/path_text.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace local_sockets_exe_test {
namespace {

const std::string no_local_sockets =
    "this version of Windows has no local sockets (AF_UNIX); Tolvane needs Windows 10 version 1803 or later "
    "(os error 10047)";

using qv::shell::testing::ExeRun;

struct LocalSocketsExe : ::testing::Test {
    void SetUp() override {
        // On a Windows that has them the app would start for real: nothing to see here.
        if (qv::os::LocalListener::bind(tmp / "probe.sock"))
            GTEST_SKIP() << "this system has local sockets";
    }

    ExeRun run(const char* program, const std::vector<std::string>& args) {
        return qv::shell::testing::run_exe(qv::testing::program_dir() / program, args,
                                           {{"APPDATA", qv::base::path_text(tmp / "roaming")},
                                            {"LOCALAPPDATA", qv::base::path_text(tmp / "local")},
                                            {"QV_RUNTIME_DIR", qv::base::path_text(run_dir())}});
    }
    std::filesystem::path run_dir() const { return tmp / "run"; }

    qv::testing::TempDir tmp;
};

TEST_F(LocalSocketsExe, TheAppStopsAtItsLockSayingWhatItNeeds) {
    ExeRun app = run("tolvane.exe", {"--background"});
    EXPECT_EQ(app.code, 1);
    EXPECT_EQ(app.err, "tolvane: cannot take the instance lock in " + qv::base::path_text(run_dir()) + ": " +
                           no_local_sockets + "\n");
    EXPECT_EQ(app.out, "");
}

TEST_F(LocalSocketsExe, TheSpeechHelperCannotListenAndSaysWhy) {
    ExeRun helper = run("qv-stt.exe", {"serve", "--socket", qv::base::path_text(tmp / "stt" / "s.sock")});
    EXPECT_EQ(helper.code, 1);
    EXPECT_EQ(helper.err, "qv-stt: " + no_local_sockets + "\n");
}

// With nothing at the control socket nothing can listen there: the app is not running. With
// something in its place (a file that a copied folder brought), the reason shows.
TEST_F(LocalSocketsExe, TheControlClientFindsNoAppOrSaysWhy) {
    ExeRun status = run("tolvane.exe", {"--status"});
    EXPECT_EQ(status.code, 3) << status.err;
    EXPECT_EQ(status.out, "not running\n");

    std::filesystem::create_directories(run_dir());
    std::ofstream(run_dir() / "tolvane.sock") << "";
    status = run("tolvane.exe", {"--status"});
    EXPECT_EQ(status.code, 1);
    EXPECT_EQ(status.err, "tolvane: control socket: " + no_local_sockets + "\n");
}

}  // namespace
}  // namespace local_sockets_exe_test
