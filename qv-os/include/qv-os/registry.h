#pragma once
// Reading the Windows registry: string and number values and the names of sub-keys, under
// HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, in the system's native (64-bit) view. Nothing
// here writes. Key paths and names are UTF-8 with backslashes ("SOFTWARE\\Microsoft").
//
// Linux has no registry: opening a key fails with "there is no registry on this system",
// and so does every one-shot read below.

#include "qv-base/result.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

enum class RegistryRoot : std::uint8_t { local_machine, current_user };

// "HKLM" or "HKCU", as messages name the root.
std::string_view registry_root_name(RegistryRoot root);

// A key opened for reading (KEY_READ), closed when the object goes.
class RegistryKey {
  public:
    // None when the key does not exist; an error for any other failure, "cannot open the
    // registry key HKLM\{path}: {cause}".
    static qv::base::Result<std::optional<RegistryKey>> open(RegistryRoot root, std::string_view path);

    // A sub-key of this key, by the same rules.
    qv::base::Result<std::optional<RegistryKey>> open_sub_key(std::string_view name) const;

    // The names of the sub-keys in the order the registry gives them. The listing ends at
    // the first name that cannot be read.
    std::vector<std::string> sub_key_names() const;

    // A string value: REG_SZ, or REG_EXPAND_SZ as stored (not expanded), up to its first
    // NUL; a stored text that is not valid UTF-16 comes back with U+FFFD in its place.
    // None when the value does not exist; "the registry value {name} is not a string"
    // for a value of another type.
    qv::base::Result<std::optional<std::string>> read_string(std::string_view name) const;

    // A REG_DWORD value; none when it does not exist; "the registry value {name} is not a
    // 32-bit number" for another type.
    qv::base::Result<std::optional<std::uint32_t>> read_dword(std::string_view name) const;

    // A REG_QWORD value, by the same rules ("... is not a 64-bit number").
    qv::base::Result<std::optional<std::uint64_t>> read_qword(std::string_view name) const;

    RegistryKey(RegistryKey&& other) noexcept;
    RegistryKey& operator=(RegistryKey&& other) noexcept;
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;
    ~RegistryKey();

    // The key's path as messages show it ("HKLM\SOFTWARE\Microsoft").
    const std::string& display_path() const { return path_; }

  private:
    RegistryKey(std::string path, std::intptr_t handle) : path_(std::move(path)), handle_(handle) {}
    // Opens `name` under the open key `parent`; `path` is what messages call the result.
    static qv::base::Result<std::optional<RegistryKey>> open_at(std::intptr_t parent, std::string path,
                                                                std::string_view name);

    std::string path_;
    std::intptr_t handle_ = 0;  // an HKEY; 0 is none
};

// One-shot reads: open root\key, read one value, close. None when the key or the value
// does not exist; the errors are those of RegistryKey.
qv::base::Result<std::optional<std::string>> read_registry_string(RegistryRoot root, std::string_view key,
                                                                  std::string_view name);
qv::base::Result<std::optional<std::uint32_t>> read_registry_dword(RegistryRoot root, std::string_view key,
                                                                   std::string_view name);

// The sub-key names of root\key; an empty list when the key does not exist.
qv::base::Result<std::vector<std::string>> registry_sub_keys(RegistryRoot root, std::string_view key);

}  // namespace qv::os
