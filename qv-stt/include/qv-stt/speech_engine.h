#pragma once
// A speech model loaded on one device, as the request handlers and the calibration see
// it: whisper.cpp's engine in the program, a fake in tests.

#include "qv-base/result.h"
#include "qv-stt/engine.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qv::stt {

class SpeechEngine {
  public:
    virtual ~SpeechEngine() = default;
    virtual const DeviceInfo& device() const = 0;
    virtual std::int32_t threads() const = 0;
    // Runs on the caller's thread.
    virtual std::expected<Transcript, RunError> transcribe(const Samples& samples,
                                                           const TranscribeOptions& options,
                                                           const RunControl& run) = 0;
};

struct EngineRequest {
    std::filesystem::path model_path;
    std::string model_id;
    DeviceInfo device;
    std::int32_t threads = 1;
    std::optional<std::filesystem::path> vad_model;
    std::optional<FaultMode> fault;
    std::optional<bool> flash_attn;  // none: the device's default
};

using EngineLoader = std::function<base::Result<std::shared_ptr<SpeechEngine>>(const EngineRequest& request)>;

// Loads with whisper.cpp (engine_load).
base::Result<std::shared_ptr<SpeechEngine>> load_whisper_engine(const EngineRequest& request);

}  // namespace qv::stt
