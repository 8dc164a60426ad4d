#include "serialize_failed.h"

#include "qv-base/log.h"
#include "qv-os/console.h"

#include <cstdlib>

namespace qv::proto::detail {

void serialize_failed(const base::Error& cause) {
    QV_LOG_ERROR("qv_proto::control", "control messages always serialize: {}", cause.message);
    base::log_flush();
    os::write_stderr("control messages always serialize\n");
    std::abort();
}

}  // namespace qv::proto::detail
