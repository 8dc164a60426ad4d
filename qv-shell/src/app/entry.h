#pragma once
// The program's entry after the platform's: the command line is parsed and dispatched
// (help and version, the local commands, socket commands to the running app, or the
// start of the app). Exit codes: 0 done, 1 failed, 2 command-line error (and the
// commands this platform does not carry), 3 the command needs the running app and none
// runs.

#include "app/startup.h"

#include <string>
#include <vector>

namespace qv::shell {

// What a socket command does when no app answers.
enum class WhenNotRunning : std::uint8_t {
    report_exit_3,  // print "not running", exit 3
    report_exit_0,  // print "not running", exit 0 (dictation-stop, quit)
    silent_exit_0,  // print nothing, exit 0 (hiding the overlay)
    start_app,      // start the app with the request as its first
};
WhenNotRunning when_not_running(const proto::Request& request);

// Takes the arguments without the program name and returns the exit code.
int tolvane_main(const std::vector<std::string>& args, const AppHooks& hooks);

// The program's app shell with the neighbours this build has; the exit code.
int run_shell(RunConfig config);

}  // namespace qv::shell
