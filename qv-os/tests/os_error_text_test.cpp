// System error texts: the system's own message on one line, then the code.

#include "qv-os/error.h"

#include "qv-base/utf.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <system_error>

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

// An error the standard library reports with a code of the system's own kind (a folder
// that cannot be removed, a drive's free space) reads as the system's error of that code:
// in UTF-8 whatever the system's language, where the standard library's own text is in
// the ANSI code page on Windows.
TEST(OsErrorText, AStandardErrorOfTheSystemsKindReadsAsTheSystemsError) {
    for (int code : {qv::os::not_found_code(), EACCES, 5, 32}) {
        const std::string text = qv::os::os_error(std::error_code(code, std::system_category())).message;
        EXPECT_EQ(text, qv::os::os_error_text(code));
        EXPECT_EQ(qv::base::first_invalid_utf8(text), text.size()) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

}  // namespace
