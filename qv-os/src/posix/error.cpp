// System error texts on POSIX from the GNU strerror_r, with "(os error N)" after them; ENOENT
// is the not-found code and EAGAIN the time-out.

#include "qv-os/error.h"

#include "qv-base/format.h"

#include <cerrno>
#include <cstring>

namespace qv::os {

namespace {

std::string system_message(int code) {
    char buf[256];
    // The GNU strerror_r, which may return a static text instead of filling buf.
    return strerror_r(code, buf, sizeof buf);
}

}  // namespace

std::string os_error_text(int code) {
    return qv::base::format("{} (os error {})", system_message(code), code);
}

int last_os_error_code() {
    return errno;
}

bool is_not_found(int code) {
    return code == ENOENT;
}

bool is_missing_file(int code) {
    return code == ENOENT;
}

int not_found_code() {
    return ENOENT;
}

qv::base::Error timed_out_error() {
    return os_error(EAGAIN);
}


}  // namespace qv::os
