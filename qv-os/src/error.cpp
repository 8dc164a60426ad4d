// Errors from system codes and std::error_code values: the system's text, then "(os error N)".

#include "qv-os/error.h"

#include "qv-base/format.h"

namespace qv::os {

qv::base::Error os_error(int code) {
    return qv::base::Error(os_error_text(code));
}

qv::base::Error os_error(const std::error_code& code) {
    // A code of the system's own kind in the system's words, as every other system error:
    // the standard library's text of it is in the ANSI code page on Windows ("Acc\xe8s
    // refus\xe9" on a French system, all of it bytes that are not UTF-8 on a Chinese one),
    // which a message or a log line shows only as escapes.
    if (code.category() == std::system_category()) return os_error(code.value());
    return qv::base::Error(qv::base::format("{} (os error {})", code.message(), code.value()));
}

qv::base::Error last_os_error() {
    return os_error(last_os_error_code());
}

}  // namespace qv::os
