// Texts and paths made showable: valid UTF-8 passes unchanged, anything else goes through
// UTF-16 and back so that each bad part becomes U+FFFD.

#include "display_text.h"

#include "qv-base/path_text.h"
#include "qv-base/utf.h"

namespace qv::agents::detail {

std::string lossy_utf8(std::string_view bytes) {
    if (base::first_invalid_utf8(bytes) == bytes.size()) return std::string(bytes);
    return base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(bytes));
}

std::string display_text(const std::filesystem::path& path) {
    return lossy_utf8(base::path_text(path));
}

}  // namespace qv::agents::detail
