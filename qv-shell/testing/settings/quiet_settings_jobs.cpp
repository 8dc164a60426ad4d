// The settings window's background jobs that answer at once.

#include "settings/quiet_settings_jobs.h"

#include "qv-dictation/models.h"

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

namespace qv::shell {

// Builds the jobs from lambdas that capture nothing and do no real work, so each answer is fixed
// whatever the input and the jobs share no state.
SettingsJobs quiet_settings_jobs() {
    SettingsJobs j;
    j.scan = [](const ScanInput&) {
        MachineScan scan;
        dictation::SpeechStatus cached;
        cached.headline = "cached";
        scan.speech_status = cached;
        return scan;
    };
    // The return type is spelled out because the only return is a failure, which does not tell the
    // result's value type.
    j.probe = [](const std::filesystem::path&, const std::filesystem::path&, const std::string&, const std::string&,
                 std::chrono::nanoseconds, const os::ChildEnv&) -> base::Result<dictation::SpeechStatus> {
        return base::fail("no helper here");
    };
    j.device_test = [](const DeviceTestInput&) { return std::string("timed"); };
    j.start_download = [](const dictation::ModelLocations&, const std::string&) { return false; };
    // Agrees with start_download, which never starts one.
    j.is_downloading = [](std::string_view) { return false; };
    return j;
}

}  // namespace qv::shell
