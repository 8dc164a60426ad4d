#pragma once
// The settings window's slow work, run on background threads with copies of what it
// needs: the look at the machine (model files, GPU probe file, recommendation, Vantrel
// offer, cached speech status), the device test (qv-stt's calibrating probe) and the
// speech check (qv-stt's probe with the status it derives).

#include "import/vantrel_import.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-dictation/models.h"
#include "qv-dictation/speech_status.h"
#include "qv-os/process.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// One catalogue model as the Speech page lists it.
struct ModelRow {
    std::optional<std::uint64_t> partial;   // bytes of its partial download file
    std::optional<std::string> last_error;  // why its last download failed
    std::string id;
    std::string state;  // "absent", "downloading" or "ready"
    bool in_models_folder = false;
    friend bool operator==(const ModelRow&, const ModelRow&) = default;
};

struct MachineScan {
    std::vector<ModelRow> models;        // the catalogue's order
    std::vector<std::string> installed;  // other model files, sorted, each once
    std::optional<dictation::GpuFact> gpu_probe;
    dictation::ModelRecommendation recommendation;
    std::optional<dictation::SpeechStatus> speech_status;
    std::optional<ImportOffer> import_offer;
};

// A copy of what a scan reads, taken when it starts.
struct ScanInput {
    std::uint64_t generation = 0;
    dictation::ModelLocations locations;
    config::Settings form;  // only dictation.language is read
    config::Dirs dirs;
    std::filesystem::path home;
};

// Whether a multilingual model is wanted: the language, trimmed, is not empty, "en" or
// "auto" (compared exactly, so "EN" wants one).
bool wants_multilingual(std::string_view language);

// Where a scan asks about downloads; the process's registry by default.
struct ScanSources {
    std::function<bool(std::string_view)> is_downloading;
    std::function<std::optional<std::string>(std::string_view)> last_download_error;
    std::function<dictation::MachineFacts()> machine_facts;
};
ScanSources program_scan_sources();

// The look at the machine; never fails (what cannot be read is left out).
MachineScan scan_machine(const ScanInput& input, const ScanSources& sources = program_scan_sources());

// --- The device test ---

struct DeviceTestInput {
    std::string model_id;
    dictation::ModelLocations locations;
    std::filesystem::path data_dir;  // holds gpu-probe.json
    os::ChildEnv child_env;
    std::chrono::nanoseconds limit = std::chrono::seconds(150);
};

// Runs "qv-stt probe --calibrate" for the model and answers the text the page shows:
// the report without its "machine" and "plug-ins" lines, or why there is none. Blocks up
// to the limit.
std::string run_device_test(const DeviceTestInput& input);

// The report's lines without those beginning with "machine" or "plug-ins", line ends
// (LF or CRLF) dropped, joined with "\n".
std::string device_test_report(std::string_view output);

// --- The speech check ---

struct SpeechCheckInput {
    config::Settings form;  // stt.device, dictation.model and dictation.language are read
    std::filesystem::path data_dir;
    os::ChildEnv child_env;
    std::chrono::nanoseconds limit = std::chrono::seconds(45);
};

using SpeechProbe = std::function<base::Result<dictation::SpeechStatus>(
    const std::filesystem::path& program, const std::filesystem::path& data_dir, const std::string& device,
    const std::string& model_id, std::chrono::nanoseconds limit, const os::ChildEnv& env)>;

// The device and model dictation would use now, asked of the speech helper's probe
// (which saves the status it derives).
base::Result<dictation::SpeechStatus> run_speech_check(const SpeechCheckInput& input,
                                                       const SpeechProbe& probe);

}  // namespace qv::shell
