#pragma once
// Stopping the program on a failure it cannot go on from: the message is logged, the log
// flushed and written to stderr, then the process aborts.

#include <string_view>

namespace vela {

[[noreturn]] void stop_program(std::string_view target, std::string_view message);

}  // namespace vela
