#pragma once
// Naming the calling thread, one implementation per system.

#include <string_view>

namespace qv::os::detail {

void name_current_thread(std::string_view name);

}  // namespace qv::os::detail
