// A model download's curl on Windows ends with the program that started it, shown with a
// stand-in curl started by a helper program that exits while the download runs.

#include "qv-base/path_text.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// curl runs in a job that ends it when the program's hold on it goes, so a download
// never outlives the app.
TEST(ModelDownloadWindows, CurlEndsWithTheProgramThatStartedIt) {
    qv::testing::TempDir dir;
    const fs::path pid_file = dir / "curl.pid";
    qv::os::Command command;
    command.program = qv::testing::program_dir() / "qv-dictation-download-starter.exe";
    command.args = {qv::base::path_text(dir / "models" / "ggml-m.bin"), qv::base::path_text(pid_file)};
    command.env_set = {{"PATH", qv::base::path_text(qv::testing::program_dir() / "stand-in-curl")},
                       {"STAND_IN_CURL_PID", qv::base::path_text(pid_file)}};
    command.std_in = command.std_out = command.std_err = qv::os::Stdio::null();
    auto starter = qv::os::spawn(command);
    ASSERT_TRUE(starter) << starter.error().message;
    auto ended = starter->wait();
    ASSERT_TRUE(ended);
    ASSERT_TRUE(ended->success()) << ended->to_string();

    const DWORD pid = static_cast<DWORD>(std::stoul(qv::testing::read_file(pid_file)));
    HANDLE curl = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (curl == nullptr) return;  // gone already
    const DWORD waited = WaitForSingleObject(curl, 5000);
    CloseHandle(curl);
    EXPECT_EQ(waited, WAIT_OBJECT_0) << "the stand-in curl outlived the program that started it";
}

}  // namespace
