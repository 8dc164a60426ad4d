// The speech client with the real qv-stt and the test model.

#include "qv-base/log_capture.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/error.h"
#include "qv-os/socket.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;
using namespace std::chrono_literals;
using qv::dictation::SpeechClientConfig;
using qv::dictation::SpeechClientTimes;
using qv::dictation::SpeechHelperClient;
using qv::testing::TempDir;

namespace {

// Drops what the client reports on the way; the tests look only at the final result.
struct NoSink : qv::dictation::TranscribeSink {
    void progress(std::int32_t) override {}
    void partial(const std::string&, std::uint32_t, std::uint32_t, std::int32_t) override {}
};

// The number after the last "-" of "qv-stt-{pid}-{n}.sock".
std::uint64_t socket_number(const fs::path& socket) {
    // For "qv-stt-4711-3.sock" the stem is "qv-stt-4711-3" and the text after its last dash gives
    // 3. Searching from the end matters because the name holds other dashes.
    std::string stem = socket.stem().string();
    return std::stoull(stem.substr(stem.rfind('-') + 1));
}

// The client of the real helper, its error output in dir/state/qv-stt.log.
SpeechClientConfig helper_config(const TempDir& dir, fs::path program) {
    SpeechClientConfig config;
    config.program = std::move(program);
    config.runtime_dir = dir / "run";
    // Values set in the shell that runs the tests must not reach the helper. A case that wants one
    // of them puts it back through env.set, as the last wrapper case does, and so needs the set
    // entries to win over this list.
    config.env.remove = {"QV_STT_DEVICE",  "QV_STT_TEST",      "QV_STT_FAULT",
                         "QV_STT_LOG",     "QV_STT_AUTOCAL",   "QV_STT_PEER_ERROR"};
    // The path is tidied as text, without a look at the disk: a program folder /b/bin gives
    // /b/lib/tolvane/ggml.
    config.env.set = {
        {"QV_GGML_DIR",
         (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal().string()}};
    config.log_path = dir / "state" / "qv-stt.log";
    fs::create_directories(dir / "state");
    return config;
}

// Asks for the CPU by name, so a machine with a GPU gives the same device id that the tests
// compare with.
stt::LoadParams test_model_load(const TempDir& dir) {
    stt::LoadParams load;
    load.model_id = "for-tests-tiny.en";
    load.model_path = qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
    load.device = stt::CpuDevice{};
    load.threads = 2;
    load.data_dir = (dir / "data").string();
    return load;
}

// One client goes through a load, a transcription, the helper's own exit and a second
// transcription. The test sends no second load: the client has to start a new helper and repeat
// the first one by itself.
TEST(SpeechClientWithHelper, LoadsTranscribesAndComesBackAfterLeavingOnIdle) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    TempDir dir;
    SpeechClientConfig config = helper_config(dir, qv::testing::program_dir() / "qv-stt");
    config.idle_secs = 1;
    SpeechHelperClient client(config);

    stt::LoadParams load = test_model_load(dir);
    auto ready = client.request(load);
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(ready->device.id, "CPU");
    // Kept to compare with the number after the restart.
    std::uint64_t first = socket_number(client.last_socket_path());

    NoSink sink;
    // The id is an arbitrary number that must come back in the result; the second request uses
    // another, so an old answer cannot pass for the new one.
    stt::TranscribeParams t{41, qv::testing::testdata("jfk.wav").string(), "en", "", false};
    auto result = client.transcribe(t, 300s, sink);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->id, 41u);
    EXPECT_EQ(result->timings.audio_ms, 11000u);
    EXPECT_EQ(result->device.id, "CPU");

    // The helper leaves after its idle second.
    for (int i = 0; i < 300 && client.is_running(); ++i)
        std::this_thread::sleep_for(50ms);
    // The loop waits at most 300 times 50 ms, 15 seconds, and ends as soon as the helper is gone.
    ASSERT_FALSE(client.is_running());
    // Empties the captured records, so the search below sees only what the second transcription
    // logged.
    logs->take();

    t.id = 42;
    auto again = client.transcribe(t, 300s, sink);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->id, 42u);
    // One more than before means that exactly one new socket was made for the restart.
    EXPECT_EQ(socket_number(client.last_socket_path()), first + 1);
    bool logged = false;
    for (const auto& r : logs->take()) {
        if (r.target == "qv_dictation::stt_client" &&
            r.message == "the speech helper had left: loading for-tests-tiny.en again")
            logged = true;
    }
    EXPECT_TRUE(logged);
}

// QV_STT_BIN naming a wrapper script that runs the real helper, as a child of its own or in
// its own place; and a system that cannot name the process at either end of the socket,
// where both ends go on and each says once that it did not check. Each carries a load.
TEST(SpeechClientWithHelper, AWrapperScriptAndASystemThatCannotNameThePeer) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    struct Case {
        std::string name;
        std::optional<std::string> wrapper;  // how a script runs the helper
        bool unnamed;
    };
    const Case cases[] = {
        {"a wrapper that starts the helper", "", false},
        {"a wrapper in whose place the helper runs", "exec ", false},
        {"no names for the ends of the socket", std::nullopt, true},
    };
    const fs::path helper = qv::testing::program_dir() / "qv-stt";
    // The expected messages take the error text from the same source as the code under test, as
    // its wording differs between systems.
    const std::string unsupported = qv::os::os_error_text(EOPNOTSUPP);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        fs::path program = helper;
        // It is the presence of the text that counts, not its length: the empty prefix still makes
        // a script, one whose shell starts the helper as a child.
        if (c.wrapper) {
            program = dir / "qv-stt-wrapper";
            // With the prefix "exec " and a helper at /b/qv-stt the second line reads exec
            // '/b/qv-stt' "$@". The single quotes hold a path with blanks together, and "$@" hands
            // on each argument unchanged.
            qv::testing::write_file(program, "#!/bin/sh\n" + *c.wrapper + "'" + helper.string() + "' \"$@\"\n");
            fs::permissions(program, fs::perms::owner_all);
        }
        // Must be set before the next line, where find_speech_helper looks the program up.
        qv::testing::ScopedEnv bin("QV_STT_BIN", program.string());
        SpeechClientConfig config = helper_config(dir, qv::dictation::find_speech_helper());
        SpeechClientTimes times;
        // Each end of the socket is made to fail separately: the helper through variables in its
        // own process, the client through a replaced lookup in this one.
        if (c.unnamed) {
            config.env.set.emplace_back("QV_STT_TEST", "1");
            config.env.set.emplace_back("QV_STT_PEER_ERROR", std::to_string(EOPNOTSUPP));
            times.peer_lookup = [](const qv::os::LocalStream&) {
                return std::expected<std::uint32_t, qv::os::PeerPidError>(std::unexpected(
                    qv::os::PeerPidError{true, qv::os::os_error(EOPNOTSUPP)}));
            };
        }
        logs->take();
        {
            // The client lives only in this block, so its destructor has run before the two logs
            // are read.
            SpeechHelperClient client(config, times);
            auto ready = client.request(test_model_load(dir));
            ASSERT_TRUE(ready) << ready.error().message << "\n"
                               << qv::testing::read_file(dir / "state" / "qv-stt.log");
            EXPECT_EQ(ready->device.id, "CPU");
        }
        int client_said = 0;
        for (const auto& r : logs->take()) {
            if (r.message.starts_with("this system cannot tell which process holds the speech helper's socket (" +
                                      unsupported + ")"))
                ++client_said;
        }
        // Counting, rather than searching, also catches a message that is given twice.
        EXPECT_EQ(client_said, c.unnamed ? 1 : 0);
        const std::string helper_log = qv::testing::read_file(dir / "state" / "qv-stt.log");
        const std::string helper_line = "qv-stt: this system cannot tell which process connected (" + unsupported +
                                        "): the connection is taken without that check\n";
        // The line must be there in the unnamed case and missing in the others, where a check that
        // could not be made would show that the wrapper got in the way.
        EXPECT_EQ(helper_log.find(helper_line) != std::string::npos, c.unnamed) << helper_log;
        EXPECT_EQ(helper_log.find("refused"), std::string::npos) << helper_log;
    }
}

}  // namespace
