// System error texts: the system's own message on one line, then the code.

#include "qv-os/error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(OsErrorText, IsTheSystemsMessageWithTheCode) {
    std::string text = qv::os::os_error_text(qv::os::not_found_code());
    EXPECT_TRUE(text.ends_with(" (os error 2)")) << text;
    EXPECT_GT(text.size(), std::string(" (os error 2)").size());
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
#ifndef _WIN32
    EXPECT_EQ(text, "No such file or directory (os error 2)");
    EXPECT_EQ(qv::os::os_error(std::make_error_code(std::errc::permission_denied)).message,
              "Permission denied (os error 13)");
#endif
    EXPECT_TRUE(qv::os::is_not_found(qv::os::not_found_code()));
}

}  // namespace
