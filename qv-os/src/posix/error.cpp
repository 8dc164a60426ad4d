#include "qv-os/error.h"

#include "error_text.h"

#include <cerrno>
#include <cstring>

namespace qv::os {

std::string errno_text(int code) {
    char buf[256];
    // The GNU strerror_r, which may return a static text instead of filling buf.
    const char* text = strerror_r(code, buf, sizeof buf);
    return detail::tidy_error_text(text);
}

std::string last_error_text() {
    return errno_text(errno);
}

}  // namespace qv::os
