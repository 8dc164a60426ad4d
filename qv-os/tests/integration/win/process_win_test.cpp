// On Windows no batch file is started, however its name is written (case, trailing dots and
// blanks) or found (through PATH).

#include "qv-os/process.h"

#include "../child_program.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using qv::os::Command;
using qv::os::Stdio;
using qv::testing::TempDir;

namespace {

// cmd.exe would read a batch file's arguments by rules of its own, so no batch file is
// started, however its name is written: the system drops trailing dots and blanks from
// a name before it looks at the extension.
TEST(ProcessWin, RefusesBatchFilesHoweverNamed) {
    TempDir dir;
    qv::testing::write_file(dir / "run.bat", "@echo ran\r\n");
    qv::testing::write_file(dir / "run.cmd", "@echo ran\r\n");
    struct Case {
        fs::path program;
        std::wstring path_variable;
    };
    const Case cases[] = {
        {dir / "run.bat", L""},   {dir / "RUN.Bat", L""},   {dir / "run.cmd", L""},
        {dir / "run.bat.", L""},  {dir / "run.bat ", L""},  {dir / "run.cmd. . ", L""},
        {"run.bat.", dir.path()}, {"run.cmd ", dir.path()},
    };
    for (const Case& c : cases) {
        Command command;
        command.program = c.program;
        command.args = {"&", "echo", "escaped"};
        command.std_in = Stdio::null();
        command.std_out = Stdio::null();
        command.std_err = Stdio::null();
        if (!c.path_variable.empty()) command.env_set = {{"PATH", qv::base::path_text(c.path_variable)}};
        auto child = qv::os::spawn(command);
        std::string shown = qv::base::path_text(c.program);
        ASSERT_FALSE(child) << shown << " was started";
        EXPECT_EQ(child.error().message, "batch files are not started directly") << shown;
    }
}

// A program with rules of its own gets the arguments exactly as written: the command line
// that the child reads back holds Explorer's /select,"<path>" with the quotes around the
// path alone.
TEST(ProcessWin, VerbatimArgumentsReachTheCommandLineAsWritten) {
    const std::string select = R"(/select,"C:\Users\John Smith\Music\x.wav")";
    Command command = qv::os::testing::child_command({"command-line", select});
    command.verbatim_args = true;
    auto child = qv::os::spawn(command);
    ASSERT_TRUE(child) << child.error().message;
    auto out = child->take_stdout()->read_to_end();
    ASSERT_TRUE(out);
    EXPECT_TRUE(child->wait());
    EXPECT_EQ(*out,
              "\"" + qv::base::path_text(qv::os::testing::child_program()) + "\" command-line " + select);
}

}  // namespace
