// The helper sockets a killed run of the program left in the run folder go when the next
// run makes its speech client; nothing that a running helper may still answer on, and
// nothing that is not one of our helper sockets, is touched (AF_UNIX: native only).

#include "qv-dictation/speech_helper_paths.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace stale_helper_sockets_test {
namespace {

namespace fs = std::filesystem;

qv::os::Child start(std::vector<std::string> args) {
    qv::os::Command c;
    c.program = args.front();
    c.args.assign(args.begin() + 1, args.end());
    c.std_in = qv::os::Stdio::null();
    c.std_out = qv::os::Stdio::null();
    c.kill_on_close = true;
    auto child = qv::os::spawn(c);
    EXPECT_TRUE(child) << child.error().message;
    return std::move(*child);
}

// A socket file that nobody listens on any more.
void left_socket(const fs::path& path) {
    auto listener = qv::os::LocalListener::bind(path);
    ASSERT_TRUE(listener) << listener.error().message;
}

std::string sock(std::uint32_t pid, int n) {
    return "qv-stt-" + std::to_string(pid) + "-" + std::to_string(n) + ".sock";
}

TEST(StaleHelperSockets, GoWhenTheSpeechClientIsMadeAndLiveOnesStay) {
    qv::testing::TempDir dir;
    const fs::path run = dir / "run";
    fs::create_directories(run);

    qv::os::Child ended = start({"/bin/true"});
    const std::uint32_t dead = ended.pid();
    ASSERT_TRUE(ended.wait());
    qv::os::Child running = start({"/bin/sleep", "60"});
    const std::uint32_t alive = running.pid();
    const std::uint32_t self = qv::os::current_process_id();

    left_socket(run / sock(dead, 0));
    left_socket(run / sock(alive, 1));
    auto listening = qv::os::LocalListener::bind(run / sock(alive, 2));
    ASSERT_TRUE(listening) << listening.error().message;
    left_socket(run / sock(self, 3));
    qv::testing::write_file(run / sock(dead, 4), "not a socket");
    fs::create_directory(run / sock(dead, 5));
    const std::vector<std::string> others = {"qv-stt-" + std::to_string(dead) + ".sock",
                                             sock(dead, 6) + ".old",
                                             "qv-stt-" + std::to_string(dead) + "-x.sock", "tolvane.sock"};
    for (const std::string& other : others)
        left_socket(run / other);

    qv::dictation::SpeechClientConfig config;
    config.program = "qv-stt";
    config.runtime_dir = run;
    { qv::dictation::SpeechHelperClient client(config); }

    EXPECT_FALSE(fs::exists(run / sock(dead, 0))) << "a run that ended";
    EXPECT_FALSE(fs::exists(run / sock(alive, 1))) << "a running process, nobody listening";
    EXPECT_TRUE(qv::os::is_socket_file(run / sock(alive, 2))) << "a helper still listening";
    EXPECT_TRUE(qv::os::is_socket_file(run / sock(self, 3))) << "this process's own";
    EXPECT_EQ(qv::testing::read_file(run / sock(dead, 4)), "not a socket");
    EXPECT_TRUE(fs::is_directory(run / sock(dead, 5)));
    for (const std::string& other : others)
        EXPECT_TRUE(qv::os::is_socket_file(run / other)) << other;

    // The helper that listens still takes its connection.
    auto connected = qv::os::LocalStream::connect(run / sock(alive, 2));
    EXPECT_TRUE(connected) << connected.error().error.message;
    // A missing run folder is no error.
    EXPECT_TRUE(qv::dictation::remove_stale_helper_sockets(dir / "none").empty());
}

}  // namespace
}  // namespace stale_helper_sockets_test
