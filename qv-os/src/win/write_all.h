#pragma once
// The write loop of Windows files: everything goes, or the first error is reported.

#include "qv-base/result.h"
#include "qv-os/error.h"

#include <string_view>

#include <windows.h>

namespace qv::os::detail {

inline qv::base::Status write_all(HANDLE h, std::string_view bytes) {
    while (!bytes.empty()) {
        DWORD chunk = static_cast<DWORD>(bytes.size() > (1u << 30) ? (1u << 30) : bytes.size());
        DWORD done = 0;
        if (!WriteFile(h, bytes.data(), chunk, &done, nullptr)) return qv::base::fail(last_os_error());
        if (done == 0) return qv::base::fail("failed to write whole buffer");
        bytes.remove_prefix(done);
    }
    return {};
}

}  // namespace qv::os::detail
