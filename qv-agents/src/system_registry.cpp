// The registry string of the real SystemOps: the local machine first, then the current user;
// a key or value that cannot be read counts as absent.

#include "system_registry.h"

#include "qv-os/registry.h"

namespace qv::agents::detail {

std::optional<std::string> machine_then_user_string(std::string_view subkey, std::string_view value) {
    // A key or value that cannot be read counts as absent there; Linux has neither root.
    for (os::RegistryRoot root : {os::RegistryRoot::local_machine, os::RegistryRoot::current_user}) {
        auto read = os::read_registry_string(root, subkey, value);
        if (read && *read) return std::move(**read);
    }
    return std::nullopt;
}

}  // namespace qv::agents::detail
