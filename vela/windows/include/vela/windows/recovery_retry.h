#pragma once
// The retry loop that device-loss recovery runs each of its steps in: attempts 0 to
// n − 1, a pause of 100 + 10 × attempt number milliseconds before every attempt but the
// first, the first success answered at once, each failure wrapped in the step's context
// and only the last one kept.

#include "vela/error.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace vela {

inline constexpr int recovery_attempts = 5;
inline constexpr std::string_view recovery_failed_text =
    "DirectXRenderer failed to recover from lost device after multiple attempts";

using RecoverySleep = std::function<void(std::chrono::milliseconds)>;

// The real pause: the calling thread sleeps.
void sleep_for_recovery(std::chrono::milliseconds pause);

constexpr std::chrono::milliseconds recovery_pause(int attempt) {
    return std::chrono::milliseconds(100 + 10 * attempt);
}

template <class T, class Operation>
Result<T> retry_recovery(int attempts, std::string_view context, const RecoverySleep& sleep,
                         Operation&& operation) {
    std::optional<Error> last;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        if (attempt > 0) sleep(recovery_pause(attempt));
        Result<T> result = operation();
        if (result) return result;
        last = std::move(result.error()).context(std::string(context));
    }
    if (!last) return fail("no attempt was made");
    return fail(std::move(*last));
}

// The contexts of the family's members' failed attempts.
inline constexpr std::string_view recreate_devices_context =
    "Failed to recreate new DirectX devices after device lost";
inline constexpr std::string_view recreate_text_gpu_state_context = "Recreating GPU state for DirectWrite";
inline constexpr std::string_view handle_device_lost_context = "DirectXRenderer handling device lost";

#ifdef _WIN32
struct DirectXDevices;
class DirectXRenderer;

// New devices after device loss.
Result<DirectXDevices> recreate_directx_devices(int attempts, const RecoverySleep& sleep);
// A window's renderer rebuilt on new devices.
Result<void> retry_handle_device_lost(DirectXRenderer& renderer, const DirectXDevices& devices, int attempts,
                                      const RecoverySleep& sleep);
#endif

}  // namespace vela
