// On POSIX a value that is not UTF-8 reads as unset text but is kept whole as a path.

#include "qv-os/env.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(EnvPosix, InvalidUtf8IsUnsetAsTextButKeptAsPath) {
    const char* name = "QV_OS_ENV_TEST_BYTES";
    ASSERT_EQ(::setenv(name, "caf\xE9", 1), 0);
    EXPECT_EQ(qv::os::env_var(name), std::nullopt);
    auto raw = qv::os::env_path(name);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->native(), "caf\xE9");
    ::unsetenv(name);
}

}  // namespace
