#pragma once
// The system's key for each of the two roots the registry is read and written under.

#include "qv-os/registry.h"

#include <windows.h>

namespace qv::os::detail {

inline HKEY root_key(RegistryRoot root) {
    return root == RegistryRoot::local_machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

}  // namespace qv::os::detail
