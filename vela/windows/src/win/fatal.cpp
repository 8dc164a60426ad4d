// Stopping the program on a failure it cannot go on from.

#include "fatal.h"

#include "vela/log.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vela {

void stop_program(std::string_view target, std::string_view message) {
    VELA_LOG_ERROR(target, std::string(message));
    log_flush();
    std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
    std::fflush(stderr);
    std::abort();
}

}  // namespace vela
