#pragma once
// UTF-8 <-> UTF-16 at the Windows API boundary.

#include "qv-base/result.h"

#include <string>
#include <string_view>

namespace qv::os::detail {

// Strict: ill-formed UTF-8 is refused ("invalid UTF-8 at byte {}").
qv::base::Result<std::wstring> to_wide(std::string_view text);

std::string from_wide_lossy(std::wstring_view text);

}  // namespace qv::os::detail
