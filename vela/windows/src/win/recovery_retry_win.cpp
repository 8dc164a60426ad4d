// Device-loss recovery's steps run in the retry loop: new devices, and a renderer's
// resources rebuilt.

#include "directx_devices.h"
#include "directx_renderer.h"
#include "vela/windows/recovery_retry.h"

namespace vela {

Result<DirectXDevices> recreate_directx_devices(int attempts, const RecoverySleep& sleep) {
    return retry_recovery<DirectXDevices>(attempts, recreate_devices_context, sleep,
                                          [] { return create_directx_devices(); });
}

Result<void> retry_handle_device_lost(DirectXRenderer& renderer, const DirectXDevices& devices, int attempts,
                                      const RecoverySleep& sleep) {
    return retry_recovery<void>(attempts, handle_device_lost_context, sleep,
                                [&] { return renderer.handle_device_lost(devices); });
}

}  // namespace vela
