#pragma once
// Base64 with the standard alphabet and "=" padding (RFC 4648, section 4).

#include "qv-base/result.h"

#include <string>
#include <string_view>

namespace qv::base {

std::string base64_encode(std::string_view bytes);

// Strict: the text's length is a multiple of four, it holds only the alphabet and at
// most two "=" at its end, and the bits that padding leaves over are zero. Anything
// else fails with "invalid base64 at byte {}", naming the first byte that breaks a rule
// (the length itself at the end of the text).
Result<std::string> base64_decode(std::string_view text);

}  // namespace qv::base
