#pragma once
// Texts the system hands over in UTF-16.

#include <string>
#include <string_view>

namespace vela {

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// The same with NUL characters trimmed from both ends, for fixed-size name fields.
std::string utf16_name_to_utf8(std::u16string_view text);
// UTF-16 from UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace vela
