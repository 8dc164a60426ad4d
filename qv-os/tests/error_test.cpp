/*
 * Checks that system error texts come as one line with no capital A to Z first and no full stop
 * last, and that last_error_text words the current error code.
 */
#include "qv-os/error.h"

#include <gtest/gtest.h>

#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

void expect_tidy(const std::string& text) {
    // ASSERT leaves this helper at once, so back() below is never called on an empty string.
    ASSERT_FALSE(text.empty());
    EXPECT_TRUE(text[0] < 'A' || text[0] > 'Z') << text;
    EXPECT_NE(text.back(), '.') << text;
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
}

TEST(ErrorText, OneLowerCaseLineWithoutFullStop) {
    expect_tidy(qv::os::errno_text(ENOENT));
    expect_tidy(qv::os::errno_text(EACCES));
#ifdef _WIN32
    expect_tidy(qv::os::windows_error_text(ERROR_FILE_NOT_FOUND));
    expect_tidy(qv::os::windows_error_text(ERROR_ACCESS_DENIED));
    SetLastError(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(qv::os::last_error_text(), qv::os::windows_error_text(ERROR_FILE_NOT_FOUND));
#else
    EXPECT_EQ(qv::os::errno_text(ENOENT), "no such file or directory");
    // Set right before the read, since library calls in between may change errno.
    errno = EACCES;
    EXPECT_EQ(qv::os::last_error_text(), "permission denied");
#endif
}

}  // namespace
