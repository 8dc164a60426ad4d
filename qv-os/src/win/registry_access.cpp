// The system registry on Windows: keys opened or created under the two roots, values read
// (asked for again while they grow), written and deleted, each failure keeping its status
// code; and the system's message for a code, on one line.

#include "qv-os/registry_access.h"

#include "registry_root.h"
#include "wide.h"

#include <windows.h>

namespace qv::os {

namespace {

using detail::root_key;

// A name that is not valid UTF-8 cannot name anything in the registry.
constexpr std::uint32_t invalid_name = ERROR_INVALID_PARAMETER;

// Owns the open key from construction to destruction. Failures carry the status code alone,
// without text; registry_status_message can turn it into a message.
class Win32Key final : public OpenRegistryKey {
  public:
    explicit Win32Key(HKEY key) : key_(key) {}
    ~Win32Key() override { RegCloseKey(key_); }

    RegistryResult<std::optional<RegistryValue>> read_value(std::string_view name) override {
        auto wide = detail::to_wide(name);
        if (!wide) return std::unexpected(RegistryFailure{invalid_name});
        RegistryValue value;
        DWORD type = REG_NONE;
        DWORD size = 0;
        LSTATUS rc = RegQueryValueExW(key_, wide->c_str(), nullptr, &type, nullptr, &size);
        // The value may grow between the two calls; ask again until it fits.
        for (int attempt = 0; attempt < 8 && (rc == ERROR_SUCCESS || rc == ERROR_MORE_DATA); ++attempt) {
            // size holds what the previous call asked for, whether it succeeded without a buffer
            // or ended in ERROR_MORE_DATA. After 8 reads that did not fit, ERROR_MORE_DATA goes to
            // the caller.
            value.bytes.resize(size);
            rc = RegQueryValueExW(key_, wide->c_str(), nullptr, &type,
                                  reinterpret_cast<BYTE*>(value.bytes.data()), &size);
            if (rc == ERROR_SUCCESS) {
                value.bytes.resize(size);
                value.type = type;
                return std::optional<RegistryValue>(std::move(value));
            }
        }
        // A missing value is an empty result here, whereas delete_value and open report a missing
        // thing as a failure with its code.
        if (rc == ERROR_FILE_NOT_FOUND) return std::optional<RegistryValue>();
        return std::unexpected(RegistryFailure{std::uint32_t(rc)});
    }

    RegistryResult<void> write_value(std::string_view name, const RegistryValue& value) override {
        auto wide = detail::to_wide(name);
        if (!wide) return std::unexpected(RegistryFailure{invalid_name});
        // The bytes go in as they are: for a string type, the caller supplies UTF-16 with its
        // closing NUL, since none is added here.
        LSTATUS rc =
            RegSetValueExW(key_, wide->c_str(), 0, value.type,
                           reinterpret_cast<const BYTE*>(value.bytes.data()), DWORD(value.bytes.size()));
        if (rc != ERROR_SUCCESS) return std::unexpected(RegistryFailure{std::uint32_t(rc)});
        return {};
    }

    RegistryResult<void> delete_value(std::string_view name) override {
        auto wide = detail::to_wide(name);
        if (!wide) return std::unexpected(RegistryFailure{invalid_name});
        LSTATUS rc = RegDeleteValueW(key_, wide->c_str());
        if (rc != ERROR_SUCCESS) return std::unexpected(RegistryFailure{std::uint32_t(rc)});
        return {};
    }

  private:
    HKEY key_;
};

class Win32Registry final : public RegistryAccess {
  public:
    RegistryResult<std::unique_ptr<OpenRegistryKey>> open(RegistryRoot root, std::string_view path,
                                                          RegistryOpen mode) override {
        auto wide = detail::to_wide(path);
        if (!wide) return std::unexpected(RegistryFailure{invalid_name});
        HKEY key = nullptr;
        LSTATUS rc;
        if (mode == RegistryOpen::create) {
            // Creating also opens a key that exists already, with its values untouched, and makes
            // the missing keys along the path.
            rc = RegCreateKeyExW(root_key(root), wide->c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr,
                                 &key, nullptr);
        } else {
            // Write access is asked for just when the mode is not read, so a key the user may read
            // but not change can still be opened for reading.
            REGSAM access = mode == RegistryOpen::read ? KEY_READ : KEY_READ | KEY_WRITE;
            rc = RegOpenKeyExW(root_key(root), wide->c_str(), 0, access, &key);
        }
        if (rc != ERROR_SUCCESS) return std::unexpected(RegistryFailure{std::uint32_t(rc)});
        return std::make_unique<Win32Key>(key);
    }
};

}  // namespace

RegistryAccess& system_registry() {
    // Made at the first call and shared by every caller; it holds no data of its own, each open
    // key carrying its handle.
    static Win32Registry registry;
    return registry;
}

std::optional<std::string> registry_status_message(std::uint32_t code) {
    wchar_t* buffer = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and stores its address
    // through the argument, hence the cast of a pointer to a pointer. Inserts such as %1 stay as
    // text, because no arguments are passed for them.
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) return std::nullopt;
    std::wstring text(buffer, length);
    LocalFree(buffer);
    // System messages usually end in a line break; trimming the tail first keeps it from turning
    // into blanks in the loop below.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    // A message of several lines is kept on one.
    for (wchar_t& c : text)
        if (c == L'\r' || c == L'\n') c = L' ';
    if (text.empty()) return std::nullopt;
    return detail::from_wide_lossy(text);
}

}  // namespace qv::os
