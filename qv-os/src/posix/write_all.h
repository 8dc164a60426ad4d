#pragma once
// The write loop of files and sockets: everything goes, or the first error is reported.

#include "qv-base/result.h"
#include "qv-os/error.h"

#include <sys/types.h>
#include <cerrno>
#include <string_view>

namespace qv::os::detail {

// write_some(data, size) is one write(2)-like call.
template <class WriteSome>
qv::base::Status write_all_with(std::string_view bytes, WriteSome write_some) {
    while (!bytes.empty()) {
        ssize_t n = write_some(bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return qv::base::fail(last_os_error());
        }
        if (n == 0) return qv::base::fail("failed to write whole buffer");
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

}  // namespace qv::os::detail
