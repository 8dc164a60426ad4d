// The one-shot registry reads over RegistryKey, where a missing key reads as nothing, and the
// short names of the roots.

#include "qv-os/registry.h"

namespace qv::os {

// Each read opens its key anew and keeps nothing between calls, so two reads in a row can see the
// registry in different states. The string and number reads share one template that opens the key
// and hands it to a callback. The listing of sub-keys does its own opening, because its empty
// answer is a list rather than an optional.
std::string_view registry_root_name(RegistryRoot root) {
    return root == RegistryRoot::local_machine ? "HKLM" : "HKCU";
}

namespace {

template <class T, class Read>
qv::base::Result<std::optional<T>> read_one(RegistryRoot root, std::string_view key, Read read) {
    auto opened = RegistryKey::open(root, key);
    if (!opened) return std::unexpected(opened.error());
    // Still a success: an absent key gives an empty optional, and only a failed open gives an
    // error.
    if (!*opened) return std::optional<T>();
    return read(**opened);
}

}  // namespace

qv::base::Result<std::optional<std::string>> read_registry_string(RegistryRoot root, std::string_view key,
                                                                  std::string_view name) {
    return read_one<std::string>(root, key, [&](const RegistryKey& k) { return k.read_string(name); });
}

qv::base::Result<std::optional<std::uint32_t>> read_registry_dword(RegistryRoot root, std::string_view key,
                                                                   std::string_view name) {
    return read_one<std::uint32_t>(root, key, [&](const RegistryKey& k) { return k.read_dword(name); });
}

qv::base::Result<std::vector<std::string>> registry_sub_keys(RegistryRoot root, std::string_view key) {
    auto opened = RegistryKey::open(root, key);
    if (!opened) return std::unexpected(opened.error());
    if (!*opened) return std::vector<std::string>();
    return (*opened)->sub_key_names();
}

}  // namespace qv::os
