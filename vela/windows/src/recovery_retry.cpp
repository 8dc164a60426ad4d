// The retry loop of device-loss recovery: attempts, pauses and the errors' context.

#include "vela/windows/recovery_retry.h"

#include <thread>

namespace vela {

void sleep_for_recovery(std::chrono::milliseconds pause) {
    std::this_thread::sleep_for(pause);
}

}  // namespace vela
