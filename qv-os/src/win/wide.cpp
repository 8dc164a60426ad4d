// UTF-8 to UTF-16 for the Windows API, refusing ill-formed text, and back with replacement
// characters.

#include "wide.h"

#include "qv-base/utf.h"

namespace qv::os::detail {

qv::base::Result<std::wstring> to_wide(std::string_view text) {
    auto wide = qv::base::utf8_to_utf16(text);
    if (!wide) return std::unexpected(wide.error());
    return std::wstring(wide->begin(), wide->end());
}

std::string from_wide_lossy(std::wstring_view text) {
    return qv::base::utf16_to_utf8_lossy(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace qv::os::detail
