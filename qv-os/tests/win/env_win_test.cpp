// On Windows a value with an unpaired surrogate reads as unset text but is kept whole as a
// path, and variable names ignore case.

#include "qv-os/env.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

TEST(EnvWindows, UnpairedSurrogateIsUnsetAsTextButKeptAsPath) {
    const wchar_t value[] = {L'a', static_cast<wchar_t>(0xD800), L'b', 0};
    ASSERT_TRUE(SetEnvironmentVariableW(L"QV_OS_ENV_TEST_UTF16", value));
    EXPECT_EQ(qv::os::env_var("QV_OS_ENV_TEST_UTF16"), std::nullopt);
    auto raw = qv::os::env_path("QV_OS_ENV_TEST_UTF16");
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->native(), std::wstring(value));
    SetEnvironmentVariableW(L"QV_OS_ENV_TEST_UTF16", nullptr);
}

TEST(EnvWindows, NamesIgnoreCase) {
    ASSERT_TRUE(qv::os::set_env_var("QV_OS_ENV_Test_Case", "v"));
    EXPECT_EQ(qv::os::env_var("qv_os_env_test_case"), std::optional<std::string>("v"));
    ASSERT_TRUE(qv::os::remove_env_var("QV_OS_ENV_TEST_CASE"));
    EXPECT_EQ(qv::os::env_var("QV_OS_ENV_Test_Case"), std::nullopt);
}

}  // namespace
