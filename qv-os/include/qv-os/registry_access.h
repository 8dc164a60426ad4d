#pragma once
// Reading and writing registry values through a small table of operations, so that the
// code that keeps a value (start at sign-in) can be tested against an in-memory registry.
// Failures carry the system's status code (a Win32 error code), which callers turn into
// their own texts. The Linux stand-in fails every open with `no_registry` set.
//
// RegistryKey (registry.h) stays the plain reader of other parts of the program.

#include "qv-os/registry.h"

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>

namespace qv::os {

// Win32 value types and status codes that the callers test for.
inline constexpr std::uint32_t reg_sz = 1;
inline constexpr std::uint32_t reg_expand_sz = 2;
inline constexpr std::uint32_t reg_dword = 4;
inline constexpr std::uint32_t registry_not_found = 2;  // ERROR_FILE_NOT_FOUND

struct RegistryFailure {
    std::uint32_t code = 0;
    bool no_registry = false;  // this system has no registry at all
    friend bool operator==(const RegistryFailure&, const RegistryFailure&) = default;
};

template <class T>
using RegistryResult = std::expected<T, RegistryFailure>;

// A value as stored: its type and its bytes (UTF-16LE for the text types).
struct RegistryValue {
    std::uint32_t type = 0;
    std::string bytes;
    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

// A REG_SZ or REG_EXPAND_SZ value as UTF-8, trailing NULs dropped; none for another type
// or for data that is not whole, well-formed UTF-16.
std::optional<std::string> registry_value_text(const RegistryValue& value);
// The REG_SZ value of a text: UTF-16LE with its terminating NUL (ill-formed UTF-8
// becomes U+FFFD).
RegistryValue registry_text_value(std::string_view text);

// A key held open; closed when the object goes.
class OpenRegistryKey {
  public:
    virtual ~OpenRegistryKey() = default;
    // None when the value does not exist.
    virtual RegistryResult<std::optional<RegistryValue>> read_value(std::string_view name) = 0;
    virtual RegistryResult<void> write_value(std::string_view name, const RegistryValue& value) = 0;
    // registry_not_found when there is no such value.
    virtual RegistryResult<void> delete_value(std::string_view name) = 0;
};

enum class RegistryOpen : std::uint8_t {
    read,        // the key must exist
    read_write,  // the key must exist
    create,      // read and write, made with its missing parents
};

class RegistryAccess {
  public:
    virtual ~RegistryAccess() = default;
    // A missing key fails with registry_not_found (except for `create`).
    virtual RegistryResult<std::unique_ptr<OpenRegistryKey>> open(RegistryRoot root, std::string_view path,
                                                                  RegistryOpen mode) = 0;
};

// The system's registry (the 64-bit view on Windows); on Linux every open fails.
RegistryAccess& system_registry();

// The system's message for a status code, on one line without its final line break; none
// when the system has none (always on Linux).
std::optional<std::string> registry_status_message(std::uint32_t code);

// An in-memory registry. Key paths compare without regard to ASCII case, as Windows does;
// value names likewise.
class FakeRegistry final : public RegistryAccess {
  public:
    RegistryResult<std::unique_ptr<OpenRegistryKey>> open(RegistryRoot root, std::string_view path,
                                                          RegistryOpen mode) override;

    void set(RegistryRoot root, std::string_view path, std::string_view name, RegistryValue value);
    std::optional<RegistryValue> get(RegistryRoot root, std::string_view path, std::string_view name) const;
    bool has_key(RegistryRoot root, std::string_view path) const;
    // Successful writes and deletes so far.
    int writes() const;
    // Makes the next opens, writes or deletes fail with the code (0: none fail);
    // fail_writable_opens only the opens for writing (read_write and create).
    void fail_opens(std::uint32_t code);
    void fail_writable_opens(std::uint32_t code);
    void fail_writes(std::uint32_t code);
    void fail_deletes(std::uint32_t code);

    struct State;

  private:
    std::shared_ptr<State> state_ = make_state();
    static std::shared_ptr<State> make_state();
};

}  // namespace qv::os
