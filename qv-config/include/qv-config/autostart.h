#pragma once
// Start at sign-in: one REG_SZ value "Tolvane" under the current user's Run key, holding
// the program's path in quotes and " --background". The value is the only record of the
// setting; every call opens the key, does its work and closes it. Nothing is written
// under any root but HKEY_CURRENT_USER.

#include "qv-base/result.h"
#include "qv-os/registry_access.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace qv::config {

// QV_RUN_KEY when it is set, valid text and not empty (read on every call), else the
// standard Run key.
std::string autostart_key_path();

// "\"{path without its double quotes}\" --background".
std::string build_autostart_command(const std::filesystem::path& program);

// "HKEY_CURRENT_USER\{key path}\Tolvane".
std::string format_autostart_location();

// Whether the value reads as text (REG_SZ or REG_EXPAND_SZ, well-formed); false for every
// failure.
bool query_autostart(os::RegistryAccess& registry = os::system_registry());

// Writes the command unless the value already holds exactly it.
base::Status enable_autostart(const std::filesystem::path& program,
                              os::RegistryAccess& registry = os::system_registry());

// True when a text value was there and has been removed; false, touching nothing, when
// the key or a text value is missing. A key that cannot be opened for writing while the
// value is present is a failure.
base::Result<bool> disable_autostart(os::RegistryAccess& registry = os::system_registry());

// "{the system's message} (0x8007XXXX)", the code as HRESULT_FROM_WIN32 makes it; the code
// alone ("0x8007XXXX") when the system has no message for it.
base::Error make_registry_error(std::uint32_t code);

}  // namespace qv::config
