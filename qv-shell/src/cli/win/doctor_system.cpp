// The doctor's "system" row on Windows, read from PROCESSOR_ARCHITECTURE and
// PROCESSOR_IDENTIFIER.

#include "cli/doctor_system.h"

#include "qv-base/format.h"
#include "qv-os/env.h"

namespace qv::shell {

std::string describe_system() {
    return base::format("Windows, {} ({})", os::env_var("PROCESSOR_ARCHITECTURE").value_or(""),
                        os::env_var("PROCESSOR_IDENTIFIER").value_or(""));
}

}  // namespace qv::shell
