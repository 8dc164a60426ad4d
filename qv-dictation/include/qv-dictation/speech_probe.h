#pragma once
// The speech probe: qv-stt run once with "probe --json", its report turned into the
// speech status, which is saved in speech-status.json.

#include "qv-base/result.h"
#include "qv-dictation/speech_status.h"
#include "qv-os/process.h"

#include <chrono>
#include <filesystem>
#include <string>

namespace qv::dictation {

// Runs `program probe --json --data-dir D --device X --model-id M` without a window,
// reads its standard output on a thread of its own, polls it every 30 ms and kills it at
// the time limit. On success the status is already saved; on failure nothing is written.
base::Result<SpeechStatus> run_speech_probe(const std::filesystem::path& program,
                                            const std::filesystem::path& data_dir, const std::string& device,
                                            const std::string& model_id, std::chrono::nanoseconds time_limit,
                                            const os::ChildEnv& child_env);

}  // namespace qv::dictation
