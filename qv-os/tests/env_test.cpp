// The environment: setting, reading and removing a variable, the empty value as a value, a
// long value read whole, bad names and values refused, and the folders the system names.

#include "qv-os/env.h"

#include <gtest/gtest.h>

namespace {

using qv::os::env_path;
using qv::os::env_var;
using qv::os::remove_env_var;
using qv::os::set_env_var;

TEST(Env, SetReadAndRemove) {
    const char* name = "QV_OS_ENV_TEST_PLAIN";
    ASSERT_TRUE(remove_env_var(name));
    EXPECT_EQ(env_var(name), std::nullopt);
    EXPECT_EQ(env_path(name), std::nullopt);

    ASSERT_TRUE(set_env_var(name, "h\xC3\xA9llo w\xE2\x80\x94rld"));
    EXPECT_EQ(env_var(name), std::optional<std::string>("h\xC3\xA9llo w\xE2\x80\x94rld"));

    // The empty value is a value, not an unset variable.
    ASSERT_TRUE(set_env_var(name, ""));
    EXPECT_EQ(env_var(name), std::optional<std::string>(""));
    EXPECT_EQ(env_path(name), std::optional<std::filesystem::path>(""));

    ASSERT_TRUE(remove_env_var(name));
    EXPECT_EQ(env_var(name), std::nullopt);
    // Removing what is not there is no failure.
    EXPECT_TRUE(remove_env_var(name));
}

TEST(Env, LongValueIsReadWhole) {
    const char* name = "QV_OS_ENV_TEST_LONG";
    // Longer than any first guess of a buffer, within Windows' limit of 32767 units.
    std::string value(20000, 'x');
    value += "end";
    ASSERT_TRUE(set_env_var(name, value));
    auto read = env_var(name);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), value.size());
    EXPECT_TRUE(*read == value);
    ASSERT_TRUE(remove_env_var(name));
}

TEST(Env, RefusesBadNamesAndValues) {
    using namespace std::string_literals;
    struct Case {
        std::string name, value, message;
    };
    const Case cases[] = {
        {"", "x", "invalid environment variable name \"\""},
        {"A=B", "x", "invalid environment variable name \"A=B\""},
        {"A\0B"s, "x", "invalid environment variable name \"A\0B\""s},
        {"QV_OS_ENV_TEST_NUL", "a\0b"s, "the value of QV_OS_ENV_TEST_NUL holds a NUL character"},
    };
    for (const Case& c : cases) {
        auto result = set_env_var(c.name, c.value);
        ASSERT_FALSE(result) << c.message;
        EXPECT_EQ(result.error().message, c.message);
    }
    // Reading a name that cannot exist is simply unset.
    EXPECT_EQ(env_var("A=B"), std::nullopt);
    EXPECT_EQ(env_var(""), std::nullopt);
}

TEST(Env, FoldersTheSystemNames) {
    auto temp = qv::os::temp_dir();
    ASSERT_TRUE(temp) << temp.error().message;
    EXPECT_TRUE(std::filesystem::is_directory(*temp)) << temp->string();

    auto home = qv::os::user_home_dir();
    ASSERT_TRUE(home.has_value());
    EXPECT_TRUE(home->is_absolute()) << home->string();
}

}  // namespace
