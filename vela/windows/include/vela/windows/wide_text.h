#pragma once
// Texts the system hands over in UTF-16.

#include <string>
#include <string_view>
#include <vector>

namespace vela {

// UTF-8 from UTF-16; an unpaired surrogate becomes U+FFFD.
std::string utf16_to_utf8(std::u16string_view text);
// The same with NUL characters trimmed from both ends, for fixed-size name fields.
std::string utf16_name_to_utf8(std::u16string_view text);
// UTF-16 from UTF-8; a byte that starts no valid sequence becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);
// The same into a reused buffer, with the byte offset in the text of each code unit's
// character (both units of a surrogate pair share one) followed by the text's length.
void utf8_to_utf16_with_offsets(std::string_view text, std::u16string& out,
                                std::vector<std::size_t>& byte_of_unit);

}  // namespace vela
