// The end of the program when a protocol record has no JSON form: logged, flushed,
// told on the standard error, then aborted.

#include "serialize_failed.h"

#include "qv-base/log.h"
#include "qv-os/console.h"

#include <cstdlib>
#include <string_view>

namespace qv::proto::detail {
namespace {
constexpr std::string_view serialize_failed_log_target = "qv_proto::control";
}  // namespace

void serialize_failed(const base::Error& cause) {
    QV_LOG_ERROR(serialize_failed_log_target, "control messages always serialize: {}", cause.message);
    base::log_flush();
    os::write_stderr("control messages always serialize\n");
    std::abort();
}

}  // namespace qv::proto::detail
