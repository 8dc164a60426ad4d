#pragma once
// A wait as messages name it: "8 seconds", "1 second", "1.5 seconds", "0.25 seconds".

#include <cstdint>
#include <string>

namespace qv::base {

std::string seconds_text(std::int64_t milliseconds);

}  // namespace qv::base
