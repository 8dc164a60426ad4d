// Errors from system codes and std::error_code values: the system's text, then "(os error N)".

#include "qv-os/error.h"

#include "qv-base/format.h"

namespace qv::os {

qv::base::Error os_error(int code) {
    return qv::base::Error(os_error_text(code));
}

qv::base::Error os_error(const std::error_code& code) {
    return qv::base::Error(qv::base::format("{} (os error {})", code.message(), code.value()));
}

qv::base::Error last_os_error() {
    return os_error(last_os_error_code());
}

}  // namespace qv::os
