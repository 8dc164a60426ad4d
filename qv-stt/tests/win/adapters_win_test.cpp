// The registry readers of the device probe under Windows: the display adapters of the
// display class key and the Windows build in the machine fingerprint, over keys this test
// writes.

#include "qv-stt/adapters.h"
#include "qv-stt/fingerprint.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

namespace qv::stt {
namespace {

// The test plants sub-keys in the machine's real registry, then runs the adapter scan and the
// machine fingerprint over it. Real adapters can turn up beside the planted ones, so the checks
// look for given entries and not for a whole list. The process needs the right to write under
// HKEY_LOCAL_MACHINE, and the planted keys must outlive both reads.
const wchar_t* adapter_class_key =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// Sub-keys of the display class key written for one test and removed after it.
class DisplayClassKeys {
  public:
    // This also runs when a failed ASSERT returns early from the test body, so the planted keys go
    // then too.
    ~DisplayClassKeys() {
        for (const std::wstring& sub : made_)
            RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(adapter_class_key) + L"\\" + sub).c_str());
    }
    void add(const std::wstring& sub, const std::vector<std::pair<std::wstring, std::wstring>>& values) {
        HKEY key = nullptr;
        const std::wstring path = std::wstring(adapter_class_key) + L"\\" + sub;
        // An existing sub-key would be opened here and deleted at the end, so the names passed in
        // must not belong to a real adapter.
        ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        // Noted before the values are written, so that the key is still removed when one of those
        // writes fails.
        made_.push_back(sub);
        for (const auto& [name, value] : values) {
            // The size is in bytes and counts the closing null: "1.0" takes (3 + 1) * 2 = 8.
            ASSERT_EQ(
                RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               DWORD((value.size() + 1) * sizeof(wchar_t))),
                ERROR_SUCCESS);
        }
        RegCloseKey(key);
    }

  private:
    std::vector<std::wstring> made_;
};

TEST(AdaptersWindows, TheDisplayClassKeyIsReadAndItsOddEntriesPassedOver) {
    DisplayClassKeys keys;
    keys.add(L"9100", {{L"DriverDesc", L"NVIDIA GeForce RTX 4070"},
                       {L"DriverVersion", L"31.0.15.5222"},
                       {L"DriverDate", L"4-5-2024"}});
    keys.add(L"9101", {{L"DriverDesc", L"Microsoft Basic Display Adapter"}, {L"DriverVersion", L"10.0"}});
    // No description, so there is nothing to name the adapter by.
    keys.add(L"9102", {{L"DriverVersion", L"1.0"}});
    // This and the next entry carry ordinary adapter names; what rules them out is the sub-key's
    // name, which is not four digits.
    keys.add(L"Tolvane", {{L"DriverDesc", L"AMD Radeon RX 7800 XT"}});
    keys.add(L"91030", {{L"DriverDesc", L"Intel Arc A770"}});
    keys.add(L"9104", {{L"DriverDesc", L"Parsec Virtual Display Adapter"}});
    // The version and date are absent, yet the entry is kept with both fields empty.
    keys.add(L"9105", {{L"DriverDesc", L"AMD Radeon 780M"}});

    std::vector<AdapterEntry> found = scan_display_adapters();
    auto has = [&](const std::string& description) {
        return std::any_of(found.begin(), found.end(),
                           [&](const AdapterEntry& e) { return e.description == description; });
    };
    auto rtx = std::find_if(found.begin(), found.end(),
                            [](const AdapterEntry& e) { return e.description == "NVIDIA GeForce RTX 4070"; });
    // Asserted, since the next line dereferences the iterator.
    ASSERT_NE(rtx, found.end());
    EXPECT_EQ(*rtx, (AdapterEntry{"NVIDIA GeForce RTX 4070", "31.0.15.5222", "4-5-2024"}));
    EXPECT_TRUE(has("AMD Radeon 780M"));
    for (const char* left_out : {"Microsoft Basic Display Adapter", "AMD Radeon RX 7800 XT", "Intel Arc A770",
                                 "Parsec Virtual Display Adapter"}) {
        EXPECT_FALSE(has(left_out)) << left_out;
    }
    auto amd = std::find_if(found.begin(), found.end(),
                            [](const AdapterEntry& e) { return e.description == "AMD Radeon 780M"; });
    ASSERT_NE(amd, found.end());
    EXPECT_EQ(amd->driver_version, "");
    EXPECT_EQ(amd->driver_date, "");

    // The fingerprint holds the adapters and the Windows build as the registry has them.
    MachineFingerprint fp = machine_fingerprint([](std::string_view) { return std::nullopt; }, "C:\\nowhere");
    auto part = [&](const std::string& p) {
        return std::find(fp.parts.begin(), fp.parts.end(), p) != fp.parts.end();
    };
    EXPECT_TRUE(part("gpu:NVIDIA GeForce RTX 4070:31.0.15.5222:4-5-2024"));
    // The two empty fields keep their colons, so the part ends in "::".
    EXPECT_TRUE(part("gpu:AMD Radeon 780M::"));
    EXPECT_FALSE(part("gpu:Microsoft Basic Display Adapter:10.0:"));

    wchar_t build[64] = {};
    DWORD size = sizeof build;
    ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                           L"CurrentBuild", RRF_RT_REG_SZ, nullptr, build, &size),
              ERROR_SUCCESS);
    DWORD ubr = 0;
    // RegGetValueW left the byte count of the build text in size, so it must be set again before
    // the next read.
    size = sizeof ubr;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", L"UBR",
                     RRF_RT_REG_DWORD, nullptr, &ubr, &size) != ERROR_SUCCESS) {
        // A missing UBR counts as 0, and the expected part then ends in ".0".
        ubr = 0;
    }
    std::string windows = "windows:";
    // The build number is plain digits, so narrowing each character loses nothing. Build 22631
    // with UBR 4169 gives "windows:22631.4169".
    for (const wchar_t* c = build; *c; ++c)
        windows += char(*c);
    windows += "." + std::to_string(ubr);
    EXPECT_TRUE(part(windows)) << windows;
    const auto adapters_with = [&](const std::string& d) {
        return std::count_if(fp.adapters.begin(), fp.adapters.end(),
                             [&](const DisplayAdapter& a) { return a.description == d; });
    };
    // Counted rather than merely found, so that an adapter listed twice would fail.
    EXPECT_EQ(adapters_with("NVIDIA GeForce RTX 4070"), 1);
}

}  // namespace
}  // namespace qv::stt
