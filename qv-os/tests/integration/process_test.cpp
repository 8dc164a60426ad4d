// Child processes, started from the helper program qv-os-test-child (tests/child), so
// that the same tests run on Linux and under Wine.

#include "qv-os/process.h"

#include "child_program.h"
#include "qv-os/env.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using qv::os::Child;
using qv::os::Command;
using qv::os::ExitStatus;
using qv::os::Stdio;
using qv::os::testing::child_command;
using qv::os::testing::child_program;
using qv::os::testing::start;
using namespace std::chrono_literals;

#ifdef _WIN32
// Added to the name of the copied helper in the lookup test, since Windows finds and starts
// programs by this extension.
const char* const exe_suffix = ".exe";
#else
const char* const exe_suffix = "";
#endif

// What run() gathers from one finished child: its status and what it wrote to standard output,
// which stays empty when that stream was not a pipe.
struct Outcome {
    ExitStatus status;
    std::string out;
};

// Runs a command to its end. The pipe is read to its end before the wait: a child that writes more
// than the pipe holds would otherwise block on its output while this program waits for it to exit.
// Failures are reported as test expectations, and the caller still gets an Outcome, with a default
// status or empty text in it.
Outcome run(const Command& command) {
    Child child = start(command);
    std::string out;
    if (auto pipe = child.take_stdout()) {
        auto text = pipe->read_to_end();
        EXPECT_TRUE(text) << text.error().message;
        if (text) out = *text;
    }
    auto status = child.wait();
    EXPECT_TRUE(status) << status.error().message;
    return {status ? *status : ExitStatus{}, out};
}

// For tests that care only about the text a child prints; the exit status is dropped.
std::string output_of(std::vector<std::string> args) {
    return run(child_command(std::move(args))).out;
}

// Whether the process has ended, waiting up to five seconds for it. A process that has
// ended but is not yet reaped by its parent counts as ended.
bool ends_soon(std::uint32_t pid) {
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // A pid that cannot be opened counts as ended.
    if (h == nullptr) return true;
    bool ended = WaitForSingleObject(h, 5000) == WAIT_OBJECT_0;
    CloseHandle(h);
    return ended;
#else
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        // The command name stands in parentheses and may hold some itself, so the last one is
        // searched for. The state letter comes two characters later: in "7 (a) Z 1" the
        // parenthesis is at index 4 and the Z of a zombie at index 6.
        std::size_t paren = text.rfind(')');
        if (paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z') return true;
        // Checked after the state, so the process is looked at at least once, and once more after
        // the last sleep.
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
#endif
}

// Cleanup for grandchildren, which no Child object here owns. Failure is ignored, so tests may
// call it on a process that should already have ended.
void kill_pid(std::uint32_t pid) {
#ifdef _WIN32
    if (HANDLE h = OpenProcess(PROCESS_TERMINATE, FALSE, pid)) {
        TerminateProcess(h, 1);
        CloseHandle(h);
    }
#else
    ::kill(static_cast<pid_t>(pid), SIGKILL);
#endif
}

// Reads the pid that a "grandchild" helper prints on its first line. It takes one byte at a time
// and stops at the newline, because the helper keeps running and a read to the end would wait for
// it. Gives 0 when there is no pipe or no number came, which callers check before they use the
// pid. It takes the child's standard output, so it works once per child.
std::uint32_t read_pid_line(Child& child) {
    auto pipe = child.take_stdout();
    if (!pipe) return 0;
    std::string line;
    char c;
    while (line.find('\n') == std::string::npos) {
        auto n = pipe->read({&c, 1});
        if (!n || *n == 0) break;
        line += c;
    }
    return static_cast<std::uint32_t>(std::strtoul(line.c_str(), nullptr, 10));
}

TEST(Process, ExitCodes) {
    // 255 is the largest code that a POSIX wait status can carry, since only the low eight bits of
    // an exit code survive.
    for (int code : {0, 1, 3, 42, 255}) {
        Outcome r = run(child_command({"exit", std::to_string(code)}));
        EXPECT_EQ(r.status.code, code);
        EXPECT_EQ(r.status.to_string(), "exit code: " + std::to_string(code));
    }
}

TEST(Process, ArgumentsArriveUnchanged) {
    // Windows hands a program one command line instead of a list, so these are the arguments that
    // quoting can spoil: an empty one, spaces and tabs, quotes, backslashes before a quote, and a
    // backslash at the end, which could swallow the closing quote. The last two hold UTF-8 beyond
    // ASCII.
    std::vector<std::string> args = {"",         "plain",     "two words", R"(say "hi")",  R"(C:\my dir\)",
                                     R"(a\\"b)", "tab\there", R"(\)",      "h\xC3\xA9llo", "\xE2\x80\x94"};
    std::vector<std::string> command = {"args"};
    command.insert(command.end(), args.begin(), args.end());
    // The helper prints each argument with its length in bytes, so a lost empty argument or a
    // split one shows: "two words" gives "9:two words", the empty one "0:".
    std::string expected;
    for (const std::string& a : args)
        expected += std::to_string(a.size()) + ":" + a + "\n";
    EXPECT_EQ(output_of(command), expected);
}

TEST(Process, EnvironmentEditsRemoveFirstThenSet) {
    ASSERT_TRUE(qv::os::set_env_var("QV_PT_KEEP", "keep"));
    ASSERT_TRUE(qv::os::set_env_var("QV_PT_GONE", "gone"));
    ASSERT_TRUE(qv::os::set_env_var("QV_PT_BOTH", "old"));
    Command c = child_command({"env", "QV_PT_KEEP", "QV_PT_GONE", "QV_PT_BOTH", "QV_PT_NEW", "QV_PT_EMPTY"});
    // QV_PT_BOTH is removed here and set below, which shows the order of the two edits. Removing a
    // name that was never set must not be an error.
    c.env_remove = {"QV_PT_GONE", "QV_PT_BOTH", "QV_PT_NEVER_SET"};
    // Of two settings of one name the later wins, and an empty value is still a set variable,
    // unlike a removed one.
    c.env_set = {{"QV_PT_BOTH", "new"},
                 {"QV_PT_NEW", "first"},
                 {"QV_PT_NEW", "h\xC3\xA9 second"},
                 {"QV_PT_EMPTY", ""}};
    EXPECT_EQ(
        run(c).out,
        "QV_PT_KEEP=keep\nQV_PT_GONE unset\nQV_PT_BOTH=new\nQV_PT_NEW=h\xC3\xA9 second\nQV_PT_EMPTY=\n");
    // Our own environment is untouched.
    EXPECT_EQ(qv::os::env_var("QV_PT_GONE"), std::optional<std::string>("gone"));
    // The environment belongs to the whole test program, so the variables are taken out again for
    // the tests that follow.
    for (const char* name : {"QV_PT_KEEP", "QV_PT_GONE", "QV_PT_BOTH"})
        ASSERT_TRUE(qv::os::remove_env_var(name));
}

TEST(Process, RefusesBadCommands) {
    struct Case {
        Command command;
        std::string message;
    };
    Command bad_name = child_command({"exit", "0"});
    bad_name.env_set = {{"A=B", "x"}};
    Command bad_removal = child_command({"exit", "0"});
    bad_removal.env_remove = {""};
    // The length is given because a string built from the bare literal would end at the NUL and
    // hold just "a".
    Command nul_arg = child_command({"print", std::string("a\0b", 3)});
    Command append_in = child_command({"exit", "0"});
    append_in.std_in = Stdio::append_to("x.log");
    const Case cases[] = {
        {bad_name, "invalid environment variable name \"A=B\""},
        {bad_removal, "invalid environment variable name \"\""},
        {nul_arg, "an argument holds a NUL character"},
        {append_in, "standard input cannot be appended to a file"},
    };
    for (const Case& c : cases) {
        auto child = qv::os::spawn(c.command);
        ASSERT_FALSE(child) << c.message;
        EXPECT_EQ(child.error().message, c.message);
    }
}

TEST(Process, MissingProgramOrFolder) {
    qv::testing::TempDir dir;
    const fs::path missing = dir / "no-such-program";
    // An explicit path and a bare name that has to be looked up must fail with the same system
    // error.
    for (const fs::path& program : {missing, fs::path("qv-no-such-program-anywhere")}) {
        Command c = child_command({});
        c.program = program;
        auto child = qv::os::spawn(c);
        ASSERT_FALSE(child);
        EXPECT_EQ(child.error().message, qv::os::os_error_text(qv::os::not_found_code()));
    }
    Command c = child_command({"pwd"});
    c.cwd = dir / "no-such-folder";
    auto child = qv::os::spawn(c);
    ASSERT_FALSE(child);
    // Only the start of the message is compared, since the system's own text follows it. A search
    // backwards from index 0 can match nowhere but at the start.
    const std::string prefix = "cannot enter " + c.cwd->string() + ": ";
    EXPECT_EQ(child.error().message.rfind(prefix, 0), 0u) << child.error().message;
}

TEST(Process, WorkingFolder) {
    qv::testing::TempDir dir;
    Command c = child_command({"pwd"});
    c.cwd = dir.path();
    // Compares the folders themselves and not their spelling, as a temporary folder may be reached
    // through a link. Without cwd the child starts in this program's folder.
    EXPECT_TRUE(fs::equivalent(run(c).out, dir.path()));
    EXPECT_TRUE(fs::equivalent(output_of({"pwd"}), fs::current_path()));
}

TEST(Process, AChildKnowsItsParent) {
    EXPECT_EQ(output_of({"parent"}), std::to_string(qv::os::current_process_id()));
}

TEST(Process, TenMegabytesThroughPipesBothWays) {
    const std::size_t size = 10u << 20;
    std::string data(size, '\0');
    // The letters step by 7 and shift by one more every 4096 bytes, so a block that is lost or out
    // of place shows: index 0 gives 'a', index 1 'h', index 4096 'v' (28673 % 26 = 21).
    for (std::size_t i = 0; i < size; ++i)
        data[i] = static_cast<char>('a' + (i * 7 + i / 4096) % 26);

    // Into the child and back out while both pipes are full.
    Command echo = child_command({"echo"});
    echo.std_in = Stdio::pipe();
    Child child = start(echo);
    auto in = child.take_stdin();
    auto out = child.take_stdout();
    ASSERT_TRUE(in && out);
    // Writing needs a thread of its own. If one thread wrote everything first, the child would
    // block on its full output pipe, stop reading its input, and both sides would wait for each
    // other.
    std::thread writer([&] {
        EXPECT_TRUE(in->write_all(data));
        // Tells the child that its input is over; until then it keeps waiting for more and the
        // read below does not end.
        in->close();
    });
    auto back = out->read_to_end();
    writer.join();
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), size);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both ten-megabyte strings.
    EXPECT_TRUE(*back == data);
    EXPECT_EQ(child.wait()->code, 0);

    // Out of the child on two pipes at once.
    Command flood = child_command({"flood", std::to_string(size)});
    flood.std_err = Stdio::pipe();
    Child flooder = start(flood);
    auto err_pipe = flooder.take_stderr();
    auto out_pipe = flooder.take_stdout();
    ASSERT_TRUE(err_pipe && out_pipe);
    std::string err_text;
    // Both pipes are drained at the same time, since a child stuck on a full stderr would never
    // finish its stdout. err_text is read only after the join; a failed read leaves it empty and
    // fails the size check.
    std::thread err_reader([&] { err_text = err_pipe->read_to_end().value_or(""); });
    auto out_text = out_pipe->read_to_end();
    err_reader.join();
    ASSERT_TRUE(out_text);
    EXPECT_EQ(out_text->size(), size);
    EXPECT_EQ(err_text.size(), size);
    EXPECT_EQ(out_text->find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(err_text.find_first_not_of('e'), std::string::npos);
    EXPECT_EQ(flooder.wait()->code, 0);
}

TEST(Process, WritingToAChildThatLeftIsAnError) {
    Command c = child_command({"exit", "0"});
    c.std_in = Stdio::pipe();
    Child child = start(c);
    auto in = child.take_stdin();
    // Once the child has ended, the reading end of its input is gone, so the write below cannot
    // succeed by landing in the pipe's buffer. On POSIX such a write raises SIGPIPE, which must
    // come back as an error and not end this program.
    ASSERT_TRUE(child.wait());
    auto written = in->write_all(std::string(1 << 20, 'x'));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message.rfind("cannot write to the pipe: ", 0), 0u) << written.error().message;
}

TEST(Process, NullStreams) {
    Command c = child_command({"echo"});
    c.std_out = Stdio::null();
    Outcome r = run(c);
    EXPECT_EQ(r.status.code, 0);
    // Reading null input gives its end at once.
    EXPECT_EQ(output_of({"echo"}), "");
}

TEST(Process, PipesAreTakenOnce) {
    Child child = start(child_command({"exit", "0"}));
    // A stream that was not asked for as a pipe has nothing to take; the one that was can be taken
    // once, and a second take comes back empty.
    EXPECT_FALSE(child.take_stdin().has_value());
    EXPECT_FALSE(child.take_stderr().has_value());
    EXPECT_TRUE(child.take_stdout().has_value());
    EXPECT_FALSE(child.take_stdout().has_value());
    EXPECT_TRUE(child.wait());
}

TEST(Process, AppendsToFiles) {
    qv::testing::TempDir dir;
    const fs::path log = dir / "child.log";
    qv::testing::write_file(log, "first\n");
    Command out = child_command({"print", "second\n"});
    out.std_out = Stdio::append_to(log);
    EXPECT_EQ(run(out).status.code, 0);
    Command err = child_command({"eprint", "third\n"});
    err.std_err = Stdio::append_to(log);
    EXPECT_EQ(run(err).status.code, 0);
    // run() waits for each child, so the order of the lines is fixed. The first line survives only
    // if neither stream truncates the file.
    EXPECT_EQ(qv::testing::read_file(log), "first\nsecond\nthird\n");

    // A file that cannot be opened: refused, or the null device when that was asked for.
    const fs::path unopenable = dir / "no-such-folder" / "x.log";
    Command refused = child_command({"print", "x"});
    refused.std_out = Stdio::append_to(unopenable);
    auto child = qv::os::spawn(refused);
    ASSERT_FALSE(child);
    const std::string prefix = "cannot open " + unopenable.string() + ": ";
    EXPECT_EQ(child.error().message.rfind(prefix, 0), 0u) << child.error().message;
    Command tolerant = child_command({"print", "x"});
    // The same path as above, but now the child starts with its output thrown away, and the
    // missing folder is not created.
    tolerant.std_out = Stdio::append_or_null(unopenable);
    EXPECT_EQ(run(tolerant).status.code, 0);
    EXPECT_FALSE(fs::exists(unopenable));
}

TEST(Process, KillEndsAWaitAndPollsSeeIt) {
    Child child = start(child_command({"sleep", "60000"}));
    EXPECT_GT(child.pid(), 0u);
    auto running = child.try_wait();
    ASSERT_TRUE(running);
    EXPECT_FALSE(running->has_value());
    std::optional<ExitStatus> seen;
    // The wait blocks on one thread while kill() is called on the same Child from another, so a
    // wait must not keep a kill out. Whichever comes first, the outcome is the same. The main
    // thread reads seen only after the join.
    std::thread waiter([&] { seen = child.wait().value_or(ExitStatus{}); });
    ASSERT_TRUE(child.kill());
    waiter.join();
    ASSERT_TRUE(seen.has_value());
    EXPECT_FALSE(seen->success());
    auto polled = child.try_wait();
    // Two layers: the outer result says whether the poll worked, the inner optional is empty while
    // the child runs. The status must be remembered, since POSIX hands it out only once.
    ASSERT_TRUE(polled && polled->has_value());
    EXPECT_EQ(**polled, *seen);
    // Killing what has ended changes nothing.
    EXPECT_TRUE(child.kill());
    EXPECT_EQ(*child.wait(), *seen);
}

// On Linux a parent-death signal is sent when the thread that started the child ends, not when the
// whole process does. A child tied to its starter that way would die at the join below; the pause
// gives such a signal time to act.
TEST(Process, ChildOfAThreadThatEndedKeepsRunning) {
    std::optional<Child> child;
    std::thread starter([&] { child.emplace(start(child_command({"sleep", "60000"}))); });
    starter.join();
    ASSERT_TRUE(child.has_value());
    std::this_thread::sleep_for(300ms);
    auto state = child->try_wait();
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->has_value()) << (*state)->to_string();
    EXPECT_TRUE(child->kill());
    EXPECT_TRUE(child->wait());
}

TEST(Process, GrandchildEndsWithItsGroup) {
    // The two ways to end the group: an explicit kill, and destroying the Child, which
    // kill_on_close turns into a kill.
    enum class End { kill, close };
    for (End end : {End::kill, End::close}) {
        Command c = child_command({"grandchild", "60000"});
        c.kill_on_close = true;
        std::optional<Child> child(start(c));
        std::uint32_t grandchild = read_pid_line(*child);
        ASSERT_NE(grandchild, 0u);
        if (end == End::kill) {
            ASSERT_TRUE(child->kill());
            EXPECT_TRUE(child->wait());
        } else {
            child.reset();
        }
        EXPECT_TRUE(ends_soon(grandchild)) << (end == End::kill ? "kill" : "close");
        // Leaves no sleeper behind for a minute when the expectation above fails.
        kill_pid(grandchild);
    }
}

// The counterpart of the test above: without kill_on_close or a job, killing the child leaves its
// own child running, so the test must end that one by hand.
TEST(Process, GrandchildOutlivesAnUngroupedChild) {
    Child child = start(child_command({"grandchild", "60000"}));
    std::uint32_t grandchild = read_pid_line(child);
    ASSERT_NE(grandchild, 0u);
    ASSERT_TRUE(child.kill());
    EXPECT_TRUE(child.wait());
#ifdef _WIN32
    HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, grandchild);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WaitForSingleObject(h, 200), static_cast<DWORD>(WAIT_TIMEOUT));
    CloseHandle(h);
#else
    std::this_thread::sleep_for(200ms);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_EQ(::kill(static_cast<pid_t>(grandchild), 0), 0);
#endif
    kill_pid(grandchild);
    EXPECT_TRUE(ends_soon(grandchild));
}

TEST(Process, SharedJobEndsEveryMember) {
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job) << job.error().message;
    Command grand = child_command({"grandchild", "60000"});
    grand.job = &*job;
    Command plain = child_command({"sleep", "60000"});
    plain.job = &*job;
    Child first = start(grand);
    // Waiting for the pid also makes sure that the grandchild exists before the job is terminated.
    std::uint32_t grandchild = read_pid_line(first);
    ASSERT_NE(grandchild, 0u);
    std::uint32_t second_pid;
    {
        // A child whose handle went stays in the job.
        Child second = start(plain);
        second_pid = second.pid();
    }
    // A process started apart and put in afterwards; on Linux that needs a group of its own.
    Command outside = child_command({"sleep", "60000"});
#ifndef _WIN32
    // Without a group of its own the process would share this program's, and assign() refuses
    // that, as JobRefusesAProcessInOurOwnGroup shows.
    outside.kill_on_close = true;
#endif
    Child stranger = start(outside);
    ASSERT_TRUE(job->assign(stranger.pid()));

    ASSERT_TRUE(job->terminate());
    EXPECT_TRUE(first.wait());
    EXPECT_TRUE(stranger.wait());
    // These two have no Child left or never had one here, so their end is watched by pid.
    EXPECT_TRUE(ends_soon(grandchild));
    EXPECT_TRUE(ends_soon(second_pid));
    kill_pid(grandchild);

    // Still usable, and dropping it ends what is in it.
    Child later = start(plain);
    // Assigning a new job destroys the old one, which holds the child just started. If that did
    // not end it, the wait below would last the full sixty seconds.
    job = qv::os::Job::create();
    EXPECT_TRUE(later.wait());
}

TEST(Process, BelowNormalPriority) {
#ifdef _WIN32
    if (qv::testing::running_under_wine()) {
        GTEST_SKIP() << "Wine 8 ignores the priority class given to CreateProcessW";
    }
#else
    // A child inherits the niceness, so from a program already this low the "normal" expected
    // below could not come out.
    if (::getpriority(PRIO_PROCESS, 0) >= 10)
        GTEST_SKIP() << "this test program already runs at low priority";
#endif
    Command low = child_command({"priority"});
    low.below_normal_priority = true;
    EXPECT_EQ(run(low).out, "below-normal");
    EXPECT_EQ(output_of({"priority"}), "normal");
}

TEST(Process, OnlyTheStandardStreamsAreInherited) {
    // A handle that would be inherited by a careless start.
#ifdef _WIN32
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE h =
        CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &sa, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    long long value = reinterpret_cast<std::intptr_t>(h);
#else
    // Opened without O_CLOEXEC, so a plain fork and exec would leave it open in the child under
    // the same number.
    int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    long long value = fd;
#endif
    EXPECT_EQ(output_of({"handle", std::to_string(value)}), "closed");
#ifdef _WIN32
    CloseHandle(h);
#else
    ::close(fd);
#endif
}

// A bare name is looked up in the absolute folders of PATH only, never in the current
// folder, whatever PATH says.
TEST(Process, ProgramLookupNeverUsesTheCurrentFolder) {
    qv::testing::TempDir dir;
    const std::string name = "qv-lookup-probe";
    fs::copy_file(child_program(), dir / (name + exe_suffix));
    // Declared after the temporary folder and so destroyed before it: the program steps out of the
    // folder before it is removed, also when an assertion returns early. Windows does not remove a
    // folder that is some process's current one.
    struct Restore {
        fs::path folder = fs::current_path();
        ~Restore() { fs::current_path(folder); }
    } restore;
    fs::current_path(dir.path());
#ifdef _WIN32
    const std::string relative_path = ".;relative;;" + std::string(".\\");
#else
    // Four entries that all lead to or below the current folder: ".", "relative", an empty one,
    // which POSIX shells read as the current folder, and "./".
    const std::string relative_path = ".:relative::./";
#endif
    Command c = child_command({"print", "found"});
    c.program = name;
    c.env_set = {{"PATH", relative_path}};
    // The child's folder holds the probe too, so a lookup made after changing to it would also be
    // caught.
    c.cwd = dir.path();
    auto child = qv::os::spawn(c);
    ASSERT_FALSE(child) << "started from the current folder";
    EXPECT_EQ(child.error().message, qv::os::os_error_text(qv::os::not_found_code()));

    // Found through an absolute PATH entry, and through a relative path with a folder.
    c.env_set = {{"PATH", dir.path().string()}};
    // This program's own PATH is unchanged, so the name can be found only if the lookup uses the
    // PATH set in the command.
    EXPECT_EQ(run(c).out, "found");
    c.env_set.clear();
    // The current folder and the command's cwd are the same here, so the relative path leads to
    // the probe from either.
    c.program = fs::path(".") / (name + exe_suffix);
    EXPECT_EQ(run(c).out, "found");
}

#ifndef _WIN32
// Started without kill_on_close, the child stays in this program's process group, and a signal
// sent to that group would hit the test program as well.
TEST(Process, JobRefusesAProcessInOurOwnGroup) {
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job);
    Child child = start(child_command({"sleep", "60000"}));
    auto assigned = job->assign(child.pid());
    ASSERT_FALSE(assigned);
    EXPECT_EQ(assigned.error().message, "cannot put process " + std::to_string(child.pid()) +
                                            " in a job: it shares this program's process group");
    EXPECT_TRUE(child.kill());
    EXPECT_TRUE(child.wait());
}

// On POSIX an ignored signal stays ignored across exec, while a handler is reset. The child
// therefore sees the default only if the start puts it back; the old action is restored afterwards
// for the other tests.
TEST(Process, IgnoredSignalsAreNotPassedOn) {
    struct sigaction ignore {
    }, old{};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignore, &old);
    EXPECT_EQ(output_of({"sigpipe"}), "default");
    ::sigaction(SIGPIPE, &old, nullptr);
}
#endif

}  // namespace
