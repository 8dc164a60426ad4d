// The control socket of the real program, tolvane --background: under a thousand silent
// connections from this test, with the program's own command line asking it meanwhile;
// and under many connections of one client process at once.

#include "program_run.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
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

}  // namespace
