// Sessions on the system's pseudo-consoles with the helper program, on Linux and under
// Wine. Wine's pseudo-consoles relay no output: the checks that read the screen skip
// there (Wine is told by its ntdll export) and run on Windows and Linux.

#include "qv-term/session.h"

#include "../session_support.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <fstream>
#endif

namespace {

using namespace qv::term;
using namespace qv::term::testing;

#define SKIP_WITHOUT_OUTPUT()              \
    if (qv::testing::running_under_wine()) \
    GTEST_SKIP() << "Wine's pseudo-consoles relay no output; this runs natively on Linux and Windows"

// How the reaper's end reads: Windows ends the job with code 1; Linux kills.
TerminalExit killed() {
#ifdef _WIN32
    return TerminalExit{std::nullopt, 1};
#else
    return TerminalExit{"SIGKILL", 137};
#endif
}

bool process_ends(std::uint32_t pid) {
    return eventually([&] {
#ifdef _WIN32
        HANDLE h = OpenProcess(SYNCHRONIZE, FALSE, pid);
        if (h == nullptr) return true;
        bool ended = WaitForSingleObject(h, 0) == WAIT_OBJECT_0;
        CloseHandle(h);
        return ended;
#else
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        if (!std::getline(stat, text)) return true;
        return text.substr(text.rfind(')') + 2, 1) == "Z";
#endif
    });
}

TEST(NativeSession, TheEndIsReportedOnceWithItsCode) {
    for (int code : {0, 3, 42}) {
        NativeSession s({test_child(), "exit", std::to_string(code)});
        EXPECT_TRUE(s->child_pid().has_value());
        auto exits = s.exits();
        ASSERT_EQ(exits.size(), 1u) << code;
        EXPECT_EQ(exits[0], (TerminalExit{std::nullopt, static_cast<std::uint32_t>(code)}));
        EXPECT_TRUE(s->exited());
        EXPECT_EQ(s->exit_status(), exits[0]);
    }
}

// The program's standard streams are the pseudo-console's, never the ones this program
// has (under ctest they go to pipes or files).
TEST(NativeSession, TheProgramsStreamsAreTheConsole) {
    if (qv::testing::running_under_wine())
        GTEST_SKIP() << "Wine's pseudo-consoles give their programs no console handles; this runs on Linux "
                        "and Windows";
    NativeSession s({test_child(), "streams"});
    auto exits = s.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 0u);
}

// A name without a folder is found along the PATH the program gets (on Windows with
// PATHEXT's ".EXE").
TEST(NativeSession, ProgramsAreFoundAlongThePreparedPath) {
    SpawnOptions spawn;
    spawn.env = {{"PATH", qv::base::path_text(qv::testing::program_dir())}};
    NativeSession s({"qv-term-test-child", "exit", "5"}, spawn);
    auto exits = s.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 5u);
}

TEST(NativeSession, AMissingProgramIsAStartError) {
#ifdef _WIN32
    const std::string missing = "C:\\nonexistent\\prog.exe";
#else
    const std::string missing = "/nonexistent/prog";
#endif
    SpawnOptions spawn;
    spawn.argv = {missing};
    auto s = spawn_shell(spawn, TerminalOptions{}, [] {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, SpawnError::Kind::start);
#ifdef _WIN32
    EXPECT_TRUE(s.error().message().starts_with("cannot start C:\\nonexistent\\prog.exe: "))
        << s.error().message();
#else
    EXPECT_EQ(s.error().message(), "cannot start /nonexistent/prog: No such file or directory (os error 2)");
#endif
    spawn.argv = {"qv-no-such-program"};
    spawn.env = {{"PATH", qv::base::path_text(qv::testing::program_dir())}};
    s = spawn_shell(spawn, TerminalOptions{}, [] {});
    ASSERT_FALSE(s);
    EXPECT_TRUE(s.error().message().starts_with("cannot start qv-no-such-program: ")) << s.error().message();
}

TEST(NativeSession, TheReaperEndsARunningProgramAfterTheGrace) {
    for (bool jobs : {true, false}) {
        SessionSetup setup;
        setup.spawner = native_pty_spawner(NativePtyOptions{jobs});
        setup.reaper_grace = 200ms;
        NativeSession s({test_child(), "sleep", "30000"}, SpawnOptions{}, TerminalOptions{}, setup);
        auto start = std::chrono::steady_clock::now();
        s->terminate_child();
        auto exits = s.exits();
        ASSERT_EQ(exits.size(), 1u) << "jobs " << jobs;
        EXPECT_EQ(exits[0], killed()) << "jobs " << jobs;
        EXPECT_GE(std::chrono::steady_clock::now() - start, 190ms);
    }
}

// The pseudo-console is resized too (Wine 8 refuses, which the session ignores).
TEST(NativeSession, AResizeReachesTheEmulator) {
    NativeSession s({test_child(), "sleep", "30000"});
    s->resize(GridSize{100, 30, 9, 18});
    EXPECT_EQ(s->pty_size(), (GridSize{100, 30, 9, 18}));
    auto snapshot = s->snapshot_terminal();
    EXPECT_EQ(snapshot.columns, 100);
    EXPECT_EQ(snapshot.rows.size(), 30u);
}

TEST(NativeSession, OutputReachesTheScreen) {
    SKIP_WITHOUT_OUTPUT();
    NativeSession s({test_child(), "print", "hello from the child"});
    EXPECT_TRUE(s.screen_shows("hello from the child"));
    EXPECT_EQ(s.exits().size(), 1u);
}

// The job holds what the program started: the reaper ends the grandchild too.
TEST(NativeSession, TheReaperEndsTheWholeTree) {
    SKIP_WITHOUT_OUTPUT();
    SessionSetup setup;
    setup.reaper_grace = 100ms;
    NativeSession s({test_child(), "tree", "30000"}, SpawnOptions{}, TerminalOptions{}, setup);
    // The pid and a line feed: whole once the cursor is on the second row.
    ASSERT_TRUE(eventually([&] { return s->snapshot_terminal().cursor_row == 1; }));
    auto grandchild = static_cast<std::uint32_t>(std::strtoul(s->read_screen_text().c_str(), nullptr, 10));
    ASSERT_NE(grandchild, 0u);
    s->terminate_child();
    EXPECT_EQ(s.exits().size(), 1u);
    EXPECT_TRUE(process_ends(grandchild));
}

}  // namespace
