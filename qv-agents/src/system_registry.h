#pragma once
// The registry reading of the real SystemOps.

#include <optional>
#include <string>
#include <string_view>

namespace qv::agents::detail {

// The string value under HKEY_LOCAL_MACHINE\subkey, else under HKEY_CURRENT_USER\subkey;
// none when neither has it, and always none off Windows.
std::optional<std::string> machine_then_user_string(std::string_view subkey, std::string_view value);

}  // namespace qv::agents::detail
