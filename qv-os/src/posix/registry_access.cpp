// The system registry on Linux: every open fails with `no_registry` set, and no status code
// has a message.

#include "qv-os/registry_access.h"

namespace qv::os {

namespace {

// Linux has no registry: every open fails, and says so.
class NoRegistry final : public RegistryAccess {
  public:
    RegistryResult<std::unique_ptr<OpenRegistryKey>> open(RegistryRoot, std::string_view,
                                                          RegistryOpen) override {
        return std::unexpected(RegistryFailure{0, true});
    }
};

}  // namespace

RegistryAccess& system_registry() {
    static NoRegistry registry;
    return registry;
}

std::optional<std::string> registry_status_message(std::uint32_t) {
    return std::nullopt;
}

}  // namespace qv::os
