#pragma once
// The app's last words. Installed once by start-up, after the log file:
// - an uncaught exception (on any thread) logs its text and a backtrace at the error
//   level on "qv_shell::panic", then the terminate handler that was there before runs
//   (it prints the exception to standard error and aborts);
// - a fatal signal writes one line "fatal signal {name}" to the log file with
//   async-signal-safe writes only (no log lock, no allocation), then the signal is
//   raised again with its default action.
// Nothing is logged while the log level is off.

#include <string>

namespace qv::shell {

void install_panic_hook();

// The text of the exception being handled: "uncaught exception {type}: {what}".
std::string describe_uncaught_exception();

}  // namespace qv::shell
