// Programs on a Linux pseudo-terminal: the size they see, the session they lead, and a
// job that ends the whole session.

#include "qv-os/pty.h"

#include "qv-os/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using qv::os::Command;
using qv::os::PseudoConsole;
using qv::os::PtySize;

qv::os::Child start_on(const PseudoConsole& console, std::vector<std::string> args,
                       qv::os::Job* job = nullptr, const char* program = "/bin/sh") {
    Command c;
    c.program = program;
    c.args = std::move(args);
    c.pseudo_console = &console;
    c.job = job;
    auto child = qv::os::spawn(c);
    if (!child) throw std::runtime_error(child.error().message);
    return std::move(*child);
}

// Reads until `text` has come, or the output ends.
std::string read_until(qv::os::PipeReader& reader, const std::string& text) {
    std::string out;
    char buf[4096];
    while (out.find(text) == std::string::npos) {
        auto n = reader.read(buf);
        if (!n || *n == 0) break;
        out.append(buf, *n);
    }
    return out;
}

// Fields of /proc/<pid>/stat after the name: state, ppid, pgrp, session, tty_nr.
struct Stat {
    char state = '?';
    long ppid = 0, pgrp = 0, session = 0, tty = 0;
};
std::optional<Stat> stat_of(long pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(in, text)) return std::nullopt;
    Stat s;
    std::sscanf(text.c_str() + text.rfind(')') + 1, " %c %ld %ld %ld %ld", &s.state, &s.ppid, &s.pgrp,
                &s.session, &s.tty);
    return s;
}

// The size of the terminal that a process has as its standard input, as programs read it.
std::optional<winsize> size_seen_by(long pid) {
    int fd = ::open(("/proc/" + std::to_string(pid) + "/fd/0").c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    winsize ws{};
    int ok = ::ioctl(fd, TIOCGWINSZ, &ws);
    ::close(fd);
    if (ok != 0) return std::nullopt;
    return ws;
}

bool ends_soon(long pid) {
    auto deadline = std::chrono::steady_clock::now() + 5s;
    for (;;) {
        auto s = stat_of(pid);
        if (!s || s->state == 'Z') return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
}

TEST(PtyPosix, TheProgramSeesTheSizeAndLeadsASessionOnTheTerminal) {
    auto console = PseudoConsole::open(PtySize{30, 100, 900, 540});
    ASSERT_TRUE(console) << console.error().message;
    auto reader = console->reader();
    auto writer = console->writer();
    ASSERT_TRUE(reader && writer);
    qv::os::Child child = start_on(*console, {"-c", "stty size; read x; stty size"});
    console->release_client_side();
    EXPECT_NE(read_until(*reader, "30 100").find("30 100"), std::string::npos);
    auto stat = stat_of(child.pid());
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->session, static_cast<long>(child.pid()));
    EXPECT_NE(stat->tty, 0);
    // The pixel sizes reach the terminal with the cells.
    auto ws = size_seen_by(child.pid());
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->ws_xpixel, 900);
    EXPECT_EQ(ws->ws_ypixel, 540);
    ASSERT_TRUE(console->resize(PtySize{40, 120, 1080, 720}));
    ws = size_seen_by(child.pid());
    ASSERT_TRUE(ws);
    EXPECT_EQ(ws->ws_xpixel, 1080);
    EXPECT_EQ(ws->ws_ypixel, 720);
    ASSERT_TRUE(writer->write_all("\r"));
    EXPECT_NE(read_until(*reader, "40 120").find("40 120"), std::string::npos);
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
    // Once the program has let go of the terminal, the output ends (EIO on Linux).
    char buf[256];
    for (;;) {
        auto n = reader->read(buf);
        if (!n || *n == 0) break;
    }
}

// A shell with job control puts a background job in a group of its own; the job still
// ends it, since it ends the whole session.
TEST(PtyPosix, AJobEndsEveryGroupOfTheSession) {
    auto console = PseudoConsole::open(PtySize{});
    ASSERT_TRUE(console) << console.error().message;
    auto reader = console->reader();
    ASSERT_TRUE(reader);
    auto job = qv::os::Job::create();
    ASSERT_TRUE(job);
    qv::os::Child child =
        start_on(*console, {"-c", "set -m; sleep 60 & echo \"bg=$!\"; wait"}, &*job, "/bin/bash");
    console->release_client_side();
    EXPECT_TRUE(child.joined_job());
    std::string out = read_until(*reader, "\n");
    auto at = out.find("bg=");
    ASSERT_NE(at, std::string::npos) << out;
    long sleeper = std::stol(out.substr(at + 3));
    auto stat = stat_of(sleeper);
    ASSERT_TRUE(stat);
    EXPECT_NE(stat->pgrp, static_cast<long>(child.pid()));
    EXPECT_EQ(stat->session, static_cast<long>(child.pid()));
    ASSERT_TRUE(job->terminate());
    EXPECT_TRUE(ends_soon(sleeper));
    auto status = child.wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, SIGKILL);
}

TEST(PtyPosix, AClosedConsoleStartsNothing) {
    auto console = PseudoConsole::open(PtySize{});
    ASSERT_TRUE(console);
    console->release_client_side();
    Command c;
    c.program = "/bin/true";
    c.pseudo_console = &*console;
    auto child = qv::os::spawn(c);
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().message, "the pseudo-console has no terminal side left");
}

}  // namespace
