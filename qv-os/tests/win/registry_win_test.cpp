// The registry reader against the real registry, under keys of the test's own: strings of each
// form, numbers of each width and the kinds refused, sub-keys listed and opened, a missing key
// read as nothing, and a value of the system's own read.

#include "qv-os/registry.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using qv::os::RegistryKey;
using qv::os::RegistryRoot;

// A key of this test's own under HKCU\Software (or HKLM\Software), filled through the
// system's calls and removed with everything under it when the test ends.
class ScratchKey {
  public:
    // The process id keeps runs at the same time apart: the name Foo in process 1234 gives
    // Software\Foo-1234.
    ScratchKey(RegistryRoot root, const std::wstring& name)
        : root_(root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER),
          path_(L"Software\\" + name + L"-" + std::to_wstring(GetCurrentProcessId())) {
        // Process ids are reused, so a run that ended without its destructor may have left this
        // very key; its old values would mix with the new ones. The result is ignored because the
        // key is normally not there.
        RegDeleteTreeW(root_, path_.c_str());
        // EXPECT rather than ASSERT: gtest's ASSERT macros return from the function, which a
        // constructor does not allow. After a failure here the test goes on.
        EXPECT_EQ(
            RegCreateKeyExW(root_, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key_, nullptr),
            ERROR_SUCCESS);
    }
    ~ScratchKey() {
        // Closed before the delete, because Windows keeps a deleted key until the last handle to
        // it is closed.
        RegCloseKey(key_);
        RegDeleteTreeW(root_, path_.c_str());
    }

    // Each wide character is cut to one char, so the names given to the constructor must stay
    // ASCII.
    std::string path() const { return std::string(path_.begin(), path_.end()); }

    // The size is in bytes, not characters. An empty sub names the scratch key itself, opened
    // through a second handle, so closing k leaves key_ open. A failed ASSERT leaves only this
    // function, not the test that called it.
    void set(const wchar_t* sub, const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY k = nullptr;
        ASSERT_EQ(RegCreateKeyExW(key_, sub, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
        RegCloseKey(k);
    }
    // The added 1 stores the final NUL as well: "abc" becomes 4 characters, 8 bytes.
    void set_text(const wchar_t* sub, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ) {
        set(sub, name, type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
    }

  private:
    HKEY root_;
    std::wstring path_;
    HKEY key_ = nullptr;
};

TEST(Registry, ReadsValuesOfEachKindAndRefusesTheOthers) {
    ScratchKey scratch(RegistryRoot::current_user, L"TolvaneRegistryTest");
    scratch.set_text(L"", L"plain", L"Radeon RX 7800 XT");
    // The reader is expected to give this text back with %SystemRoot% still in it, not expanded.
    scratch.set_text(L"", L"expand", L"%SystemRoot%\\x", REG_EXPAND_SZ);
    scratch.set_text(L"", L"cyrillic", L"\x041c\x043e\x0434\x0435\x043b\x0438");
    // Stored without its final NUL, and one with text after a NUL.
    const std::wstring bare = L"abc";
    // 3 characters, 6 bytes, no NUL: the reader has to take the end of the text from the stored
    // size.
    scratch.set(L"", L"bare", REG_SZ, bare.c_str(), DWORD(bare.size() * sizeof(wchar_t)));
    const wchar_t inner[] = L"one\0two";
    // sizeof counts both NULs, 8 characters or 16 bytes, so "two" really is stored and the reader
    // has to stop at the first NUL.
    scratch.set(L"", L"inner", REG_SZ, inner, sizeof inner);
    const wchar_t multi[] = L"a\0b\0";
    // The literal's own NUL after the written one gives the empty string that ends a REG_MULTI_SZ
    // list.
    scratch.set(L"", L"multi", REG_MULTI_SZ, multi, sizeof multi);
    const DWORD dword = 4567;
    scratch.set(L"", L"number", REG_DWORD, &dword, sizeof dword);
    // Needs 33 bits: a reader that dropped the upper half would return 2.
    const std::uint64_t qword = 0x1'0000'0002ULL;
    scratch.set(L"", L"big", REG_QWORD, &qword, sizeof qword);

    auto key = RegistryKey::open(RegistryRoot::current_user, scratch.path());
    ASSERT_TRUE(key) << key.error().message;
    // Two layers: the outer result holds a failure, the inner optional a key that is not there. k
    // refers into key, which must outlive it.
    ASSERT_TRUE(key->has_value());
    const RegistryKey& k = **key;
    EXPECT_EQ(k.display_path(), "HKCU\\" + scratch.path());

    struct Case {
        const char* name;
        // None means the value is absent, which still has to be a successful read.
        std::optional<std::string> text;
    };
    for (const Case& c : std::vector<Case>{{"plain", "Radeon RX 7800 XT"},
                                           {"expand", "%SystemRoot%\\x"},
                                           {"cyrillic", "\xD0\x9C\xD0\xBE\xD0\xB4\xD0\xB5\xD0\xBB\xD0\xB8"},
                                           {"bare", "abc"},
                                           {"inner", "one"},
                                           {"absent", std::nullopt}}) {
        auto text = k.read_string(c.name);
        ASSERT_TRUE(text) << c.name << ": " << text.error().message;
        EXPECT_EQ(*text, c.text) << c.name;
    }
    EXPECT_EQ(k.read_string("multi").error().message, "the registry value multi is not a string");
    EXPECT_EQ(k.read_string("number").error().message, "the registry value number is not a string");

    EXPECT_EQ(k.read_dword("number").value(), std::optional<std::uint32_t>(4567));
    EXPECT_EQ(k.read_dword("absent").value(), std::nullopt);
    // Widths must match exactly: a 64-bit value is not narrowed here, nor the 32-bit one widened
    // below.
    EXPECT_EQ(k.read_dword("big").error().message, "the registry value big is not a 32-bit number");
    EXPECT_EQ(k.read_dword("plain").error().message, "the registry value plain is not a 32-bit number");
    EXPECT_EQ(k.read_qword("big").value(), std::optional<std::uint64_t>(qword));
    EXPECT_EQ(k.read_qword("number").error().message, "the registry value number is not a 64-bit number");
}

TEST(Registry, ListsSubKeysAndOpensThem) {
    // Creating a key under HKLM\Software normally takes administrator rights.
    ScratchKey scratch(RegistryRoot::local_machine, L"TolvaneRegistryTest");
    scratch.set_text(L"0001", L"DriverDesc", L"second");
    scratch.set_text(L"0000", L"DriverDesc", L"first");
    scratch.set_text(L"Properties", L"x", L"y");

    auto names = qv::os::registry_sub_keys(RegistryRoot::local_machine, scratch.path());
    ASSERT_TRUE(names) << names.error().message;
    std::vector<std::string> sorted = *names;
    // The order of the listing is not part of what is tested, so it is sorted before the
    // comparison.
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<std::string>{"0000", "0001", "Properties"}));

    auto key = RegistryKey::open(RegistryRoot::local_machine, scratch.path());
    ASSERT_TRUE(key && *key);
    auto sub = (*key)->open_sub_key("0001");
    ASSERT_TRUE(sub && *sub);
    EXPECT_EQ((*sub)->read_string("DriverDesc").value(), std::optional<std::string>("second"));
    EXPECT_EQ((*sub)->display_path(), "HKLM\\" + scratch.path() + "\\0001");
    EXPECT_TRUE((*sub)->sub_key_names().empty());

    // A missing sub-key is a success that holds nothing, unlike a failure to open.
    auto missing = (*key)->open_sub_key("0002");
    ASSERT_TRUE(missing);
    EXPECT_FALSE(missing->has_value());
    auto one_shot =
        qv::os::read_registry_string(RegistryRoot::local_machine, scratch.path() + "\\0000", "DriverDesc");
    EXPECT_EQ(one_shot.value(), std::optional<std::string>("first"));
}

TEST(Registry, AMissingKeyIsNoneAndTheSystemsOwnKeysRead) {
    // Both the last key and its parent are missing, and the answer is still none rather than an
    // error.
    auto missing =
        qv::os::read_registry_string(RegistryRoot::current_user, "Software\\NoSuchTolvaneKey\\x", "v");
    ASSERT_TRUE(missing) << missing.error().message;
    EXPECT_EQ(*missing, std::nullopt);
    auto none = qv::os::registry_sub_keys(RegistryRoot::local_machine, "SOFTWARE\\NoSuchTolvaneKey");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->empty());

    // The build differs between systems, so only a non-empty text is asked for.
    auto build = qv::os::read_registry_string(
        RegistryRoot::local_machine, "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "CurrentBuild");
    ASSERT_TRUE(build) << build.error().message;
    ASSERT_TRUE(build->has_value());
    EXPECT_FALSE((*build)->empty());
}

}  // namespace
