#pragma once
// UTF-8 text to and from the system's wide strings (lenient both ways).

#include <string>
#include <string_view>

namespace vela {

std::wstring to_wide(std::string_view text);
std::string from_wide(const wchar_t* text, std::size_t length);

}  // namespace vela
