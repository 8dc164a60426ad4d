// The loaded CPU plug-in's variant on Linux, from the loaded objects in the dynamic linker's
// order; Linux has no Vulkan loader to look for, so that answer is always false.

#include "qv-stt/devices.h"

#include <link.h>

#include <string>

namespace qv::stt {

std::optional<std::string> loaded_cpu_variant() {
    // The loaded objects in the order the dynamic linker keeps them.
    std::optional<std::string> variant;
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* found = static_cast<std::optional<std::string>*>(data);
            if (info->dlpi_name == nullptr) return 0;
            std::string_view path(info->dlpi_name);
            std::size_t slash = path.rfind('/');
            *found = cpu_variant_of_module(slash == std::string_view::npos ? path : path.substr(slash + 1));
            return found->has_value() ? 1 : 0;
        },
        &variant);
    return variant;
}

bool find_vulkan_loader() {
    return false;
}

}  // namespace qv::stt
