// Start at sign-in through the real registry, under a Run key of the test's own in the current
// user's hive: enabling, querying and disabling, a number in the value, and the system's
// message in registry errors.

#include "qv-config/autostart.h"

#include "qv-testing/scoped_env.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace {

// A Run key of the test's own under HKCU, removed with everything under it at the end.
class TestRunKey {
  public:
    TestRunKey()
        : path_(L"Software\\TolvaneAutostartTest-" + std::to_wstring(GetCurrentProcessId()) + L"\\Run") {
        RegDeleteTreeW(HKEY_CURRENT_USER, parent().c_str());
    }
    ~TestRunKey() { RegDeleteTreeW(HKEY_CURRENT_USER, parent().c_str()); }

    std::string path() const { return std::string(path_.begin(), path_.end()); }
    std::wstring parent() const { return path_.substr(0, path_.rfind(L'\\')); }

    bool exists() const {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
        RegCloseKey(key);
        return true;
    }
    // The value's type and its text (for the text types), or REG_NONE when it is missing.
    std::pair<DWORD, std::wstring> value() const {
        wchar_t buffer[512] = {};
        DWORD size = sizeof buffer;
        DWORD type = REG_NONE;
        if (RegGetValueW(HKEY_CURRENT_USER, path_.c_str(), L"Tolvane", RRF_RT_ANY | RRF_NOEXPAND, &type,
                         buffer, &size) != ERROR_SUCCESS)
            return {REG_NONE, L""};
        if (type != REG_SZ) return {type, L""};
        return {type, std::wstring(buffer)};
    }
    void set_dword(DWORD number) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegSetValueExW(key, L"Tolvane", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
        RegCloseKey(key);
    }

  private:
    std::wstring path_;
};

}  // namespace

TEST(AutostartWin, TheRunValueThroughTheSystemRegistry) {
    TestRunKey key;
    qv::testing::ScopedEnv env("QV_RUN_KEY", key.path());

    ASSERT_TRUE(qv::config::enable_autostart("C:\\Apps\\Tol\"vane\\tolvane.exe"));
    EXPECT_EQ(key.value(), std::make_pair(DWORD(REG_SZ),
                                          std::wstring(L"\"C:\\Apps\\Tolvane\\tolvane.exe\" --background")));
    EXPECT_TRUE(qv::config::query_autostart());
    EXPECT_EQ(qv::config::disable_autostart(), true);
    EXPECT_EQ(key.value().first, DWORD(REG_NONE));
    EXPECT_FALSE(qv::config::query_autostart());

    key.set_dword(1);
    EXPECT_FALSE(qv::config::query_autostart());
    EXPECT_EQ(qv::config::disable_autostart(), false);
    EXPECT_EQ(key.value().first, DWORD(REG_DWORD));
    ASSERT_TRUE(qv::config::enable_autostart("C:\\Apps\\Tolvane\\tolvane.exe"));
    EXPECT_EQ(key.value().first, DWORD(REG_SZ));
}

TEST(AutostartWin, DisableOnAMissingKeyLeavesItMissing) {
    TestRunKey key;
    qv::testing::ScopedEnv env("QV_RUN_KEY", key.path());
    EXPECT_EQ(qv::config::disable_autostart(), false);
    EXPECT_FALSE(key.exists());
}

TEST(AutostartWin, RegistryErrorsCarryTheSystemsMessageAndTheCode) {
    std::string text = qv::config::make_registry_error(5).message;
    ASSERT_GT(text.size(), std::string(" (0x80070005)").size());
    EXPECT_EQ(text.substr(text.size() - 13), " (0x80070005)");
    EXPECT_EQ(text.find('\n'), std::string::npos);
}
