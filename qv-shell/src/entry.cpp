/*
 * Prints the version and returns 0 when --version or -V is the sole argument; anything else, even
 * no argument, gets an error on stderr and 1.
 */
#include "qv-shell/entry.h"

#include "qv-os/console.h"
#include "qv-shell/version.h"

#include <string>

namespace qv::shell {

int tolvane_main(const std::vector<std::string>& args) {
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
        os::write_stdout(std::string(kVersionLine) + "\n");
        return 0;
    }
    os::write_stderr("tolvane: the app shell is not available in this build yet\n");
    return 1;
}

}  // namespace qv::shell
