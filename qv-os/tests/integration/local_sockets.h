#pragma once
// Skipping a test where the system refuses AF_UNIX sockets (Wine 8: socket() fails with
// WSAEAFNOSUPPORT).

#include "qv-base/result.h"

#include <gtest/gtest.h>

namespace qv::os::testing {

inline bool refused_family(const qv::base::Error& error) {
    return error.message.ends_with("(os error 10047)");
}

}  // namespace qv::os::testing

#define SKIP_IF_NO_LOCAL_SOCKETS(result)                                                     \
    if (!(result) && qv::os::testing::refused_family((result).error())) {                    \
        GTEST_SKIP() << "this system refuses AF_UNIX sockets (WSAEAFNOSUPPORT 10047): "      \
                     << (result).error().message;                                            \
    }
