// The doctor's "system" row on POSIX systems: the machine name from uname and the CPU's
// name.

#include "cli/doctor_system.h"

#include "qv-base/format.h"
#include "qv-os/machine.h"

#include <sys/utsname.h>

namespace qv::shell {

std::string describe_system() {
    struct utsname names {};
    std::string machine;
    if (uname(&names) == 0) machine = names.machine;
    return base::format("Linux, {} ({})", machine, os::cpu_name().value_or(""));
}

}  // namespace qv::shell
