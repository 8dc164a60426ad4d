#pragma once
// The speech status: which device dictation runs on and, when it is not a graphics card,
// why not and what to do; derived from the speech helper's probe report, kept in
// speech-status.json, and the inputs the probe gets.

#include "qv-base/json_record.h"
#include "qv-config/settings.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-os/process.h"
#include "qv-proto/speech_probe.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qv::dictation {

enum class SpeechStatusKind : std::uint8_t {
    gpu,
    cpu_no_driver,
    cpu_gpu_failed,
    cpu_no_loader,
    cpu_plugin_failed,
    cpu_by_choice,
    cpu_faster,
    cpu_untimed,
    cpu_no_gpu,
};
constexpr auto json_enum(SpeechStatusKind) {
    return base::json::enum_names("gpu", "cpu-no-driver", "cpu-gpu-failed", "cpu-no-loader",
                                  "cpu-plugin-failed", "cpu-by-choice", "cpu-faster", "cpu-untimed",
                                  "cpu-no-gpu");
}

struct Fix {
    std::optional<std::string> command;
    std::string steps;
    static constexpr auto json_record = base::json::record(
        "Fix", base::json::optional("command", &Fix::command), base::json::required("steps", &Fix::steps));
    friend bool operator==(const Fix&, const Fix&) = default;
};

struct SpeechStatus {
    SpeechStatusKind kind = SpeechStatusKind::cpu_no_gpu;
    std::string headline;
    std::string hint;
    std::optional<Fix> fix;
    bool fell_back = false;
    static constexpr auto json_record = base::json::record(
        "SpeechStatus", base::json::required("kind", &SpeechStatus::kind),
        base::json::required("headline", &SpeechStatus::headline),
        base::json::required("hint", &SpeechStatus::hint), base::json::optional("fix", &SpeechStatus::fix),
        base::json::required("fell_back", &SpeechStatus::fell_back));
    friend bool operator==(const SpeechStatus&, const SpeechStatus&) = default;
};

// speech-status.json.
struct Cached {
    std::uint64_t checked_ms = 0;
    SpeechStatus status;
    static constexpr auto json_record =
        base::json::record("Cached", base::json::required("checked_ms", &Cached::checked_ms),
                           base::json::required("status", &Cached::status));
    friend bool operator==(const Cached&, const Cached&) = default;
};

// The status of a probe report, for the device preference the probe was given; the first
// of nine tests that holds decides.
SpeechStatus derive_speech_status(const proto::stt::ProbeReport& report, std::string_view device);

// Writes speech-status.json in the data folder (made when missing) through a temporary
// file of this writer's own; every failure is silent and leaves the old file.
void save_speech_status(const std::filesystem::path& data_dir, const SpeechStatus& status);
// The file's text for a status saved at `checked_ms`.
std::string speech_status_text(const Cached& cached);
// speech-status.json, or none when it is missing or cannot be read.
std::optional<Cached> load_speech_status(const std::filesystem::path& data_dir);

// QV_STT_DEVICE trimmed, else the settings' device trimmed, else "auto".
std::string probe_device_preference(std::string_view settings_device);

// The settings' model when it is not blank (as stored), else the model recommended for
// this machine, the data folder's gpu-probe.json and the settings' language.
std::string probe_model_id(const config::Settings& settings, const std::filesystem::path& data_dir);

// The same choice with the machine's facts given (a dictation keeps the ones it read once).
std::string settings_model_id(const config::Settings& settings, const MachineFacts& facts,
                              const std::filesystem::path& data_dir);

// Removes the ChildEnv's names, then sets its pairs, on the command.
void apply_helper_env(const os::ChildEnv& env, os::Command& command);

}  // namespace qv::dictation
