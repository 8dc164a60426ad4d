// The speech client with the real qv-stt and the test model.

#include "qv-base/log_capture.h"
#include "qv-dictation/stt_client.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;
using namespace std::chrono_literals;
using qv::dictation::SpeechClientConfig;
using qv::dictation::SpeechHelperClient;
using qv::testing::TempDir;

namespace {

struct NoSink : qv::dictation::TranscribeSink {
    void progress(std::int32_t) override {}
    void partial(const std::string&, std::uint32_t, std::uint32_t, std::int32_t) override {}
};

// The number after the last "-" of "qv-stt-{pid}-{n}.sock".
std::uint64_t socket_number(const fs::path& socket) {
    std::string stem = socket.stem().string();
    return std::stoull(stem.substr(stem.rfind('-') + 1));
}

TEST(SpeechClientWithHelper, LoadsTranscribesAndComesBackAfterLeavingOnIdle) {
    auto* logs = qv::base::capture_logs();
    ASSERT_NE(logs, nullptr);
    TempDir dir;
    SpeechClientConfig config;
    config.program = qv::testing::program_dir() / "qv-stt";
    config.runtime_dir = dir / "run";
    config.env.remove = {"QV_STT_DEVICE", "QV_STT_TEST", "QV_STT_FAULT", "QV_STT_LOG", "QV_STT_AUTOCAL"};
    config.env.set = {
        {"QV_GGML_DIR",
         (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal().string()}};
    config.log_path = dir / "state" / "qv-stt.log";
    fs::create_directories(dir / "state");
    config.idle_secs = 1;
    SpeechHelperClient client(config);

    stt::LoadParams load;
    load.model_id = "for-tests-tiny.en";
    load.model_path = qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
    load.device = stt::CpuDevice{};
    load.threads = 2;
    load.data_dir = (dir / "data").string();
    auto ready = client.request(load);
    ASSERT_TRUE(ready) << ready.error().message;
    EXPECT_EQ(ready->device.id, "CPU");
    std::uint64_t first = socket_number(client.last_socket_path());

    NoSink sink;
    stt::TranscribeParams t{41, qv::testing::testdata("jfk.wav").string(), "en", "", false};
    auto result = client.transcribe(t, 300s, sink);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(result->id, 41u);
    EXPECT_EQ(result->timings.audio_ms, 11000u);
    EXPECT_EQ(result->device.id, "CPU");

    // The helper leaves after its idle second.
    for (int i = 0; i < 300 && client.is_running(); ++i)
        std::this_thread::sleep_for(50ms);
    ASSERT_FALSE(client.is_running());
    logs->take();

    t.id = 42;
    auto again = client.transcribe(t, 300s, sink);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->id, 42u);
    EXPECT_EQ(socket_number(client.last_socket_path()), first + 1);
    bool logged = false;
    for (const auto& r : logs->take()) {
        if (r.target == "qv_dictation::stt_client" &&
            r.message == "the speech helper had left: loading for-tests-tiny.en again")
            logged = true;
    }
    EXPECT_TRUE(logged);
}

}  // namespace
