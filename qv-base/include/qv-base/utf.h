#pragma once
// Conversions between UTF-8 and UTF-16. Text inside the program is UTF-8; UTF-16 is
// what Windows speaks.

#include "qv-base/result.h"

#include <string>
#include <string_view>

namespace qv::base {

// Refuses unpaired surrogates: "invalid UTF-16: unpaired surrogate at unit {}".
Result<std::string> utf16_to_utf8(std::u16string_view text);

// Unpaired surrogates become U+FFFD.
std::string utf16_to_utf8_lossy(std::u16string_view text);

// Refuses ill-formed UTF-8: "invalid UTF-8 at byte {}".
Result<std::u16string> utf8_to_utf16(std::string_view text);

// Ill-formed sequences become U+FFFD, one for each maximal bad subpart.
std::u16string utf8_to_utf16_lossy(std::string_view text);

// Length of the valid UTF-8 sequence at the start of text, or 0 when it is ill-formed
// (overlong forms, surrogates and values above U+10FFFF are ill-formed). On success
// code_point receives the scalar value.
std::size_t decode_utf8(std::string_view text, char32_t& code_point);

// Offset of the first ill-formed byte, or text.size() when all of it is valid.
std::size_t first_invalid_utf8(std::string_view text);

void append_utf8(std::string& out, char32_t code_point);

// Number of code points in text; each maximal ill-formed part counts as one, as it
// would become one U+FFFD.
std::size_t count_code_points(std::string_view text);

// The first `count` code points of text (all of it when it has fewer), counted as
// count_code_points does.
std::string_view cut_code_points(std::string_view text, std::size_t count);

// The longest start of text of at most max_bytes bytes that does not end inside a
// well-formed sequence.
std::string_view cut_utf8_bytes(std::string_view text, std::size_t max_bytes);

}  // namespace qv::base
