// A local socket that the system would not make, as the Windows road decides it from the
// failed call's code: a Windows without local sockets is told what it lacks and what it
// needs; any other refusal keeps the system's words.

#include "../src/socket_detail.h"
#include "qv-os/error.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(LocalSocketRefused, AWindowsWithoutLocalSocketsIsToldWhatItNeeds) {
    constexpr int no_family = 10047;  // WSAEAFNOSUPPORT
    struct Case {
        int code;
        std::string message;
    };
    const Case cases[] = {
        {no_family,
         "this version of Windows has no local sockets (AF_UNIX); Tolvane needs Windows 10 version 1803 or "
         "later (os error 10047)"},
        {10055, qv::os::os_error_text(10055)},  // WSAENOBUFS
        {10024, qv::os::os_error_text(10024)},  // WSAEMFILE
        {10043, qv::os::os_error_text(10043)},  // WSAEPROTONOSUPPORT: not the missing family
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::os::detail::local_socket_refused(c.code, no_family).message, c.message) << c.code;
}

}  // namespace
