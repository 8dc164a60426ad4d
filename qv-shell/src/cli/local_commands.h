#pragma once
// The local commands that need no running app besides --kelda and --skills: the doctor
// report, the speech helper's probe and the switch for start at sign-in.

#include "cli/agent_commands.h"
#include "cli/cli.h"
#include "cli/doctor.h"
#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-dictation/model_recommendation.h"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace qv::shell {

// --doctor: the rows, printed; the exit code is 0 whatever they say and whether or not
// the standard output takes them.
int run_doctor_command(const config::Dirs& dirs, std::string_view program, DoctorOps& ops);

// --stt probe [--calibrate]: the speech helper run once in the foreground, in the console
// tolvane was started from, with the data folder, the device setting and the model when
// its file is on this machine. 0 when the helper exits with 0, else 1; the output holds
// only this command's own lines.
struct SttProbeDeps {
    std::function<dictation::MachineFacts()> machine_facts = dictation::read_machine_facts;
};
LocalOutput run_stt_probe(bool calibrate, const config::Dirs& dirs, const SttProbeDeps& deps = {});

// Start at sign-in.
class AutostartOps {
  public:
    virtual ~AutostartOps() = default;
    virtual bool query_autostart() = 0;
    virtual base::Status enable_autostart(const std::filesystem::path& program) = 0;
    // Whether a value was there to remove.
    virtual base::Result<bool> disable_autostart() = 0;
    virtual std::string format_autostart_location() = 0;
    // Fails with the reason when this system has no start at sign-in at all; every step
    // of the command then says so.
    virtual base::Status available() = 0;
};

// Start at sign-in in the current user's Run key (qv-config); on Linux not available.
AutostartOps& real_autostart_ops();

// --autostart on|off|status with the program's path.
LocalOutput run_autostart_command(AutostartStep step, const std::filesystem::path& program,
                                  AutostartOps& ops);

}  // namespace qv::shell
