// tolvane.exe --doctor through the real program under Windows.

#include "qv-base/path_text.h"
#include "qv-os/env.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <thread>

namespace {

// The doctor's output, run with folders of the test's own.
std::string doctor_output(const qv::testing::TempDir& tmp, std::string& err, int& code) {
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
    if (!child) {
        // A program that did not start gives -1 and its reason in err, so the callers' check for 0
        // fails and prints why.
        code = -1;
        err = child.error().message;
        return {};
    }
    auto err_pipe = child->take_stderr();
    // Both pipes are drained at once: read one after the other, the child could fill the second
    // pipe and block while this side still waits for the end of the first.
    std::thread errors([&] { err = err_pipe->read_to_end().value_or(""); });
    std::string out = child->take_stdout()->read_to_end().value_or("");
    // The thread writes to the caller's err by reference, so it has to end before the return.
    errors.join();
    auto status = child->wait();
    code = status ? status->code.value_or(-1) : -1;
    return out;
}

}  // namespace

// A model id with a line break, a carriage return, an escape sequence and a line
// separator: the one row that quotes it shows them as escapes.
TEST(DoctorExe, ControlCharactersInTheModelIdStayInTheirRow) {
    qv::testing::TempDir tmp;
    std::filesystem::create_directories(tmp / "roaming" / "tolvane");
    // The backslashes are doubled so that the file holds TOML escapes, such as \n in two
    // characters; the real control characters appear only once the id is parsed.
    qv::testing::write_file(tmp / "roaming" / "tolvane" / "settings.toml",
                            "[dictation]\nmodel = \"mine\\nFAIL forged\\r\\u001b[2J\\u2028end\"\n");
    std::string err;
    int code = 0;
    const std::string out = doctor_output(tmp, err, code);
    EXPECT_EQ(code, 0) << out << err;
    // No \r may occur anywhere, so the program's own line ends must be a bare \n too; \xE2\x80\xA8
    // is U+2028 in UTF-8.
    for (std::string_view raw : {"\r", "\x1b", "\xE2\x80\xA8", "\nFAIL forged"})
        EXPECT_EQ(out.find(raw), std::string::npos) << out;
    // The row says FAIL although the exit code above is 0: this failed check does not change the
    // code.
    EXPECT_NE(out.find("\nFAIL dictation model      mine\\nFAIL forged\\r\\u{1b}[2J\\u{2028}end is not on this "
                       "machine: "),
              std::string::npos)
        << out;
}

TEST(DoctorExe, ExitsWithZeroAndNamesWindows) {
    qv::testing::TempDir tmp;
    std::string err;
    int code = 0;
    const std::string out = doctor_output(tmp, err, code);
    EXPECT_EQ(code, 0) << out << err;
    EXPECT_EQ(err, "");
    // The architecture is read from the test's own environment, so the expected row follows the
    // machine the test runs on.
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
