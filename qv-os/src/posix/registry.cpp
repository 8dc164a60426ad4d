// The registry reader on Linux, where there is none: every open and read fails with "there is
// no registry on this system".

#include "qv-os/registry.h"

#include <utility>

namespace qv::os {

namespace {

std::unexpected<qv::base::Error> no_registry() {
    return qv::base::fail("there is no registry on this system");
}

}  // namespace

// No key can be opened here, so the members below never run on a real key.
qv::base::Result<std::optional<RegistryKey>> RegistryKey::open(RegistryRoot, std::string_view) {
    return no_registry();
}

qv::base::Result<std::optional<RegistryKey>> RegistryKey::open_sub_key(std::string_view) const {
    return no_registry();
}

std::vector<std::string> RegistryKey::sub_key_names() const {
    return {};
}

qv::base::Result<std::optional<std::string>> RegistryKey::read_string(std::string_view) const {
    return no_registry();
}

qv::base::Result<std::optional<std::uint32_t>> RegistryKey::read_dword(std::string_view) const {
    return no_registry();
}

qv::base::Result<std::optional<std::uint64_t>> RegistryKey::read_qword(std::string_view) const {
    return no_registry();
}

RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, 0)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    path_ = std::move(other.path_);
    handle_ = std::exchange(other.handle_, 0);
    return *this;
}

RegistryKey::~RegistryKey() = default;

}  // namespace qv::os
