#pragma once
// The client of the speech helper qv-stt: finds the program, starts one helper per need
// on a socket of its own, checks its hello, sends loads and transcriptions and waits for
// their answers, starts a helper that left again with the model it had, and ends it.
// The dictation service reaches it only through the table SpeechEngine.

#include "qv-base/channel.h"
#include "qv-base/poison_mutex.h"
#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_wire.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::dictation {

namespace stt = qv::proto::stt;

// The helper program: QV_STT_BIN when set (whatever it holds), else "qv-stt" beside the
// running program, in "../libexec/tolvane" or in "../lib/tolvane" (".exe" on Windows),
// the first that is a file; else the bare name, which the start looks up on the PATH.
std::filesystem::path find_speech_helper();

// Where a transcription's progress goes, on the waiting thread.
class TranscribeSink {
  public:
    virtual ~TranscribeSink() = default;
    virtual void progress(std::int32_t pct) = 0;
    virtual void partial(const std::string& text, std::uint32_t chunk, std::uint32_t chunks,
                         std::int32_t pct) = 0;
};

// The table of operations the dictation service uses for speech.
class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    // Loads a model: its Ready, or a message.
    virtual base::Result<stt::Ready> request(stt::LoadParams params) = 0;
    // Transcribes within `limit`, renewed by every progress or partial event.
    virtual base::Result<stt::TranscribeResult> transcribe(stt::TranscribeParams params,
                                                           std::chrono::nanoseconds limit,
                                                           TranscribeSink& sink) = 0;
    virtual void kill() = 0;
    virtual std::vector<std::string> take_notices() = 0;
    virtual void ping() = 0;
    // The process id of a helper that runs and is connected.
    virtual std::optional<std::uint32_t> is_running() = 0;
    virtual void apply_settings(const config::Settings& settings) = 0;
};

// What a start needs.
struct SpeechClientConfig {
    std::filesystem::path program;
    std::filesystem::path runtime_dir;
    os::ChildEnv env;
    std::optional<std::filesystem::path> log_path;  // the helper's error output
    std::uint64_t idle_secs = 120;
};

// The client's windows; tests shorten them.
struct SpeechClientTimes {
    std::chrono::nanoseconds connect_window = std::chrono::seconds(10);
    std::chrono::nanoseconds connect_poll = std::chrono::milliseconds(15);
    std::chrono::nanoseconds hello_window = std::chrono::seconds(10);
    std::chrono::nanoseconds load_window = std::chrono::seconds(120);
    std::chrono::nanoseconds stop_window = std::chrono::seconds(3);
    std::chrono::nanoseconds stop_poll = std::chrono::milliseconds(20);
    // Tests only: runs after a load request was written, before its wait.
    std::function<void()> after_load_send;
    // Tests only: asks for the process at the other end of a helper's socket in place of
    // the system.
    std::function<std::expected<std::uint32_t, os::PeerPidError>(const os::LocalStream&)> peer_lookup;
};

class SpeechHelperClient final : public SpeechEngine {
  public:
    explicit SpeechHelperClient(SpeechClientConfig config, SpeechClientTimes times = {});
    // Ends the helper: bye, up to the stop window, then a kill.
    ~SpeechHelperClient() override;

    base::Result<stt::Ready> request(stt::LoadParams params) override;
    base::Result<stt::TranscribeResult> transcribe(stt::TranscribeParams params,
                                                   std::chrono::nanoseconds limit,
                                                   TranscribeSink& sink) override;
    void kill() override;
    std::vector<std::string> take_notices() override;
    void ping() override;
    std::optional<std::uint32_t> is_running() override;
    void apply_settings(const config::Settings& settings) override;

    // Starts a helper unless a live one runs.
    base::Status start_speech_helper();
    // Writes one request line. With `events`, the waiting handle on the helper's queue is
    // taken in the same hold of the live lock.
    base::Status send_request(const stt::Request& request, base::Receiver<stt::Event>* events = nullptr);
    // Loads the remembered model again, after `reason`.
    base::Result<stt::Ready> restart_and_send(const std::string& reason);
    // Bye, the stop window, then a kill; the destructor runs it.
    void stop_speech_helper();

    // The socket of the helper started last ("" before the first start), for tests.
    std::filesystem::path last_socket_path() const;

    struct RunningHelper;

  private:
    base::Result<stt::Event> wait_for(const base::Receiver<stt::Event>& events,
                                      std::chrono::nanoseconds window, bool for_load, std::uint64_t id,
                                      TranscribeSink* sink);

    SpeechClientTimes times_;
    base::PoisonMutex<SpeechClientConfig> config_;
    base::PoisonMutex<std::unique_ptr<RunningHelper>> live_;
    base::PoisonMutex<std::vector<std::string>> notices_;
    base::PoisonMutex<std::optional<stt::LoadParams>> last_load_;
    // The live helper's pid, 0 for none: is_running never waits for the live lock.
    std::shared_ptr<std::atomic<std::uint32_t>> live_pid_;
    mutable std::mutex socket_path_mutex_;
    std::filesystem::path last_socket_;
    bool stopped_ = false;
};

}  // namespace qv::dictation
