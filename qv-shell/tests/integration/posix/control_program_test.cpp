// The control socket of the real program, tolvane --background: under a thousand silent
// connections from this test, with the program's own command line asking it meanwhile;
// and under many connections of one client process at once.

#include "program_run.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-os/socket.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::testing::TempDir;

namespace {

// Raises this process's limit of open descriptors; whether `wanted` fit.
bool room_for_descriptors(rlim_t wanted) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    if (limit.rlim_cur >= wanted) return true;
    limit.rlim_cur = std::min(wanted, limit.rlim_max);
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur >= wanted;
}

// The program without tray, shortcuts and the checks of start-up.
std::map<std::string, std::string> quiet_app() {
    return {{"QV_NO_TRAY", "1"},
            {"QV_SKIP_SHORTCUTS", "1"},
            {"QV_SKIP_KELDA_HEALTH", "1"},
            {"QV_SKIP_SPEECH_CHECK", "1"}};
}

TEST(ControlProgram, SilentClientsHoldNoThreadsAndTheCommandLineIsAnswered) {
    if (!room_for_descriptors(1500)) GTEST_SKIP() << "cannot hold 1,000 connections here";
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_TRUE(app.start(quiet_app()));
    const fs::path socket = qv::config::control_socket_path(dirs);
    std::vector<qv::os::LocalStream> silent;
    for (int i = 0; i < 1000; ++i) {
        auto c = qv::os::LocalStream::connect(socket);
        ASSERT_TRUE(c) << i << ": " << c.error().error.message;
        silent.push_back(std::move(*c));
    }
    // Another process: the program's own command line.
    qv::shell::testing::Ran status = app.run({"--status", "--json"});
    ASSERT_EQ(status.exit, 0) << status;
    auto report = qv::base::json::parse(status.out);
    ASSERT_TRUE(report) << status;
    const qv::base::json::Value* memory = report->find("memory");
    ASSERT_NE(memory, nullptr) << status;
    // A thread per connection would be a thousand.
    std::uint64_t threads = (*memory)["threads"].as_u64().value_or(0);
    EXPECT_GT(threads, 0u) << status;
    EXPECT_LT(threads, 100u) << status;
    // And a ping from this process, whose connections are the silent ones.
    auto stream = qv::os::LocalStream::connect(socket);
    ASSERT_TRUE(stream);
    ASSERT_TRUE(stream->write_all(std::getenv("QV_T_STATUS") ? "{\"cmd\":\"status\"}\n" : "{\"cmd\":\"ping\"}\n"));
    ASSERT_TRUE(stream->set_read_timeout(10s));
    std::string reply;
    char buffer[256];
    for (;;) {
        auto n = stream->read(buffer);
        if (!n || *n == 0) break;
        reply.append(buffer, *n);
    }
    EXPECT_EQ(reply.rfind("{\"ok\":true,\"data\":{\"protocol\":1,", 0), 0u) << reply;
}

// One client process whose 64 threads each send pings one connection after another, as
// the command line and the desktop helper do, each line a moment after its connect (as a
// client that is busy, or shares its core, may well send it): every request is answered.
// Connections of one process that had not sent their line yet were once closed unanswered
// to make room for that process's next ones.
TEST(ControlProgram, ManyConnectionsOfOneProcessAtOnceAreAllAnswered) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_TRUE(app.start(quiet_app()));
    const fs::path socket = qv::config::control_socket_path(dirs);
    constexpr int threads = 64;
    constexpr int pings = 50;
    std::atomic<int> answered{0};
    std::mutex mutex;
    std::vector<std::string> failures;
    std::vector<std::thread> clients;
    for (int t = 0; t < threads; ++t) {
        clients.emplace_back([&] {
            for (int i = 0; i < pings; ++i) {
                std::string reply;
                auto stream = qv::os::LocalStream::connect(socket);
                std::this_thread::sleep_for(3ms);
                if (stream && stream->set_read_timeout(10s) && stream->write_all("{\"cmd\":\"ping\"}\n")) {
                    char buffer[256];
                    for (;;) {
                        auto n = stream->read(buffer);
                        if (!n || *n == 0) break;
                        reply.append(buffer, *n);
                    }
                }
                if (reply.rfind("{\"ok\":true,\"data\":{\"protocol\":1,", 0) == 0) {
                    ++answered;
                } else {
                    std::lock_guard lock(mutex);
                    failures.push_back(reply.empty() ? std::string("(nothing)") : reply);
                }
            }
        });
    }
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(answered.load(), threads * pings)
        << failures.size() << " failed, the first: " << (failures.empty() ? std::string() : failures.front());
}

// The address of the control socket, for the client programs below.
sockaddr_un socket_address(const fs::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof address.sun_path - 1);
    return address;
}

// In a child process just forked: it ends when the test's process does, however that ends.
void end_with_parent(pid_t parent) {
    (void)::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(0);
}

// A connection that has sent `request`; -1 when none could be made.
int send_request(const sockaddr_un& address, const std::string& request) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    return fd;
}

// A client program, in a child process: `connections` connections to the socket, each
// sending `request`, then a byte written to `sent` (its end of a pipe); then, until it is
// killed, it reads none of the replies, or (`trickle`) a byte of each every 100 ms; and
// (`renew`) each connection that the app closes gives way to a new one with the request,
// so that it keeps as many requests unread.
pid_t unread_requests(const fs::path& socket, const std::string& request, int connections, bool trickle,
                      int sent, bool renew = false) {
    const sockaddr_un address = socket_address(socket);
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child != 0) return child;
    end_with_parent(parent);
    std::vector<int> open;
    for (int i = 0; i < connections; ++i) {
        if (int fd = send_request(address, request); fd >= 0) open.push_back(fd);
    }
    (void)::write(sent, "x", 1);
    for (;;) {
        if (trickle) {
            for (int fd : open) {
                char byte;
                (void)::recv(fd, &byte, 1, MSG_DONTWAIT);
            }
        }
        if (!renew) {
            ::usleep(100000);
            continue;
        }
        std::vector<pollfd> watched;
        for (int fd : open)
            watched.push_back(pollfd{fd, POLLRDHUP, 0});
        (void)::poll(watched.data(), watched.size(), 100);
        for (std::size_t i = 0; i < watched.size(); ++i) {
            if ((watched[i].revents & (POLLRDHUP | POLLHUP | POLLERR)) == 0) continue;
            ::close(open[i]);
            open[i] = send_request(address, request);
        }
        std::erase(open, -1);
    }
}

// A client program, in a child process, that keeps `connections` requests in flight until
// it is killed: it reads every reply whole as it comes, and each connection that ends
// (answered, or refused for want of a place) gives way to a new one with the same request.
pid_t flooding_requests(const fs::path& socket, const std::string& request, int connections) {
    const sockaddr_un address = socket_address(socket);
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child != 0) return child;
    end_with_parent(parent);
    std::vector<pollfd> open(static_cast<std::size_t>(connections));
    for (pollfd& entry : open)
        entry = pollfd{send_request(address, request), POLLIN, 0};
    std::vector<char> buffer(1 << 16);
    for (;;) {
        (void)::poll(open.data(), open.size(), 100);
        for (pollfd& entry : open) {
            if (entry.fd >= 0 && entry.revents == 0) continue;
            if (entry.fd >= 0 && ::recv(entry.fd, buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) continue;
            if (entry.fd >= 0) ::close(entry.fd);
            entry.fd = send_request(address, request);
        }
    }
}

// A client program, in a child process, that sends `request` once, waits `asleep`, then
// reads the reply `chunk` bytes at a time with `pause` after each read, and writes to `out`
// (its end of a pipe) one line: `name`, the bytes read to the end of the stream, and
// whether the last of them was a newline.
pid_t reading_client(const fs::path& socket, const std::string& request, const std::string& name,
                     std::size_t chunk, std::chrono::milliseconds pause, std::chrono::milliseconds asleep,
                     int out) {
    const sockaddr_un address = socket_address(socket);
    const pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child != 0) return child;
    end_with_parent(parent);
    int fd = send_request(address, request);
    std::size_t total = 0;
    char last = 0;
    if (fd >= 0) {
        ::usleep(static_cast<useconds_t>(asleep / 1us));
        std::vector<char> buffer(chunk);
        for (;;) {
            ssize_t n = ::recv(fd, buffer.data(), buffer.size(), 0);
            if (n <= 0) break;
            total += static_cast<std::size_t>(n);
            last = buffer[static_cast<std::size_t>(n) - 1];
            ::usleep(static_cast<useconds_t>(pause / 1us));
        }
    }
    const std::string line = name + " " + std::to_string(total) + " " + (last == '\n' ? "whole" : "cut") + "\n";
    (void)::write(out, line.data(), line.size());
    ::_exit(0);
}

// The whole reply line to `request`, read at once by this process.
std::string raw_reply(const fs::path& socket, const std::string& request) {
    int fd = send_request(socket_address(socket), request);
    std::string reply;
    if (fd < 0) return reply;
    char buffer[65536];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return reply;
}

// Waits until `count` clients have each written their byte to `sent` (the reading end of
// their pipe), 10 s at most; how many did.
int wait_for_clients(int sent, int count) {
    int ready = 0;
    char bytes[16];
    while (ready < count) {
        pollfd entry{sent, POLLIN, 0};
        if (::poll(&entry, 1, 10'000) <= 0) break;
        ssize_t n = ::read(sent, bytes, sizeof bytes);
        if (n <= 0) break;
        ready += static_cast<int>(n);
    }
    return ready;
}

void kill_all(const std::vector<pid_t>& children) {
    for (pid_t child : children) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
}

// The app's process id, from its status; 0 when it cannot be read.
std::uint64_t app_pid(const qv::shell::testing::BackgroundApp& app) {
    qv::shell::testing::Ran status = app.run({"--status", "--json"});
    auto report = qv::base::json::parse(status.out);
    return report ? (*report)["pid"].as_u64().value_or(0) : 0;
}

// A process's resident memory, as the system counts it; 0 when it cannot be read.
std::uint64_t rss_kb(std::uint64_t pid) {
    std::string status = qv::testing::read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("VmRSS:");
    return at == std::string::npos ? 0 : std::strtoull(status.c_str() + at + 6, nullptr, 10);
}

// The line that `seq -f '%070g'` prints for n.
std::string numbered_line(int n) {
    std::string digits = std::to_string(n);
    return std::string(70 - digits.size(), '0') + digits;
}

// The program, headless, with a busy tab 2 that has printed `lines` numbered lines of 70
// characters (a screen of a terminal kept a while): the tab list first, as a client learns
// the numbers of the tabs from it (it restores the saved tabs: a tab request before it
// finds no tab), then the lines sent and waited for. Empty when all went well, else what
// went wrong.
std::string start_with_tab_running(qv::shell::testing::BackgroundApp& app, const TempDir& tmp,
                                   const std::string& command, const std::string& last_line,
                                   const std::string& more_settings = {},
                                   const std::map<std::string, std::string>& more_env = {}) {
    for (const char* dir : {"home", "config/tolvane", "data", "state", "run"})
        fs::create_directories(tmp / dir);
    qv::testing::write_file(tmp / "config/tolvane/settings.toml",
                            "[terminal]\nshell = \"/bin/sh\"\n" + more_settings);
    std::map<std::string, std::string> env = quiet_app();
    env["QV_WINDOWING"] = "headless";
    env["QV_SKIP_SKILLS"] = "1";
    for (const auto& [name, value] : more_env)
        env[name] = value;
    if (!app.start(env)) return "the app did not start";
    std::ostringstream why;
    qv::shell::testing::Ran list = app.run({"--tab", "list"});
    if (list.exit != 0 || !list.out.starts_with("  2  shell")) {
        why << "tab list: " << list;
        return why.str();
    }
    qv::shell::testing::Ran sent = app.run({"--tab", "send", "2", command, "--enter"});
    if (sent.exit != 0) {
        why << "tab send: " << sent;
        return why.str();
    }
    // The shell prints them in its time: the last one is waited for.
    qv::shell::testing::Ran read;
    for (auto end = std::chrono::steady_clock::now() + 20s; std::chrono::steady_clock::now() < end;) {
        read = app.run({"--tab", "read", "2"});
        if (read.out.find(last_line) != std::string::npos) return {};
        std::this_thread::sleep_for(100ms);
    }
    why << "tab read: " << read;
    return why.str();
}

std::string start_with_busy_tab(qv::shell::testing::BackgroundApp& app, const TempDir& tmp, int lines,
                                const std::string& more_settings = {},
                                const std::map<std::string, std::string>& more_env = {}) {
    return start_with_tab_running(app, tmp, "seq -f '%070g' 1 " + std::to_string(lines), numbered_line(lines),
                                  more_settings, more_env);
}

// A long read of a tab of Japanese log lines (10,000 lines of 36 wide characters, over
// 1 MiB) is read whole by the command line: what the app sends, its client reads.
TEST(ControlProgram, ALongReadOfATabOfJapaneseLinesIsReadWhole) {
    TempDir tmp;
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    const std::string words = "\u30ed\u30b0\u306e\u884c\u3067\u3059";  // six wide characters
    std::string line;
    for (int i = 0; i < 6; ++i)
        line += words;
    std::string log;
    for (int i = 10001; i <= 21000; ++i)
        log += std::to_string(i) + " " + line + "\n";
    qv::testing::write_file(tmp / "japanese.log", log);
    ASSERT_EQ(start_with_tab_running(app, tmp, "cat " + (tmp / "japanese.log").string(), "21000 " + line), "");
    qv::shell::testing::Ran read = app.run({"--tab", "read", "2", "--lines", "10000"});
    ASSERT_EQ(read.exit, 0) << read.err;
    EXPECT_GT(read.out.size(), 1024u * 1024u);
    EXPECT_NE(read.out.find("12000 " + line), std::string::npos) << read.out.substr(0, 200);
    EXPECT_NE(read.out.find("21000 " + line), std::string::npos);
}

// Four other programs send forty requests each whose replies are larger than a socket's
// sending room (a long read of a busy tab: 10,000 lines, some 710 KB), and read none of
// them, or a byte now and then: the program's command line is answered within a second at
// every try meanwhile, the first one asked as soon as all the reads are sent, the replies
// held for the readers are bounded, and once the four are killed with their replies half
// written, the long read is answered whole again and the memory of the replies goes back
// to the system. Such replies once kept a worker and a place each for the write's time-out
// (per write, so that a trickle kept it longer still): the four held all places but one,
// every other client was refused, and the app grew by a copy of the reply and of its data
// for each. And the allocator kept, in the arena of every thread that had served one, twice
// the largest reply freed so far: some 80 MB more here. And the first status waited behind
// the reads queued for the UI thread, a second or so.
TEST(ControlProgram, RepliesNobodyReadsLockNobodyOut) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_EQ(start_with_busy_tab(app, tmp, 12000), "");
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::string read_request = "{\"cmd\":\"tab-read\",\"tab\":2,\"lines\":10000}\n";
    qv::shell::testing::Ran read = app.run({"--tab", "read", "2", "--lines", "10000"});
    ASSERT_EQ(read.exit, 0) << read;
    ASSERT_NE(read.out.find(numbered_line(3000)), std::string::npos) << read.out.substr(0, 200);
    ASSERT_GT(read.out.size(), 700'000u) << "larger than a socket's sending room";
    const std::uint64_t pid = app_pid(app);
    ASSERT_NE(pid, 0u);
    const std::uint64_t rss_before = rss_kb(pid);

    int sent[2];
    ASSERT_EQ(::pipe(sent), 0);
    std::vector<pid_t> clients;
    for (int i = 0; i < 4; ++i)
        clients.push_back(unread_requests(socket, read_request, 40, i == 3, sent[1]));
    ::close(sent[1]);
    // The first try once all their requests are in: the UI thread has a long read to do for
    // each, and every place is taken (it waits for a reply that stalls).
    int ready = 0;
    char bytes[4];
    while (ready < 4) {
        pollfd entry{sent[0], POLLIN, 0};
        if (::poll(&entry, 1, 10'000) <= 0) break;
        ssize_t n = ::read(sent[0], bytes, sizeof bytes);
        if (n <= 0) break;
        ready += static_cast<int>(n);
    }
    ::close(sent[0]);
    EXPECT_EQ(ready, 4) << "the clients did not send their requests";
    // (Under AddressSanitizer, which makes each long read and the program's start several
    // times slower, the first try takes some 0.8 to 1.2 s: it is answered, but not timed.)
    const bool first_timed = !qv::testing::built_with_address_sanitizer();
    std::vector<std::string> slow;
    std::uint64_t rss_most = 0;
    for (int i = 0; i < 11; ++i) {
        auto asked = std::chrono::steady_clock::now();
        qv::shell::testing::Ran status = app.run({"--status", "--json"});
        auto took = std::chrono::steady_clock::now() - asked;
        if (status.exit != 0 || (took >= 1s && (i > 0 || first_timed)))
            slow.push_back(std::to_string(i) + ": " + std::to_string(took / 1ms) + " ms, " + status.err);
        rss_most = std::max(rss_most, rss_kb(pid));
        std::this_thread::sleep_for(200ms);
    }
    // Killed with their replies half written: their places come back.
    for (pid_t client : clients) {
        ::kill(client, SIGKILL);
        ::waitpid(client, nullptr, 0);
    }
    EXPECT_TRUE(slow.empty()) << slow.size() << " of 11 slow or refused, the first: " << slow.front();
    qv::shell::testing::Ran read_again = app.run({"--tab", "read", "2", "--lines", "10000"});
    EXPECT_EQ(read_again.exit, 0) << read_again;
    EXPECT_NE(read_again.out.find(numbered_line(3000)), std::string::npos) << read_again.out.substr(0, 200);
    const std::uint64_t rss_after = rss_kb(pid);
    // The replies held for the readers take 16 MiB at most; the rest is the threads' and
    // their allocators' (a reply and its data for each of 128 places came to more than
    // 100 MiB). Once they are dropped, what is left is the threads' (kept for the next
    // requests) and what the allocator's few arenas keep for the next replies.
    EXPECT_GT(rss_before, 0u);
    // (Under AddressSanitizer the heap is the sanitizer's, which holds freed blocks back
    // in its quarantine, 256 MiB by default, and takes none of the program's allocator
    // settings: the ordinary build measures the program's own.)
    if (qv::testing::built_with_address_sanitizer()) return;
    EXPECT_LT(rss_most, rss_before + 64 * 1024) << "before: " << rss_before << " kB";
    EXPECT_LT(rss_after, rss_before + 40 * 1024) << "before: " << rss_before << " kB, most: " << rss_most << " kB";
}

// One other program that keeps more requests coming than the places and the room to wait
// can hold (long reads of a busy tab, each read whole as it comes, and a new one for each
// answered or refused) locks nobody out: the program's command line is answered at every
// try meanwhile. Such a program once filled the room to wait with its requests, all whole,
// and nearly every other program's connection was refused as it came ("too many
// connections at once; try again").
TEST(ControlProgram, OneProgramsFloodOfRequestsLocksNobodyOut) {
    if (!room_for_descriptors(1024)) GTEST_SKIP() << "cannot hold 300 connections here";
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_EQ(start_with_busy_tab(app, tmp, 4000), "");
    const fs::path socket = qv::config::control_socket_path(dirs);
    // More than the 128 places and the 128 connections that may wait for one.
    pid_t flood = flooding_requests(socket, "{\"cmd\":\"tab-read\",\"tab\":2,\"lines\":4000}\n", 300);
    std::vector<std::string> refused;
    for (int i = 0; i < 10; ++i) {
        qv::shell::testing::Ran status = app.run({"--status", "--json"});
        if (status.exit != 0) refused.push_back(std::to_string(i) + ": " + status.err);
        std::this_thread::sleep_for(200ms);
    }
    ::kill(flood, SIGKILL);
    ::waitpid(flood, nullptr, 0);
    EXPECT_TRUE(refused.empty()) << refused.size() << " of 10 refused, the first: " << refused.front();
}

// Readers of the user's own that take a long read slowly (1 MiB, 300 KiB and 100 KiB a
// second) or not at all for 3 s each get all of it while another program keeps 24 of them
// unread. Such replies were once cut at 219 to 585 KB: once the replies held passed their
// bound, which counted bytes already handed to the socket, one that had taken no byte for
// a quarter of a second went first (a local socket shows room to write only once half of
// it is free), whoever held the most.
TEST(ControlProgram, HonestReadersGetWholeRepliesWhileAnotherProgramReadsNone) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_EQ(start_with_busy_tab(app, tmp, 12000), "");
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::string read_request = "{\"cmd\":\"tab-read\",\"tab\":2,\"lines\":10000}\n";
    const std::string whole = raw_reply(socket, read_request);
    ASSERT_TRUE(whole.starts_with("{\"ok\":true") && whole.ends_with("\n")) << whole.substr(0, 200);
    ASSERT_GT(whole.size(), 700'000u) << "larger than a socket's sending room";
    int sent[2];
    ASSERT_EQ(::pipe(sent), 0);
    std::vector<pid_t> clients{unread_requests(socket, read_request, 24, false, sent[1], true)};
    ::close(sent[1]);
    EXPECT_EQ(wait_for_clients(sent[0], 1), 1) << "the program reading nothing did not send its requests";
    ::close(sent[0]);
    struct Reader {
        const char* name;
        std::size_t chunk;
        std::chrono::milliseconds pause;  // after each read
        std::chrono::milliseconds asleep;  // before the first
    } readers[] = {
        {"1-MiB/s", 16384, 16ms, 0ms},
        {"300-KiB/s", 16384, 53ms, 0ms},
        {"100-KiB/s", 8192, 80ms, 0ms},
        {"asleep-3-s", 65536, 0ms, 3000ms},
    };
    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    for (const Reader& r : readers)
        clients.push_back(reading_client(socket, read_request, r.name, r.chunk, r.pause, r.asleep, out[1]));
    ::close(out[1]);
    std::string report;
    char bytes[256];
    for (auto end = std::chrono::steady_clock::now() + 60s;
         std::ranges::count(report, '\n') < std::ssize(readers) && std::chrono::steady_clock::now() < end;) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 1000) < 0) break;
        if (entry.revents == 0) continue;
        ssize_t n = ::read(out[0], bytes, sizeof bytes);
        if (n <= 0) break;
        report.append(bytes, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    kill_all(clients);
    for (const Reader& r : readers) {
        EXPECT_NE(report.find(std::string(r.name) + " " + std::to_string(whole.size()) + " whole\n"), std::string::npos)
            << r.name << " of " << whole.size() << " bytes:\n"
            << report;
    }
}

// Eight programs that keep 32 long reads each unread: the user's own commands are answered at
// every try meanwhile, a status within two seconds and a read of a tab within four. They
// once failed "too many connections at once; try again" as every place was held, and a read
// of a tab waited for the UI thread behind all the reads of the others, past its 8 s ("the
// app did not answer in time"). Now a program has one request at a time on the UI thread's
// queue, and one that holds no place finds a spare one.
TEST(ControlProgram, ProgramsKeepingLongReadsUnreadLockNoCommandOut) {
    if (!room_for_descriptors(1024)) GTEST_SKIP() << "cannot hold 200 connections here";
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_EQ(start_with_busy_tab(app, tmp, 12000), "");
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::string read_request = "{\"cmd\":\"tab-read\",\"tab\":2,\"lines\":10000}\n";
    int sent[2];
    ASSERT_EQ(::pipe(sent), 0);
    std::vector<pid_t> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(unread_requests(socket, read_request, 32, false, sent[1], true));
    ::close(sent[1]);
    EXPECT_EQ(wait_for_clients(sent[0], 8), 8) << "the clients did not send their requests";
    ::close(sent[0]);
    std::vector<std::string> slow;
    for (int i = 0; i < 6; ++i) {
        auto asked = std::chrono::steady_clock::now();
        qv::shell::testing::Ran status = app.run({"--status", "--json"});
        auto took = std::chrono::steady_clock::now() - asked;
        if (status.exit != 0 || took >= 2s)
            slow.push_back("status " + std::to_string(i) + ": " + std::to_string(took / 1ms) + " ms, " + status.err);
        asked = std::chrono::steady_clock::now();
        qv::shell::testing::Ran read = app.run({"--tab", "read", "2", "--lines", "20"});
        took = std::chrono::steady_clock::now() - asked;
        if (read.exit != 0 || read.out.find(numbered_line(12000)) == std::string::npos || took >= 4s)
            slow.push_back("tab read " + std::to_string(i) + ": " + std::to_string(took / 1ms) + " ms, " + read.err);
        std::this_thread::sleep_for(200ms);
    }
    kill_all(clients);
    EXPECT_TRUE(slow.empty()) << slow.size() << " of 12 slow or refused, the first: " << slow.front();
}

// Eight programs that each send 16 request lines of a million bytes without their newline
// and then end, twice: the memory the app took for them goes back to the system within
// seconds of the end of their lines. (The app once kept 567 MB of a 745 MB peak with 6.4 MB
// in use: once it has freed a block that long, the allocator takes the next ones from its
// arenas, and keeps them there when they are freed.)
TEST(ControlProgram, TheMemoryOfUnfinishedLongLinesGoesBack) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_TRUE(app.start(quiet_app()));
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::uint64_t pid = app_pid(app);
    ASSERT_NE(pid, 0u);
    const std::uint64_t rss_before = rss_kb(pid);
    std::uint64_t rss_peak = 0;
    for (int round = 0; round < 2; ++round) {
        int sent[2];
        ASSERT_EQ(::pipe(sent), 0);
        std::vector<pid_t> clients;
        for (int i = 0; i < 8; ++i)
            clients.push_back(unread_requests(socket, std::string(1'000'000, 'a'), 16, false, sent[1]));
        ::close(sent[1]);
        EXPECT_EQ(wait_for_clients(sent[0], 8), 8) << "the clients did not send their lines";
        ::close(sent[0]);
        rss_peak = std::max(rss_peak, rss_kb(pid));
        kill_all(clients);
        // Their lines are dropped at the end of their streams.
        std::this_thread::sleep_for(500ms);
    }
    std::uint64_t rss_after = rss_kb(pid);
    for (auto end = std::chrono::steady_clock::now() + 6s;
         rss_after >= rss_before + 32 * 1024 && std::chrono::steady_clock::now() < end;) {
        std::this_thread::sleep_for(100ms);
        rss_after = rss_kb(pid);
    }
    // (Under AddressSanitizer freed blocks wait in its quarantine.)
    if (qv::testing::built_with_address_sanitizer()) return;
    ASSERT_GT(rss_peak, rss_before + 64 * 1024) << "the lines took no memory: before " << rss_before << " kB";
    EXPECT_LT(rss_after, rss_before + 32 * 1024) << "before: " << rss_before << " kB, peak: " << rss_peak << " kB";
}

}  // namespace

namespace {

// The reply's body to a POST of `path` to the HTTP mirror on `port`; empty when none came.
std::string post_to_mirror(std::uint16_t port, const std::string& path) {
    auto stream = qv::os::TcpStream::connect_loopback(port, 2s);
    if (!stream || !stream->set_read_timeout(10s)) return "";
    if (!stream->write_all("POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nContent-Length: 0\r\n\r\n"))
        return "";
    std::string reply;
    char buffer[4096];
    for (;;) {
        auto got = stream->read(buffer);
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    const std::size_t at = reply.find("\r\n\r\n");
    return at == std::string::npos ? "" : reply.substr(at + 4);
}

}  // namespace

// While eight other programs keep long reads of a busy tab coming for the UI thread, a
// status asked right after a command was answered shows that command's effect, at every
// try: the dictation started by --start and stopped by --stop, the orb shown and hidden by
// the mirror. The effects are posted to the UI thread as the commands are answered, and the
// status once answered from facts the UI thread had published before it ran them: "idle"
// for half a second after a --start whose own detail said "recording".
TEST(ControlProgram, AStatusRightAfterACommandShowsItsEffect) {
    if (!room_for_descriptors(1024)) GTEST_SKIP() << "cannot hold 200 connections here";
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    std::uint16_t port = 0;
    if (auto listener = qv::os::TcpListener::bind_loopback(0)) port = listener->port().value_or(0);
    ASSERT_NE(port, 0);
    const fs::path feed = tmp / "feed";
    fs::create_directories(feed);
    fs::copy_file(qv::testing::testdata("jfk.wav"), feed / "jfk.wav");
    ASSERT_EQ(qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"),
                                                  qv::config::models_dir(dirs) / "ggml-for-tests-long.en.bin"),
              "");
    ASSERT_EQ(start_with_busy_tab(app, tmp, 12000,
                                  "\n[dictation]\nmodel = \"for-tests-long.en\"\nhttp_mirror = true\nhttp_port = " +
                                      std::to_string(port) + "\n",
                                  {{"QV_DEBUG", "1"},
                                   {"QV_FEED_WAV", feed.string()},
                                   {"QV_STT_BIN", (qv::testing::program_dir() / "qv-fake-stt").string()}}),
              "");
    const fs::path socket = qv::config::control_socket_path(dirs);
    const std::string read_request = "{\"cmd\":\"tab-read\",\"tab\":2,\"lines\":10000}\n";
    int sent[2];
    ASSERT_EQ(::pipe(sent), 0);
    std::vector<pid_t> clients;
    for (int i = 0; i < 8; ++i)
        clients.push_back(unread_requests(socket, read_request, 32, false, sent[1], true));
    ::close(sent[1]);
    EXPECT_EQ(wait_for_clients(sent[0], 8), 8) << "the clients did not send their requests";
    ::close(sent[0]);
    // A status's word for the dictation and whether the orb is open.
    auto status_says = [&app](const char* key) {
        qv::shell::testing::Ran status = app.run({"--status", "--json"});
        auto report = qv::base::json::parse(status.out);
        if (status.exit != 0 || !report) return "no status: " + status.err;
        const qv::base::json::Value& value = (*report)[key];
        if (const std::string* text = value.as_string()) return *text;
        if (auto flag = value.as_bool()) return std::string(*flag ? "true" : "false");
        return "no " + std::string(key) + ": " + status.out;
    };
    std::vector<std::string> stale;
    const int rounds = 4;
    for (int i = 0; i < rounds; ++i) {
        qv::shell::testing::Ran started = app.run({"--start"});
        ASSERT_EQ(started.exit, 0) << started;
        if (std::string said = status_says("dictation"); said != "recording")
            stale.push_back(std::to_string(i) + ": after --start: " + said);
        qv::shell::testing::Ran stopped = app.run({"--stop"});
        ASSERT_EQ(stopped.exit, 0) << stopped;
        // What the stop ended in (the fake helper's transcript is no speech): anything but
        // the recording it stopped.
        if (std::string said = status_says("dictation"); said == "recording" || said.starts_with("no "))
            stale.push_back(std::to_string(i) + ": after --stop: " + said);
        std::string shown = post_to_mirror(port, "/widget/show");
        ASSERT_NE(shown.find("\"visible\":true"), std::string::npos) << shown;
        if (std::string said = status_says("orb_open"); said != "true")
            stale.push_back(std::to_string(i) + ": after the orb's show: " + said);
        std::string hidden = post_to_mirror(port, "/widget/toggle");
        ASSERT_NE(hidden.find("\"visible\":false"), std::string::npos) << hidden;
        if (std::string said = status_says("orb_open"); said != "false")
            stale.push_back(std::to_string(i) + ": after the orb's toggle: " + said);
    }
    kill_all(clients);
    EXPECT_TRUE(stale.empty()) << stale.size() << " of " << rounds * 4 << " stale, the first: " << stale.front();
}
