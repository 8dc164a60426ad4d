// tolvane.exe --doctor through the real program under Windows.

#include "qv-base/path_text.h"
#include "qv-os/env.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

TEST(DoctorExe, ExitsWithZeroAndNamesWindows) {
    qv::testing::TempDir tmp;
    qv::os::Command command;
    command.program = qv::testing::program_dir() / "tolvane.exe";
    command.args = {"--doctor"};
    command.env_set = {{"APPDATA", qv::base::path_text(tmp / "roaming")},
                       {"LOCALAPPDATA", qv::base::path_text(tmp / "local")},
                       {"QV_RUNTIME_DIR", qv::base::path_text(tmp / "run")}};
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::pipe();
    auto child = qv::os::spawn(command);
    ASSERT_TRUE(child) << child.error().message;
    auto err_pipe = child->take_stderr();
    std::string err;
    std::thread errors([&] { err = err_pipe->read_to_end().value_or(""); });
    std::string out = child->take_stdout()->read_to_end().value_or("");
    errors.join();
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << out << err;
    EXPECT_EQ(err, "");
    const std::string system = "\n     system               Windows, " +
                               qv::os::env_var("PROCESSOR_ARCHITECTURE").value_or("") + " (";
    EXPECT_NE(out.find(system), std::string::npos) << out;
    EXPECT_NE(out.find("\n     shortcuts            RegisterHotKey: dictate = Ctrl+Space, "),
              std::string::npos)
        << out;
    EXPECT_NE(
        out.find("\n     paste                method Auto; Windows: Ctrl+V is sent with SendInput into the "
                 "window in front (not into windows that run as administrator)\n"),
        std::string::npos)
        << out;
    EXPECT_NE(out.find("\n     control socket       "), std::string::npos) << out;
}
