// The names of a session's threads, as Linux shows them (15 bytes at most).

#include "qv-term/session.h"

#include "../session_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>

namespace {

using namespace qv::term;
using namespace qv::term::testing;

std::multiset<std::string> thread_names() {
    std::multiset<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name)) names.insert(name);
    }
    return names;
}

bool has_thread(const std::string& name) {
    return thread_names().count(name) > 0;
}

TEST(SessionThreads, NamedAfterTheProcessId) {
    // A grace long enough for the reaper to be seen on a loaded machine.
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 3000ms, [](FakePtyWorld& w) { w.set_pid(41); });
    for (const char* name : {"pty-41-write", "pty-41-read", "pty-41-wait", "pty-sync"})
        EXPECT_TRUE(eventually([&] { return has_thread(name); })) << name;
    s->terminate_child();
    EXPECT_TRUE(eventually([&] { return has_thread("pty-41-reaper"); }));
    ASSERT_TRUE(s->wait_for_exit(10s));
    ASSERT_TRUE(eventually([&] { return !has_thread("pty-41-reaper") && !has_thread("pty-41-wait"); }));
    // After the end, terminate_child starts nothing.
    s->terminate_child();
    std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(has_thread("pty-41-reaper"));
    // Released: the writer and the reader end too.
    s.release();
    EXPECT_TRUE(eventually([&] { return !has_thread("pty-41-write") && !has_thread("pty-41-read"); }));
}

// The output is parsed on a thread of its own beside the reader; it ends with it.
TEST(SessionThreads, TheParserHasAThreadOfItsOwn) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 100ms, [](FakePtyWorld& w) { w.set_pid(43); });
    EXPECT_TRUE(eventually([&] { return has_thread("pty-43-parse"); }));
    s.output("shown");
    EXPECT_TRUE(s->read_screen_text().starts_with("shown\n"));
    s.world->exit_child({std::nullopt, 0});
    s.release();
    EXPECT_TRUE(eventually([&] { return !has_thread("pty-43-parse") && !has_thread("pty-43-read"); }));
}

TEST(SessionThreads, WithoutAProcessIdThePlainBase) {
    FakeSession s(TerminalOptions{}, SpawnOptions{}, 100ms, [](FakePtyWorld& w) { w.set_pid(std::nullopt); });
    for (const char* name : {"pty-write", "pty-read", "pty-wait"})
        EXPECT_TRUE(eventually([&] { return has_thread(name); })) << name;
    s.world->exit_child({std::nullopt, 0});
}

}  // namespace
