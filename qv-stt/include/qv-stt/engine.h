#pragma once
// The speech engine over whisper.cpp: a model loaded on one device (the CPU or a GPU)
// with one whisper state, and transcription of 16 kHz mono samples with optional
// voice-activity detection, a deadline, cancellation, progress and injected faults.
// whisper.cpp's headers stay inside the engine's source.

#include "qv-base/result.h"
#include "qv-proto/speech_probe.h"
#include "qv-proto/speech_wire.h"
#include "qv-stt/audio.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::stt {

using proto::stt::DeviceInfo;
using proto::stt::Segment;

// Failures injected on GPU engines, for tests (QV_STT_TEST=1 with QV_STT_FAULT).
enum class FaultMode : std::uint8_t { gpu_init, gpu_error, gpu_hang, gpu_freeze, gpu_load_hang };

// The fault that the two variables name: only when test is exactly "1", the fault's name
// trimmed of white space and matched exactly.
std::optional<FaultMode> parse_fault(const std::optional<std::string>& test,
                                     const std::optional<std::string>& fault);

struct TranscribeOptions {
    std::string language;  // empty or "auto": detect
    std::string prompt;
    bool vad = false;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct RunControl {
    std::optional<std::chrono::steady_clock::time_point> deadline;
    CancelFlag cancel;  // none: never cancelled
    std::function<void(int)> progress;
    // For the caller of chunked transcriptions; the engine never calls it.
    std::function<void(std::uint32_t chunk, std::uint32_t chunks, const std::string& text, int pct)> partial;
    std::optional<FaultMode> fault;
};

struct Transcript {
    std::string text;
    std::vector<Segment> segments;
    std::uint64_t vad_ms = 0;
    std::uint64_t decode_ms = 0;
    bool vad_used = false;
};

struct RunError {
    enum class Kind : std::uint8_t { cancelled, timed_out, failed };
    Kind kind = Kind::failed;
    std::string message;  // failed only

    // "cancelled", "it ran past its time limit", or the message.
    std::string text() const;
    static RunError cancelled() { return {Kind::cancelled, {}}; }
    static RunError timed_out() { return {Kind::timed_out, {}}; }
    static RunError failed(std::string message) { return {Kind::failed, std::move(message)}; }
};

// One model on one device. Shared by the threads that transcribe with it; runs on it
// take turns.
class Engine {
  public:
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const DeviceInfo& device() const { return device_; }
    const std::string& model_id() const { return model_id_; }
    const std::optional<std::filesystem::path>& vad_model() const { return vad_model_; }
    std::uint64_t load_ms() const { return load_ms_; }
    std::int32_t threads() const { return threads_; }
    bool multilingual() const { return multilingual_; }
    bool is_gpu() const { return device_.kind != proto::stt::DeviceKind::cpu; }

    // The whisper objects; only the engine's source sees inside.
    struct State;

  private:
    Engine() = default;
    friend base::Result<std::shared_ptr<Engine>> engine_load(const std::filesystem::path&, std::string,
                                                             const DeviceInfo&, std::int32_t,
                                                             std::optional<std::filesystem::path>,
                                                             std::optional<FaultMode>, std::optional<bool>);
    friend std::expected<Transcript, RunError> engine_transcribe(Engine&, const Samples&,
                                                                 const TranscribeOptions&, const RunControl&);

    DeviceInfo device_;
    std::string model_id_;
    std::optional<std::filesystem::path> vad_model_;
    std::uint64_t load_ms_ = 0;
    std::int32_t threads_ = 1;
    bool multilingual_ = false;
    std::unique_ptr<State> state_;
};

// Flash attention by default: on for the CPU, off for a GPU.
bool default_flash_attn(const DeviceInfo& device);
// QV_STT_FLASH_ATTN's value: on for exactly "1", off for exactly "0", else none.
std::optional<bool> parse_flash_attn(const std::optional<std::string>& value);

// Loads the model on the device. flash_attn none: the device's default. The model
// file is opened here and read through a loader, so any path opens on every system.
// Errors: "{device name}: injected fault: the GPU backend refused to start", "loading
// the model failed: {}", "whisper state: {}", "{device name}: {GPU check}".
base::Result<std::shared_ptr<Engine>> engine_load(const std::filesystem::path& model_path,
                                                  std::string model_id, const DeviceInfo& device,
                                                  std::int32_t threads,
                                                  std::optional<std::filesystem::path> vad_model,
                                                  std::optional<FaultMode> fault,
                                                  std::optional<bool> flash_attn = std::nullopt);

// Transcribes on the caller's thread, holding the engine's state for the whole run.
std::expected<Transcript, RunError> engine_transcribe(Engine& engine, const Samples& samples,
                                                      const TranscribeOptions& options,
                                                      const RunControl& run);

// Whether whisper.cpp's captured log says it set the GPU `device_id` up.
base::Status verify_gpu_use(const std::vector<std::string>& lines, std::string_view device_id);

// The language handed to the decoder: "en" for an English-only model; none (detect) for
// empty, "auto" or a language whisper.cpp does not know (logged).
std::optional<std::string> pick_language(bool multilingual, std::string_view language);

// The speech-only audio for the VAD segments (start, end) in hundredths of a second:
// each segment's samples, with 100 ms of padding after and 100 ms of silence between
// segments. None when nothing is left.
std::optional<Samples> stitch_speech(const Samples& samples,
                                     const std::vector<std::pair<float, float>>& segments);

// The transcript's text: every "[BLANK_AUDIO]" removed, then trimmed.
std::string clean_text(std::string_view text);
// Drops the segments whose text is empty once cleaned; the others keep their text.
void drop_blank_segments(std::vector<Segment>& segments);

std::optional<DeviceInfo> find_device(std::vector<DeviceInfo> devices, std::string_view id);
void shift_segments(std::vector<Segment>& target, const std::vector<Segment>& source, std::int64_t offset_ms);

// Whole milliseconds of a duration, truncated.
std::uint64_t whole_ms(std::chrono::steady_clock::duration d);

}  // namespace qv::stt
