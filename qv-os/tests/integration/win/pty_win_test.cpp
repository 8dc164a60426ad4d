// Programs on a Windows pseudo-console, and batch files through the opt-in. Wine's
// pseudo-consoles relay no output, so the output-reading checks run natively on Linux
// (pty_posix_test.cpp) and here only what Wine does: the start, the exit codes, the job
// and the resize; batch files run with their output on a pipe.

#include "qv-os/pty.h"

#include "../child_program.h"
#include "qv-base/path_text.h"
#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv::os::Command;
using qv::os::PseudoConsole;
using qv::os::PtySize;
using qv::os::Stdio;
using qv::testing::TempDir;

TEST(PtyWin, StartsAProgramOnAConsoleAndReadsItsExitCode) {
    auto console = PseudoConsole::open(PtySize{24, 80, 0, 0});
    ASSERT_TRUE(console) << console.error().message;
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job);
    Command c;
    c.program = qv::os::testing::child_program();
    c.args = {"exit", "7"};
    c.pseudo_console = &*console;
    c.job = &*job;
    auto child = qv::os::spawn(c);
    ASSERT_TRUE(child) << child.error().message;
    console->release_client_side();
    EXPECT_TRUE(child->joined_job());
    // Wine 8 has no ResizePseudoConsole (E_NOTIMPL).
    auto resized = console->resize(PtySize{30, 100, 0, 0});
    EXPECT_EQ(resized.has_value(), !qv::testing::running_under_wine())
        << (resized ? std::string("resized") : resized.error().message);
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 7);
}

TEST(PtyWin, AJobEndsAProgramOnAConsoleWithCodeOne) {
    auto console = PseudoConsole::open(PtySize{});
    ASSERT_TRUE(console) << console.error().message;
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job);
    Command c;
    c.program = qv::os::testing::child_program();
    c.args = {"sleep", "30000"};
    c.pseudo_console = &*console;
    c.job = &*job;
    auto child = qv::os::spawn(c);
    ASSERT_TRUE(child) << child.error().message;
    console->release_client_side();
    ASSERT_TRUE(job->terminate());
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 1);
}

// A script that shows its first argument as cmd hands it over: with the quotes the
// command line gave it.
struct Script {
    TempDir dir;
    std::filesystem::path path = dir / "show args.cmd";
    Script() { qv::testing::write_file(path, "@echo off\r\necho [%1]\r\nexit /b 3\r\n"); }
};

qv::base::Result<std::string> run_script(const Command& c) {
    auto child = qv::os::spawn(c);
    if (!child) return qv::base::fail(child.error());
    auto out = child->take_stdout()->read_to_end();
    auto status = child->wait();
    if (!status || status->code != 3) return qv::base::fail("the script did not end with code 3");
    return out;
}

Command script_command(const Script& s, std::vector<std::string> args) {
    Command c;
    c.program = s.path;
    c.args = std::move(args);
    c.allow_batch_files = true;
    c.std_in = Stdio::null();
    c.std_out = Stdio::pipe();
    c.std_err = Stdio::null();
    return c;
}

TEST(PtyWin, BatchFilesGetEachArgumentWhole) {
    Script script;
    struct Case {
        std::string arg;
        const char* shown;
    };
    const Case cases[] = {
        {"plain", "[plain]"},
        {"two words", "[\"two words\"]"},
        {"a&b", "[\"a&b\"]"},
        {"a|b", "[\"a|b\"]"},
        {"a<b", "[\"a<b\"]"},
        {"a>b", "[\"a>b\"]"},
        {"a^b", "[\"a^b\"]"},
        {"(a)", "[\"(a)\"]"},
        {"x)&echo y", "[\"x)&echo y\"]"},
    };
    for (const Case& c : cases) {
        auto out = run_script(script_command(script, {c.arg, "second"}));
        ASSERT_TRUE(out) << c.arg << ": " << out.error().message;
        EXPECT_EQ(*out, std::string(c.shown) + "\r\n") << c.arg;
    }
}

TEST(PtyWin, BatchFilesRefuseWhatCmdWouldExpand) {
    Script script;
    struct Case {
        std::string arg;
        const char* shown;
    };
    const Case cases[] = {
        {"%PATH%", "\"%PATH%\""}, {"say \"hi\"", "\"say \\\"hi\\\"\""}, {"a\r\nb", "\"a\\r\\nb\""}};
    for (const Case& c : cases) {
        auto child = qv::os::spawn(script_command(script, {c.arg}));
        ASSERT_FALSE(child) << c.arg;
        EXPECT_EQ(child.error().message,
                  std::string("this argument cannot be passed safely to a batch file: ") + c.shown);
    }
    // Without the opt-in a batch file is still refused.
    Command plain = script_command(script, {"x"});
    plain.allow_batch_files = false;
    auto child = qv::os::spawn(plain);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message, "batch files are not started directly");
}

// A name without an extension is looked up with PATHEXT's extensions, folder by folder,
// as agents installed as .cmd shims are found.
TEST(PtyWin, BareNamesAreLookedUpWithPathext) {
    Script script;
    TempDir later;
    qv::testing::write_file(later / "show args.exe", "not a program");
    Command c = script_command(script, {"found"});
    c.program = "show args";
    c.env_set = {{"PATH", qv::base::path_text(script.dir.path()) + ";" + qv::base::path_text(later.path())},
                 {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}};
    auto out = run_script(c);
    ASSERT_TRUE(out) << out.error().message;
    EXPECT_EQ(*out, "[found]\r\n");
    // Without the opt-in only ".exe" is tried, and only batch files would be found.
    c.allow_batch_files = false;
    c.env_set[0].second = qv::base::path_text(script.dir.path());
    auto child = qv::os::spawn(c);
    ASSERT_FALSE(child);
}

}  // namespace
