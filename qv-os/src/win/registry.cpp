// The registry reader on Windows: keys opened for reading, a missing key or value read as
// nothing, a value asked for again while it grows, a string cut at its first NUL, numbers
// checked for their type and width; errors name the key and the value.

#include "qv-os/registry.h"

#include "qv-base/format.h"
#include "qv-os/error.h"
#include "registry_root.h"
#include "wide.h"

#include <cstring>
#include <utility>

#include <windows.h>

namespace qv::os {

namespace {

using detail::root_key;

HKEY as_hkey(std::intptr_t handle) {
    return reinterpret_cast<HKEY>(handle);
}

// One value's type and bytes.
struct RegistryValue {
    DWORD type = REG_NONE;
    // The data as stored, unconverted: a string is still UTF-16 here, and the readers look at the
    // type before they interpret it.
    std::string bytes;
};

// None when the value does not exist.
qv::base::Result<std::optional<RegistryValue>> query_value(HKEY key, const std::string& path,
                                                           std::string_view name) {
    auto fail_with = [&](std::string_view cause) {
        return qv::base::fail(
            qv::base::format("cannot read the registry value {} of {}: {}", name, path, cause));
    };
    auto wide = detail::to_wide(name);
    if (!wide) return fail_with(wide.error().message);
    RegistryValue value;
    DWORD size = 0;
    // With no buffer, the call yields just the type and the size. A missing value fails here
    // already, skips the loop and comes out below as none.
    LSTATUS rc = RegQueryValueExW(key, wide->c_str(), nullptr, &value.type, nullptr, &size);
    // The value may grow between the two calls; ask again until it fits.
    for (int attempt = 0; rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA; ++attempt) {
        // After ERROR_MORE_DATA the call has left the larger size in size, so the next round gets
        // a buffer that fits: 10 bytes first, then 24 if the value grew to 24 meanwhile.
        value.bytes.resize(size);
        rc = RegQueryValueExW(key, wide->c_str(), nullptr, &value.type,
                              reinterpret_cast<BYTE*>(value.bytes.data()), &size);
        if (rc == ERROR_SUCCESS) {
            // The value may also have shrunk since its size was asked for; the call sets size to
            // what it wrote, and the rest is cut off.
            value.bytes.resize(size);
            return std::optional<RegistryValue>(std::move(value));
        }
        // Rounds 0 to 8 make nine reads; a value still growing then is reported as ERROR_MORE_DATA
        // instead of being chased without end.
        if (attempt == 8) break;
    }
    if (rc == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>();
    return fail_with(os_error_text(rc));
}

// A number value of one type and width.
template <class N>
qv::base::Result<std::optional<N>> read_number(HKEY key, const std::string& path, std::string_view name,
                                               DWORD type, std::string_view width) {
    auto value = query_value(key, path, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<N>();
    // Both checks are needed: the type is a label chosen by whoever wrote the value, and the
    // registry does not hold the data to that width. A REG_DWORD of 3 bytes is refused here, and
    // the copy below relies on sizeof(N) bytes being there.
    if ((*value)->type != type || (*value)->bytes.size() != sizeof(N)) {
        return qv::base::fail(qv::base::format("the registry value {} is not a {} number", name, width));
    }
    N number;
    std::memcpy(&number, (*value)->bytes.data(), sizeof number);
    return std::optional<N>(number);
}

}  // namespace

// The path serves the messages and is kept in the new key, while name, relative to parent, is what
// gets opened. The parent handle is borrowed and stays open.
qv::base::Result<std::optional<RegistryKey>> RegistryKey::open_at(std::intptr_t parent, std::string path,
                                                                  std::string_view name) {
    auto wide = detail::to_wide(name);
    if (!wide) {
        return qv::base::fail(
            qv::base::format("cannot open the registry key {}: {}", path, wide.error().message));
    }
    HKEY key = nullptr;
    LSTATUS rc = RegOpenKeyExW(as_hkey(parent), wide->c_str(), 0, KEY_READ, &key);
    if (rc == ERROR_FILE_NOT_FOUND || rc == ERROR_PATH_NOT_FOUND) return std::optional<RegistryKey>();
    if (rc != ERROR_SUCCESS) {
        return qv::base::fail(
            qv::base::format("cannot open the registry key {}: {}", path, os_error_text(rc)));
    }
    return std::optional<RegistryKey>(RegistryKey(std::move(path), reinterpret_cast<std::intptr_t>(key)));
}

qv::base::Result<std::optional<RegistryKey>> RegistryKey::open(RegistryRoot root, std::string_view path) {
    std::string shown = std::string(registry_root_name(root)) + "\\" + std::string(path);
    return open_at(reinterpret_cast<std::intptr_t>(root_key(root)), std::move(shown), path);
}

qv::base::Result<std::optional<RegistryKey>> RegistryKey::open_sub_key(std::string_view name) const {
    return open_at(handle_, path_ + "\\" + std::string(name), name);
}

std::vector<std::string> RegistryKey::sub_key_names() const {
    std::vector<std::string> names;
    // A key name holds at most 255 characters.
    wchar_t buffer[256];
    for (DWORD index = 0;; ++index) {
        // The call takes the buffer's room and puts the name's length without its NUL in its
        // place, so it is set again for each key; left at 3 after a key named Foo, it would be too
        // small for most names that follow.
        DWORD length = 256;
        LSTATUS rc =
            RegEnumKeyExW(as_hkey(handle_), index, buffer, &length, nullptr, nullptr, nullptr, nullptr);
        // The end of the list and a failure both stop here, so the caller gets the names gathered
        // so far and no error.
        if (rc != ERROR_SUCCESS) break;
        names.push_back(detail::from_wide_lossy(std::wstring_view(buffer, length)));
    }
    return names;
}

qv::base::Result<std::optional<std::string>> RegistryKey::read_string(std::string_view name) const {
    auto value = query_value(as_hkey(handle_), path_, name);
    if (!value) return std::unexpected(value.error());
    if (!*value) return std::optional<std::string>();
    // Text of the expanding kind is handed back as stored, with %NAME% parts left in place.
    if ((*value)->type != REG_SZ && (*value)->type != REG_EXPAND_SZ) {
        return qv::base::fail(qv::base::format("the registry value {} is not a string", name));
    }
    const std::string& bytes = (*value)->bytes;
    // An odd byte at the end is dropped: 7 bytes make 3 units of 2 bytes.
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data(), text.size() * sizeof(wchar_t));
    // The stored text need not end in NUL, and may hold more after one.
    if (std::size_t nul = text.find(L'\0'); nul != std::wstring::npos) text.resize(nul);
    return std::optional<std::string>(detail::from_wide_lossy(text));
}

qv::base::Result<std::optional<std::uint32_t>> RegistryKey::read_dword(std::string_view name) const {
    return read_number<std::uint32_t>(as_hkey(handle_), path_, name, REG_DWORD, "32-bit");
}

qv::base::Result<std::optional<std::uint64_t>> RegistryKey::read_qword(std::string_view name) const {
    return read_number<std::uint64_t>(as_hkey(handle_), path_, name, REG_QWORD, "64-bit");
}

// A handle of 0 marks a key that was moved from, so its destructor closes nothing.
RegistryKey::RegistryKey(RegistryKey&& other) noexcept
    : path_(std::move(other.path_)), handle_(std::exchange(other.handle_, 0)) {}

RegistryKey& RegistryKey::operator=(RegistryKey&& other) noexcept {
    if (this != &other) {
        // The key held so far is closed before its handle is overwritten, or it would leak;
        // without the check for self-assignment this would close the very key being kept.
        if (handle_ != 0) RegCloseKey(as_hkey(handle_));
        path_ = std::move(other.path_);
        handle_ = std::exchange(other.handle_, 0);
    }
    return *this;
}

RegistryKey::~RegistryKey() {
    if (handle_ != 0) RegCloseKey(as_hkey(handle_));
}

}  // namespace qv::os
