// The socket server in this process, over a fake engine and a fake machine probe, with a
// real client on its socket: what it does with a client that stops reading, and with a
// request that comes while an idle calibration runs (put in by the test, so that it can
// hold the loop as long as a real one may).

#include "qv-os/machine.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/server.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace serve_loop_test {
namespace {

using namespace std::chrono_literals;
namespace stt = qv::proto::stt;
using qv::stt::DeviceInfo;
using qv::stt::RunControl;
using qv::stt::RunError;
using qv::stt::Samples;
using qv::stt::TranscribeOptions;
using qv::stt::Transcript;
using Clock = std::chrono::steady_clock;

const DeviceInfo fake_cpu{"CPU", "Fake CPU", "cpu", stt::DeviceKind::cpu, 0, 0, std::nullopt};
const DeviceInfo fake_gpu{"Vulkan0", "Fake GPU", "vulkan", stt::DeviceKind::gpu, 8000, 8192, 0};

// Answers every run at once.
class InstantEngine final : public qv::stt::SpeechEngine {
  public:
    explicit InstantEngine(DeviceInfo device) : device_(std::move(device)) {}
    const DeviceInfo& device() const override { return device_; }
    std::int32_t threads() const override { return 1; }
    std::expected<Transcript, RunError> transcribe(const Samples&, const TranscribeOptions&,
                                                   const RunControl&) override {
        Transcript t;
        t.text = "done";
        return t;
    }

  private:
    DeviceInfo device_;
};

// An idle calibration that holds the loop until its cancel flag rises (or a minute has
// passed), and tells how often and when last it started and how often it was cancelled.
struct HeldCalibration {
    std::atomic<int> started{0};
    std::atomic<int> cancelled{0};
    std::atomic<Clock::rep> last_start{0};

    std::optional<std::string> run(const qv::stt::CancelFlag& cancel) {
        last_start = Clock::now().time_since_epoch().count();
        ++started;
        for (auto until = Clock::now() + 60s; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
            if (cancel->load()) {
                ++cancelled;
                return std::nullopt;
            }
        }
        return std::string("calibration held the loop for a minute");
    }
    bool wait_started(int count) const {
        for (auto until = Clock::now() + 20s; Clock::now() < until; std::this_thread::sleep_for(2ms)) {
            if (started.load() >= count) return true;
        }
        return false;
    }
};

// A server with a model on an untimed GPU once loaded, so that it calibrates when idle
// after a transcription; this process is the one let in.
struct Served {
    qv::testing::TempDir dir;
    std::filesystem::path socket = dir / "run" / "stt.sock";
    std::shared_ptr<HeldCalibration> calibration = std::make_shared<HeldCalibration>();
    qv::stt::ServiceState state;
    std::future<qv::base::Result<qv::stt::LeaveReason>> left;
    std::optional<qv::os::LocalStream> client;

    explicit Served(std::chrono::milliseconds write_limit = 10s,
                    std::chrono::milliseconds calibration_delay = 50ms) {
        qv::stt::ServiceConfig config;
        config.trim = false;
        config.parent = qv::os::current_process_id();
        config.times.calibration_delay = calibration_delay;
        config.times.write_limit = write_limit;
        qv::stt::SpeechOps ops;
        ops.load =
            [](const qv::stt::EngineRequest& r) -> qv::base::Result<std::shared_ptr<qv::stt::SpeechEngine>> {
            return std::make_shared<InstantEngine>(r.device);
        };
        ops.probe = [](const qv::stt::ProbeInput& in) {
            qv::stt::ProbeState p;
            p.fingerprint = "0123456789abcdef";
            p.cache = qv::stt::new_probe_cache(p.fingerprint, {});
            p.cpu = fake_cpu;
            p.gpus = {fake_gpu};
            p.model_id = in.model_id;
            p.model_size = in.model_size;
            p.choice = qv::stt::DeviceChoice{fake_gpu, "a GPU", {}, true};
            return p;
        };
        ops.calibrate = [held = calibration](qv::stt::ServiceState&, const qv::stt::CancelFlag& cancel) {
            return held->run(cancel);
        };
        state = qv::stt::new_service_state(config, ops);
        left = std::async(std::launch::async, [this] { return qv::stt::serve(socket, 30s, state); });
        for (auto until = Clock::now() + 20s; !client && Clock::now() < until;
             std::this_thread::sleep_for(5ms)) {
            if (!std::filesystem::exists(socket)) continue;
            if (auto connected = qv::os::LocalStream::connect(socket)) client.emplace(std::move(*connected));
        }
    }
    // A server that has not left yet is let go by closing the client.
    ~Served() {
        if (client) client->close();
    }

    bool left_within(std::chrono::seconds limit) { return left.wait_for(limit) == std::future_status::ready; }
};

// Event lines off the client's side.
struct Lines {
    qv::os::LocalStream& stream;
    std::string buffer;

    // The next line; none at the end of the stream or after `timeout` without one.
    std::optional<std::string> next(std::chrono::seconds timeout = 20s) {
        (void)stream.set_read_timeout(timeout);
        for (;;) {
            if (std::size_t end = buffer.find('\n'); end != std::string::npos) {
                std::string line = buffer.substr(0, end);
                buffer.erase(0, end + 1);
                return line;
            }
            char chunk[65536];
            auto n = stream.read(chunk);
            if (!n || *n == 0) return std::nullopt;
            buffer.append(chunk, *n);
        }
    }
    // The next event that is neither progress nor notice.
    std::optional<stt::Event> answer() {
        while (auto line = next()) {
            auto event = stt::read_event(*line);
            if (!event) return std::nullopt;
            if (!std::holds_alternative<stt::ProgressEvent>(*event) &&
                !std::holds_alternative<stt::NoticeEvent>(*event))
                return std::move(*event);
        }
        return std::nullopt;
    }
};

stt::LoadParams gpu_load(const std::filesystem::path& data_dir) {
    stt::LoadParams p;
    p.model_id = "tiny";
    p.model_path = qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
    p.data_dir = data_dir.string();
    return p;
}

stt::Request transcription(std::uint64_t id) {
    return stt::TranscribeParams{id, qv::testing::testdata("jfk.wav").string(), "en", "", false};
}

std::optional<std::uint64_t> result_id(const std::optional<stt::Event>& event) {
    if (!event) return std::nullopt;
    if (const auto* result = std::get_if<stt::TranscribeResult>(&*event)) return result->id;
    return std::nullopt;
}

// A calibration that would hold the loop for a minute gives way to the request that
// comes while it runs: the request is answered at once, and the calibration starts again
// at the next quiet moment, never before the quiet time has passed.
TEST(ServeLoop, ARequestDuringAnIdleCalibrationGoesFirst) {
    const auto quiet = 250ms;
    Served served(10s, quiet);
    ASSERT_TRUE(served.client);
    Lines lines{*served.client, {}};
    ASSERT_TRUE(lines.next());  // hello
    ASSERT_TRUE(served.client->write_all(stt::write_request(stt::Request{gpu_load(served.dir.path())})));
    auto ready = lines.answer();
    ASSERT_TRUE(ready && std::holds_alternative<stt::Ready>(*ready));

    for (std::uint64_t id : {1, 2, 3}) {
        SCOPED_TRACE(id);
        const auto sent = Clock::now();
        ASSERT_TRUE(served.client->write_all(stt::write_request(transcription(id))));
        EXPECT_EQ(result_id(lines.answer()), std::optional<std::uint64_t>(id));
        // Quiet after a result: the calibration starts, and the next request stops it.
        ASSERT_TRUE(served.calibration->wait_started(static_cast<int>(id)));
        EXPECT_GE(Clock::time_point(Clock::duration(served.calibration->last_start.load())) - sent, quiet);
    }
    EXPECT_EQ(served.calibration->cancelled.load(), 2);

    ASSERT_TRUE(served.client->write_all(stt::write_request(stt::Request{stt::ByeParams{}})));
    EXPECT_EQ(lines.next(), std::optional<std::string>("{\"event\":\"bye\",\"reason\":\"asked to leave\"}"));
    ASSERT_TRUE(served.left_within(20s));
    auto reason = served.left.get();
    ASSERT_TRUE(reason) << reason.error().message;
    EXPECT_EQ(*reason, qv::stt::LeaveReason::asked_to_leave);
    EXPECT_EQ(served.calibration->cancelled.load(), 3);
}

// A client that sends and never reads: the helper's answers fill the connection, the
// first that cannot be written within the write limit drops the client, and the helper
// leaves as when the client's input ends. The client reads what was sent before, then
// the end of the stream.
TEST(ServeLoop, AClientThatStopsReadingIsDropped) {
    Served served(200ms);
    ASSERT_TRUE(served.client);
    auto sending = served.client->try_clone();
    ASSERT_TRUE(sending) << sending.error().message;
    // Lines that cannot be read as requests, each answered with an error: megabytes of
    // answers, far beyond what the connection holds.
    std::thread sender([out = std::move(*sending)]() mutable {
        (void)out.set_write_timeout(30s);
        std::string bad;
        for (int i = 0; i < 4096; ++i)
            bad += "x\n";
        for (int i = 0; i < 12; ++i) {
            if (!out.write_all(bad)) return;
        }
    });
    const bool left = served.left_within(20s);
    EXPECT_TRUE(left) << "the server still waits to write to a client that reads nothing";
    if (left) {
        auto reason = served.left.get();
        ASSERT_TRUE(reason) << reason.error().message;
        EXPECT_EQ(*reason, qv::stt::LeaveReason::shell_disconnected);
    }

    Lines lines{*served.client, {}};
    auto hello = lines.next();
    ASSERT_TRUE(hello);
    EXPECT_TRUE(hello->starts_with("{\"event\":\"hello\",")) << *hello;
    std::size_t errors = 0;
    while (auto line = lines.next()) {
        ASSERT_TRUE(line->starts_with("{\"event\":\"error\",\"id\":null,\"message\":\"bad request: "))
            << *line;
        ++errors;
    }
    EXPECT_GT(errors, 0u);
    EXPECT_LT(errors, 12u * 4096u);
    served.client->close();
    sender.join();
}

}  // namespace
}  // namespace serve_loop_test
