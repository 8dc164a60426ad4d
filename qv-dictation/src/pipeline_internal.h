#pragma once
// What the dictation service's steps share among themselves.

#include "qv-dictation/pipeline.h"

#include <chrono>
#include <optional>
#include <string>

namespace qv::dictation {

inline constexpr const char* pipeline_log_target = "qv_dictation::pipeline";

// Milliseconds, with a fraction, since `start`.
double ms_since(std::chrono::steady_clock::time_point start);

// What the delivery answers when it reached the delivery step.
struct DeliveryReport {
    std::string text;
    std::string delivered;
    std::string device;
    std::optional<std::string> error;
};

base::Result<DeliveryReport> deliver_transcript(DictationService& service, ActiveDictation& dictation,
                                                const stt::TranscribeResult& result, float peak);

// The service's sink: partial text into the history entry, progress to the shell.
class DictationSink final : public TranscribeSink {
  public:
    DictationSink(DictationService& service, std::string entry_id, std::uint64_t seconds)
        : service_(service), entry_id_(std::move(entry_id)), seconds_(seconds) {}
    void progress(std::int32_t pct) override;
    void partial(const std::string& text, std::uint32_t chunk, std::uint32_t chunks,
                 std::int32_t pct) override;

  private:
    void maybe_send(std::int32_t pct);
    DictationService& service_;
    std::string entry_id_;
    std::uint64_t seconds_;
    std::string partial_text_;
    std::optional<std::uint32_t> last_percent_;
};

// The catalogue's answer whether a model is multilingual, for the clean-up.
std::optional<bool> catalog_multilingual(std::string_view model_id);
// The deliverer's options from the dictation settings.
DeliverOptions deliver_options(const config::Settings& settings);

// The transcription's parameters for a WAV file, from the dictation's settings.
stt::TranscribeParams transcribe_params(DictationService& service, const config::Settings& settings,
                                        const std::filesystem::path& wav);

}  // namespace qv::dictation
