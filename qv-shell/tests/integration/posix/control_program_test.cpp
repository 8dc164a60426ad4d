// The control socket of the real program under clients that connect and send nothing:
// tolvane --background, a thousand silent connections from this test, and the program's
// own command line asking it meanwhile.

#include "program_run.h"
#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <filesystem>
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

TEST(ControlProgram, SilentClientsHoldNoThreadsAndTheCommandLineIsAnswered) {
    if (!room_for_descriptors(1500)) GTEST_SKIP() << "cannot hold 1,000 connections here";
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
    std::map<std::string, std::string> env = {{"QV_NO_TRAY", "1"},
                                              {"QV_SKIP_SHORTCUTS", "1"},
                                              {"QV_SKIP_KELDA_HEALTH", "1"},
                                              {"QV_SKIP_SPEECH_CHECK", "1"}};
    qv::shell::testing::BackgroundApp app{qv::testing::program_dir() / "tolvane", tmp.path()};
    ASSERT_TRUE(app.start(env));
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
    ASSERT_TRUE(stream->write_all("{\"cmd\":\"ping\"}\n"));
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

}  // namespace
