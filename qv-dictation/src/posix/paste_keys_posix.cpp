// The key batch off Windows: there is no SendInput, so every send fails.

#include "qv-dictation/paste_keys.h"

namespace qv::dictation {

qv::base::Result<std::uint32_t> system_send_input(std::span<const KeyInput>) {
    return qv::base::fail("SendInput is not available on Linux");
}

}  // namespace qv::dictation
